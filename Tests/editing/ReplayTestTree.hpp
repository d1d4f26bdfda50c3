#pragma once
// Trees for the editing tests, and the comparison of record tables.
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "model/GrampsDatabase.hpp"
#include "support/TreeSketch.hpp"

namespace EditingTest {

// The editing tests' trees: IDs are "I-<handle>", "F-<handle>", "E-<handle>", "P-<handle>"
// and "N-<handle>".
inline TreeSketch tree()
{
    return TreeSketch({.person = "I-", .family = "F-", .event = "E-", .place = "P-", .note = "N-"});
}

template <class Table>
void describeDifferences(std::ostringstream& out, const char* name, const Table& actual, const Table& expected)
{
    for (const auto& [key, record] : actual) {
        const auto found = expected.find(key);
        if (found == expected.end())
            out << name << " has unexpected " << key << "\n";
        else if (!(found->second == record))
            out << name << " differs at " << key << "\n";
    }
    for (const auto& [key, record] : expected) {
        if (!actual.contains(key))
            out << name << " lacks " << key << "\n";
    }
}

// Empty when the five record tables hold the same records, field for field; else what differs.
template <class Tables>
std::string differences(const Tables& actual, const Tables& expected)
{
    std::ostringstream out;
    describeDifferences(out, "people", actual.peopleByHandle, expected.peopleByHandle);
    describeDifferences(out, "families", actual.familiesByHandle, expected.familiesByHandle);
    describeDifferences(out, "events", actual.eventsByHandle, expected.eventsByHandle);
    describeDifferences(out, "places", actual.placesByHandle, expected.placesByHandle);
    describeDifferences(out, "notes", actual.notesByHandle, expected.notesByHandle);
    return out.str();
}

}  // namespace EditingTest
