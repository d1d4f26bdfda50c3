#include "analysis/DateBounds.hpp"

#include <array>
#include <string>
#include <string_view>

namespace DateBounds {
namespace {

using ISO = GrampsDate::ISOComponents;

// February counts 29 days in every year: it closes a month given without a day.
constexpr std::array<int, 12> kLongestMonthLength{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Reads a run of one to nine ASCII digits from `at`; false when there is none or it is longer.
bool readDigits(std::string_view text, std::size_t& at, int& value)
{
    const std::size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at] - '0');
        if (++at - start > 9)
            return false;
    }
    return at > start;
}

// A text of four digits, then up to two more runs of digits each after a dash, read as
// GrampsDate::parseISOComponents reads it. False for any other text (signs, blanks, eras,
// letters, empty parts, a year below 1), which the caller leaves to GrampsDate.
bool readPlainISO(std::string_view text, ISO& iso)
{
    std::size_t at = 0;
    int year = 0;
    if (!readDigits(text, at, year) || at != 4 || year < 1)
        return false;
    iso = {year, std::nullopt, std::nullopt};
    for (std::optional<int>* part : {&iso.month, &iso.day}) {
        if (at == text.size())
            return true;
        int value = 0;
        if (text[at] != '-' || !readDigits(text, ++at, value))
            return false;
        const int highest = part == &iso.month ? 12 : 31;
        if (value >= 1 && value <= highest)
            *part = value;
    }
    return at == text.size();
}

std::optional<ISO> isoOf(std::string_view text)
{
    ISO iso;
    if (readPlainISO(text, iso))
        return iso;
    return GrampsDate::parseISOComponents(text);
}

GrampsDate::DayBounds boundsOf(const ISO& iso)
{
    if (!iso.month)
        return {GrampsDate::dayNumber(iso.year, 1, 1), GrampsDate::dayNumber(iso.year, 12, 31)};
    if (!iso.day) {
        return {
            GrampsDate::dayNumber(iso.year, *iso.month, 1),
            GrampsDate::dayNumber(iso.year, *iso.month, kLongestMonthLength[static_cast<std::size_t>(*iso.month - 1)])};
    }
    const std::int64_t day = GrampsDate::dayNumber(iso.year, *iso.month, *iso.day);
    return {day, day};
}

std::optional<GrampsDate::DayBounds> dayBounds(std::string_view text)
{
    if (const std::optional<ISO> iso = isoOf(text))
        return boundsOf(*iso);
    return std::nullopt;
}

// Each end of a range or span is read on its own, and a missing end borrows the other's bounds.
Days rangeDays(std::string_view raw)
{
    std::string_view first = raw;
    std::string_view last = raw;
    if (const std::size_t firstSlash = raw.find('/'); firstSlash != std::string_view::npos) {
        first = raw.substr(0, firstSlash);
        last = raw.substr(raw.rfind('/') + 1);
    }
    const std::optional<GrampsDate::DayBounds> a = dayBounds(first);
    const std::optional<GrampsDate::DayBounds> b = dayBounds(last);
    Days days;
    if (a || b) {
        days.earliest = a ? a->earliest : b->earliest;
        days.latest = b ? b->latest : a->latest;
    }
    return days;
}

Days yearDays(const GrampsDate& date)
{
    if (!date.year())
        return {};
    return {GrampsDate::dayNumber(*date.year(), 1, 1), GrampsDate::dayNumber(*date.year(), 12, 31)};
}

}  // namespace

Reading read(const GrampsDate& date)
{
    const GrampsDate::Precision dated = date.year() ? GrampsDate::Precision::year : GrampsDate::Precision::none;
    switch (date.kind) {
    case GrampsDate::Kind::exact:
        if (const std::optional<ISO> iso = isoOf(date.rawValue())) {
            const GrampsDate::DayBounds bounds = boundsOf(*iso);
            GrampsDate::Precision precision = dated;
            if (date.year())
                precision = iso->day ? GrampsDate::Precision::day
                                     : (iso->month ? GrampsDate::Precision::month : GrampsDate::Precision::year);
            return {{bounds.earliest, bounds.latest}, precision};
        }
        break;  // a text that is no ISO date: the whole year
    case GrampsDate::Kind::range:
    case GrampsDate::Kind::span:
        return {rangeDays(date.rawValue()), dated};
    case GrampsDate::Kind::textual:
        break;
    }
    return {yearDays(date), dated};
}

Days of(const GrampsDate& date)
{
    return read(date).days;
}

std::string shown(const GrampsDate& date)
{
    ISO iso;
    if (date.kind != GrampsDate::Kind::exact || !readPlainISO(date.rawValue(), iso))
        return date.displayString();
    // "1850", "03.1850" or "12.03.1850": the year is 1 to 9999 here.
    std::string text;
    if (const std::optional<std::string_view> word = date.modifier())
        text.append(*word).append(" ");
    const auto digits = [&text](int value, int count) {
        char buffer[4];
        for (int i = count - 1; i >= 0; --i, value /= 10)
            buffer[i] = static_cast<char>('0' + value % 10);
        text.append(buffer, static_cast<std::size_t>(count));
    };
    if (!iso.month) {
        text.append(std::to_string(iso.year));
        return text;
    }
    if (iso.day) {
        digits(*iso.day, 2);
        text.push_back('.');
    }
    digits(*iso.month, 2);
    text.push_back('.');
    digits(iso.year, 4);
    return text;
}

}  // namespace DateBounds
