#pragma once
// The duplicate rule: two records with the same folded name whose birth years lie within the
// tolerance, or, both undated, with the same birth place. Parents and children of each other
// and children of one family are never reported.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/PlausibilityModel.hpp"
#include "model/GrampsDatabase.hpp"

class PlausibilityFindingWriter;

namespace DuplicateDetection {

// First name and surname, trimmed, joined by one blank and folded so that letter case and
// accents do not count; nothing when either is empty or a placeholder ("N.N.", "unbekannt", ...).
std::optional<std::string> duplicateKey(const GrampsPerson& person);

// The name groups of allPeople: the group of each person, in that order, as a number into
// `keys` (noGroup: the person has no duplicateKey), and each group's key. Worked out on several
// threads for a large tree, each distinct spelling of a name folded once.
struct NameGroupNumbers {
    static constexpr std::uint32_t noGroup = static_cast<std::uint32_t>(-1);
    std::vector<std::uint32_t> groupOf;
    std::vector<std::string> keys;
};
NameGroupNumbers nameGroupNumbers(const GrampsDatabase& database);

// Appends the possibleDuplicate findings: groups by ascending key, within a group the pairs of
// members in ascending handle order (the lower handle first). Only members of one name group
// whose birth years lie within the tolerance (or whose birth places match) are ever compared.
void checkDuplicates(const GrampsDatabase& database, const PlausibilityThresholds& thresholds,
                     std::vector<PlausibilityIssue>& into);
// The same findings in the same order, found in up to `parts` pieces of work at once: the
// lists of the pieces, in order.
// With `groups`, also per piece each name group that found something: its key and how many of
// the piece's findings, in order, are its. A large group's findings may be cut over several
// pieces in a row, each naming it.
std::vector<std::vector<PlausibilityIssue>> findDuplicates(
    const GrampsDatabase& database, const PlausibilityThresholds& thresholds, std::size_t parts,
    std::vector<std::vector<std::pair<std::string, std::size_t>>>* groups = nullptr);

// The findings of one name group (people of one duplicateKey), in the order of a whole run.
void checkNameGroup(const std::vector<const GrampsPerson*>& group, const GrampsDatabase& database,
                    PlausibilityFindingWriter& out);

}  // namespace DuplicateDetection
