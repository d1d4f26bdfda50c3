/*
 * Keeps a date as the text it was given plus the year or years read from it, and works out days,
 * ages, display text and equality from these. The factories trim the text, store it, normalise the
 * modifier word and read the years; the day bounds are parsed again from the stored text at each
 * call. One string, text_, holds up to three parts in order: years too wide for the packed field,
 * a modifier that is no known word with its length before it, and the raw value. The setters
 * rebuild that string, so they must read the old parts before they change the flags or the
 * modifier code that tell where each part starts.
 */
#include "model/GrampsDate.hpp"

#include <unicode/uchar.h>

#include <array>
#include <cstdio>
#include <initializer_list>
#include <limits>

#include <nlohmann/json.hpp>

#include "model/KeyedCoding.hpp"
#include "model/Records.hpp"
#include "model/shared/LengthBytes.hpp"
#include "model/shared/Text.hpp"

namespace {

// Counted for a common year; dayNumber adds the leap day itself for months after February.
constexpr std::array<int, 12> kDaysBeforeMonth{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
// February counts 29 days in every year: it closes a month given without a day.
constexpr std::array<int, 12> kLongestMonthLength{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Reads a whole text as a decimal integer: an optional sign, then ASCII digits only.
// Values outside int give nothing, as an overflowing reading would.
std::optional<int> readInteger(std::string_view text)
{
    // The sign, when there is one, moves the start of the digits to 1.
    std::size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    // Covers the empty text and a lone sign, neither of which has a digit to read.
    if (i == text.size())
        return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after each digit, so value never comes near the end of long long. One more than
        // the largest int is let through because it may be the magnitude of the smallest:
        // -2147483648 passes, while the same digits without the minus are refused by the check
        // after the loop.
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return std::nullopt;
    return static_cast<int>(value);
}

// The number of user-perceived characters of a short text: combining marks and other
// grapheme extenders join the character before them.
std::size_t characterCount(std::string_view text, std::size_t limit)
{
    // The loop stops once the count has passed limit, so a long text costs no more than a short
    // one: the result is exact up to limit, and limit + 1 stands for anything longer. An extending
    // mark at the very start has nothing to join and counts as a character.
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size() && count <= limit) {
        const char32_t cp = Text::nextCodePoint(text, pos);
        if (count == 0 || !u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_GRAPHEME_EXTEND))
            ++count;
    }
    return count;
}

// Both views point into the text that was split and are good only while it lives.
struct Pieces {
    std::string_view first;
    std::string_view last;
};

// Splits at the first and the last slash and drops what lies between, so "1850/1860" gives "1850"
// and "1860". Text without a slash is both its own start and its own end; "1850/" has an empty
// last piece, which marks an open end.
Pieces rangePieces(std::string_view raw)
{
    const std::size_t firstSlash = raw.find('/');
    if (firstSlash == std::string_view::npos)
        return {raw, raw};
    const std::size_t lastSlash = raw.rfind('/');
    return {raw.substr(0, firstSlash), raw.substr(lastSlash + 1)};
}

std::string decimal(std::int64_t value)
{
    return std::to_string(value);
}

// The buffer is ample for the short numeric formats used below: three ints of at most 11
// characters each and two dots make 35. A failed conversion gives an empty string.
std::string formatted(const char* format, int a, int b)
{
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, format, a, b);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string formatted(const char* format, int a, int b, int c)
{
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

bool isAsciiLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The length of an era word ("BC", "B.C." or "BCE", any case) at the start of the text, after
// blanks, that no letter or digit continues; 0 when there is none.
std::size_t eraLength(std::string_view text)
{
    // The blanks count towards the returned length, so callers can compare it with the whole rest
    // of a text: " BC" gives 3.
    std::size_t blanks = 0;
    while (blanks < text.size() && (text[blanks] == ' ' || text[blanks] == '\t'))
        ++blanks;
    const std::string_view rest = text.substr(blanks);
    for (const std::string_view word : {"B.C.E.", "B.C.", "BCE", "BC"}) {
        if (rest.size() < word.size())
            continue;
        bool matches = true;
        for (std::size_t i = 0; i < word.size() && matches; ++i) {
            const char c = rest[i];
            matches = (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) == word[i];
        }
        // The character after the word decides: "BC," is an era, "BCD" is not.
        if (matches && (rest.size() == word.size() || !isAsciiLetterOrDigit(rest[word.size()])))
            return blanks + word.size();
    }
    return 0;
}

// Whether the text after a year starts with an era word, also after the second year of a
// dual year ("1401/8 B.C.").
bool eraFollowsYear(std::string_view rest)
{
    // Steps over a slash and the digits after it: "/8 B.C." becomes " B.C.", which eraLength
    // accepts.
    if (rest.size() >= 2 && rest[0] == '/' && rest[1] >= '0' && rest[1] <= '9') {
        std::size_t digits = 1;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
            ++digits;
        rest.remove_prefix(digits);
    }
    return eraLength(rest) > 0;
}

// The text without a trailing era word, and whether it had one.
std::string_view withoutEra(std::string_view text, bool& beforeCommonEra)
{
    beforeCommonEra = false;
    std::string_view trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t'))
        trimmed.remove_suffix(1);
    // Looks back to the last blank only and tests whether the era word fills everything from there
    // to the end. "0044 BC" is cut at index 4, where 3 characters remain and eraLength gives 3. An
    // era word written against the digits is not split off, and text without one is returned as it
    // came, its trailing blanks included.
    for (std::size_t start = trimmed.size(); start-- > 0;) {
        if (trimmed[start] != ' ' && trimmed[start] != '\t')
            continue;
        if (eraLength(trimmed.substr(start)) == trimmed.size() - start) {
            beforeCommonEra = true;
            std::string_view rest = trimmed.substr(0, start);
            while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
                rest.remove_suffix(1);
            return rest;
        }
        break;
    }
    return text;
}

// Rounds towards minus infinity for a positive divisor, where C++ division rounds towards zero: -1
// by 4 gives 0 - 1 = -1. dayNumber needs this to count leap years without a jump before year 1.
std::int64_t floorDivide(std::int64_t value, std::int64_t divisor)
{
    return value / divisor - ((value % divisor != 0 && value < 0) ? 1 : 0);
}

// The strict form goes first because scanYear refuses values under 100: "0044-03-15" is year 44 by
// its components, but the scan finds nothing in it.
std::optional<int> yearOf(std::string_view text)
{
    if (auto iso = GrampsDate::parseISOComponents(text))
        return iso->year;
    return GrampsDate::scanYear(text);
}

// The first day the components allow. The month is tested before the day, so a day without a valid
// month is ignored and the whole year counts.
std::int64_t lowerBound(const GrampsDate::ISOComponents& iso)
{
    if (!iso.month)
        return GrampsDate::dayNumber(iso.year, 1, 1);
    if (!iso.day)
        return GrampsDate::dayNumber(iso.year, *iso.month, 1);
    return GrampsDate::dayNumber(iso.year, *iso.month, *iso.day);
}

// The last day the components allow: "1850" closes on 31 December, "1850-04" on 30 April. For
// February of a common year the closing day has the same number as 1 March.
std::int64_t upperBound(const GrampsDate::ISOComponents& iso)
{
    if (!iso.month)
        return GrampsDate::dayNumber(iso.year, 12, 31);
    if (!iso.day)
        return GrampsDate::dayNumber(iso.year, *iso.month,
                                     kLongestMonthLength[static_cast<std::size_t>(*iso.month - 1)]);
    return GrampsDate::dayNumber(iso.year, *iso.month, *iso.day);
}

// Mixes one value into the seed. The result depends on the order of the calls, so equal dates must
// feed their parts in the same order.
void combine(std::size_t& seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 12) + (seed >> 4);
}

// Indexed by the Modifier code, so the order must follow that enumeration. Entry 0 stands for no
// modifier and is never compared with a given word.
constexpr std::string_view kModifierWords[] = {"", "about", "before", "after", "estimated", "calculated"};

// The pieces joined in one text; a short result is put together on the stack, so that only the
// text itself allocates.
RecordText joined(std::initializer_list<std::string_view> pieces)
{
    std::size_t size = 0;
    for (const std::string_view piece : pieces)
        size += piece.size();
    std::array<char, 128> buffer;
    std::string text;
    char* out = buffer.data();
    // Only a result over 128 bytes is put together in the string; out points at whichever storage
    // is in use.
    if (size > buffer.size()) {
        text.resize(size);
        out = text.data();
    }
    std::size_t pos = 0;
    for (const std::string_view piece : pieces) {
        piece.copy(out + pos, piece.size());
        pos += piece.size();
    }
    return RecordText(std::string_view(out, size));
}

}  // namespace

// MARK: - Values

std::size_t GrampsDate::rawValueStart() const
{
    // Without free modifier text the raw value begins right where the modifier would.
    std::size_t pos = modifierStart();
    if (modifier_ != Modifier::other)
        return pos;
    // The read moves pos past the length bytes, so it has to be finished before pos is added to
    // the length.
    const std::size_t length = LengthBytes::read(text_.view(), pos);
    return pos + length;
}

void GrampsDate::setRawValue(std::string_view value)
{
    // The prefix is a view into text_ itself. This works because joined has built the whole new
    // text before the assignment replaces the old one; the other setters rely on the same.
    const std::string_view prefix = text_.view().substr(0, rawValueStart());
    text_ = joined({prefix, value});
}

void GrampsDate::setYear(std::optional<int> value)
{
    setYears(value, endYear());
}

void GrampsDate::setEndYear(std::optional<int> value)
{
    setYears(year(), value);
}

// Stores both years together, since they share one packed field or one wide block: if either does
// not fit, both go wide. An absent year is stored as 0, and only its flag tells it from a year
// that is really 0.
void GrampsDate::setYears(std::optional<int> year, std::optional<int> endYear)
{
    const auto first = static_cast<std::int64_t>(year.value_or(0));
    const auto second = static_cast<std::int64_t>(endYear.value_or(0));
    // A signed field of yearBits bits holds -limit to limit - 1.
    constexpr std::int64_t limit = std::int64_t{1} << (yearBits - 1);
    const bool fits = first >= -limit && first < limit && second >= -limit && second < limit;
    // The text after any wide years: the modifier's and the raw value.
    const std::string_view rest = text_.view().substr(modifierStart());
    if (fits) {
        // Going back to packed years drops the wide block from the front of the text, so that the
        // text and the flag agree again.
        if ((flags_ & wideYears) != 0)
            text_ = joined({rest});
        constexpr std::uint64_t mask = (std::uint64_t{1} << yearBits) - 1;
        // Each year keeps its low yearBits bits in two's complement, the first year in the lower
        // half, and the result is written out lowest byte first.
        const std::uint64_t packed =
            (static_cast<std::uint64_t>(first) & mask) | ((static_cast<std::uint64_t>(second) & mask) << yearBits);
        for (std::size_t i = 0; i < std::size(years_); ++i)
            years_[i] = static_cast<std::uint8_t>(packed >> (8 * i));
        flags_ = static_cast<std::uint8_t>(flags_ & ~wideYears);
    } else {
        // Four bytes for each year, lowest byte first, placed before the rest of the text. The
        // packed bytes are zeroed so that no old years stay behind in them.
        std::array<char, wideYearsSize> wide{};
        for (std::size_t i = 0; i < 4; ++i) {
            wide[i] = static_cast<char>(static_cast<std::uint32_t>(first) >> (8 * i));
            wide[4 + i] = static_cast<char>(static_cast<std::uint32_t>(second) >> (8 * i));
        }
        text_ = joined({std::string_view(wide.data(), wide.size()), rest});
        std::fill(std::begin(years_), std::end(years_), std::uint8_t{0});
        flags_ = static_cast<std::uint8_t>(flags_ | wideYears);
    }
    flags_ = static_cast<std::uint8_t>(year ? flags_ | hasYear : flags_ & ~hasYear);
    flags_ = static_cast<std::uint8_t>(endYear ? flags_ | hasEndYear : flags_ & ~hasEndYear);
}

std::optional<std::string_view> GrampsDate::modifier() const
{
    switch (modifier_) {
    case Modifier::none:
        return std::nullopt;
    // The word is a view into text_ and ends with the next change of this date; the known words
    // are constants and stay valid.
    case Modifier::other: {
        std::size_t pos = modifierStart();
        const std::size_t length = LengthBytes::read(text_.view(), pos);
        return text_.view().substr(pos, length);
    }
    default:
        return kModifierWords[static_cast<std::size_t>(modifier_)];
    }
}

void GrampsDate::setModifier(std::optional<std::string_view> value)
{
    // A word is taken for free text until it matches a known one exactly. An empty word matches
    // none and stays a modifier of length 0, distinct from having no modifier.
    Modifier code = value ? Modifier::other : Modifier::none;
    for (std::size_t i = 1; value && i < std::size(kModifierWords); ++i) {
        if (*value == kModifierWords[i])
            code = static_cast<Modifier>(i);
    }
    const std::string_view wide = text_.view().substr(0, modifierStart());
    // Only free text takes room in text_. Changing from one known word to another, or to none,
    // leaves the text alone and changes just the code.
    if (code == Modifier::other) {
        std::array<char, 10> length{};
        text_ = joined({wide, LengthBytes::of(value->size(), length), *value, rawValue()});
    } else if (modifier_ == Modifier::other) {
        text_ = joined({wide, rawValue()});
    }
    // Set last, because rawValue() above still had to find the value by the old code.
    modifier_ = code;
}

// MARK: - Initialisers

GrampsDate GrampsDate::fromValue(std::string_view value, std::optional<std::string_view> modifier)
{
    GrampsDate date;
    const std::string_view raw = Text::trimView(value);
    // Stored before the modifier is set: a new date has no modifier, so the whole text is the raw
    // value and setModifier can then put its own bytes in front.
    date.text_ = joined({raw});
    date.setModifier(normalizeModifier(modifier));
    if (auto iso = parseISOComponents(raw)) {
        date.setYear(iso->year);
        date.kind = Kind::exact;
    } else {
        // Free text with a year in it, such as "spring 1850", still counts as exact, and its
        // bounds are then those of the whole year. Only text without a readable year becomes
        // textual.
        date.setYear(scanYear(raw));
        date.kind = date.year() ? Kind::exact : Kind::textual;
    }
    return date;
}

GrampsDate GrampsDate::fromText(std::string_view text)
{
    GrampsDate date;
    date.text_ = joined({Text::trimView(text)});
    date.setYear(scanYear(date.text_.view()));
    date.kind = date.year() ? Kind::exact : Kind::textual;
    return date;
}

GrampsDate GrampsDate::fromRange(std::string_view start, std::string_view stop, bool isSpan,
                                 std::optional<std::string_view> modifier)
{
    const std::string_view trimmedStart = Text::trimView(start);
    const std::string_view trimmedStop = Text::trimView(stop);
    GrampsDate date;
    // The slash is written even when one end is empty, so an open range keeps its side: "1850/"
    // has a start only and "/1860" an end only.
    date.text_ = joined({trimmedStart, "/", trimmedStop});
    date.setModifier(normalizeModifier(modifier));
    date.setYear(yearOf(trimmedStart));
    date.setEndYear(yearOf(trimmedStop));
    date.kind = isSpan ? Kind::span : Kind::range;
    return date;
}

// MARK: - Static operations

std::optional<std::string> GrampsDate::normalizeModifier(std::optional<std::string_view> modifier)
{
    if (!modifier)
        return std::nullopt;
    std::string word = Text::lower(Text::trimView(*modifier));
    if (word.empty() || word == "none" || word == "regular")
        return std::nullopt;
    if (word == "about" || word == "abt")
        return "about";
    if (word == "before" || word == "bef")
        return "before";
    if (word == "after" || word == "aft")
        return "after";
    if (word == "estimated" || word == "est")
        return "estimated";
    if (word == "calculated" || word == "cal")
        return "calculated";
    // An unknown word is kept, trimmed and in lower case: "Circa" is stored as "circa".
    return word;
}

// Reads year, year-month or year-month-day, with an optional era word at the end. Only the year
// can make it fail; a month or day that is unreadable or out of range is left out, so "1850-00-00"
// is the year 1850 alone.
std::optional<GrampsDate::ISOComponents> GrampsDate::parseISOComponents(std::string_view fullText)
{
    bool beforeCommonEra = false;
    const std::string_view text = withoutEra(fullText, beforeCommonEra);
    std::array<std::string_view, 3> pieces{};
    std::size_t count = 0;
    std::size_t start = 0;
    // At most three pieces are taken, and text after a third dash is ignored.
    while (count < pieces.size()) {
        const std::size_t dash = text.find('-', start);
        if (dash == std::string_view::npos) {
            pieces[count++] = text.substr(start);
            break;
        }
        pieces[count++] = text.substr(start, dash - start);
        start = dash + 1;
    }

    // Four characters, not four bytes; a non-ASCII character cannot read as a number anyway.
    if (characterCount(pieces[0], 4) != 4)
        return std::nullopt;
    const std::optional<int> year = readInteger(pieces[0]);
    // Years before year 1 are written with an era word, never as 0 or with a minus; the sign is
    // added below, so "0044 BC" gives -44.
    if (!year || *year < 1)
        return std::nullopt;

    ISOComponents result;
    result.year = beforeCommonEra ? -*year : *year;
    if (count >= 2 && !pieces[1].empty()) {
        const std::optional<int> month = readInteger(pieces[1]);
        if (month && *month >= 1 && *month <= 12)
            result.month = month;
    }
    if (count >= 3 && !pieces[2].empty()) {
        const std::optional<int> day = readInteger(pieces[2]);
        // The same limit holds for every month. dayNumber simply adds the day, so 30 February of a
        // common year has the number of 2 March.
        if (day && *day >= 1 && *day <= 31)
            result.day = day;
    }
    return result;
}

// Returns the first run of three or four plain digits worth 100 to 2999. In "12 Mar 1850" the run
// "12" is too short and is dropped, and "1850" is taken when the text ends. A longer run, such as
// "18500", is refused whole rather than cut.
std::optional<int> GrampsDate::scanYear(std::string_view text)
{
    std::size_t pos = 0;
    std::size_t runLength = 0;  // in characters
    std::size_t runEnd = 0;     // the byte after the run's last digit
    bool runIsAsciiDigits = true;
    int runValue = 0;
    bool inRun = false;

    // Closes the current run and resets the state for the next one, whether or not a year came
    // out. runEnd is used only for a run of plain digits, where it marks the place to look for an
    // era word: "1401/8 B.C." gives -1401.
    const auto finishRun = [&]() -> std::optional<int> {
        std::optional<int> candidate;
        if (inRun && runIsAsciiDigits && (runLength == 3 || runLength == 4) && runValue >= 100 && runValue <= 2999)
            candidate = eraFollowsYear(text.substr(runEnd)) ? -runValue : runValue;
        inRun = false;
        runLength = 0;
        runIsAsciiDigits = true;
        runValue = 0;
        return candidate;
    };

    while (pos < text.size()) {
        const unsigned char byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            ++pos;
            if (byte >= '0' && byte <= '9') {
                inRun = true;
                ++runLength;
                runEnd = pos;
                // A fifth digit already rules the run out by its length, so the value stops
                // growing and cannot overflow in a long string of digits.
                if (runLength <= 4)
                    runValue = runValue * 10 + (byte - '0');
            } else if (auto year = finishRun()) {
                return year;
            }
            continue;
        }
        const char32_t cp = Text::nextCodePoint(text, pos);
        const auto c = static_cast<UChar32>(cp);
        if (inRun && u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) {
            // A mark on a digit makes it one character that is no plain digit.
            runIsAsciiDigits = false;
            continue;
        }
        // A numeric character of another script joins the run and spoils it. If it ended the run
        // instead, "185" followed by such a digit would be read as the year 185.
        if (u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE) {
            inRun = true;
            ++runLength;
            runIsAsciiDigits = false;
        } else if (auto year = finishRun()) {
            return year;
        }
    }
    // Text that ends in digits has no later character to close its run.
    return finishRun();
}

// Numbers days without a gap in the Gregorian calendar, extended to years before it was in use. 1
// January of year 1 is 365 + 0 + 0 + 1 = 366, and 31 December of year -1 is 0 - 1 + 334 + 1 + 31 =
// 365, one day less. The numbers are meant for differences and comparison only.
std::int64_t GrampsDate::dayNumber(std::int64_t givenYear, int month, std::int64_t day)
{
    // Years before year 1 come negative (-1 is 1 BC) and are counted on without a year 0.
    const std::int64_t year = givenYear < 0 ? givenYear + 1 : givenYear;
    // The month is clamped so that the table index is always valid; the day is added as given.
    const int m = month < 1 ? 1 : (month > 12 ? 12 : month);
    const auto y = static_cast<std::int64_t>(static_cast<std::uint64_t>(year) - 1u);
    const std::int64_t leapYearsBefore = floorDivide(y, 4) - floorDivide(y, 100) + floorDivide(y, 400);
    const bool isLeap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const std::int64_t leapAdjustment = isLeap && month > 2 ? 1 : 0;
    // Unsigned arithmetic: absurd years wrap instead of overflowing; real years (1 to 9999)
    // are far from either end.
    const std::uint64_t result = 365u * static_cast<std::uint64_t>(year) + static_cast<std::uint64_t>(leapYearsBefore) +
                                 static_cast<std::uint64_t>(kDaysBeforeMonth[static_cast<std::size_t>(m - 1)]) +
                                 static_cast<std::uint64_t>(leapAdjustment) + static_cast<std::uint64_t>(day);
    return static_cast<std::int64_t>(result);
}

std::optional<GrampsDate::DayBounds> GrampsDate::dayBounds(std::string_view text)
{
    const auto iso = parseISOComponents(text);
    if (!iso)
        return std::nullopt;
    return DayBounds{lowerBound(*iso), upperBound(*iso)};
}

// Writes day.month.year with as many parts as are known: "1850-03-12" gives "12.03.1850" and
// "1850-03" gives "03.1850". A year alone loses its leading zeros, so "0044 BC" gives "44 BC".
// Text in another form comes back trimmed but otherwise unchanged.
std::string GrampsDate::formatSingle(std::string_view text)
{
    const std::string_view trimmed = Text::trimView(text);
    if (trimmed.empty())
        return {};
    const auto iso = parseISOComponents(trimmed);
    if (!iso)
        return std::string(trimmed);
    const std::string era = iso->year < 0 ? " BC" : "";
    const int year = iso->year < 0 ? -iso->year : iso->year;
    if (!iso->month)
        return decimal(year) + era;
    if (!iso->day)
        return formatted("%02d.%04d", *iso->month, year) + era;
    return formatted("%02d.%02d.%04d", *iso->day, *iso->month, year) + era;
}

std::string GrampsDate::yearText(std::int64_t year)
{
    return year < 0 ? decimal(-year) + " BC" : decimal(year);
}

std::int64_t GrampsDate::yearsBetween(std::int64_t from, std::int64_t to)
{
    // Closes the gap at the missing year 0: from -1 to 1 is 1 - 0 = 1 year, not 2.
    const auto counted = [](std::int64_t year) { return year < 0 ? year + 1 : year; };
    return counted(to) - counted(from);
}

// MARK: - Computed members

GrampsDate::Precision GrampsDate::precision() const
{
    if (!year())
        return Precision::none;
    if (kind != Kind::exact)
        return Precision::year;
    // An exact date may hold free text that only gave a year to the scan, so the components decide
    // whether anything finer than the year is known.
    const auto iso = parseISOComponents(rawValue());
    if (!iso)
        return Precision::year;
    if (iso->day)
        return Precision::day;
    if (!iso->month)
        return Precision::year;
    return Precision::month;
}

// The modifier has no influence here: "before 1850" has the same bounds as "1850".
std::optional<std::int64_t> GrampsDate::earliestDay() const
{
    if (kind == Kind::range || kind == Kind::span) {
        const Pieces pieces = rangePieces(rawValue());
        if (auto bounds = dayBounds(pieces.first))
            return bounds->earliest;
        // With an unreadable or open start the other end supplies the bound. latestDay does the
        // same in reverse, so the range "1850/" runs from 1 January to 31 December 1850.
        if (auto bounds = dayBounds(pieces.last))
            return bounds->earliest;
        return std::nullopt;
    }
    if (kind == Kind::exact) {
        if (auto iso = parseISOComponents(rawValue()))
            return lowerBound(*iso);
    }
    if (!year())
        return std::nullopt;
    return dayNumber(*year(), 1, 1);
}

std::optional<std::int64_t> GrampsDate::latestDay() const
{
    if (kind == Kind::range || kind == Kind::span) {
        const Pieces pieces = rangePieces(rawValue());
        if (auto bounds = dayBounds(pieces.last))
            return bounds->latest;
        if (auto bounds = dayBounds(pieces.first))
            return bounds->latest;
        return std::nullopt;
    }
    if (kind == Kind::exact) {
        if (auto iso = parseISOComponents(rawValue()))
            return upperBound(*iso);
    }
    if (!year())
        return std::nullopt;
    return dayNumber(*year(), 12, 31);
}

std::optional<GrampsDate::DayGap> GrampsDate::dayGap(const GrampsDate& to) const
{
    const auto fromEarliest = earliestDay();
    const auto fromLatest = latestDay();
    const auto toEarliest = to.earliestDay();
    const auto toLatest = to.latestDay();
    if (!fromEarliest || !fromLatest || !toEarliest || !toLatest)
        return std::nullopt;
    // The shortest gap runs from the latest start to the earliest end, the longest the other way
    // round. From "1850" to "1851-01-01" that is 1 to 365 days; where the two dates overlap the
    // minimum is zero or negative.
    return DayGap{*toEarliest - *fromLatest, *toLatest - *fromEarliest};
}

std::optional<GrampsDate::AgeRange> GrampsDate::ageRange(const GrampsDate& at) const
{
    // The mean length of a Gregorian year. From "1850" to "1900" the gap is 17898 to 18626 days,
    // an age of about 49.0 to 51.0 years.
    constexpr double kDaysPerYear = 365.2425;
    const auto gap = dayGap(at);
    if (!gap)
        return std::nullopt;
    return AgeRange{static_cast<double>(gap->minimum) / kDaysPerYear, static_cast<double>(gap->maximum) / kDaysPerYear};
}

bool GrampsDate::isDefinitelyAfter(const GrampsDate& other) const
{
    const auto earliest = earliestDay();
    const auto otherLatest = other.latestDay();
    // Strict and cautious: the dates must not share a day, and a date without bounds is never
    // definitely after another. "1850-06" is not after "1850".
    return earliest && otherLatest && *otherLatest < *earliest;
}

std::string GrampsDate::displayString() const
{
    switch (kind) {
    case Kind::textual:
        return std::string(rawValue());
    case Kind::exact: {
        std::string single = formatSingle(rawValue());
        if (const auto word = modifier(); word && !single.empty())
            return std::string(*word).append(" ").append(single);
        return single;
    }
    case Kind::range:
    case Kind::span: {
        const Pieces pieces = rangePieces(rawValue());
        const std::string a = formatSingle(pieces.first);
        const std::string b = formatSingle(pieces.last);
        const bool isSpan = kind == Kind::span;
        // One empty end turns the wording into an open one: "1850/" reads "after 1850" as a range
        // and "from 1850" as a span, and "/1860" reads "before 1860" or "to 1860".
        if (!a.empty() && !b.empty())
            return isSpan ? a + " \u2013 " + b : "between " + a + " and " + b;
        if (!b.empty())
            return (isSpan ? "to " : "before ") + b;
        if (!a.empty())
            return (isSpan ? "from " : "after ") + a;
        return {};
    }
    }
    return std::string(rawValue());
}

std::string GrampsDate::shortDisplayString() const
{
    if (kind == Kind::range || kind == Kind::span) {
        // Uses the stored years and not the text, so days and months are dropped and an end
        // without a year shows as a question mark.
        std::string result = year() ? yearText(*year()) : "?";
        result += "\u2013";
        result += endYear() ? yearText(*endYear()) : "?";
        return result;
    }
    return displayString();
}

bool GrampsDate::isUninterpretable() const
{
    return kind == Kind::textual && !year() && !rawValue().empty();
}

bool GrampsDate::operator==(const GrampsDate& other) const
{
    if (year() != other.year() || endYear() != other.endYear() || kind != other.kind)
        return false;
    // Two equal known codes need no look at the words. Two free texts share one code, so their
    // words must be compared.
    if (modifier_ != other.modifier_ || modifier_ == Modifier::other) {
        // A known word may still equal another date's text of the same word.
        const auto mine = modifier();
        const auto theirs = other.modifier();
        if (mine.has_value() != theirs.has_value())
            return false;
        if (mine && !Text::equal(*mine, *theirs))
            return false;
    }
    return Text::equal(rawValue(), other.rawValue());
}

std::size_t GrampsDate::hashValue() const
{
    std::size_t seed = Text::hash(rawValue());
    combine(seed, year().has_value());
    if (year())
        combine(seed, std::hash<int>{}(*year()));
    combine(seed, endYear().has_value());
    if (endYear())
        combine(seed, std::hash<int>{}(*endYear()));
    combine(seed, static_cast<std::size_t>(kind));
    // Hashes the word and not its code, because equality can match a known word with free text of
    // the same word and equal dates must hash alike.
    const auto word = modifier();
    combine(seed, word.has_value());
    if (word)
        combine(seed, Text::hash(*word));
    return seed;
}

// MARK: - Raw values

const char* toRawValue(GrampsDate::Kind kind)
{
    switch (kind) {
    case GrampsDate::Kind::exact:
        return "exact";
    case GrampsDate::Kind::range:
        return "range";
    case GrampsDate::Kind::span:
        return "span";
    case GrampsDate::Kind::textual:
        return "textual";
    }
    return "textual";
}

// The inverse of toRawValue, matching case exactly; both must change together or saved dates no
// longer read back.
std::optional<GrampsDate::Kind> dateKindFromRawValue(std::string_view raw)
{
    if (raw == "exact")
        return GrampsDate::Kind::exact;
    if (raw == "range")
        return GrampsDate::Kind::range;
    if (raw == "span")
        return GrampsDate::Kind::span;
    if (raw == "textual")
        return GrampsDate::Kind::textual;
    return std::nullopt;
}

std::optional<GrampsDate::Precision> datePrecisionFromRawValue(int raw)
{
    // The cast relies on the enumerators covering 0 to 3 without a gap.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<GrampsDate::Precision>(raw);
}

// MARK: - Keyed encoding

void to_json(nlohmann::json& json, const GrampsDate& date)
{
    json = nlohmann::json::object();
    json["rawValue"] = std::string(date.rawValue());
    // Absent years and modifiers leave their key out instead of writing null.
    if (const auto year = date.year())
        json["year"] = *year;
    if (const auto endYear = date.endYear())
        json["endYear"] = *endYear;
    json["kind"] = toRawValue(date.kind);
    if (const auto modifier = date.modifier())
        json["modifier"] = std::string(*modifier);
}

void from_json(const nlohmann::json& json, GrampsDate& date)
{
    using namespace KeyedCoding;
    requireObject(json);
    // Filled apart from the caller's date and moved over at the end, so a decoding error thrown on
    // the way leaves that date as it was.
    GrampsDate result;
    result.setRawValue(requiredString(json, "rawValue"));
    // The years come from their own keys and are not read again from the raw text.
    result.setYear(optionalInt(json, "year"));
    result.setEndYear(optionalInt(json, "endYear"));
    const auto kind = dateKindFromRawValue(requiredString(json, "kind"));
    if (!kind)
        fail(KeyedDecodingErrorCode::invalidValue, "kind");
    result.kind = *kind;
    // Taken as saved, without normalizeModifier: "about" gets its code, while "abt" would stay
    // free text.
    result.setModifier(optionalString(json, "modifier"));
    date = std::move(result);
}
