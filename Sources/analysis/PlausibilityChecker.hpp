#pragma once
// The plausibility check: runs every rule over a loaded tree and returns one report. Stateless;
// each call reads only its arguments. The rules report only what the recorded dates make
// certain: every date is widened to the days it may mean, and a rule fires only when the
// contradiction holds for all of them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/PlausibilityModel.hpp"
#include "model/GrampsDatabase.hpp"

class PlausibilityFindingWriter;

// What produced a finding: the person (by handle), the family (by its table key) or the name
// group of the duplicate rule (by its folded name key).
struct PlausibilityOrigin {
    enum class Kind : std::uint8_t { person, family, nameGroup };
    Kind kind = Kind::person;
    std::string key;
    std::size_t hash = 0;  // Text::hash of the key

    PlausibilityOrigin() = default;
    PlausibilityOrigin(Kind kind, std::string key);
};

namespace PlausibilityChecker {

// People in `allPeople` order, then families by ascending handle, then the duplicate rule;
// the findings come back in report order. Never fails.
PlausibilityReport analyze(const GrampsDatabase& database, const PlausibilityThresholds& thresholds, int currentYear);
// The same report, the work cut into `parts` pieces run on several threads when there are more
// than one; the report does not depend on how the work was cut. The form above cuts a large
// tree into as many pieces as there are cores.
PlausibilityReport analyze(const GrampsDatabase& database, const PlausibilityThresholds& thresholds, int currentYear,
                           std::size_t parts);

// The same report, and for each of its findings, in report order, what produced it.
PlausibilityReport analyze(const GrampsDatabase& database, const PlausibilityThresholds& thresholds, int currentYear,
                           std::vector<PlausibilityOrigin>& origins);

// Every person rule of one person, and every family rule of one family, in the order a whole
// run applies them.
void checkPerson(const GrampsPerson& person, const GrampsDatabase& database, int currentYear,
                 PlausibilityFindingWriter& out);
void checkFamily(const GrampsFamily& family, const GrampsDatabase& database, PlausibilityFindingWriter& out);
// Whether the person has a birth or death year; the report counts the people without one.
bool hasUsableDate(const GrampsPerson& person);

// The rule steps. Each appends its findings to `into` and never removes or reorders any.
// One person:
void checkLifespan(const GrampsPerson& person, const PlausibilityThresholds& thresholds,
                   std::vector<PlausibilityIssue>& into);
void checkEventOrder(const GrampsPerson& person, const GrampsDatabase& database, std::vector<PlausibilityIssue>& into);
void checkConflictingEvents(const GrampsPerson& person, const GrampsDatabase& database,
                            std::vector<PlausibilityIssue>& into);
void checkDeathRecord(const GrampsPerson& person, const PlausibilityThresholds& thresholds, int currentYear,
                      std::vector<PlausibilityIssue>& into);
// One family:
void checkParentAges(const GrampsFamily& family, const GrampsDatabase& database,
                     const PlausibilityThresholds& thresholds, std::vector<PlausibilityIssue>& into);
void checkPosthumousBirths(const GrampsFamily& family, const GrampsDatabase& database,
                           const PlausibilityThresholds& thresholds, std::vector<PlausibilityIssue>& into);
void checkSiblingSpacing(const GrampsFamily& family, const GrampsDatabase& database,
                         const PlausibilityThresholds& thresholds, std::vector<PlausibilityIssue>& into);
void checkMarriage(const GrampsFamily& family, const GrampsDatabase& database, const PlausibilityThresholds& thresholds,
                   std::vector<PlausibilityIssue>& into);

}  // namespace PlausibilityChecker
