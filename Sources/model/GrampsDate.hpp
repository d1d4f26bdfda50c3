#pragma once
// The date of an event as the file gives it, with its year(s), kind and qualifier, display
// forms and day-number bounds for comparing dates of any precision.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

struct GrampsDate {
    enum class Kind { exact, range, span, textual };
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

    std::string rawValue;
    std::optional<int> year;
    std::optional<int> endYear;
    Kind kind = Kind::textual;
    std::optional<std::string> modifier;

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

    bool operator==(const GrampsDate& other) const;  // all five fields; texts by canonical equivalence
    std::size_t hashValue() const;
};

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
