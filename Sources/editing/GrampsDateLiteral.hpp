#pragma once
// What a date typed into the person editor means before it is stored: one ISO date with an
// optional qualifier, a range of two ISO dates, free text kept as typed, or no date at all.
// English and German qualifier and range words are understood.
#include <optional>
#include <string>
#include <string_view>

#include "model/GrampsDate.hpp"

struct GrampsDateLiteral {
    enum class Kind { value, range, text, none };

    Kind kind = Kind::none;
    // value: the ISO date (YYYY, YYYY-MM or YYYY-MM-DD); range: the first ISO date;
    // text: the trimmed text as typed; none: empty.
    std::string first;
    std::string second;                   // range: the second ISO date
    std::optional<std::string> modifier;  // value: "about", "before", "after", "estimated" or "calculated"

    static GrampsDateLiteral value(std::string isoDate, std::optional<std::string> modifier = std::nullopt);
    static GrampsDateLiteral range(std::string firstIsoDate, std::string secondIsoDate);
    static GrampsDateLiteral text(std::string text);
    static GrampsDateLiteral none() { return {}; }

    // Classifies a typed text; never fails.
    static GrampsDateLiteral parse(std::string_view typed);
    // Why a typed text cannot be stored as a date: it names a day that its month does not have
    // (leap years honoured), as "31.2.1900". Nothing when it can be stored.
    static std::optional<std::string> refusal(std::string_view typed);

    // The ISO form of one typed date (year-month-day with hyphens, or day.month.year with
    // dots, slashes or spaces), or nothing when the text is not such a date.
    static std::optional<std::string> isoValue(std::string_view typed);
    static std::optional<int> year(std::string_view piece);   // 3 or 4 ASCII digits, at least 1
    static std::optional<int> month(std::string_view piece);  // 1 or 2 ASCII digits, 1 to 12
    static std::optional<int> day(std::string_view piece);    // 1 or 2 ASCII digits, 1 to 31
    static std::string compose(int year, std::optional<int> month = std::nullopt,
                               std::optional<int> day = std::nullopt);

    // The date the literal stands for; no date for none.
    std::optional<GrampsDate> grampsDate() const;

    bool operator==(const GrampsDateLiteral& other) const;  // same kind, equal payloads
};
