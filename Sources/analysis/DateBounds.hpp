#pragma once
// The days a date may mean, both ends from one reading of the date. Agrees with
// GrampsDate::earliestDay and latestDay, which read an exact date's text once per end; the rules
// ask for both ends of most dates they see, on every person and family of the tree. A text of
// digits and dashes only (nearly every date of a tree) is read here directly; any other text is
// read by GrampsDate itself.
#include <cstdint>
#include <optional>
#include <string>

#include "model/GrampsDate.hpp"

namespace DateBounds {

struct Days {
    std::optional<std::int64_t> earliest;
    std::optional<std::int64_t> latest;

    bool complete() const { return earliest && latest; }
};

Days of(const GrampsDate& date);
inline Days of(const CompactOptional<GrampsDate>& date)
{
    return date ? of(*date) : Days{};
}

// The bounds and GrampsDate::precision() of a date, from the same reading.
struct Reading {
    Days days;
    GrampsDate::Precision precision = GrampsDate::Precision::none;
};
Reading read(const GrampsDate& date);
inline Reading read(const CompactOptional<GrampsDate>& date)
{
    return date ? read(*date) : Reading{};
}

// GrampsDate::displayString() of the date.
std::string shown(const GrampsDate& date);

}  // namespace DateBounds
