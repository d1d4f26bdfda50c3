/*
 * Checks how GEDCOMParser turns date phrases and personal names into stored values, mostly with
 * tables of input and expected result. A phrase goes through normalizeDate, which gives ISO text
 * with a kind, years and a qualifier, or keeps the phrase as free text if it cannot be read. The
 * word-level step, isoString, is tested on its own. The last test parses a whole GEDCOM file and
 * checks a selection of its dates with the same row type and checker as the phrase table.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "model/GEDCOMParser.hpp"

namespace {

using Kind = GrampsDate::Kind;

// A phrase with the parts its date must have. An empty {} in a row means that the part must be
// absent, not that it goes unchecked.
struct DateCase {
    std::string phrase;
    std::string rawValue;
    Kind kind;
    // Negative before the common era, so 970 BC is -970.
    std::optional<int> year;
    // Set only for ranges and spans whose second end could be read; "FROM 1900" leaves it empty.
    std::optional<int> endYear;
    std::optional<std::string> modifier;
};

// Uses non-fatal checks throughout, so one wrong phrase reports each part that differs and the
// remaining rows still run.
void expectDate(const GrampsDate& date, const DateCase& expected)
{
    SCOPED_TRACE("phrase: \"" + expected.phrase + "\"");
    EXPECT_EQ(date.rawValue(), expected.rawValue);
    EXPECT_EQ(date.kind, expected.kind);
    EXPECT_EQ(date.year(), expected.year);
    EXPECT_EQ(date.endYear(), expected.endYear);
    EXPECT_EQ(date.modifier(), expected.modifier);
}

std::string readFile(const std::string& path)
{
    // Binary mode hands the line ends over unchanged. A file that cannot be opened raises no error
    // here and gives an empty string, which the caller has to check for.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

}  // namespace

TEST(GEDCOMDates, normalizeDateReadsExactDatesQualifiersRangesAndSpans)
{
    // Two rules are easy to miss. Kind::exact does not promise ISO text: "BET 1900" is not
    // understood as a range, so it keeps its wording, yet it counts as exact because a year was
    // found in it. A qualifier is split off only when the rest can be read: "ABT 1900" becomes
    // "1900" with "about", while "ABT JAN 1699/00" stays whole and has no qualifier. Days are not
    // checked against the month, hence "1900-02-31".
    const std::vector<DateCase> cases = {
        // Exact dates of one, two and three words; the phrase is upper-cased for the months.
        {"1 JAN 1900", "1900-01-01", Kind::exact, 1900, {}, {}},
        {"jan 1900", "1900-01", Kind::exact, 1900, {}, {}},
        {"  12 Aug 1401 ", "1401-08-12", Kind::exact, 1401, {}, {}},
        {"1900", "1900", Kind::exact, 1900, {}, {}},
        {"900", "0900", Kind::exact, 900, {}, {}},
        {"1 JAN\t1900", "1900-01-01", Kind::exact, 1900, {}, {}},
        {"31 FEB 1900", "1900-02-31", Kind::exact, 1900, {}, {}},
        {"JAN 3000", "3000-01", Kind::exact, 3000, {}, {}},
        // Qualifiers.
        {"ABT 1900", "1900", Kind::exact, 1900, {}, "about"},
        {"ABOUT 1900", "1900", Kind::exact, 1900, {}, "about"},
        {"EST 1900", "1900", Kind::exact, 1900, {}, "estimated"},
        {"CAL MAR 1900", "1900-03", Kind::exact, 1900, {}, "calculated"},
        {"AFT 1900", "1900", Kind::exact, 1900, {}, "after"},
        {"bef 2 JAN 1900", "1900-01-02", Kind::exact, 1900, {}, "before"},
        // Years before the common era, in any case and GEDCOM's B.C. epoch.
        {"ABT 970 BC", "0970 BC", Kind::exact, -970, {}, "about"},
        {"25 bc", "0025 BC", Kind::exact, -25, {}, {}},
        {"12 AUG 1401 B.C.", "1401-08-12 BC", Kind::exact, -1401, {}, {}},
        {"1401 BCE", "1401 BC", Kind::exact, -1401, {}, {}},
        {"BET 1000 B.C. AND 900 BC", "1000 BC/0900 BC", Kind::range, -1000, -900, {}},
        {"FROM 10 BC TO 10", "0010 BC/0010", Kind::span, -10, 10, {}},
        {"BC", "BC", Kind::textual, {}, {}, {}},
        // Ranges and spans; either end may be unreadable, not both.
        {"BET 1900 AND 1910", "1900/1910", Kind::range, 1900, 1910, {}},
        {"BETWEEN JAN 1900 AND 1910", "1900-01/1910", Kind::range, 1900, 1910, {}},
        {"BET ROMAN 85 AND 1 OCT 640", "/0640-10-01", Kind::range, {}, 640, {}},
        {"FROM 1900 TO 1910", "1900/1910", Kind::span, 1900, 1910, {}},
        {"FROM 1900", "1900/", Kind::span, 1900, {}, {}},
        {"TO 1910", "/1910", Kind::span, {}, 1910, {}},
        {"FROM 1689 TO HEBREW ADR 62", "1689/", Kind::span, 1689, {}, {}},
        // Not understood: free text, with whatever year it reveals and no qualifier.
        {"BET 1900", "BET 1900", Kind::exact, 1900, {}, {}},
        {"BET ABC AND DEF", "BET ABC AND DEF", Kind::textual, {}, {}, {}},
        {"FROM abc TO def", "FROM abc TO def", Kind::textual, {}, {}, {}},
        {"3000", "3000", Kind::textual, {}, {}, {}},
        {"0", "0", Kind::textual, {}, {}, {}},
        {"INT 1900 (about then)", "INT 1900 (about then)", Kind::exact, 1900, {}, {}},
        {"ABT", "ABT", Kind::textual, {}, {}, {}},
        {"ABT BET 1900 AND 1910", "ABT BET 1900 AND 1910", Kind::exact, 1900, {}, {}},
        {"@#DJULIAN@ 1 JAN 1700", "@#DJULIAN@ 1 JAN 1700", Kind::exact, 1700, {}, {}},
        {"1 January 1900", "1 January 1900", Kind::exact, 1900, {}, {}},
        {"(sometime in spring)", "(sometime in spring)", Kind::textual, {}, {}, {}},
        // Dual years are free text; the scan finds the first year.
        {"1750/51", "1750/51", Kind::exact, 1750, {}, {}},
        {"8 JAN 1699/00", "8 JAN 1699/00", Kind::exact, 1699, {}, {}},
        {"ABT JAN 1699/00", "ABT JAN 1699/00", Kind::exact, 1699, {}, {}},
        {"FROM JAN 1701/99 TO FEB 1701/99", "FROM JAN 1701/99 TO FEB 1701/99", Kind::exact, 1701, {}, {}},
        // Empty.
        {"", "", Kind::textual, {}, {}, {}},
        {" \t ", "", Kind::textual, {}, {}, {}},
    };
    for (const auto& c : cases)
        expectDate(GEDCOMParser::normalizeDate(c.phrase), c);
}

// An exact date is the date GrampsDate makes of its ISO text and qualifier, whatever the width
// and sign of its year (a year piece of four digits is read without reading the text again).
TEST(GEDCOMDates, exactDatesAreTheDatesOfTheirISOTextAndQualifier)
{
    // Here iso serves twice: as the raw text the parser must produce, and as the input from which
    // the expected date is built.
    struct Case {
        std::string phrase;
        std::string iso;
        std::optional<std::string> qualifier;
    };
    // Padding counts characters, sign included: year 7 becomes "0007" and -5 becomes "-005", while
    // 12345 is left as it is. Days are padded to two, so 5 becomes "05", but -3 already has two
    // characters and gives "1900-03--3".
    const std::vector<Case> cases = {
        {"1 JAN 1900", "1900-01-01", {}},
        {"JAN 1900", "1900-01", {}},
        {"1900", "1900", {}},
        {"7", "0007", {}},
        {"1 JAN 0001", "0001-01-01", {}},
        {"ABT 1900", "1900", "about"},
        {"cal 5 mar 1850", "1850-03-05", "calculated"},
        {"EST 2999", "2999", "estimated"},
        {"AFT JAN 9999", "9999-01", "after"},
        {"BEF 1 JAN 1900", "1900-01-01", "before"},
        {"ABOUT 12 DEC 1850", "1850-12-12", "about"},
        // Before year 1.
        {"970 BC", "0970 BC", {}},
        {"ABT JAN 1 B.C.", "0001-01 BC", "about"},
        {"12 AUG 1401 BCE", "1401-08-12 BC", {}},
        // Year pieces that are not four digits, and year 0.
        {"DEC 12345", "12345-12", {}},
        {"ABT DEC 12345", "12345-12", "about"},
        {"5 MAY 0", "0000-05-05", {}},
        {"JAN 0000 BC", "0000-01 BC", {}},
        {"5 MAY -5", "-005-05-05", {}},
        {"AFT MAY -1850", "-1850-05", "after"},
        {"DEC 123456 BC", "123456-12 BC", {}},
        // Odd days and months are kept as written.
        {"45 FEB 1900", "1900-02-45", {}},
        {"-3 MAR 1900", "1900-03--3", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("phrase: \"" + c.phrase + "\"");
        const GrampsDate date = GEDCOMParser::normalizeDate(c.phrase);
        // The expected date comes from GrampsDate itself, so the parser's shorter way of reading a
        // year has to agree with the full reading of the text.
        const GrampsDate expected = GrampsDate::fromValue(c.iso, c.qualifier);
        // Compared with the literal from the table rather than with expected, which pins the text
        // independently of what fromValue does with it.
        EXPECT_EQ(date.rawValue(), c.iso);
        EXPECT_EQ(date.kind, expected.kind);
        EXPECT_EQ(date.year(), expected.year());
        EXPECT_EQ(date.endYear(), expected.endYear());
        EXPECT_EQ(date.modifier(), expected.modifier());
        EXPECT_EQ(date, expected);
    }
}

TEST(GEDCOMDates, isoStringAcceptsOnlyTheThreeExactForms)
{
    struct Case {
        // The views point at string literals, which outlive the table; views of temporary strings
        // would dangle.
        std::vector<std::string_view> words;
        std::optional<std::string> expected;
    };
    // A year standing alone is limited to 1 through 2999, so "3000" and "0" are refused. After a
    // month the limit does not apply, and "DEC 12345" is accepted. A plus sign is allowed and
    // dropped, as "+7" gives "0007". The order of the words is fixed: day, month, year.
    const std::vector<Case> cases = {
        {{"1900"}, "1900"},
        {{"+7"}, "0007"},
        {{"1"}, "0001"},
        {{"2999"}, "2999"},
        {{"3000"}, std::nullopt},
        {{"0"}, std::nullopt},
        {{"-5"}, std::nullopt},
        {{"19OO"}, std::nullopt},
        {{"JAN", "1900"}, "1900-01"},
        {{"DEC", "12345"}, "12345-12"},
        {{"Jan", "1900"}, std::nullopt},  // callers upper-case first
        {{"JANUARY", "1900"}, std::nullopt},
        {{"1900", "JAN"}, std::nullopt},
        {{"5", "MAY", "1950"}, "1950-05-05"},
        {{"", "5", "", "MAY", "1950"}, "1950-05-05"},  // empty words are dropped
        {{"45", "FEB", "1900"}, "1900-02-45"},
        {{"5", "MAY", "1950", "X"}, std::nullopt},
        {{"5", "5", "1950"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string joined;
        // Brackets make empty words visible in a failure message: the row with two of them prints
        // as [][5][][MAY][1950].
        for (auto w : c.words)
            joined += "[" + std::string(w) + "]";
        EXPECT_EQ(GEDCOMParser::isoString(c.words), c.expected) << joined;
    }
}

TEST(GEDCOMDates, parseGEDCOMNameSplitsGivenNamesAndSurname)
{
    struct Case {
        std::string name;
        std::string first;
        std::string last;
    };
    // Slashes mark the surname, and what follows the closing one, such as "Jr", is dropped.
    // Without slashes the last word becomes the surname, but a single word such as "Cher" is a
    // given name. Runs of blanks between given names shrink to one, and an opening slash with
    // nothing after it gives an empty surname.
    const std::vector<Case> cases = {
        {"John /Smith/", "John", "Smith"},
        {"/Smith/", "", "Smith"},
        {"John Paul /Smith/ Jr", "John Paul", "Smith"},
        {"John Paul /Smith/", "John Paul", "Smith"},
        {"  John \t/ Smith /  ", "John", "Smith"},
        {"John /van der Berg/", "John", "van der Berg"},
        {"John /", "John", ""},
        {"/Smith/ John", "", "Smith"},  // given names after the surname are dropped
        {"John Paul Smith", "John Paul", "Smith"},
        {"John   Paul  Smith", "John Paul", "Smith"},
        {"Cher", "Cher", ""},
        {"Åsa /Öberg/", "Åsa", "Öberg"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const auto name = GEDCOMParser::parseGEDCOMName(c.name);
        EXPECT_EQ(name.first, c.first) << c.name;
        EXPECT_EQ(name.last, c.last) << c.name;
    }
}

// The conformance file holds every GEDCOM date form once per BIRT, with the phrase repeated
// in the event's NOTE (which the reader keeps as the description).
TEST(GEDCOMDates, everyFormOfTheDateConformanceFileIsRead)
{
    // The path is joined from adjacent literals at compile time, so the macro must expand to a
    // string literal.
    const std::string data = readFile(QUILLOMET_TESTDATA "/gedcom/conformance-5/date-all.ged");
    // Stops here when the file could not be read, since readFile reports that only by returning
    // nothing.
    ASSERT_FALSE(data.empty());
    const DatabasePtr database = GEDCOMParser::parse(data);

    // Keyed by phrase so that the rows below can look their date up. emplace keeps the first date
    // if a phrase occurs again, so the events are counted separately instead of taking the size of
    // the map.
    std::map<std::string, GrampsDate> dateByPhrase;
    std::size_t events = 0;
    for (const auto& [handle, event] : database->eventsByHandle) {
        ++events;
        // These two checks must be fatal and in this order: the second one's message already reads
        // the description, and the line after them reads both values.
        ASSERT_TRUE(event.description.has_value()) << handle;
        ASSERT_TRUE(event.date.has_value()) << *event.description;
        dateByPhrase.emplace(*event.description, *event.date);
    }
    // Exact totals reveal an event or a person that was lost or read twice, which the selected
    // phrases below could miss.
    EXPECT_EQ(events, 2917u);
    EXPECT_EQ(database->peopleByHandle.size(), 9u);

    // Covers forms whose calendar names or dual years are not understood. One readable end is
    // enough for a span: "FROM 15 DEC 1689 TO ROMAN _MONTH 51" gives "1689-12-15/". Free text may
    // still reveal a year before the common era, as "8 MAR 1401/8 B.C." gives -1401, whereas
    // "HEBREW 8" reveals none and is textual.
    const std::vector<DateCase> cases = {
        {"1401", "1401", Kind::exact, 1401, {}, {}},
        {"OCT 1401", "1401-10", Kind::exact, 1401, {}, {}},
        {"12 AUG 1401", "1401-08-12", Kind::exact, 1401, {}, {}},
        {"1401/8", "1401/8", Kind::exact, 1401, {}, {}},
        {"8 MAR 1401/8 B.C.", "8 MAR 1401/8 B.C.", Kind::exact, -1401, {}, {}},
        {"JULIAN 1401", "JULIAN 1401", Kind::exact, 1401, {}, {}},
        {"GREGORIAN 12 AUG 1401", "GREGORIAN 12 AUG 1401", Kind::exact, 1401, {}, {}},
        {"TO DEC 1042", "/1042-12", Kind::span, {}, 1042, {}},
        {"FROM GREGORIAN 730", "FROM GREGORIAN 730", Kind::exact, 730, {}, {}},
        {"FROM 15 DEC 1689 TO ROMAN _MONTH 51", "1689-12-15/", Kind::span, 1689, {}, {}},
        {"BET ROMAN 85 AND 1 OCT 640", "/0640-10-01", Kind::range, {}, 640, {}},
        {"BET UNKNOWN _MONTH 5 AND 888", "/0888", Kind::range, {}, 888, {}},
        {"EST GREGORIAN 30 JAN 1230", "EST GREGORIAN 30 JAN 1230", Kind::exact, 1230, {}, {}},
        {"BEF GREGORIAN OCT 1519", "BEF GREGORIAN OCT 1519", Kind::exact, 1519, {}, {}},
        {"HEBREW 8", "HEBREW 8", Kind::textual, {}, {}, {}},
        {"EST SEP 1230", "1230-09", Kind::exact, 1230, {}, "estimated"},
        {"EST 1 SEP 1230/65", "EST 1 SEP 1230/65", Kind::exact, 1230, {}, {}},
        {"(THIS IS SOME TEXT)", "(THIS IS SOME TEXT)", Kind::textual, {}, {}, {}},
        {"INT MAR 799 (THIS IS SOME TEXT)", "INT MAR 799 (THIS IS SOME TEXT)", Kind::exact, 799, {}, {}},
    };
    for (const auto& c : cases) {
        const auto it = dateByPhrase.find(c.phrase);
        // Fatal because the next line reads through the iterator, which must not be the end of the
        // map.
        ASSERT_NE(it, dateByPhrase.end()) << c.phrase;
        expectDate(it->second, c);
    }
}
