#pragma once
// The duplicate rule: two records with the same folded name whose birth years lie within the
// tolerance, or, both undated, with the same birth place. Parents and children of each other
// and children of one family are never reported.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "analysis/PlausibilityModel.hpp"
#include "model/GrampsDatabase.hpp"

namespace DuplicateDetection {

// First name and surname, trimmed, joined by one blank and folded so that letter case and
// accents do not count; nothing when either is empty or a placeholder ("N.N.", "unbekannt", ...).
std::optional<std::string> duplicateKey(const GrampsPerson& person);

// Appends the possibleDuplicate findings: groups by ascending key, within a group the pairs of
// members in ascending handle order (the lower handle first). Only members of one name group
// whose birth years lie within the tolerance (or whose birth places match) are ever compared.
void checkDuplicates(const GrampsDatabase& database, const PlausibilityThresholds& thresholds,
                     std::vector<PlausibilityIssue>& into);
// The same findings in the same order, found in up to `parts` pieces of work at once: the
// lists of the pieces, in order.
std::vector<std::vector<PlausibilityIssue>> findDuplicates(const GrampsDatabase& database,
                                                           const PlausibilityThresholds& thresholds, std::size_t parts);

}  // namespace DuplicateDetection
