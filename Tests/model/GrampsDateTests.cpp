/*
 * Pins the observable behaviour of GrampsDate with Google Test, mostly as tables of inputs and
 * expected results that a loop checks row by row. The checks run from day numbers and text
 * parsing, through dates built from single values, free text and ranges, to day bounds, equality,
 * hashing, storage of unusual years and modifiers, JSON and years before the common era. Expected
 * bounds are written as day numbers, so they rest on the first two tests, which tie the day count
 * to literals and to the standard calendar. The tests share no mutable state and can run in any
 * order. The last one feeds random text from a fixed seed and checks relations between results
 * instead of exact values.
 */
#include "model/GrampsDate.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "model/Records.hpp"
#include "model/shared/Text.hpp"

namespace {

using Kind = GrampsDate::Kind;
using Precision = GrampsDate::Precision;

// Shorthand for GrampsDate::dayNumber. A fault in that function would move the actual and expected
// bounds in later tests together, so only the comparisons with literals and with std::chrono would
// reveal it.
std::int64_t day(int y, int m, int d)
{
    return GrampsDate::dayNumber(y, m, d);
}

TEST(GrampsDateDayNumber, CountsConsecutiveDaysOfTheProlepticGregorianCalendar)
{
    // Two fixed points tie down the origin of the count. Day 366 for 1 January of year 1 leaves
    // room for the whole leap year before it, whose own 1 January is day 0.
    EXPECT_EQ(day(2000, 1, 1), 730485);
    EXPECT_EQ(day(1, 1, 1), 366);

    // Every real day from year 1 to 2400 against the standard library's civil calendar.
    using namespace std::chrono;
    // The offset is 719528. Added to a sys_days count, which starts at 1970-01-01, it gives the
    // numbering used here: 10957 days later, 2000-01-01 becomes 730485.
    constexpr std::int64_t kOffset = 730485 - 10957;  // day number of 1970-01-01 minus its sys_days count
    // Starts one day before the first date, so the check for consecutive days already holds on the
    // first pass.
    std::int64_t previous = day(1, 1, 1) - 1;
    for (int y = 1; y <= 2400; ++y) {
        for (unsigned m = 1; m <= 12; ++m) {
            // The library resolves the month's length, including 29 February, so only real dates
            // reach the comparison.
            const unsigned last = static_cast<unsigned>(year_month_day_last(year(y), month_day_last(month(m))).day());
            for (unsigned d = 1; d <= last; ++d) {
                const std::int64_t expected = sys_days(year(y) / month(m) / d).time_since_epoch().count() + kOffset;
                const std::int64_t actual = day(y, static_cast<int>(m), static_cast<int>(d));
                // ASSERT ends the test at the first mismatch. With EXPECT, one wrong offset would
                // be reported for each of roughly 876,000 days.
                ASSERT_EQ(actual, expected) << y << "-" << m << "-" << d;
                // Needs no calendar library: each date must be exactly one more than the one
                // before, which rules out gaps and repeats at month and year boundaries.
                ASSERT_EQ(actual, previous + 1) << y << "-" << m << "-" << d;
                previous = actual;
            }
        }
    }
}

// Days and months are treated differently. A day past the month's end runs on into the next month,
// so 31 April is 1 May, while a month outside 1 to 12 is clamped, so month 13 of 1850 is December
// 1850 and not January 1851.
TEST(GrampsDateDayNumber, OutOfRangeMonthsAndDaysAreCarriedNotRejected)
{
    struct Case {
        std::int64_t actual;
        std::int64_t expected;
        const char* what;
    };
    // The row for 29 February 1850 matters beyond this test: the bounds of a February without a
    // day depend on the same carry and end on 1 March in a common year.
    const std::vector<Case> cases = {
        {day(2000, 12, 31) + 1, day(2001, 1, 1), "year boundary"},
        {day(1850, 2, 29), day(1850, 3, 1), "29 February of a common year is 1 March"},
        {day(1900, 2, 29), day(1900, 3, 1), "1900 is no leap year"},
        {day(2000, 2, 29), day(2000, 3, 1) - 1, "2000 is a leap year"},
        {day(2000, 2, 28) + 1, day(2000, 2, 29), "2000 is a leap year"},
        {day(1850, 4, 31), day(1850, 5, 1), "day past the month's end"},
        {day(2000, 12, 32), day(2001, 1, 1), "day past the year's end"},
        {day(1850, 0, 5), day(1850, 1, 5), "month below 1 counts as January"},
        {day(1850, 13, 1), day(1850, 12, 1), "month above 12 counts as December"},
        {day(2000, 13, 1), day(2000, 12, 1), "clamped month in a leap year"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(GrampsDateParsing, ISOComponents)
{
    using C = GrampsDate::ISOComponents;
    struct Case {
        std::string text;
        std::optional<C> expected;
    };
    // The year must fill exactly four characters, where a plus sign counts as one, and must not be
    // zero; otherwise the whole text is refused. Month and day are softer: a bad one is dropped on
    // its own and the rest is kept. Empty pieces hold their place, so 1850--03 yields day 3
    // without a month, and anything after the third piece is ignored.
    const std::vector<Case> cases = {
        {"1850-03-12", C{1850, 3, 12}},
        {"1850", C{1850, std::nullopt, std::nullopt}},
        {"1850-06", C{1850, 6, std::nullopt}},
        {"1850-6-5", C{1850, 6, 5}},
        {"1850-13-40", C{1850, std::nullopt, std::nullopt}},
        {"1850--03", C{1850, std::nullopt, 3}},
        {"1850-00-05", C{1850, std::nullopt, 5}},
        {"1850-02-31", C{1850, 2, 31}},  // not checked against the month's length
        {"1850-06-15-99", C{1850, 6, 15}},
        {"1850-06-99999999999999999999", C{1850, 6, std::nullopt}},
        {"1850-\u0660\u0666", C{1850, std::nullopt, std::nullopt}},
        {"0850", C{850, std::nullopt, std::nullopt}},
        {"+850", C{850, std::nullopt, std::nullopt}},
        {"0000", std::nullopt},
        {"850-03-12", std::nullopt},
        {"18500", std::nullopt},
        {" 1850", std::nullopt},  // not trimmed here
        {"185x", std::nullopt},
        {"\uff11\uff18\uff15\uff10", std::nullopt},  // full-width digits
        {"", std::nullopt},
        {"-1850", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrampsDate::parseISOComponents(c.text), c.expected) << "text: " << c.text;
}

TEST(GrampsDateParsing, ScanYearTakesFirstPlausibleThreeOrFourDigitRun)
{
    struct Case {
        std::string text;
        std::optional<int> expected;
    };
    // A run counts only if it has three or four digits and its value lies from 100 to 2999. A
    // failing run is skipped whole and the scan goes on: 12345 is not cut down to 1234, and in
    // "099 then 1850" the 99 is passed over for 1850.
    const std::vector<Case> cases = {
        {"12.03.1850", 1850},
        {"12345 1850", 1850},
        {"ca. 850", 850},
        {"3000", std::nullopt},
        {"0050", std::nullopt},
        {"3000 or 1850", 1850},
        {"099 then 1850", 1850},
        {"born 1850, died 1910", 1850},
        {"1850s", 1850},
        {"abt. 1850\u5e74", 1850},
        {"2999", 2999},
        {"29990", std::nullopt},
        {"99 100", 100},
        {"\u0661\u0668\u0665\u0660", std::nullopt},  // Arabic-Indic digits are numbers but no decimal reading
        {"1850\u00bd", std::nullopt},                // the fraction joins the run: five characters
        {"1850\u00bd 1851", 1851},
        {"1850\u0301", std::nullopt},  // a mark on the last digit makes it no plain digit
        {"", std::nullopt},
        {"unknown", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrampsDate::scanYear(c.text), c.expected) << "text: " << c.text;
}

TEST(GrampsDateParsing, NormalizeModifier)
{
    struct Case {
        std::optional<std::string> input;
        std::optional<std::string> expected;
    };
    // Blank text, "none" and "regular" all mean no modifier. Known short forms are expanded after
    // trimming and lower-casing, so " bef " becomes "before". Other text survives in lower case,
    // also outside ASCII, and "abt." stays as it is because the full stop keeps it from matching
    // "abt".
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t", std::nullopt},
        {" REGULAR ", std::nullopt},
        {"None", std::nullopt},
        {"ABT", "about"},
        {"About", "about"},
        {" bef ", "before"},
        {"BEFORE", "before"},
        {"Aft", "after"},
        {"EST", "estimated"},
        {"estimated", "estimated"},
        {"cal", "calculated"},
        {"Calculated", "calculated"},
        {" Circa ", "circa"},
        {"\u00dcBER", "\u00fcber"},
        {"abt.", "abt."},
    };
    for (const Case& c : cases) {
        // The view borrows the string in the table, which outlives the call.
        const std::optional<std::string_view> input =
            c.input ? std::optional<std::string_view>(*c.input) : std::nullopt;
        EXPECT_EQ(GrampsDate::normalizeModifier(input), c.expected) << "input: " << c.input.value_or("<none>");
    }
}

// The full readable state of a date, in the order the tables initialise it. Adding or moving a
// field shifts the values in each aggregate row below.
struct Expected {
    std::string rawValue;
    std::optional<int> year;
    // Filled from the stop side of a range or span; single values leave it absent.
    std::optional<int> endYear;
    Kind kind;
    std::optional<std::string> modifier;
    // Describes the start only: the span "/1850-06" has precision none although its end names a
    // month.
    Precision precision;
    std::string display;
    std::string shortDisplay;
    // Means that there is text but no year could be read from it. Empty text is not
    // uninterpretable, and neither is a range with both ends open.
    bool uninterpretable;
};

// Uses EXPECT throughout, so one run shows all the fields that differ, and the label tells which
// row they belong to.
void expectDate(const GrampsDate& date, const Expected& e, const std::string& label)
{
    EXPECT_EQ(date.rawValue(), e.rawValue) << label;
    EXPECT_EQ(date.year(), e.year) << label;
    EXPECT_EQ(date.endYear(), e.endYear) << label;
    EXPECT_EQ(date.kind, e.kind) << label;
    EXPECT_EQ(date.modifier(), e.modifier) << label;
    EXPECT_EQ(date.precision(), e.precision) << label;
    EXPECT_EQ(date.displayString(), e.display) << label;
    EXPECT_EQ(date.shortDisplayString(), e.shortDisplay) << label;
    EXPECT_EQ(date.isUninterpretable(), e.uninterpretable) << label;
}

TEST(GrampsDateInit, SingleValues)
{
    struct Case {
        std::string value;
        // Passed as written; the expected row holds the normalised form, such as "ABT" turning
        // into "about".
        std::optional<std::string> modifier;
        Expected expected;
    };
    const auto none = std::nullopt;
    // Precision and display can disagree: 1850--03 has precision day, but without a month only the
    // year can be shown. Text that is not ISO, such as 850-03-12, gets its year from the scan, has
    // year precision and is shown as typed. A modifier prefixes the display of a dated value; for
    // "unknown" it is stored but not shown. The day is not checked against the month, so
    // 30.02.1850 appears as given.
    const std::vector<Case> cases = {
        {"  1850-03-12 ",
         "ABT",
         {"1850-03-12", 1850, none, Kind::exact, "about", Precision::day, "about 12.03.1850", "about 12.03.1850",
          false}},
        {"1850-13-40", none, {"1850-13-40", 1850, none, Kind::exact, none, Precision::year, "1850", "1850", false}},
        {"1850--03", none, {"1850--03", 1850, none, Kind::exact, none, Precision::day, "1850", "1850", false}},
        {"1850-00-05", none, {"1850-00-05", 1850, none, Kind::exact, none, Precision::day, "1850", "1850", false}},
        {"850-03-12",
         none,
         {"850-03-12", 850, none, Kind::exact, none, Precision::year, "850-03-12", "850-03-12", false}},
        {"0000", none, {"0000", none, none, Kind::textual, none, Precision::none, "0000", "0000", true}},
        {"", none, {"", none, none, Kind::textual, none, Precision::none, "", "", false}},
        {" \n", "ABOUT", {"", none, none, Kind::textual, "about", Precision::none, "", "", false}},
        {"1850-06",
         " Regular ",
         {"1850-06", 1850, none, Kind::exact, none, Precision::month, "06.1850", "06.1850", false}},
        {"1850-6-5",
         none,
         {"1850-6-5", 1850, none, Kind::exact, none, Precision::day, "05.06.1850", "05.06.1850", false}},
        {"1850-02-30",
         none,
         {"1850-02-30", 1850, none, Kind::exact, none, Precision::day, "30.02.1850", "30.02.1850", false}},
        {"0850-01", none, {"0850-01", 850, none, Kind::exact, none, Precision::month, "01.0850", "01.0850", false}},
        {"1850",
         " Circa ",
         {"1850", 1850, none, Kind::exact, "circa", Precision::year, "circa 1850", "circa 1850", false}},
        {"12 March 1850",
         "bef",
         {"12 March 1850", 1850, none, Kind::exact, "before", Precision::year, "before 12 March 1850",
          "before 12 March 1850", false}},
        {"unknown",
         "abt",
         {"unknown", none, none, Kind::textual, "about", Precision::none, "unknown", "unknown", true}},
        {"3000-01-01",
         none,
         {"3000-01-01", 3000, none, Kind::exact, none, Precision::day, "01.01.3000", "01.01.3000", false}},
    };
    for (const Case& c : cases) {
        const std::optional<std::string_view> modifier =
            c.modifier ? std::optional<std::string_view>(*c.modifier) : std::nullopt;
        expectDate(GrampsDate::fromValue(c.value, modifier), c.expected, "value: " + c.value);
    }
    // The shortcut without a modifier has to trim in the same way, or the two raw values would
    // differ.
    EXPECT_EQ(GrampsDate::fromRawValue(" 1850-03-12 "), GrampsDate::fromValue("1850-03-12"));
}

// Contrasts the two entry points: fromValue tries the ISO reading first, whose years reach past
// 2999, while the year scan stops there.
TEST(GrampsDateInit, FreeTextOnlyScansForAYear)
{
    const auto none = std::nullopt;
    // An ISO year outside the scanned range is found by fromValue but not by fromText.
    expectDate(GrampsDate::fromText(" 3000-01-01 "),
               {"3000-01-01", none, none, Kind::textual, none, Precision::none, "3000-01-01", "3000-01-01", true},
               "fromText 3000-01-01");
    // The "abt" stays part of the text and does not become a modifier. As the whole text is no ISO
    // date, precision is only year and the display repeats the input.
    expectDate(
        GrampsDate::fromText("abt 1850-03-12"),
        {"abt 1850-03-12", 1850, none, Kind::exact, none, Precision::year, "abt 1850-03-12", "abt 1850-03-12", false},
        "fromText abt 1850-03-12");
    // Precision and display follow from the stored text, so an ISO text is reformatted to the day
    // even when it came in as free text.
    expectDate(GrampsDate::fromText("1850-03-12"),
               {"1850-03-12", 1850, none, Kind::exact, none, Precision::day, "12.03.1850", "12.03.1850", false},
               "fromText 1850-03-12");
}

TEST(GrampsDateInit, RangesAndSpans)
{
    struct Case {
        std::string start;
        std::string stop;
        bool isSpan;
        std::optional<std::string> modifier;
        Expected expected;
    };
    const auto none = std::nullopt;
    // The raw value is both trimmed ends joined by a slash, which stays even when an end is
    // missing. The flag picks the wording: a range reads "between", "after" or "before", a span
    // uses a dash, "from" or "to". The short form shows just the years, with a question mark for
    // an end without one, so "unknown" becomes "?" there while the long form keeps the word. The
    // modifier "about" is stored for a span but appears in neither display.
    const std::vector<Case> cases = {
        {"1850",
         "",
         false,
         none,
         {"1850/", 1850, none, Kind::range, none, Precision::year, "after 1850", "1850\u2013?", false}},
        {"",
         "1850-06",
         true,
         none,
         {"/1850-06", none, 1850, Kind::span, none, Precision::none, "to 06.1850", "?\u20131850", false}},
        {"", "", false, none, {"/", none, none, Kind::range, none, Precision::none, "", "?\u2013?", false}},
        {"",
         "1850",
         false,
         none,
         {"/1850", none, 1850, Kind::range, none, Precision::none, "before 1850", "?\u20131850", false}},
        {"1850",
         "",
         true,
         none,
         {"1850/", 1850, none, Kind::span, none, Precision::year, "from 1850", "1850\u2013?", false}},
        {"1850",
         "1860",
         false,
         none,
         {"1850/1860", 1850, 1860, Kind::range, none, Precision::year, "between 1850 and 1860", "1850\u20131860",
          false}},
        {" 1850 ",
         "1860-05-01\t",
         true,
         "abt",
         {"1850/1860-05-01", 1850, 1860, Kind::span, "about", Precision::year, "1850 \u2013 01.05.1860",
          "1850\u20131860", false}},
        {"March 1850",
         "May 1860",
         false,
         none,
         {"March 1850/May 1860", 1850, 1860, Kind::range, none, Precision::year, "between March 1850 and May 1860",
          "1850\u20131860", false}},
        {"3000-01-01",
         "unknown",
         true,
         none,
         {"3000-01-01/unknown", 3000, none, Kind::span, none, Precision::year, "01.01.3000 \u2013 unknown",
          "3000\u2013?", false}},
    };
    for (const Case& c : cases) {
        const std::optional<std::string_view> modifier =
            c.modifier ? std::optional<std::string_view>(*c.modifier) : std::nullopt;
        expectDate(GrampsDate::fromRange(c.start, c.stop, c.isSpan, modifier), c.expected,
                   "range: " + c.start + " / " + c.stop);
    }
}

TEST(GrampsDateBounds, EarliestAndLatestDays)
{
    struct Case {
        std::string label;
        GrampsDate date;
        std::optional<std::int64_t> earliest;
        std::optional<std::int64_t> latest;
    };
    const auto none = std::nullopt;
    // A closed range runs from the first day of its start to the last day of its stop. If one end
    // is open or not ISO, the other supplies both bounds, so "1850-03" with an open end covers
    // March only. A single written-out date falls back to its scanned year, but the ends of a
    // range do not, hence no bounds for "March 1850" to "May 1860".
    const std::vector<Case> cases = {
        {"year", GrampsDate::fromValue("1850"), day(1850, 1, 1), day(1850, 12, 31)},
        {"February of a common year ends on 1 March", GrampsDate::fromValue("1850-02"), day(1850, 2, 1),
         day(1850, 3, 1)},
        {"February of a leap year", GrampsDate::fromValue("2000-02"), day(2000, 2, 1), day(2000, 2, 29)},
        {"April", GrampsDate::fromValue("1850-04"), day(1850, 4, 1), day(1850, 4, 30)},
        {"day", GrampsDate::fromValue("1850-06-15", "abt"), day(1850, 6, 15), day(1850, 6, 15)},
        {"invalid month and day", GrampsDate::fromValue("1850-13-40"), day(1850, 1, 1), day(1850, 12, 31)},
        {"day without month", GrampsDate::fromValue("1850--03"), day(1850, 1, 1), day(1850, 12, 31)},
        {"scanned year", GrampsDate::fromValue("12 March 1850"), day(1850, 1, 1), day(1850, 12, 31)},
        {"textual", GrampsDate::fromValue("unknown"), none, none},
        {"empty", GrampsDate::fromValue(""), none, none},
        {"closed range", GrampsDate::fromRange("1850", "1860-05", false), day(1850, 1, 1), day(1860, 5, 31)},
        {"open end", GrampsDate::fromRange("1850-03", "", false), day(1850, 3, 1), day(1850, 3, 31)},
        {"open start", GrampsDate::fromRange("", "1860", true), day(1860, 1, 1), day(1860, 12, 31)},
        {"written-out range has no bounds", GrampsDate::fromRange("March 1850", "May 1860", false), none, none},
        {"half written-out", GrampsDate::fromRange("about 1850", "1860-05-02", true), day(1860, 5, 2), day(1860, 5, 2)},
        {"extra slashes: first and last piece", GrampsDate::fromRange("1850/1855", "1860", false), day(1850, 1, 1),
         day(1860, 12, 31)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.date.earliestDay(), c.earliest) << c.label;
        EXPECT_EQ(c.date.latestDay(), c.latest) << c.label;
    }

    using B = GrampsDate::DayBounds;
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the comma inside the braces.
    EXPECT_EQ(GrampsDate::dayBounds("1850"), (B{day(1850, 1, 1), day(1850, 12, 31)}));
    EXPECT_EQ(GrampsDate::dayBounds("1850-02"), (B{day(1850, 2, 1), day(1850, 3, 1)}));
    EXPECT_EQ(GrampsDate::dayBounds("1850-02-03"), (B{day(1850, 2, 3), day(1850, 2, 3)}));
    // This helper reads ISO text only. The scanned year that gives "12 March 1850" its bounds
    // above comes from the date object and not from here.
    EXPECT_EQ(GrampsDate::dayBounds("March 1850"), std::nullopt);
}

TEST(GrampsDateBounds, GapsAgesAndOrder)
{
    const GrampsDate a = GrampsDate::fromValue("1850");
    const GrampsDate b = GrampsDate::fromValue("1900");
    const GrampsDate c = GrampsDate::fromValue("1851-06-15");
    const GrampsDate unbounded = GrampsDate::fromValue("unknown");

    // The smallest gap runs from the last day of 1850 to the first of 1900, the largest from the
    // first day of 1850 to the last of 1900. The two New Year's Days are 18262 days apart, so the
    // gap is 18262 - 364 = 17898 to 18262 + 364 = 18626.
    EXPECT_EQ(a.dayGap(b), (GrampsDate::DayGap{17898, 18626}));
    const auto ages = a.ageRange(b);
    ASSERT_TRUE(ages);
    // The tolerance is tight enough to fix the year length at 365.2425 days: 17898 days give
    // 49.0031 years, whereas 365.25 would give 49.0021 and fail.
    EXPECT_NEAR(ages->minimum, 49.003, 0.0005);
    EXPECT_NEAR(ages->maximum, 50.996, 0.0005);

    EXPECT_EQ(a.dayGap(c), (GrampsDate::DayGap{166, 530}));
    // Swapping the dates negates both limits and exchanges them, so the minimum stays the smaller
    // number.
    EXPECT_EQ(c.dayGap(a), (GrampsDate::DayGap{-530, -166}));
    EXPECT_EQ(a.dayGap(unbounded), std::nullopt);
    EXPECT_EQ(unbounded.dayGap(a), std::nullopt);
    EXPECT_FALSE(a.ageRange(unbounded));

    // "Definitely" compares the earliest day of one date with the latest day of the other, so it
    // holds only if no choice of days within the bounds could reverse the order.
    EXPECT_TRUE(c.isDefinitelyAfter(a));
    EXPECT_FALSE(a.isDefinitelyAfter(c));
    EXPECT_FALSE(a.isDefinitelyAfter(a));  // overlapping bounds are not "after"
    // The comparison is strict: 31 December 1850 is still the last possible day of "1850", and
    // only the next day counts as after it.
    EXPECT_FALSE(GrampsDate::fromValue("1850-12-31").isDefinitelyAfter(a));
    EXPECT_TRUE(GrampsDate::fromValue("1851-01-01").isDefinitelyAfter(a));
    // Without bounds on either side nothing can be proved, so the answer is false in both
    // directions.
    EXPECT_FALSE(unbounded.isDefinitelyAfter(a));
    EXPECT_FALSE(a.isDefinitelyAfter(unbounded));
}

TEST(GrampsDateValue, EqualityCoversAllFieldsWithCanonicalText)
{
    const GrampsDate base = GrampsDate::fromValue("1850-03-12", "abt");
    const GrampsDate precomposed = GrampsDate::fromValue("M\u00e4rz 1850");
    const GrampsDate decomposed = GrampsDate::fromValue("Ma\u0308rz 1850");
    // The same letter is written once as one code point and once as a plus a combining mark.
    // Equality treats them as the same text, so the hashes must match too, or hashed containers
    // would hold equal dates twice.
    EXPECT_EQ(precomposed, decomposed);
    EXPECT_EQ(precomposed.hashValue(), decomposed.hashValue());
    EXPECT_EQ(base, GrampsDate::fromValue(" 1850-03-12", "About"));
    EXPECT_EQ(base.hashValue(), GrampsDate::fromValue(" 1850-03-12", "About").hashValue());

    struct Change {
        const char* what;
        void (*apply)(GrampsDate&);
    };
    // The setters store what they are given: a new raw value does not recompute the year, and
    // "About" is not normalised as it would be by fromValue. Each row therefore alters a single
    // field of the base date.
    const std::vector<Change> changes = {
        {"rawValue", [](GrampsDate& d) { d.setRawValue("1850-03-13"); }},
        {"year", [](GrampsDate& d) { d.setYear(1851); }},
        {"year absent", [](GrampsDate& d) { d.setYear(std::nullopt); }},
        {"endYear", [](GrampsDate& d) { d.setEndYear(1850); }},
        {"kind", [](GrampsDate& d) { d.kind = Kind::textual; }},
        {"modifier", [](GrampsDate& d) { d.setModifier("before"); }},
        {"modifier absent", [](GrampsDate& d) { d.setModifier(std::nullopt); }},
        {"modifier case", [](GrampsDate& d) { d.setModifier("About"); }},
    };
    for (const Change& change : changes) {
        // Works on a fresh copy, so changes do not add up from row to row.
        GrampsDate changed = base;
        change.apply(changed);
        EXPECT_NE(changed, base) << change.what;
        // Unequal values may share a hash in general. For these fixed values a difference shows
        // that the changed field takes part in the hash.
        EXPECT_NE(changed.hashValue(), base.hashValue()) << change.what;
    }
}

TEST(GrampsDateValue, AnyModifierTextIsKeptWholeBesideTheRawValue)
{
    // Mixes common words with an empty modifier, which is distinct from none, and with lengths up
    // to 20000 characters. The explicit length of 3 is needed because building the string from the
    // literal alone would stop at the embedded zero character.
    const std::vector<std::string> modifiers = {
        "about", "", "interpreted", "Abt", std::string("a\0b", 3), std::string(200, 'm'), std::string(20000, 'q'),
    };
    const std::vector<std::string> rawValues = {"", "1850-03-12", "1850-03-12/1851-04-13 and then some more"};
    for (const std::string& modifier : modifiers) {
        for (const std::string& raw : rawValues) {
            const std::string label = modifier.substr(0, 12) + " (" + std::to_string(modifier.size()) + ") " + raw;
            // Starting from a span gives both year fields known values, so the checks below notice
            // if storing the texts disturbs them.
            GrampsDate date = GrampsDate::fromRange("1850", "1851", true);
            date.setRawValue(raw);
            date.setModifier(modifier);
            EXPECT_EQ(date.modifier(), modifier) << label;
            EXPECT_EQ(date.rawValue(), raw) << label;
            EXPECT_EQ(date.year(), 1850) << label;
            EXPECT_EQ(date.endYear(), 1851) << label;
            EXPECT_EQ(nlohmann::json(date).at("modifier"), modifier) << label;
            // Reading back must not normalise the modifier, or "Abt" would return as "about" and
            // the dates would differ.
            EXPECT_EQ(nlohmann::json(date).get<GrampsDate>(), date) << label;

            // Values of the date's own texts, and a raw value changed under the modifier.
            date.setModifier(date.modifier());
            date.setRawValue(date.rawValue());
            EXPECT_EQ(date.modifier(), modifier) << label;
            EXPECT_EQ(date.rawValue(), raw) << label;
            date.setRawValue("1700");
            EXPECT_EQ(date.modifier(), modifier) << label;
            EXPECT_EQ(date.rawValue(), "1700") << label;

            for (const std::optional<std::string_view> next :
                 {std::optional<std::string_view>("before"), std::optional<std::string_view>(std::nullopt)}) {
                // Changes a copy so that the original stays available for the comparison.
                GrampsDate changed = date;
                changed.setModifier(next);
                EXPECT_EQ(changed.modifier(), next) << label;
                EXPECT_EQ(changed.rawValue(), "1700") << label;
                // Equality must follow the modifier alone, as the raw values match here. With an
                // empty modifier, removing it must still make the dates differ.
                EXPECT_EQ(changed == date, next == std::optional<std::string_view>(modifier)) << label;
            }
        }
    }

    GrampsDate precomposed = GrampsDate::fromValue("1850");
    precomposed.setModifier("vers l\u00e0");
    GrampsDate decomposed = GrampsDate::fromValue("1850");
    decomposed.setModifier("vers la\u0300");
    // Canonical equivalence applies to the modifier as well as to the raw value.
    EXPECT_EQ(precomposed, decomposed);
    EXPECT_EQ(precomposed.hashValue(), decomposed.hashValue());
    EXPECT_NE(precomposed, GrampsDate::fromValue("1850", "about"));
    EXPECT_EQ(GrampsDate::fromValue("1850", "about").modifier(), "about");
}

TEST(GrampsDateValue, YearsOfAnySizeAreKeptBesideTheTexts)
{
    // Years up to ±524 287 are kept in the date itself, larger ones before its texts: every
    // size must read back whole, leave the texts alone, and compare and hash by value.
    using Year = std::optional<int>;
    // The rows sit on both sides of the limit, 524287 being 2^19 - 1, and go out to the ends of
    // int. Pairing large years with small or absent ones shows whether one field affects the
    // other.
    const std::vector<std::pair<Year, Year>> years = {
        {1850, 1851},
        {524287, -524288},
        {524288, 0},
        {-524289, 1},
        {INT_MAX, INT_MIN},
        {std::nullopt, 2000000},
        {-3000000, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    const std::vector<std::optional<std::string>> modifiers = {std::nullopt, "about", "interpreted as",
                                                               std::string(300, 'm')};
    for (const auto& [year, endYear] : years) {
        for (const auto& modifier : modifiers) {
            const std::string label = testing::PrintToString(year) + " " + testing::PrintToString(endYear) + " " +
                                      modifier.value_or("-").substr(0, 20);
            GrampsDate date = GrampsDate::fromRange("1850", "1851", true);
            date.setModifier(modifier);
            // The texts go in before the years here, so a year that changes its place of storage
            // has to leave texts behind intact. The second half of the loop body changes them in
            // the opposite order.
            date.setRawValue("1850-03-12/1851");
            date.setYear(year);
            date.setEndYear(endYear);
            EXPECT_EQ(date.year(), year) << label;
            EXPECT_EQ(date.endYear(), endYear) << label;
            EXPECT_EQ(date.modifier(), modifier) << label;
            EXPECT_EQ(date.rawValue(), "1850-03-12/1851") << label;
            // Setting years or texts leaves the kind from fromRange alone, even when both years
            // are removed.
            EXPECT_EQ(date.kind, Kind::span) << label;
            EXPECT_EQ(nlohmann::json(date).get<GrampsDate>(), date) << label;

            // Texts changed after the years, and an optional date holding it.
            date.setRawValue("abt 1700");
            date.setModifier("before");
            // Passing through "before" makes the modifier grow, shrink or vanish, depending on the
            // row, while the years have to stay put.
            date.setModifier(modifier);
            EXPECT_EQ(date.year(), year) << label;
            EXPECT_EQ(date.endYear(), endYear) << label;
            EXPECT_EQ(date.modifier(), modifier) << label;
            EXPECT_EQ(date.rawValue(), "abt 1700") << label;
            // No combination of years, including two absent ones, may make the wrapper look empty.
            const CompactOptional<GrampsDate> held(date);
            ASSERT_TRUE(held) << label;
            EXPECT_EQ(*held, date) << label;

            // The same values reached from small years compare and hash alike.
            GrampsDate small = GrampsDate::fromRange("1850", "1851", true, modifier);
            small.setRawValue("abt 1700");
            // Only the years can differ at this point, so equality is expected for the 1850 and
            // 1851 row alone. The modifier went through fromRange this time, which is harmless
            // because the listed ones are already in normalised form.
            EXPECT_EQ(small == date, year == Year(1850) && endYear == Year(1851)) << label;
            small.setYear(year);
            small.setEndYear(endYear);
            EXPECT_EQ(small, date) << label;
            EXPECT_EQ(small.hashValue(), date.hashValue()) << label;

            // Back to small years: the texts stay as they were.
            date.setYear(1700);
            date.setEndYear(std::nullopt);
            EXPECT_EQ(date.year(), 1700) << label;
            EXPECT_EQ(date.endYear(), std::nullopt) << label;
            EXPECT_EQ(date.modifier(), modifier) << label;
            EXPECT_EQ(date.rawValue(), "abt 1700") << label;
            // The short form comes from the stored years and kind, not from the raw text, which
            // still reads "abt 1700".
            EXPECT_EQ(date.shortDisplayString(), "1700\u2013?") << label;
        }
    }
}

TEST(GrampsDateValue, RawValuesOfKindAndPrecision)
{
    for (Kind kind : {Kind::exact, Kind::range, Kind::span, Kind::textual})
        EXPECT_EQ(dateKindFromRawValue(toRawValue(kind)), kind);
    // Compares characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(toRawValue(Kind::textual), "textual");
    // Matching is exact: neither case nor a trailing space is forgiven.
    for (const char* bad : {"Exact", "RANGE", "", "span "})
        EXPECT_EQ(dateKindFromRawValue(bad), std::nullopt) << bad;
    // The numbers run from 0 for none to 3 for day, and values just outside either end give no
    // precision.
    EXPECT_EQ(datePrecisionFromRawValue(0), Precision::none);
    EXPECT_EQ(datePrecisionFromRawValue(3), Precision::day);
    EXPECT_EQ(datePrecisionFromRawValue(-1), std::nullopt);
    EXPECT_EQ(datePrecisionFromRawValue(4), std::nullopt);
}

TEST(GrampsDateKeyed, RoundTripWritesOnlyPresentKeys)
{
    // Between them, the dates have each optional key present at least once and absent at least
    // once.
    const std::vector<GrampsDate> dates = {
        GrampsDate::fromValue("1850-03-12", "abt"),
        GrampsDate::fromRange("1850", "1860-05", true, "est"),
        GrampsDate::fromValue("unknown"),
        GrampsDate::fromRange("", "", false),
    };
    for (const GrampsDate& date : dates) {
        const nlohmann::json json = date;
        EXPECT_EQ(json.at("kind"), toRawValue(date.kind));
        EXPECT_EQ(json.contains("year"), date.year().has_value()) << json.dump();
        EXPECT_EQ(json.contains("endYear"), date.endYear().has_value()) << json.dump();
        EXPECT_EQ(json.contains("modifier"), date.modifier().has_value()) << json.dump();
        EXPECT_EQ(json.get<GrampsDate>(), date) << json.dump();
        // Going through text also covers writing and parsing, which the direct conversion above
        // skips.
        EXPECT_EQ(nlohmann::json::parse(json.dump()).get<GrampsDate>(), date) << json.dump();
    }
    // Fixes the key names and shows that absent fields are left out rather than written as null.
    EXPECT_EQ(nlohmann::json(GrampsDate::fromValue("unknown")),
              nlohmann::json::parse(R"({"rawValue":"unknown","kind":"textual"})"));
}

TEST(GrampsDateKeyed, ReadingFailsOnlyOnRequiredOrMistypedKeys)
{
    struct Case {
        const char* json;
        // Absent means that reading must succeed.
        std::optional<KeyedDecodingErrorCode> error;
    };
    // Unknown keys and a null year are accepted. A missing raw value or kind, an unknown kind name
    // and a wrong type each have their own code. A fraction and a number too large for int count
    // as type mismatches, so they are neither rounded nor cut off.
    const std::vector<Case> cases = {
        {R"({"rawValue":"1850","kind":"exact","year":1850})", std::nullopt},
        {R"({"rawValue":"1850","kind":"exact","year":null,"extra":[1,2]})", std::nullopt},
        {R"({"kind":"exact"})", KeyedDecodingErrorCode::missingKey},
        {R"({"rawValue":"1850"})", KeyedDecodingErrorCode::missingKey},
        {R"({"rawValue":"1850","kind":"Exact"})", KeyedDecodingErrorCode::invalidValue},
        {R"({"rawValue":1850,"kind":"exact"})", KeyedDecodingErrorCode::typeMismatch},
        {R"({"rawValue":"1850","kind":"exact","year":"1850"})", KeyedDecodingErrorCode::typeMismatch},
        {R"({"rawValue":"1850","kind":"exact","year":1850.5})", KeyedDecodingErrorCode::typeMismatch},
        {R"({"rawValue":"1850","kind":"exact","endYear":99999999999})", KeyedDecodingErrorCode::typeMismatch},
        {R"({"rawValue":"1850","kind":"exact","modifier":3})", KeyedDecodingErrorCode::typeMismatch},
        {R"(["1850","exact"])", KeyedDecodingErrorCode::typeMismatch},
    };
    for (const Case& c : cases) {
        const nlohmann::json json = nlohmann::json::parse(c.json);
        if (!c.error) {
            const GrampsDate date = json.get<GrampsDate>();
            EXPECT_EQ(date.rawValue(), "1850") << c.json;
            // The default makes a missing year and an explicit null look alike, and both must read
            // as no year.
            EXPECT_EQ(date.year(),
                      json.value("year", nlohmann::json()).is_null() ? std::nullopt : std::optional<int>(1850));
            continue;
        }
        try {
            (void)json.get<GrampsDate>();
            // Reached only if the conversion did not throw. It records the failure and lets the
            // remaining rows run.
            ADD_FAILURE() << "no error for " << c.json;
        } catch (const KeyedDecodingError& error) {
            EXPECT_EQ(error.code(), *c.error) << c.json;
            // Only the presence of a message is checked, so its wording can change freely.
            EXPECT_FALSE(error.message().empty());
        }
    }
}

TEST(GrampsDateEra, YearsBeforeTheCommonEraAreNegativeAndShownWithTheirEra)
{
    struct Case {
        GrampsDate date;
        std::optional<int> year;
        std::optional<int> endYear;
        const char* display;
        const char* shortDisplay;
    };
    // With an ISO reading the era is shown as "BC" however it was spelled, and free text is shown
    // as typed. Padding to four characters lets years below 100 through, such as 0025, which the
    // scan would refuse. The era may touch the digits, as in 1996BCE, or follow a slash part, as
    // in 1401/8 B.C.
    const std::vector<Case> cases = {
        {GrampsDate::fromValue("0970 BC", "abt"), -970, {}, "about 970 BC", "about 970 BC"},
        {GrampsDate::fromValue("1850-03-12 b.c."), -1850, {}, "12.03.1850 BC", "12.03.1850 BC"},
        {GrampsDate::fromValue("0025-06 BCE"), -25, {}, "06.0025 BC", "06.0025 BC"},
        {GrampsDate::fromValue("1850"), 1850, {}, "1850", "1850"},
        {GrampsDate::fromText("ABT 970 bc"), -970, {}, "ABT 970 bc", "ABT 970 bc"},
        {GrampsDate::fromText("born 1996BCE in Ur"), -1996, {}, "born 1996BCE in Ur", "born 1996BCE in Ur"},
        {GrampsDate::fromText("8 MAR 1401/8 B.C."), -1401, {}, "8 MAR 1401/8 B.C.", "8 MAR 1401/8 B.C."},
        // An era word must stand alone.
        {GrampsDate::fromText("970 BCX"), 970, {}, "970 BCX", "970 BCX"},
        {GrampsDate::fromText("ABC 1900"), 1900, {}, "ABC 1900", "ABC 1900"},
        {GrampsDate::fromRange("0100 BC", "0050 B.C.", true), -100, -50, "100 BC – 50 BC", "100 BC–50 BC"},
        {GrampsDate::fromRange("0010 BC", "0010", false), -10, 10, "between 10 BC and 10", "10 BC–10"},
    };
    for (const Case& c : cases) {
        // Adds the raw value to each failure message inside this pass.
        SCOPED_TRACE(c.date.rawValue());
        EXPECT_EQ(c.date.year(), c.year);
        EXPECT_EQ(c.date.endYear(), c.endYear);
        EXPECT_EQ(c.date.displayString(), c.display);
        EXPECT_EQ(c.date.shortDisplayString(), c.shortDisplay);
    }

    // Days run on from 1 BC into AD 1 without a year 0; 1 BC and 5 BC are leap years.
    EXPECT_EQ(day(-1, 12, 31) + 1, day(1, 1, 1));
    // A difference of 2 means that 29 February lies between the dates. The stored year -n
    // corresponds to year 1 - n of a count with a year 0, so -1 maps to 0 and -5 to -4, both leap
    // years, while -2 maps to -1, a common year.
    EXPECT_EQ(day(-1, 3, 1) - day(-1, 2, 28), 2);
    EXPECT_EQ(day(-5, 3, 1) - day(-5, 2, 28), 2);
    EXPECT_EQ(day(-2, 3, 1) - day(-2, 2, 28), 1);
    EXPECT_EQ(day(-1, 1, 1) - day(-401, 1, 1), 146097) << "400 years of the Gregorian cycle";

    // A life from 1996 BC to 1847 BC runs forwards and lasts about 149 years.
    const GrampsDate born = GrampsDate::fromText("1996 BC");
    const GrampsDate died = GrampsDate::fromText("1847 BC");
    EXPECT_TRUE(died.isDefinitelyAfter(born));
    EXPECT_FALSE(born.isDefinitelyAfter(died));
    // Each year alone leaves its day open: from the end of 1996 BC to the start of 1847 BC is
    // about 148 years, from start to end about 150.
    EXPECT_NEAR(born.ageRange(died)->minimum, 148, 0.05);
    EXPECT_NEAR(born.ageRange(died)->maximum, 150, 0.05);

    EXPECT_EQ(GrampsDate::yearText(-44), "44 BC");
    EXPECT_EQ(GrampsDate::yearText(44), "44");
    // Across the era boundary one year is taken off because there is no year 0: 1 - (-1) = 2, but
    // only one year passes. Within one era it is plain subtraction.
    EXPECT_EQ(GrampsDate::yearsBetween(-1, 1), 1);
    EXPECT_EQ(GrampsDate::yearsBetween(-1996, -1847), 149);
    EXPECT_EQ(GrampsDate::yearsBetween(1800, 1850), 50);
}

TEST(GrampsDateRobustness, AnyTextGivesAConsistentDate)
{
    // The pieces combine into near-valid dates and awkward input: a zero year, a number too large
    // for int, a no-break space, a combining mark, a digit outside ASCII and lone bytes that are
    // not valid UTF-8.
    const std::vector<std::string> pieces = {"1850", "0000",        "-",   "--", "/",      "12",     "3",      "+",
                                             " ",    "\u00a0",      "abt", "x",  "\u00bd", "\u0301", "\u0660", "\xC3",
                                             "\xFF", "99999999999", ".",   "\n", " BC",    "b.c."};
    // The fixed seed and the plain remainder give the same strings on every platform; the standard
    // fixes the output of mt19937 but not that of its distributions.
    std::mt19937 random(11);
    for (int i = 0; i < 5000; ++i) {
        std::string a, b;
        // The count is drawn once, from 0 to 5, so empty strings occur too.
        for (std::size_t j = random() % 6; j > 0; --j)
            a += pieces[random() % pieces.size()];
        for (std::size_t j = random() % 6; j > 0; --j)
            b += pieces[random() % pieces.size()];
        // Prints unprintable bytes in escaped form, so a failing input can be copied from the log.
        const std::string label = testing::PrintToString(a) + " / " + testing::PrintToString(b);

        const GrampsDate single = GrampsDate::fromValue(a, b);
        // Trimming is the only change allowed to the raw text, even when it contains malformed
        // bytes.
        EXPECT_EQ(single.rawValue(), std::string(Text::trimView(a))) << label;
        // A single value is textual exactly when no year was found, so the two can never
        // contradict each other.
        EXPECT_EQ(single.kind == Kind::textual, !single.year().has_value()) << label;
        if (single.year()) {
            // The sign carries the era. The size stays within four digits and is never 0, which
            // setYear itself would accept.
            EXPECT_GE(std::abs(*single.year()), 1) << label;
            EXPECT_LE(std::abs(*single.year()), 9999) << label;
        }
        EXPECT_EQ(single.displayString().empty(), single.rawValue().empty()) << label;
        EXPECT_EQ(single.earliestDay().has_value(), single.year().has_value()) << label;
        if (single.earliestDay() && single.latestDay()) {
            EXPECT_LE(*single.earliestDay(), *single.latestDay()) << label;
        }
        // Converts in memory without dump(), which by default throws on the invalid UTF-8 that
        // some of these strings contain.
        EXPECT_EQ(nlohmann::json(single).get<GrampsDate>(), single) << label;

        // Odd passes build spans, even ones ranges. The first text also serves as modifier, so
        // arbitrary bytes reach that field too.
        const GrampsDate range = GrampsDate::fromRange(a, b, (i & 1) != 0, a);
        // Bounds come in pairs, also when only one end is readable. The results of the calls that
        // follow are discarded, as they only have to return without throwing.
        EXPECT_EQ(range.earliestDay().has_value(), range.latestDay().has_value()) << label;
        (void)range.displayString();
        (void)range.shortDisplayString();
        (void)range.precision();
        (void)single.dayGap(range);
        (void)range.isDefinitelyAfter(single);
        EXPECT_EQ(nlohmann::json(range).get<GrampsDate>(), range) << label;
    }
}

}  // namespace
