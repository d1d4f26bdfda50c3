#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/DateBounds.hpp"

namespace {

GrampsDate raw(const std::string& value, GrampsDate::Kind kind, std::optional<int> year,
               std::optional<int> endYear = std::nullopt)
{
    GrampsDate date;
    date.setRawValue(value);
    date.kind = kind;
    date.setYear(year);
    date.setEndYear(endYear);
    return date;
}

// Both ends from one reading must be exactly what the date itself answers for each end.
TEST(DateBounds, AgreeWithTheDateForEveryKind)
{
    using K = GrampsDate::Kind;
    const std::vector<GrampsDate> dates = {
        GrampsDate::fromValue("1850"),
        GrampsDate::fromValue("1850-02"),  // February closes on the 29th even in common years
        GrampsDate::fromValue("1852-02-29"),
        GrampsDate::fromValue("1850-13-40"),  // neither month nor day: the year
        GrampsDate::fromValue("1850-00-05"),  // a day without a month
        GrampsDate::fromValue("+850-1-1"),
        GrampsDate::fromValue("0000"),
        GrampsDate::fromValue("abt. 1850"),         // no ISO text: the scanned year
        GrampsDate::fromValue("1850\u0301-01-01"),  // a mark makes the first part no number
        GrampsDate::fromValue("sometime"),
        GrampsDate::fromValue("1850-06-01-extra"),
        GrampsDate::fromRange("1850-03", "1852", false),
        GrampsDate::fromRange("", "1852-07-04", true),
        GrampsDate::fromRange("1850", "", true),
        GrampsDate::fromRange("early", "late", false),
        GrampsDate::fromText("in the spring of 1850"),
        raw("1850-06-01", K::textual, 1850),  // a textual date never reads its text
        raw("whenever", K::exact, 1850),
        raw("whenever", K::range, 1850, 1860),
        raw("", K::exact, std::nullopt),
    };
    for (const GrampsDate& date : dates) {
        const DateBounds::Days days = DateBounds::of(date);
        EXPECT_EQ(days.earliest, date.earliestDay()) << date.rawValue();
        EXPECT_EQ(days.latest, date.latestDay()) << date.rawValue();
    }
    EXPECT_FALSE(DateBounds::of(std::optional<GrampsDate>()).complete());
}

// Texts of digits and dashes are read without GrampsDate; every such form, well made or not,
// must give the date's own bounds, precision and display text, as an exact date (also with a
// qualifier) and as either end of a range.
TEST(DateBounds, DigitAndDashTextsReadAsTheDateReadsThem)
{
    using K = GrampsDate::Kind;
    const std::vector<std::string> years{"1850", "0001", "0000", "185", "18500", "+850", "-850", "1850 "};
    const std::vector<std::string> parts{"",    "-",   "-0",  "-00", "-1",         "-01",         "-12",
                                         "-13", "-31", "-32", "-7x", "-123456789", "-1234567890", "--1"};
    std::vector<std::string> texts;
    for (const std::string& year : years) {
        for (const std::string& month : parts) {
            for (const std::string& day : parts)
                texts.push_back(year + month + day);
        }
    }
    texts.insert(texts.end(), {"1852-02-29-", "1852-02-29-1", "1900-02", "2000-02", "1850-06-01 BC", ""});

    const auto expectSame = [](const GrampsDate& date) {
        const DateBounds::Reading reading = DateBounds::read(date);
        ASSERT_EQ(reading.days.earliest, date.earliestDay()) << date.rawValue();
        ASSERT_EQ(reading.days.latest, date.latestDay()) << date.rawValue();
        ASSERT_EQ(reading.precision, date.precision()) << date.rawValue();
        ASSERT_EQ(DateBounds::shown(date), date.displayString()) << date.rawValue();
    };
    for (const std::string& text : texts) {
        expectSame(GrampsDate::fromValue(text));
        expectSame(GrampsDate::fromValue(text, "abt"));
        expectSame(GrampsDate::fromValue(text, "in the time of"));
        expectSame(raw(text, K::exact, 1850));
        expectSame(raw(text, K::exact, std::nullopt));
        expectSame(raw(text + "/1852-07", K::range, 1850, 1852));
        expectSame(raw("1849/" + text, K::span, 1849, 1850));
        expectSame(raw(text + "/", K::range, std::nullopt));
    }
    EXPECT_EQ(DateBounds::read(std::optional<GrampsDate>()).precision, GrampsDate::Precision::none);
}

}  // namespace
