/*
 * Reads a date as a user types it, in English or German wording, and turns it into a date value, a
 * range or plain text. parse tries range wordings first, then qualifiers such as "about", then a
 * bare date, and keeps what fits none of these as text. Each of those attempts goes through
 * isoValue, which checks the pieces with year, month and day and builds the ISO form with compose.
 * Days are checked there only up to 31; refusal parses again and tests them against the length of
 * the month. grampsDate turns the finished literal into the model's date.
 */
#include "editing/GrampsDateLiteral.hpp"

#include <array>
#include <cstdio>
#include <vector>

#include "model/shared/Text.hpp"

namespace {

// Both parts are matched against lower-cased text, so they must be lower case themselves. Their
// blanks belong to the match and keep a longer word from counting.
struct RangeWords {
    std::string_view opening;
    std::string_view separator;
};
// The words of a pair belong together: "between 1900 und 1910" matches neither and ends up as
// text.
constexpr std::array<RangeWords, 2> kRangeWords{{
    {"between ", " and "},
    {"zwischen ", " und "},
}};

// The prefix is what may be typed, in lower case with its closing blank; the modifier is what the
// literal stores for it.
struct Qualifier {
    std::string_view prefix;
    std::string_view modifier;
};
// Because of the closing blank no prefix is the beginning of another ("est " does not match
// "estimated 1900"), so at most one entry fits and their order does not matter.
constexpr std::array<Qualifier, 19> kQualifiers{{
    {"about ", "about"},
    {"abt ", "about"},
    {"circa ", "about"},
    {"ca. ", "about"},
    {"ca ", "about"},
    {"um ", "about"},
    {"etwa ", "about"},
    {"before ", "before"},
    {"bef ", "before"},
    {"vor ", "before"},
    {"after ", "after"},
    {"aft ", "after"},
    {"nach ", "after"},
    {"estimated ", "estimated"},
    {"est ", "estimated"},
    {"geschätzt ", "estimated"},
    {"calculated ", "calculated"},
    {"cal ", "calculated"},
    {"berechnet ", "calculated"},
}};

// A lower-cased copy of a text that remembers, for every code point boundary of the copy,
// the matching position in the original. Case mapping may change the length of a character
// (İ becomes i + combining dot), so positions found in the copy are translated back before
// parts are cut from the original, whose letter case they keep.
class LoweredText {
public:
    explicit LoweredText(std::string_view original) : original_(original)
    {
        // Lower-cases one code point at a time, since only then is it known which bytes of the
        // copy came from which original character.
        std::size_t position = 0;
        while (position < original.size()) {
            const std::size_t start = position;
            Text::nextCodePoint(original, position);
            const std::string lowered = Text::lower(original.substr(start, position - start));
            for (std::size_t i = 0; i < lowered.size(); ++i)
                toOriginal_.push_back(i == 0 ? start : npos);
            lowered_ += lowered;
        }
        // One entry past the end, so that the position after the last byte of the copy can be
        // translated too.
        toOriginal_.push_back(original.size());
    }

    // The view points into this object and is valid only as long as it lives.
    std::string_view lowered() const { return lowered_; }

    // The part of the original between two positions of the copy, or nothing when either
    // position falls inside the lower-case form of one original character.
    std::optional<std::string_view> original(std::size_t from, std::size_t to) const
    {
        // Both positions must lie within the copy or at its end; npos as `to` means the rest of
        // the text.
        const std::size_t begin = toOriginal_[from];
        const std::size_t end = to == std::string_view::npos ? original_.size() : toOriginal_[to];
        if (begin == npos || end == npos || end < begin)
            return std::nullopt;
        return original_.substr(begin, end - begin);
    }

private:
    static constexpr std::size_t npos = std::string_view::npos;
    // Not a copy: the text passed in must outlive this object and the parts cut from it.
    std::string_view original_;
    std::string lowered_;
    std::vector<std::size_t> toOriginal_;
};

// True for an empty piece, so callers must check the length themselves.
bool allAsciiDigits(std::string_view piece)
{
    for (char c : piece) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

std::optional<int> boundedNumber(std::string_view piece, std::size_t minimumLength, std::size_t maximumLength,
                                 int minimum, int maximum)
{
    // The length is checked before the number is built, which also keeps the sum below from
    // overflowing: the callers allow four digits at most.
    if (piece.size() < minimumLength || piece.size() > maximumLength || !allAsciiDigits(piece))
        return std::nullopt;
    int value = 0;
    for (char c : piece)
        value = value * 10 + (c - '0');
    if (value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

// The pieces are views into the text. With keepEmpty "1900--05" gives "1900", "" and "05"; without
// it, runs of separators count as one.
std::vector<std::string_view> split(std::string_view text, bool (*isSeparator)(char), bool keepEmpty)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Runs one step past the last character so that the final piece is added as well.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isSeparator(text[i]))
            continue;
        if (keepEmpty || i > start)
            pieces.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return pieces;
}

std::optional<int> yearOfDate(std::string_view date)
{
    if (const auto components = GrampsDate::parseISOComponents(date))
        return components->year;
    return GrampsDate::scanYear(date);
}

}  // namespace

// Takes the date as given, without checking it; parse passes only strings that isoValue has built.
GrampsDateLiteral GrampsDateLiteral::value(std::string isoDate, std::optional<std::string> modifier)
{
    GrampsDateLiteral literal;
    literal.kind = Kind::value;
    literal.first = std::move(isoDate);
    literal.modifier = std::move(modifier);
    return literal;
}

GrampsDateLiteral GrampsDateLiteral::range(std::string firstIsoDate, std::string secondIsoDate)
{
    GrampsDateLiteral literal;
    literal.kind = Kind::range;
    literal.first = std::move(firstIsoDate);
    literal.second = std::move(secondIsoDate);
    return literal;
}

GrampsDateLiteral GrampsDateLiteral::text(std::string text)
{
    GrampsDateLiteral literal;
    literal.kind = Kind::text;
    literal.first = std::move(text);
    return literal;
}

GrampsDateLiteral GrampsDateLiteral::parse(std::string_view typed)
{
    const std::string_view trimmed = Text::trimView(typed);
    if (trimmed.empty())
        return none();
    // Prefixes are matched up to canonical equivalence (a decomposed "geschätzt" still counts).
    const std::string composed = Text::nfc(trimmed);
    // The parts cut below are views into `composed`, which lives until parse returns; isoValue
    // hands back strings of its own.
    const LoweredText lowered(composed);
    const std::string_view lower = lowered.lowered();

    // "Between 3.5.1900 and 1910": the opening takes 8 bytes, the separator is found at 16, and
    // the parts "3.5.1900" and "1910" become "1900-05-03" and "1910".
    for (const RangeWords& words : kRangeWords) {
        if (!lower.starts_with(words.opening))
            continue;
        const std::size_t separator = lower.find(words.separator, words.opening.size());
        if (separator == std::string_view::npos)
            continue;
        const auto firstPart = lowered.original(words.opening.size(), separator);
        const auto secondPart = lowered.original(separator + words.separator.size(), std::string_view::npos);
        if (!firstPart || !secondPart)
            continue;
        auto firstDate = isoValue(*firstPart);
        auto secondDate = isoValue(*secondPart);
        // Both sides must be dates. If one is not, the search goes on and the input usually ends
        // as text, with nothing lost.
        if (firstDate && secondDate)
            return range(std::move(*firstDate), std::move(*secondDate));
    }

    for (const Qualifier& qualifier : kQualifiers) {
        if (!lower.starts_with(qualifier.prefix))
            continue;
        const auto rest = lowered.original(qualifier.prefix.size(), std::string_view::npos);
        if (!rest)
            continue;
        // "um 1900" gives "1900" with the modifier "about". When the rest is no date, as in "about
        // Easter", the prefix is not cut off and the whole input is kept as text.
        if (auto date = isoValue(*rest))
            return value(std::move(*date), std::string(qualifier.modifier));
    }

    if (auto date = isoValue(trimmed))
        return value(std::move(*date));
    // Keeps the trimmed input itself, not the composed or lower-cased copy.
    return text(std::string(trimmed));
}

// Gives a message for a day its month does not have, and nothing for input that is acceptable.
// Plain text is never refused, since it makes no claim to be a date.
std::optional<std::string> GrampsDateLiteral::refusal(std::string_view typed)
{
    static constexpr std::array<std::string_view, 12> kMonthNames{"January",   "February", "March",    "April",
                                                                  "May",       "June",     "July",     "August",
                                                                  "September", "October",  "November", "December"};
    const GrampsDateLiteral literal = parse(typed);
    if (literal.kind != Kind::value && literal.kind != Kind::range)
        return std::nullopt;
    for (const std::string* iso : {&literal.first, &literal.second}) {
        const auto components = GrampsDate::parseISOComponents(*iso);
        // A year alone or a year with a month has no day to test.
        if (!components || !components->month || !components->day)
            continue;
        const int year = components->year;
        const int month = *components->month;
        // Gregorian rule: 2000 is a leap year, 1900 is not.
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        const int length = month == 2                                                ? (leap ? 29 : 28)
                           : (month == 4 || month == 6 || month == 9 || month == 11) ? 30
                                                                                     : 31;
        // "30.2.1900" passes isoValue as "1900-02-30" and is caught here, because 30 is more than
        // 28. In a range the first bad date is the one reported. The month is a safe index, as
        // month() admits only 1 to 12.
        if (*components->day > length)
            return "\u201C" + std::string(Text::trimView(typed)) +
                   "\u201D is not a date: " + std::string(kMonthNames[static_cast<std::size_t>(month - 1)]) + " " +
                   std::to_string(year) + " has " + std::to_string(length) + " days.";
    }
    return std::nullopt;
}

std::optional<std::string> GrampsDateLiteral::isoValue(std::string_view typed)
{
    const std::string_view text = Text::trimView(typed);
    if (text.empty())
        return std::nullopt;

    // A hyphen anywhere means year first, as in ISO dates: "1900-5-3" becomes "1900-05-03". It
    // also ensures at least two pieces, so pieces[1] exists.
    if (text.find('-') != std::string_view::npos) {
        // Empty pieces are kept so that "1900-" or "1900--05" fails on its empty month instead of
        // passing as a shorter date.
        const auto pieces = split(
            text, [](char c) { return c == '-'; }, true);
        if (pieces.size() > 3)
            return std::nullopt;
        const auto y = year(pieces[0]);
        if (!y)
            return std::nullopt;
        const auto m = month(pieces[1]);
        if (!m)
            return std::nullopt;
        if (pieces.size() == 2)
            return compose(*y, m);
        const auto d = day(pieces[2]);
        if (!d)
            return std::nullopt;
        return compose(*y, m, d);
    }

    // Without a hyphen the day comes first: "3/5/1900" is 3 May. Empty pieces are dropped, so "3.
    // 5. 1900" reads the same as "3.5.1900".
    const auto pieces = split(
        text, [](char c) { return c == '.' || c == '/' || c == ' '; }, false);
    if (pieces.size() == 1) {
        if (const auto y = year(pieces[0]))
            return compose(*y);
    } else if (pieces.size() == 2) {
        const auto m = month(pieces[0]);
        const auto y = year(pieces[1]);
        if (m && y)
            return compose(*y, m);
    } else if (pieces.size() == 3) {
        const auto d = day(pieces[0]);
        const auto m = month(pieces[1]);
        const auto y = year(pieces[2]);
        if (d && m && y)
            return compose(*y, m, d);
    }
    return std::nullopt;
}

std::optional<int> GrampsDateLiteral::year(std::string_view piece)
{
    // Two digits are not enough, as the century would be a guess: "3.5.85" stays text. "800" is
    // accepted and later written as "0800".
    return boundedNumber(piece, 3, 4, 1, 9999);
}

std::optional<int> GrampsDateLiteral::month(std::string_view piece)
{
    return boundedNumber(piece, 1, 2, 1, 12);
}

std::optional<int> GrampsDateLiteral::day(std::string_view piece)
{
    // Allows 31 in every month; the month is not known here.
    return boundedNumber(piece, 1, 2, 1, 31);
}

// A day without a month is ignored and only the year is written. Padding to fixed widths gives one
// spelling per date, which operator== relies on when it compares the strings directly.
std::string GrampsDateLiteral::compose(int year, std::optional<int> month, std::optional<int> day)
{
    char buffer[32];
    int length = 0;
    if (month && day)
        length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, *month, *day);
    else if (month)
        length = std::snprintf(buffer, sizeof buffer, "%04d-%02d", year, *month);
    else
        length = std::snprintf(buffer, sizeof buffer, "%04d", year);
    // snprintf returns the length without the closing zero. The longest form, "9999-12-31", has 10
    // characters and fits the buffer.
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::optional<GrampsDate> GrampsDateLiteral::grampsDate() const
{
    switch (kind) {
    case Kind::none:
        return std::nullopt;
    case Kind::text:
        return GrampsDate::fromText(first);
    case Kind::value:
        return GrampsDate::fromValue(first, modifier ? std::optional<std::string_view>(*modifier) : std::nullopt);
    case Kind::range: {
        const std::string start = Text::trim(first);
        const std::string stop = Text::trim(second);
        GrampsDate date;
        // The raw value joins both dates with a slash, as in "1900-05-03/1910"; the years are then
        // set from each side separately, here 1900 and 1910.
        date.setRawValue(start + "/" + stop);
        date.setYear(yearOfDate(start));
        date.setEndYear(yearOfDate(stop));
        date.kind = GrampsDate::Kind::range;
        return date;
    }
    }
    return std::nullopt;
}

bool GrampsDateLiteral::operator==(const GrampsDateLiteral& other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::none:
        return true;
    case Kind::text:
        // Free text is compared by Text::equal, since it may hold letters composed in different
        // ways; the dates below are compared byte by byte.
        return Text::equal(first, other.first);
    case Kind::value:
        // Must come before the modifiers are read: a date with a modifier differs from one
        // without, and past this test both have one or neither has.
        if (modifier.has_value() != other.modifier.has_value())
            return false;
        return first == other.first && (!modifier || *modifier == *other.modifier);
    case Kind::range:
        return first == other.first && second == other.second;
    }
    return false;
}
