#pragma once
// Where a person stands in a tree's name order (allPeople), found without walking the list.
#include <cstddef>

#include "model/GrampsDatabase.hpp"

namespace NameOrder {

// The position of `person`, a record of `tree`, in tree.allPeople: found by the surname and
// first-name order the list is sorted by, then among the people of equal names by address.
// allPeople.size() for a person the tree does not hold.
std::size_t positionOf(const GrampsDatabase& tree, const GrampsPerson& person);

}  // namespace NameOrder
