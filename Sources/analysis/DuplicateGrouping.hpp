#pragma once
// The name groups of the duplicate rule for a whole tree, worked out on several threads: the
// people of each duplicate key, the groups in ascending key order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/GrampsDatabase.hpp"

namespace DuplicateDetection {

// "N.N.", "unbekannt" and the other texts that stand for a name nobody knows (`trimmed` without
// blanks at either end; letter case does not count).
bool isPlaceholder(std::string_view trimmed);

struct NameGrouping {
    struct Group {
        std::uint32_t begin = 0;  // the group's members: members[begin, end)
        std::uint32_t end = 0;
        const std::string* key = nullptr;
    };
    // Positions in allPeople, group after group, each group's in ascending position.
    std::vector<std::uint32_t> members;
    std::vector<Group> groups;                       // ascending key order (bytes)
    std::vector<std::vector<std::string>> keyStore;  // owns the keys
};

// The groups of the people of allPeople that have a duplicateKey, found in up to `parts` pieces
// at once. With `singles`, also the groups of one person; without, only those of several.
NameGrouping groupByName(const GrampsDatabase& database, std::size_t parts, bool singles);

}  // namespace DuplicateDetection
