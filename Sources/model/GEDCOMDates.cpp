// GEDCOM date phrases, personal names and sex values.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "model/GEDCOMParser.hpp"
#include "model/GEDCOMRecords.hpp"
#include "model/shared/Text.hpp"

namespace GEDCOMParser {
namespace {

// Month abbreviations, matched against the upper-cased word.
constexpr std::array<std::string_view, 12> monthKeys{"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

std::optional<int> gedcomMonth(std::string_view word)
{
    for (std::size_t i = 0; i < monthKeys.size(); ++i) {
        if (monthKeys[i] == word)
            return static_cast<int>(i) + 1;
    }
    return std::nullopt;
}

struct QualifierWord {
    std::string_view word;
    std::string_view qualifier;
};
constexpr std::array<QualifierWord, 6> qualifierWords{{
    {"ABT", "about"},
    {"CAL", "calculated"},
    {"EST", "estimated"},
    {"AFT", "after"},
    {"BEF", "before"},
    {"ABOUT", "about"},
}};

std::optional<std::string_view> qualifierFor(std::string_view word)
{
    for (const auto& entry : qualifierWords) {
        if (entry.word == word)
            return entry.qualifier;
    }
    return std::nullopt;
}

// A whole word as a decimal integer with an optional sign; no value on any other character
// or on overflow.
std::optional<std::int64_t> readInteger(std::string_view word)
{
    if (!word.empty() && word.front() == '+') {
        word.remove_prefix(1);
        if (!word.empty() && word.front() == '-')
            return std::nullopt;
    }
    if (word.empty())
        return std::nullopt;
    std::int64_t value = 0;
    const char* end = word.data() + word.size();
    auto [ptr, ec] = std::from_chars(word.data(), end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// Appends `value` as printf's "%0<width>d" does: zero-padded to `width` characters, the sign
// counted in the width.
void appendPadded(std::string& out, std::int64_t value, std::size_t width)
{
    std::array<char, 24> digits{};
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), magnitude).ptr;
    const auto count = static_cast<std::size_t>(end - digits.data());
    const std::size_t used = count + (value < 0 ? 1 : 0);
    if (value < 0)
        out += '-';
    if (used < width)
        out.append(width - used, '0');
    out.append(digits.data(), count);
}

// The words of a date phrase: a handful, kept on the stack unless the phrase is unusually long.
class WordList {
public:
    void push_back(std::string_view word)
    {
        if (size_ < inline_.size()) {
            inline_[size_] = word;
        } else {
            if (overflow_.empty())
                overflow_.assign(inline_.begin(), inline_.end());
            overflow_.push_back(word);
        }
        ++size_;
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const std::string_view* data() const { return size_ <= inline_.size() ? inline_.data() : overflow_.data(); }
    std::string_view operator[](std::size_t i) const { return data()[i]; }
    std::string_view front() const { return data()[0]; }

private:
    std::array<std::string_view, 12> inline_{};
    std::vector<std::string_view> overflow_;
    std::size_t size_ = 0;
};

// Splits at blanks (tab and the space separators), not at line breaks; empty words dropped.
void splitAtBlanks(std::string_view text, WordList& words)
{
    std::size_t wordStart = 0;
    std::size_t pos = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (pos < text.size()) {
        const std::size_t charStart = pos;
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            ++pos;
            if (byte == ' ' || byte == '\t') {
                if (charStart > wordStart)
                    words.push_back(text.substr(wordStart, charStart - wordStart));
                wordStart = pos;
            }
            continue;
        }
        UChar32 c = 0;
        auto offset = static_cast<std::int32_t>(pos);
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), offset, length, c);
        pos = static_cast<std::size_t>(offset);
        if (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR) {
            if (charStart > wordStart)
                words.push_back(text.substr(wordStart, charStart - wordStart));
            wordStart = pos;
        }
    }
    if (text.size() > wordStart)
        words.push_back(text.substr(wordStart));
}

using Text::trimSpacesAndTabs;

std::span<const std::string_view> slice(const WordList& words, std::size_t from, std::size_t to)
{
    return std::span<const std::string_view>(words.data() + from, to - from);
}

std::optional<std::size_t> indexOf(const WordList& words, std::string_view word, std::size_t from)
{
    for (std::size_t i = from; i < words.size(); ++i) {
        if (words[i] == word)
            return i;
    }
    return std::nullopt;
}

bool isEraWord(std::string_view upperWord)
{
    return upperWord == "BC" || upperWord == "B.C." || upperWord == "BCE" || upperWord == "B.C.E.";
}

std::optional<std::string> isoFromDateWords(std::span<const std::string_view> words);

// The words (none empty, upper case) of an exact date to "YYYY[-MM[-DD]]", followed by " BC"
// for a date before year 1 (a trailing era word, as GEDCOM's B.C. epoch).
std::optional<std::string> isoFromWords(std::span<const std::string_view> words)
{
    if (words.size() >= 2 && isEraWord(words.back())) {
        auto iso = isoFromDateWords(words.first(words.size() - 1));
        if (iso)
            *iso += " BC";
        return iso;
    }
    return isoFromDateWords(words);
}

std::optional<std::string> isoFromDateWords(std::span<const std::string_view> words)
{
    switch (words.size()) {
    case 1: {
        const auto year = readInteger(words[0]);
        if (!year || *year < 1 || *year > 2999)
            return std::nullopt;
        std::string text;
        appendPadded(text, *year, 4);
        return text;
    }
    case 2: {
        const auto month = gedcomMonth(words[0]);
        const auto year = readInteger(words[1]);
        if (!month || !year)
            return std::nullopt;
        std::string text;
        appendPadded(text, *year, 4);
        text += '-';
        appendPadded(text, *month, 2);
        return text;
    }
    case 3: {
        const auto day = readInteger(words[0]);
        const auto month = gedcomMonth(words[1]);
        const auto year = readInteger(words[2]);
        if (!day || !month || !year)
            return std::nullopt;
        std::string text;
        appendPadded(text, *year, 4);
        text += '-';
        appendPadded(text, *month, 2);
        text += '-';
        appendPadded(text, *day, 2);
        return text;
    }
    default:
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> isoString(const std::vector<std::string_view>& allWords)
{
    std::vector<std::string_view> words;
    words.reserve(allWords.size());
    for (auto word : allWords) {
        if (!word.empty())
            words.push_back(word);
    }
    return isoFromWords(words);
}

namespace {

// The year GrampsDate reads from an ISO text made by isoFromWords, when its year piece (before
// the first '-', or the " BC" that marks a year before year 1) is four ASCII digits and not
// 0000: as GrampsDate::parseISOComponents would read it, without reading the text again.
std::optional<int> isoYear(std::string_view iso)
{
    const std::string_view yearPiece = iso.substr(0, std::min(iso.find('-'), iso.find(' ')));
    if (yearPiece.size() != 4 ||
        !std::all_of(yearPiece.begin(), yearPiece.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int year =
        (yearPiece[0] - '0') * 1000 + (yearPiece[1] - '0') * 100 + (yearPiece[2] - '0') * 10 + (yearPiece[3] - '0');
    if (year == 0)
        return std::nullopt;
    return iso.ends_with(" BC") ? -year : year;
}

// An exact date from an ISO text made by isoFromWords and the qualifier word qualifierFor gave:
// the date GrampsDate::fromValue makes of them. Nearly every date of a file comes here, so
// the common case skips what fromValue would read again (the year, the qualifier's spelling).
GrampsDate exactDate(const std::string& iso, std::optional<std::string_view> qualifier)
{
    const std::optional<int> year = isoYear(iso);
    if (!year)
        return GrampsDate::fromValue(iso, qualifier);
    GrampsDate date;
    date.setRawValue(iso);
    // qualifierFor gives the qualifiers' own words, which need no normalising.
    if (qualifier)
        date.setModifier(*qualifier);
    date.setYear(*year);
    date.kind = GrampsDate::Kind::exact;
    return date;
}

}  // namespace

GrampsDate normalizeDate(std::string_view phrase)
{
    const std::string_view trimmed = Text::trimView(phrase);
    if (trimmed.empty())
        return GrampsDate::fromText("");

    // Upper case through the Unicode default mapping; a short ASCII phrase (nearly every date)
    // maps letter by letter to the same result on the stack.
    std::array<char, 64> upperBuffer{};
    std::string upperStorage;
    std::string_view upper;
    if (trimmed.size() <= upperBuffer.size() && Text::isAscii(trimmed)) {
        for (std::size_t i = 0; i < trimmed.size(); ++i) {
            const char c = trimmed[i];
            upperBuffer[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        upper = std::string_view(upperBuffer.data(), trimmed.size());
    } else {
        upperStorage = Text::upper(trimmed);
        upper = upperStorage;
    }
    WordList words;
    splitAtBlanks(upper, words);
    if (words.empty())
        return GrampsDate::fromText(trimmed);

    const std::string_view first = words.front();

    // BET <date> AND <date>: either end may be unreadable, but not both.
    if (first == "BET" || first == "BETWEEN") {
        if (const auto andIndex = indexOf(words, "AND", 1)) {
            const auto start = isoFromWords(slice(words, 1, *andIndex));
            const auto stop = isoFromWords(slice(words, *andIndex + 1, words.size()));
            if (start || stop) {
                return GrampsDate::fromRange(start.value_or(""), stop.value_or(""), false);
            }
        }
    }

    // FROM <date> [TO <date>], or TO <date> alone.
    if (first == "FROM" || first == "TO") {
        if (const auto toIndex = indexOf(words, "TO", 1)) {
            const auto start = isoFromWords(slice(words, 1, *toIndex));
            const auto stop = isoFromWords(slice(words, *toIndex + 1, words.size()));
            if (start || stop) {
                return GrampsDate::fromRange(start.value_or(""), stop.value_or(""), true);
            }
        } else if (const auto single = isoFromWords(slice(words, 1, words.size()))) {
            return first == "FROM" ? GrampsDate::fromRange(*single, "", true)
                                   : GrampsDate::fromRange("", *single, true);
        }
    }

    std::optional<std::string_view> qualifier;
    std::size_t dateStart = 0;
    if (words.size() >= 2) {
        qualifier = qualifierFor(first);
        if (qualifier)
            dateStart = 1;
    }
    if (const auto value = isoFromWords(slice(words, dateStart, words.size())))
        return exactDate(*value, qualifier);
    // Not understood: kept as written, with whatever year the text reveals.
    return GrampsDate::fromText(trimmed);
}

GEDCOMName parseGEDCOMName(std::string_view name)
{
    const std::string_view trimmed = Text::trimView(name);
    GEDCOMName result;
    if (const auto firstSlash = trimmed.find('/'); firstSlash != std::string_view::npos) {
        // "Given /Surname/ suffix": whatever follows the second slash is dropped.
        result.first = std::string(trimSpacesAndTabs(trimmed.substr(0, firstSlash)));
        std::string_view rest = trimmed.substr(firstSlash + 1);
        if (const auto secondSlash = rest.find('/'); secondSlash != std::string_view::npos) {
            rest = rest.substr(0, secondSlash);
        }
        result.last = std::string(trimSpacesAndTabs(rest));
        return result;
    }

    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start <= trimmed.size()) {
        const std::size_t space = trimmed.find(' ', start);
        const std::size_t end = space == std::string_view::npos ? trimmed.size() : space;
        if (end > start)
            words.push_back(trimmed.substr(start, end - start));
        if (space == std::string_view::npos)
            break;
        start = space + 1;
    }
    if (words.size() < 2) {
        result.first = std::string(trimmed);
        return result;
    }
    result.last = std::string(words.back());
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (i > 0)
            result.first += ' ';
        result.first += words[i];
    }
    return result;
}

Gender genderFromSexValue(std::string_view value)
{
    std::string_view trimmed = trimSpacesAndTabs(value);
    char initial = 0;
    if (!trimmed.empty() && static_cast<unsigned char>(trimmed.front()) < 0x80) {
        initial = trimmed.front();
        if (initial >= 'a' && initial <= 'z')
            initial = static_cast<char>(initial - 'a' + 'A');
    } else if (!trimmed.empty()) {
        // Upper-casing may turn one character into several (a ligature such as "ﬀ").
        const std::string upper(trimSpacesAndTabs(Text::upper(trimmed)));
        initial = upper.empty() ? 0 : upper.front();
    }
    if (initial == 'M')
        return Gender::male;
    if (initial == 'F')
        return Gender::female;
    return Gender::unknown;
}

}  // namespace GEDCOMParser
