#pragma once
// A plausibility report that follows the edits of a tree. After an edit only the people,
// families and name groups the edit can have changed a finding of are checked again; their
// findings replace the old ones in place, so the report equals a whole new check of the tree,
// finding for finding and in the same order.
//
// What each rule reads, and so what an edit reaches:
// - the person rules read the person and the events it lists;
// - the family rules read the family, the people it names and the events it lists;
// - the duplicate rule reads the people of one name group, the families they are listed as
//   children of, and whether the parents those families name exist.
// To find these from a changed record, the kept report holds the links the other way round.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/KeptLinks.hpp"
#include "analysis/PlausibilityChecker.hpp"
#include "analysis/PlausibilityModel.hpp"
#include "model/GrampsDatabase.hpp"
#include "model/TreeChange.hpp"
#include "model/shared/Text.hpp"

class KeptPlausibilityReport {
public:
    // The whole check of `database`.
    KeptPlausibilityReport(const GrampsDatabase& database, const PlausibilityThresholds& thresholds, int currentYear);

    // Moves on from the report of `before` (the tree this report was last made or moved for)
    // to the report of `after`; `change` is TreeChange::between(before, after). A change that
    // touches a large part of the tree is checked as a whole tree instead.
    void follow(const GrampsDatabase& before, const GrampsDatabase& after, const TreeChange& change);

    PlausibilityReport report() const;
    // What produced each finding of report(), in its order.
    const std::vector<PlausibilityOrigin>& origins() const { return origins_; }

private:
    template <class Value>
    using ByHandle = std::unordered_map<std::string, Value, Text::Hash, Text::Equal>;
    struct Reached;

    void buildLinks(const GrampsDatabase& database);
    void noteTies(std::size_t begin, std::size_t end);
    void placeTiedPeople(const GrampsDatabase& before, const GrampsDatabase& after, const TreeChange& change,
                         Reached& reached);
    void link(const GrampsPerson& person, bool add);
    void link(const std::string& familyKey, const GrampsFamily& family, bool add);
    void collect(const TreeChange& change, Reached& reached);

    PlausibilityThresholds thresholds_;
    int currentYear_ = 0;
    std::vector<PlausibilityIssue> issues_;
    std::vector<PlausibilityOrigin> origins_;
    std::int64_t checkedPeople_ = 0;
    std::int64_t checkedFamilies_ = 0;
    std::int64_t undated_ = 0;

    // The links, between numbers of people (handles), families (table keys), name groups
    // (name keys) and events (handles, by hash).
    KeptLinks::Numbers people_;
    KeptLinks::Numbers families_;
    KeptLinks::Numbers groups_;
    KeptLinks::HashNumbers events_;
    KeptLinks::Lists eventPeople_;    // event → people listing it
    KeptLinks::Lists eventFamilies_;  // event → families listing it
    KeptLinks::Lists familiesOf_;     // person → families naming the person
    KeptLinks::Lists childListers_;   // family → people listed as its children
    std::vector<std::uint32_t> groupOf_;  // person → name group, or none
    KeptLinks::Lists groupMembers_;       // name group → people
    // People with a finding that ties with another person's, and where allPeople lists them
    // (unplaced: not known yet).
    static constexpr std::size_t unplaced = static_cast<std::size_t>(-1);
    ByHandle<std::size_t> tiedPeople_;
};
