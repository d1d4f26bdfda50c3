#pragma once
// The check that stands between a patched Gramps XML document and the disk. The output is read
// back with the same reader that opens files and must (1) read at all, (2) have no consistency
// problem the file did not already have, (3) show the net effect of every operation, and
// (4) leave every record that no operation touched as it was. The first failure throws
// GrampsWriteError::verificationFailed with the reason, and the save writes nothing.
#include <span>
#include <string_view>
#include <vector>

#include "editing/GrampsIntegrityCheck.hpp"
#include "editing/GrampsWriteError.hpp"
#include "editing/TreeOperation.hpp"
#include "model/GrampsDatabase.hpp"

namespace GrampsWriter {

// All four tests on the serialised output against the database read before the patch.
void verify(std::string_view output, const GrampsDatabase& before, std::span<const TreeOperation> operations);
// The same with the findings of the integrity check on `before` at hand.
void verify(std::string_view output, const GrampsDatabase& before,
            const std::vector<GrampsIntegrity::Problem>& problemsBefore, std::span<const TreeOperation> operations);

// Reads the output back with the file reader; an output it refuses fails the check with
// "the edited document no longer parses (...)".
DatabasePtr readBack(std::string_view output);

// The tests after reading: consistency against the findings on `before`, expected changes,
// bystanders; the first failure in that order is reported.
void verifyReadBack(const GrampsDatabase& after, const GrampsDatabase& before,
                    const std::vector<GrampsIntegrity::Problem>& problemsBefore,
                    std::span<const TreeOperation> operations);

// Each operation's effect, tested against the final tree. An expectation that a later operation
// of the same list overrides (the same field changed again, a link undone again, a person
// deleted after it was created or edited) is not tested: only the net effect counts.
void verifyExpectedChanges(const GrampsDatabase& before, const GrampsDatabase& after,
                           std::span<const TreeOperation> operations);

// Every person, event and note that no operation touched is unchanged, and every place is
// still there with its name.
void verifyBystanders(const GrampsDatabase& before, const GrampsDatabase& after,
                      std::span<const TreeOperation> operations);

// The family's child handles and its father's and mother's handles where present.
HandleSet familyMembers(const GrampsFamily& family);

}  // namespace GrampsWriter
