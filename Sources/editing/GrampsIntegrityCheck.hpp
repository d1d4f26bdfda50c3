#pragma once
// Structural damage in a family tree: references to records that do not exist, person-family
// links recorded on one side only, people who are their own ancestors, and families with
// nobody in them. The write safety check runs it before and after patching a file and
// compares the findings, so every finding is reported, in an order that depends only on the
// records (never on hash-table order, names or the user's locale).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/GrampsDatabase.hpp"

namespace GrampsIntegrity {

struct Problem {
    enum class Kind { danglingReference, oneSidedRelationship, cycle, emptyFamily };

    Kind kind = Kind::danglingReference;
    std::string detail;  // an English sentence naming the records involved

    // The kind's raw value, ": ", and the detail.
    std::string description() const;

    bool operator==(const Problem& other) const;  // detail by canonical equivalence
    std::size_t hashValue() const;                // consistent with ==
};

const char* toRawValue(Problem::Kind kind);                           // the case name
std::optional<Problem::Kind> kindFromRawValue(std::string_view raw);  // exact match only

// How many findings a display of the check shows at most.
inline constexpr std::size_t displayLimit = 50;

// Every finding: the people (ascending handle), the families (ascending ID), the events'
// places (ascending handle) and the loops, then ordered stably by kind: cycle, dangling
// reference, one-sided relationship, empty family.
std::vector<Problem> check(const GrampsDatabase& database);

// The first `limit` findings in order of discovery, then ordered by kind as check() orders
// them; for showing, where a long list would drown the first findings.
std::vector<Problem> check(const GrampsDatabase& database, std::size_t limit);

// The father and then the mother handle of each of the person's parent families that
// resolves, empty slots skipped; the handles need not resolve and repeats stay.
std::vector<std::string> parentHandles(const GrampsPerson& person, const GrampsDatabase& database);

// The handles of the people at which a depth-first walk up the parent links closes a loop,
// ascending. The walk starts from each person in ascending handle order.
std::vector<std::string> ancestorCycleRoots(const GrampsDatabase& database);

}  // namespace GrampsIntegrity

template <>
struct std::hash<GrampsIntegrity::Problem> {
    std::size_t operator()(const GrampsIntegrity::Problem& problem) const { return problem.hashValue(); }
};
