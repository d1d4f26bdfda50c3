#include "analysis/NameOrder.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "model/Text.hpp"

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
    for (; it != people.end() && keyOf(**it) == key; ++it) {
        if (*it == &person)
            return static_cast<std::size_t>(it - people.begin());
    }
    // Not where the names put it: the list was not sorted by these keys after all.
    return static_cast<std::size_t>(std::find(people.begin(), people.end(), &person) - people.begin());
}

}  // namespace NameOrder
