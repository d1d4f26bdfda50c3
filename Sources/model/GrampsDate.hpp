#pragma once
// The date of an event as the file gives it, with its year(s), kind and qualifier, display
// forms and day-number bounds for comparing dates of any precision.
//
// CompactOptional<GrampsDate> is an optional date in the same 32 bytes: its absent state is
// the flag `absent`, which no date has.
#include <cstdint>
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
    // `absent` marks the date held by an absent CompactOptional<GrampsDate>.
    enum Flags : std::uint8_t { hasYear = 1, hasEndYear = 2, absent = 0x80 };

    std::uint8_t flags_ = 0;
    Modifier modifier_ = Modifier::none;
    std::int32_t year_ = 0;
    std::int32_t endYear_ = 0;
    // The raw value; with an `other` modifier, first the modifier's length (seven bits a byte,
    // low bits first, the high bit marking that more follow), then its text, then the raw value.
    RecordText text_;

    std::size_t rawValueStart() const;
};

// Millions of dates sit in a large tree: keep the record small.
static_assert(sizeof(GrampsDate) <= 32);

template <>
struct CompactOptionalTraits<GrampsDate> {
    static void setAbsent(GrampsDate& date) noexcept
    {
        date.kind = GrampsDate::Kind::textual;
        date.flags_ = GrampsDate::absent;
        date.modifier_ = GrampsDate::Modifier::none;
        date.year_ = 0;
        date.endYear_ = 0;
        date.text_ = RecordText();
    }
    static bool isAbsent(const GrampsDate& date) noexcept { return (date.flags_ & GrampsDate::absent) != 0; }
};

static_assert(sizeof(CompactOptional<GrampsDate>) == sizeof(GrampsDate));

inline std::string_view GrampsDate::rawValue() const
{
    return modifier_ == Modifier::other ? text_.view().substr(rawValueStart()) : text_.view();
}

inline std::optional<int> GrampsDate::year() const
{
    return (flags_ & hasYear) != 0 ? std::optional<int>(year_) : std::nullopt;
}

inline std::optional<int> GrampsDate::endYear() const
{
    return (flags_ & hasEndYear) != 0 ? std::optional<int>(endYear_) : std::nullopt;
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
