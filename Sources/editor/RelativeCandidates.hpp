#pragma once
// Who may be linked into a slot of the edited person, as the relative picker lists them: the
// people of the tree in name order, minus the edited person, narrowed by a search text, and
// only those whom the edit rules would accept in that slot.
//
// The rules' loop test walks the tree for every question; asked per person of a large tree,
// that is quadratic. The finder instead computes, once when it is made, the people the link
// would make relatives of the candidate (the edited person, the siblings, the family's other
// parent or children) with their ancestors or descendants, following the same parent links as
// the rules, and answers every candidate from those sets with the same result as asking the
// rules person by person.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/RelationshipSlot.hpp"
#include "model/GrampsDatabase.hpp"

namespace RelativeCandidates {

// Whether the edit rules accept `candidate` in the slot of `edited`; the question the finder
// answers from its sets, asked of the rules themselves.
bool acceptedByRules(const GrampsDatabase& database, std::string_view edited, std::string_view candidate,
                     RelationshipSlot slot);

// The typed search text trimmed (white space and line breaks) and lower-cased.
std::string normalisedQuery(std::string_view typed);

// What a search text is matched against: full name, blank, ID, blank, the year of the recorded
// birth date (nothing without one), lower-cased.
std::string searchText(const GrampsPerson& person);
// The same text appended to `out`.
void appendSearchText(std::string& out, const GrampsPerson& person);

// The search texts of every person of a tree, one after another in allPeople order: person
// i's text ends at ends[i]. Made once per tree and shared.
struct SearchTexts {
    std::string text;
    std::vector<std::size_t> ends;
};
std::shared_ptr<const SearchTexts> searchTextsFor(const DatabasePtr& database);

}  // namespace RelativeCandidates

class RelativeCandidateFinder {
public:
    // With no tree or no edited person (or one the tree lacks), nobody is a candidate.
    RelativeCandidateFinder(DatabasePtr database, std::optional<std::string> editedHandle, RelationshipSlot slot);

    // The candidates for a search text as typed, in the tree's name order.
    std::vector<const GrampsPerson*> candidates(std::string_view typedQuery) const;

    RelationshipSlot slot() const { return slot_; }

private:
    DatabasePtr database_;  // keeps the people the results point to
    RelationshipSlot slot_;
    // Positions in allPeople of the people the rules accept, ascending (name order).
    std::vector<std::uint32_t> accepted_;
    std::shared_ptr<const RelativeCandidates::SearchTexts> texts_;
};
