/*
 * Pins how a typed text is sorted into a date value with an optional modifier, a range, free text
 * or nothing, and what each kind becomes as a GrampsDate. Tables of typed texts drive parse and
 * refusal, while smaller tests cover the number readers, compose, and the equality on which the
 * table comparison rests. Parsing and refusing are separate steps: parse turns 31.2.1900 into a
 * value, and refusal is what rejects a day its month does not have.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editing/GrampsDateLiteral.hpp"

namespace {

using L = GrampsDateLiteral;

// Makes a literal readable in failure messages. A missing modifier prints as a dash, so
// value("1900") becomes "value(1900, -)" and cannot be mistaken for one with a modifier.
std::string describe(const L& literal)
{
    switch (literal.kind) {
    case L::Kind::value:
        return "value(" + literal.first + ", " + literal.modifier.value_or("-") + ")";
    case L::Kind::range:
        return "range(" + literal.first + ", " + literal.second + ")";
    case L::Kind::text:
        return "text(" + literal.first + ")";
    case L::Kind::none:
        break;
    }
    return "none";
}

TEST(GrampsDateLiteral, ClassifiesTypedTexts)
{
    struct Case {
        std::string typed;
        L expected;
    };
    // The separator decides the reading order: with dots or slashes the year comes last, with
    // hyphens it comes first, so 31.12.1900 and 1900-12-31 give the same value while 31-12-1900
    // stays text. Values are padded, as 900 becomes 0900, but a year of zeros is text. What is not
    // recognised is kept whole as typed apart from the blanks around it, including its qualifier:
    // "about Easter 1900" does not lose its "about". A qualifier needs a space before the date,
    // and both ends of a range must be plain dates.
    const std::vector<Case> cases{
        // Nothing.
        {"", L::none()},
        {"  \n\t ", L::none()},
        // Plain dates: years, month and year, full dates in both orders.
        {"1900", L::value("1900")},
        {" 1900\n", L::value("1900")},
        {"900", L::value("0900")},
        {"0", L::text("0")},
        {"00000", L::text("00000")},
        {"0000", L::text("0000")},
        {"000", L::text("000")},
        {"12/1900", L::value("1900-12")},
        {"12.1900", L::value("1900-12")},
        {"12 1900", L::value("1900-12")},
        {"1900-12", L::value("1900-12")},
        {"31.12.1900", L::value("1900-12-31")},
        {"31/12/1900", L::value("1900-12-31")},
        {"1. 2. 1900", L::value("1900-02-01")},
        {"1900-12-31", L::value("1900-12-31")},
        {"1900-1-5", L::value("1900-01-05")},
        {"31.2.1900", L::value("1900-02-31")},  // days are not checked against the month
        // Not dates.
        {"31-12-1900", L::text("31-12-1900")},
        {"1900-13", L::text("1900-13")},
        {"32.1.1900", L::text("32.1.1900")},
        {"0.1.1900", L::text("0.1.1900")},
        {"1900-", L::text("1900-")},
        {"1900-01-02-03", L::text("1900-01-02-03")},
        {"1.2.3.1900", L::text("1.2.3.1900")},
        {"+900", L::text("+900")},
        {"19OO", L::text("19OO")},
        {"١٩٠٠", L::text("١٩٠٠")},  // other numerals are not digits here
        {"  Spring 1900 ", L::text("Spring 1900")},
        // Qualifiers, English and German, any letter case.
        {"About 1900", L::value("1900", "about")},
        {"ABT 1900", L::value("1900", "about")},
        {"circa 1900", L::value("1900", "about")},
        {"ca. 1900", L::value("1900", "about")},
        {"Ca 1900", L::value("1900", "about")},
        {"um 1900", L::value("1900", "about")},
        {"etwa 1900", L::value("1900", "about")},
        {"before 3.4.1900", L::value("1900-04-03", "before")},
        {"bef 1900", L::value("1900", "before")},
        {"Vor 1900", L::value("1900", "before")},
        {"after 1900-02", L::value("1900-02", "after")},
        {"aft 1900", L::value("1900", "after")},
        {"nach 1900", L::value("1900", "after")},
        {"estimated 1900", L::value("1900", "estimated")},
        {"est 1900", L::value("1900", "estimated")},
        {"Geschätzt 1.5.1890", L::value("1890-05-01", "estimated")},
        {"GESCHÄTZT 1890", L::value("1890", "estimated")},
        {"Gescha\u0308tzt 1890", L::value("1890", "estimated")},  // decomposed ä
        {"calculated 1900", L::value("1900", "calculated")},
        {"cal 1900", L::value("1900", "calculated")},
        {"berechnet 1900", L::value("1900", "calculated")},
        {"about1900", L::text("about1900")},
        {"about  1900", L::value("1900", "about")},
        {"about Easter 1900", L::text("about Easter 1900")},
        // Ranges.
        {"Between 1900 and 1910", L::range("1900", "1910")},
        {"BETWEEN 1.1900 AND 2.1900", L::range("1900-01", "1900-02")},
        {"zwischen 3.4.1900 und 1901", L::range("1900-04-03", "1901")},
        {"between 1900 and about 1910", L::text("between 1900 and about 1910")},
        {"between and 1910", L::text("between and 1910")},
        {"between 1900 and", L::text("between 1900 and")},
        {"between 1900", L::text("between 1900")},
        // A character whose lower case is longer (İ) does not shift the parts cut after it.
        {"between 1900İ and 1910", L::text("between 1900İ and 1910")},
        {"Between İ and 1900 and 1910", L::text("Between İ and 1900 and 1910")},
    };
    for (const Case& c : cases) {
        const L parsed = L::parse(c.typed);
        // EXPECT_EQ records a mismatch and goes on, so one run reports all failing rows. The
        // quotes make leading and trailing blanks in the typed text visible.
        EXPECT_EQ(parsed, c.expected) << '"' << c.typed << "\" gave " << describe(parsed) << ", expected "
                                      << describe(c.expected);
    }
}

TEST(GrampsDateLiteral, DaysTheirMonthDoesNotHaveAreRefused)
{
    struct Case {
        const char* typed;
        // No value means that the text is not refused.
        std::optional<std::string> refusal;
    };
    // The message quotes the whole text without its outer blanks but names just the month at
    // fault, so for a range it can be the second end, as with 31.9.1901. Leap years follow the
    // Gregorian rule: 1900 divides by 100 but not by 400 and has 28 days in February, while 1600
    // and 2000 divide by 400 and have 29.
    const std::vector<Case> cases = {
        {"31.2.1900", "\u201C31.2.1900\u201D is not a date: February 1900 has 28 days."},
        {"29.2.1900", "\u201C29.2.1900\u201D is not a date: February 1900 has 28 days."},
        {" 30/02/2000 ", "\u201C30/02/2000\u201D is not a date: February 2000 has 29 days."},
        {"1900-04-31", "\u201C1900-04-31\u201D is not a date: April 1900 has 30 days."},
        {"about 31.11.1850", "\u201Cabout 31.11.1850\u201D is not a date: November 1850 has 30 days."},
        {"between 1.1.1900 and 31.9.1901",
         "\u201Cbetween 1.1.1900 and 31.9.1901\u201D is not a date: September 1901 has 30 days."},
        // Dates that exist, and texts that are no dates of that form, are stored.
        {"29.2.2000", std::nullopt},
        {"29.2.1600", std::nullopt},
        {"31.12.1900", std::nullopt},
        {"2.1900", std::nullopt},
        {"1900", std::nullopt},
        {"sometime in spring", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(GrampsDateLiteral::refusal(c.typed), c.refusal);
    }
}

TEST(GrampsDateLiteral, NumberReadersAndComposition)
{
    // A year takes three or four digits and no sign, so "900" and "0900" read alike while "90" and
    // "19000" give nothing.
    EXPECT_EQ(L::year("0900"), 900);
    EXPECT_EQ(L::year("900"), 900);
    EXPECT_EQ(L::year("90"), std::nullopt);
    EXPECT_EQ(L::year("19000"), std::nullopt);
    EXPECT_EQ(L::year("-900"), std::nullopt);
    EXPECT_EQ(L::month("09"), 9);
    // The length counts as well as the number: "012" would be 12, but it has three digits.
    EXPECT_EQ(L::month("012"), std::nullopt);
    EXPECT_EQ(L::month("0"), std::nullopt);
    // The day reader knows no month, so it can only hold the day to 31 at most.
    EXPECT_EQ(L::day("31"), 31);
    EXPECT_EQ(L::day("32"), std::nullopt);
    EXPECT_EQ(L::day(""), std::nullopt);
    // Parts that are not given are left out rather than filled with zeros; the year is padded to
    // four digits, month and day to two.
    EXPECT_EQ(L::compose(900), "0900");
    EXPECT_EQ(L::compose(1900, 1), "1900-01");
    EXPECT_EQ(L::compose(1900, 1, 5), "1900-01-05");
    // Goes from typed text straight to the stored form: blanks dropped, day-first order turned
    // round, digits padded. Blank text has no value.
    EXPECT_EQ(L::isoValue(" 5.1.1900 "), "1900-01-05");
    EXPECT_EQ(L::isoValue("   "), std::nullopt);
}

TEST(GrampsDateLiteral, GrampsDateOfEachKind)
{
    // Nothing typed gives no date at all, which differs from a date that holds text.
    EXPECT_EQ(L::none().grampsDate(), std::nullopt);
    EXPECT_EQ(L::text("Spring 1900").grampsDate(), GrampsDate::fromText("Spring 1900"));
    EXPECT_EQ(L::value("1900-04-03").grampsDate(), GrampsDate::fromValue("1900-04-03"));
    EXPECT_EQ(L::value("1900", "about").grampsDate(), GrampsDate::fromValue("1900", "about"));

    const std::optional<GrampsDate> range = L::range("1900-04-03", "1901").grampsDate();
    // ASSERT_TRUE ends the test when there is no date, because the lines below dereference the
    // optional.
    ASSERT_TRUE(range);
    // The ends are joined by a slash and keep their own precision, here a full day against a bare
    // year.
    EXPECT_EQ(range->rawValue(), "1900-04-03/1901");
    EXPECT_EQ(range->year(), 1900);
    EXPECT_EQ(range->endYear(), 1901);
    EXPECT_EQ(range->kind, GrampsDate::Kind::range);
    EXPECT_EQ(range->modifier(), std::nullopt);

    // Parsed texts take the same way.
    EXPECT_EQ(L::parse("zwischen 3.4.1900 und 1901").grampsDate(), range);
}

TEST(GrampsDateLiteral, EqualityNeedsTheSameKindAndPayload)
{
    EXPECT_EQ(L::value("1900"), L::value("1900"));
    // A missing modifier is not a wildcard: it differs from any modifier that is set.
    EXPECT_NE(L::value("1900"), L::value("1900", "about"));
    EXPECT_NE(L::value("1900", "about"), L::value("1900", "before"));
    // The payload is the same here, so only the kind can tell the two apart.
    EXPECT_NE(L::value("1900"), L::text("1900"));
    // The ranges share their start, which shows that the second end is compared too.
    EXPECT_NE(L::range("1900", "1910"), L::range("1900", "1911"));
    EXPECT_EQ(L::none(), L::none());
    // Empty text and nothing are distinct kinds, even though neither holds any characters.
    EXPECT_NE(L::none(), L::text(""));
}

}  // namespace
