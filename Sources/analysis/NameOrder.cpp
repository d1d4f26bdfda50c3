/*
 * Finds people's positions in allPeople by binary search on their name sort keys, surname first.
 * movesOf looks each handle up in both trees and passes the records it finds to positionOf, so it
 * relies on that order too.
 */
#include "analysis/NameOrder.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "model/shared/Text.hpp"

namespace NameOrder {

std::size_t positionOf(const GrampsDatabase& tree, const GrampsPerson& person)
{
    const auto& people = tree.allPeople;
    using Key = std::pair<std::string, std::string>;
    const auto keyOf = [](const GrampsPerson& p) -> Key {
        return {Text::nameSortKey(p.surname), Text::nameSortKey(p.firstName)};
    };
    const Key key = keyOf(person);
    auto it = std::lower_bound(people.begin(), people.end(), key,
                               [&](const GrampsPerson* p, const Key& k) { return keyOf(*p) < k; });
    // The search lands on the first person with these names; if three share them at 5, 6 and 7,
    // the person at 7 is found on the third step.
    for (; it != people.end() && keyOf(**it) == key; ++it) {
        if (*it == &person)
            return static_cast<std::size_t>(it - people.begin());
    }
    // Not where the names put it: the list was not sorted by these keys after all.
    return static_cast<std::size_t>(std::find(people.begin(), people.end(), &person) - people.begin());
}

Moves movesOf(const GrampsDatabase& before, const GrampsDatabase& after, const std::vector<std::string>& handles)
{
    Moves moves;
    for (const std::string& handle : handles) {
        // A handle held by one tree alone adds to one list, so gone and come may differ in length.
        if (const GrampsPerson* person = before.person(handle))
            moves.gone.push_back(positionOf(before, *person));
        if (const GrampsPerson* person = after.person(handle))
            moves.come.push_back(positionOf(after, *person));
    }
    std::sort(moves.gone.begin(), moves.gone.end());
    std::sort(moves.come.begin(), moves.come.end());
    return moves;
}

}  // namespace NameOrder
