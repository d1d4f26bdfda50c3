#include "analysis/DateBounds.hpp"

namespace DateBounds {

Days of(const GrampsDate& date)
{
    switch (date.kind) {
    case GrampsDate::Kind::exact:
        if (const auto bounds = GrampsDate::dayBounds(date.rawValue()))
            return {bounds->earliest, bounds->latest};
        break;  // a text that is no ISO date: the whole year
    case GrampsDate::Kind::range:
    case GrampsDate::Kind::span:
        // Each end is read on its own, and a missing end borrows the other's bounds.
        return {date.earliestDay(), date.latestDay()};
    case GrampsDate::Kind::textual:
        break;
    }
    if (!date.year())
        return {};
    return {GrampsDate::dayNumber(*date.year(), 1, 1), GrampsDate::dayNumber(*date.year(), 12, 31)};
}

}  // namespace DateBounds
