#pragma once
// The date of an event as the file gives it, with its year(s), kind and qualifier, display
// forms and day-number bounds for comparing dates of any precision.
//
// A date takes 24 bytes: its kind, flags and qualifier code, both years in 20 bits each, and
// one text. Years outside ±524 287 (none a real date has, but a file may say anything) are kept
// whole at the start of the text instead. CompactOptional<GrampsDate> is an optional date in
// the same 24 bytes: its absent state is the flag `absent`, which no date has.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "model/shared/CompactOptional.hpp"
#include "model/shared/RecordText.hpp"

struct GrampsDate {
    enum class Kind : std::uint8_t { exact, range, span, textual };
    enum class Precision { none = 0, year = 1, month = 2, day = 3 };

    struct ISOComponents {
        int year = 0;
        std::optional<int> month;
        std::optional<int> day;
        bool operator==(const ISOComponents&) const = default;
    };
    struct DayBounds {
        std::int64_t earliest = 0;
        std::int64_t latest = 0;
        bool operator==(const DayBounds&) const = default;
    };
    struct DayGap {
        std::int64_t minimum = 0;
        std::int64_t maximum = 0;
        bool operator==(const DayGap&) const = default;
    };
    struct AgeRange {
        double minimum = 0;
        double maximum = 0;
    };

    // The date as the file gives it (an ISO value, "start/stop" of a range or span, or free text).
    std::string_view rawValue() const;
    void setRawValue(std::string_view value);
    // The year the date names, or its first end's; years before year 1 are negative.
    std::optional<int> year() const;
    void setYear(std::optional<int> value);
    // The year of a range's or span's second end.
    std::optional<int> endYear() const;
    void setEndYear(std::optional<int> value);
    // The qualifier ("about", "before", "after", "estimated", "calculated"), or any other text
    // kept as given.
    std::optional<std::string_view> modifier() const;
    void setModifier(std::optional<std::string_view> value);
    // The heap bytes of the text the date holds, zero for a short one (for accounting of memory).
    std::size_t textHeapBytes() const { return text_.heapBytes(); }

    // (Declared before the private fields: it shares their first eight bytes.)
    Kind kind = Kind::textual;

    // Initialisers.
    static GrampsDate fromValue(std::string_view value, std::optional<std::string_view> modifier = std::nullopt);
    static GrampsDate fromText(std::string_view text);
    static GrampsDate fromRange(std::string_view start, std::string_view stop, bool isSpan,
                                std::optional<std::string_view> modifier = std::nullopt);
    static GrampsDate fromRawValue(std::string_view value) { return fromValue(value); }

    // Static operations.
    static std::optional<std::string> normalizeModifier(std::optional<std::string_view> modifier);
    static std::optional<ISOComponents> parseISOComponents(std::string_view text);
    static std::optional<int> scanYear(std::string_view text);
    static std::int64_t dayNumber(std::int64_t year, int month, std::int64_t day);
    static std::optional<DayBounds> dayBounds(std::string_view text);
    static std::string formatSingle(std::string_view text);
    // A year as shown: "1850", or "970 BC" for the year -970. Years before year 1 are negative
    // throughout (-1 is 1 BC); a date text marks them with a trailing "BC", "B.C." or "BCE".
    static std::string yearText(std::int64_t year);
    // Whole years from one year to another, counted across the change of era without a year 0.
    static std::int64_t yearsBetween(std::int64_t from, std::int64_t to);

    // Computed members.
    Precision precision() const;
    std::optional<std::int64_t> earliestDay() const;
    std::optional<std::int64_t> latestDay() const;
    std::optional<DayGap> dayGap(const GrampsDate& to) const;
    std::optional<AgeRange> ageRange(const GrampsDate& at) const;
    bool isDefinitelyAfter(const GrampsDate& other) const;
    std::string displayString() const;
    std::string shortDisplayString() const;
    bool isUninterpretable() const;

    bool operator==(const GrampsDate& other) const;  // all five values; texts by canonical equivalence
    std::size_t hashValue() const;

private:
    friend struct CompactOptionalTraits<GrampsDate>;

    // The usual qualifiers as a code; any other text lives in `text_`.
    enum class Modifier : std::uint8_t { none, about, before, after, estimated, calculated, other };
    // `wideYears`: the years do not fit in `years_` and lead the text instead.
    // `absent` marks the date held by an absent CompactOptional<GrampsDate>.
    enum Flags : std::uint8_t { hasYear = 1, hasEndYear = 2, wideYears = 4, absent = 0x80 };
    static constexpr unsigned yearBits = 20;
    static constexpr std::size_t wideYearsSize = 8;

    std::uint8_t flags_ = 0;
    Modifier modifier_ = Modifier::none;
    // The year in the low 20 bits, the end year in the next 20, each in two's complement, the
    // low byte first; zero when the years are wide.
    std::uint8_t years_[5] = {};
    // With wide years, first both years (four bytes each, the low byte first); then, with an
    // `other` modifier, the modifier's length (seven bits a byte, low bits first, the high bit
    // marking that more follow) and its text; then the raw value.
    RecordText text_;

    std::size_t rawValueStart() const;
    std::size_t modifierStart() const { return (flags_ & wideYears) != 0 ? wideYearsSize : 0; }
    int storedYear(unsigned which) const;
    void setYears(std::optional<int> year, std::optional<int> endYear);
};

// Millions of dates sit in a large tree: keep the record small.
static_assert(sizeof(GrampsDate) == 24);

template <>
struct CompactOptionalTraits<GrampsDate> {
    static void setAbsent(GrampsDate& date) noexcept
    {
        date.kind = GrampsDate::Kind::textual;
        date.flags_ = GrampsDate::absent;
        date.modifier_ = GrampsDate::Modifier::none;
        std::fill(std::begin(date.years_), std::end(date.years_), std::uint8_t{0});
        date.text_ = RecordText();
    }
    static bool isAbsent(const GrampsDate& date) noexcept { return (date.flags_ & GrampsDate::absent) != 0; }
};

static_assert(sizeof(CompactOptional<GrampsDate>) == sizeof(GrampsDate));

inline std::string_view GrampsDate::rawValue() const
{
    return modifier_ == Modifier::other || (flags_ & wideYears) != 0 ? text_.view().substr(rawValueStart())
                                                                     : text_.view();
}

// `which`: 0 for the year, 1 for the end year.
inline int GrampsDate::storedYear(unsigned which) const
{
    if ((flags_ & wideYears) != 0) {
        const std::string_view bytes = text_.view().substr(4 * which, 4);
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
        return static_cast<std::int32_t>(value);
    }
    std::uint64_t packed = 0;
    for (std::size_t i = 0; i < std::size(years_); ++i)
        packed |= static_cast<std::uint64_t>(years_[i]) << (8 * i);
    constexpr std::uint64_t mask = (std::uint64_t{1} << yearBits) - 1;
    constexpr std::int64_t sign = std::int64_t{1} << (yearBits - 1);
    const auto bits = static_cast<std::int64_t>((packed >> (yearBits * which)) & mask);
    return static_cast<int>((bits ^ sign) - sign);
}

inline std::optional<int> GrampsDate::year() const
{
    if ((flags_ & hasYear) == 0)
        return std::nullopt;
    return storedYear(0);
}

inline std::optional<int> GrampsDate::endYear() const
{
    if ((flags_ & hasEndYear) == 0)
        return std::nullopt;
    return storedYear(1);
}

const char* toRawValue(GrampsDate::Kind kind);
std::optional<GrampsDate::Kind> dateKindFromRawValue(std::string_view raw);
std::optional<GrampsDate::Precision> datePrecisionFromRawValue(int raw);

// Keyed encoding. from_json throws KeyedDecodingError on a missing or mistyped required key.
void to_json(nlohmann::json& json, const GrampsDate& date);
void from_json(const nlohmann::json& json, GrampsDate& date);

template <>
struct std::hash<GrampsDate> {
    std::size_t operator()(const GrampsDate& d) const { return d.hashValue(); }
};
