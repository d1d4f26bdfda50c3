#pragma once
// Where a person stands in a tree's name order (allPeople), found without walking the list.
#include <cstddef>
#include <string>
#include <vector>

#include "model/GrampsDatabase.hpp"

namespace NameOrder {

// The position of `person`, a record of `tree`, in tree.allPeople: found by the surname and
// first-name order the list is sorted by, then among the people of equal names by address.
// allPeople.size() for a person the tree does not hold.
std::size_t positionOf(const GrampsDatabase& tree, const GrampsPerson& person);

// Where the people of `handles` (an edit's changed people) stand in `before` and in `after`:
// their rows that go and the rows that come, each list ascending. Everyone else keeps their
// order from one tree to the other, people of equal names apart.
struct Moves {
    std::vector<std::size_t> gone;
    std::vector<std::size_t> come;
};
Moves movesOf(const GrampsDatabase& before, const GrampsDatabase& after, const std::vector<std::string>& handles);

}  // namespace NameOrder
