/*
 * Builds small trees by hand and checks the statistics computed from them, mostly as exact text. A
 * tree starts as an empty sketch, receives people, events and families under chosen handles, and
 * becomes a database through build(), which TreeAnalytics::compute then reads with 2025 as the
 * current year. The helpers turn a result into strings. The tests pick lines of fields() by
 * position, so its order must change together with their indexes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AnalysisTestSupport.hpp"
#include "analysis/TreeAnalytics.hpp"

namespace {

// A missing value becomes "-", so it cannot be mistaken for zero. Floating-point numbers come out
// with six decimals, as in "50.000000", which is why the expected texts carry them.
template <class T>
std::string text(const std::optional<T>& value)
{
    if (!value)
        return "-";
    // The branch must be chosen at compile time, because std::to_string does not accept a string
    // and the other branch would not compile for one.
    if constexpr (std::is_same_v<T, std::string>)
        return *value;
    else
        return std::to_string(*value);
}

// Gives text such as "Berlin (2), Hamburg (1)". The order of the list is kept, so comparing the
// text also checks the sorting and how ties are broken.
std::string entries(const std::vector<TreeAnalyticsData::NameCount>& list)
{
    std::string out;
    for (const auto& e : list)
        out += (out.empty() ? "" : ", ") + e.name + " (" + std::to_string(e.count) + ")";
    return out;
}

std::string centuries(const TreeAnalyticsData& data)
{
    std::string out;
    for (const auto& e : data.centuryDistribution)
        out += (out.empty() ? "" : ", ") + e.century + ": " + std::to_string(e.count);
    return out;
}

// Every field, so that two values can be compared as a whole.
std::vector<std::string> fields(const TreeAnalyticsData& d)
{
    // Each sample ends in "; ", the last one too, hence the "; ]" at the end of the expected
    // anomaly lines.
    std::string samples;
    for (const std::string& s : d.anomalySamples)
        samples += s + "; ";
    // Tests refer to these lines by index: 0 totals, 1 gaps, 2 gender, 3 ages, 5 families and 7
    // anomalies. A new line belongs at the end, or those indexes shift.
    return {
        "totals " + std::to_string(d.totalPeople) + " " + std::to_string(d.totalFamilies) + " " +
            std::to_string(d.totalEvents) + " " + std::to_string(d.totalPlaces) + " " + std::to_string(d.totalNotes) +
            " " + std::to_string(d.totalSurnames),
        "missing " + std::to_string(d.missingBirthDate) + " " + std::to_string(d.missingBirthPlace) + " " +
            std::to_string(d.missingDeathDate) + " " + std::to_string(d.missingDeathPlace) + " " +
            std::to_string(d.missingParents) + " complete " + std::to_string(d.completeProfiles),
        "gender " + std::to_string(d.maleCount) + " " + std::to_string(d.femaleCount) + " " +
            std::to_string(d.unknownGenderCount),
        "lifespan " + text(d.averageLifespan) + " oldest " + text(d.oldestPersonName) + " " + text(d.oldestPersonAge) +
            " centenarians " + std::to_string(d.centenariansCount),
        "births " + text(d.earliestBirthYear) + " " + text(d.latestBirthYear) + " " + text(d.timeSpanYears) + " [" +
            centuries(d) + "]",
        "families " + text(d.averageChildrenPerFamily) + " " + std::to_string(d.largestFamilyCount) + " " +
            text(d.largestFamilyName),
        "surnames [" + entries(d.topSurnames) + "] places [" + entries(d.topPlaces) + "]",
        "anomalies " + std::to_string(d.potentialAnomaliesCount) + " [" + samples + "]",
        "living " + std::to_string(d.possiblyLivingCount),
    };
}

// The statistics treat such a date differently at the two ends of a life: as a birth it yields no
// year, as a death its end year counts. A birth in 1900 with a death ending in 1950 gives an age
// of 50.
GrampsDate yearOnlyEnd(const char* last)
{
    return GrampsDate::fromRange("", last, false);  // a range whose first end is empty: endYear only
}

TEST(TreeAnalytics, EmptyTreeAndTreeWithoutPeople)
{
    const TreeAnalyticsData empty = TreeAnalytics::compute(*GrampsDatabase::empty(), 2025);
    EXPECT_EQ(fields(empty), fields(TreeAnalyticsData::empty()));
    // Pins the text of the empty value itself, as the comparison above would also hold if both
    // sides were wrong. With no family to divide by, the average is missing, not zero.
    EXPECT_EQ(fields(TreeAnalyticsData::empty())[5], "families - 0 -");

    TreeSketch tree = AnalysisTest::sketch();
    // None of these handles has a person behind it. F1 names the same child twice and both entries
    // count, so two children over two families average 1.
    tree.family("F1", "ghost", std::nullopt, {"nobody", "nobody"}).family("F2", std::nullopt, std::nullopt, {});
    tree.builder().notesByHandle.emplace("N1", GrampsNote{"N1", "N1", std::nullopt, "text", false});
    tree.builder().placesByHandle.emplace("P1", GrampsPlace{"P1", "P1", "Berlin", std::nullopt});
    const TreeAnalyticsData data = TreeAnalytics::compute(*tree.build(), 2025);
    std::vector<std::string> expected = fields(TreeAnalyticsData::empty());
    // In order: people, families, events, places, notes, surnames. The handles named in F1 do not
    // count as people.
    expected[0] = "totals 0 2 0 1 1 0";
    expected[5] = "families 1.000000 2 2 Children";  // duplicate child entries count; no parent found
    EXPECT_EQ(fields(data), expected);
}

TEST(TreeAnalytics, BirthYearsFallIntoCenturyBuckets)
{
    // Built by hand to give the date the year -5, that is 5 BC, directly and without parsing any
    // text.
    GrampsDate negative;
    negative.setRawValue("-5");
    negative.setYear(-5);
    negative.kind = GrampsDate::Kind::exact;
    TreeSketch tree = AnalysisTest::sketch();
    // The years sit on both sides of the bucket limits: 1699 and 1700, 1999 and 2000.
    tree.person("A", "A", "X", "1699").person("B", "B", "X", "1700").person("C", "C", "X", "1999-12-31");
    tree.person("D", "D", "X", "2000").person("E", "E", "X", "2026").person("F", "F", "X");
    tree.addEvent("F", "Birth", negative);
    tree.person("G", "G", "X").addEvent("G", "Birth", yearOnlyEnd("1850"));  // no birth year at all
    const TreeAnalyticsData data = TreeAnalytics::compute(*tree.build(), 2025);
    // 1699 and 5 BC share the first bucket, and 2026 counts in the last although it lies in the
    // future. The 1800s are left out because nobody falls into them: the 1850 of G is only an end
    // year.
    EXPECT_EQ(centuries(data), "Before 1700: 2, 1700\u20131799: 1, 1900\u20131999: 1, 2000+: 2");
    EXPECT_EQ(data.earliestBirthYear, -5);
    EXPECT_EQ(data.latestBirthYear, 2026);
    // 2026 minus -5 is 2031, less one for the year 0 that does not exist.
    EXPECT_EQ(data.timeSpanYears, 2030) << "5 BC to 2026: no year 0 between them";
    EXPECT_EQ(data.anomalySamples, std::vector<std::string>{"E X: born in the future (2026)"});
    // G has a birth date, if one without a usable birth year, so it is not a gap.
    EXPECT_EQ(data.missingBirthDate, 0);
}

// Each case builds a tree of its own and states the two lines it affects, ages and anomalies, so
// that a life left out of the average can still be seen as an anomaly.
TEST(TreeAnalytics, AgesAtDeath)
{
    struct Case {
        const char* name;
        std::function<void(TreeSketch&)> build;
        std::string lifespan;   // the "lifespan" line of fields()
        std::string anomalies;  // the "anomalies" line
    };
    // An age is the difference of the years alone: 1800-12-31 to 1916-01-01 gives 116, although
    // the birthday had not come round. Ages above 115 are anomalies. At 116 a life still enters
    // the average and the oldest person, at 126 it no longer does, yet it still counts as a
    // centenarian.
    const std::vector<Case> cases = {
        {"115 years: no anomaly", [](TreeSketch& t) { t.person("P", "Anna", "Berg", "1800", "1915"); },
         "lifespan 115.000000 oldest Anna Berg 115 centenarians 1", "anomalies 0 []"},
        {"116 years: an anomaly, still counted",
         [](TreeSketch& t) { t.person("P", "Anna", "Berg", "1800-12-31", "1916-01-01"); },
         "lifespan 116.000000 oldest Anna Berg 116 centenarians 1",
         "anomalies 1 [Anna Berg: implausible age of 116 years; ]"},
        {"126 years: neither average nor oldest", [](TreeSketch& t) { t.person("P", "Anna", "Berg", "1800", "1926"); },
         "lifespan - oldest - - centenarians 1", "anomalies 1 [Anna Berg: implausible age of 126 years; ]"},
        {"death before birth", [](TreeSketch& t) { t.person("P", "Anna", "Berg", "1900", "1890"); },
         "lifespan - oldest - - centenarians 0", "anomalies 1 [Anna Berg: died (1890) before being born (1900); ]"},
        {"a death date with only an end year",
         [](TreeSketch& t) { t.person("P", "Anna", "Berg", "1900").addEvent("P", "Death", yearOnlyEnd("1950")); },
         "lifespan 50.000000 oldest Anna Berg 50 centenarians 0", "anomalies 0 []"},
        {"a birth date with only an end year",
         [](TreeSketch& t) {
             // The person gets no birth at first, so the date with only an end year is the sole
             // one. Without a birth year no age results, and neither does an anomaly.
             t.person("P", "Anna", "Berg", std::nullopt, "1950").addEvent("P", "Birth", yearOnlyEnd("1900"));
         },
         "lifespan - oldest - - centenarians 0", "anomalies 0 []"},
        {"equal greatest ages: the first by name wins, the average is not rounded",
         [](TreeSketch& t) {
             // Bert and Anna both reach 90 and Carl 61, so the average is 241 / 3 = 80.333333.
             // Anna wins the tie by name although her handle comes after Bert's.
             t.person("A", "Bert", "Berg", "1800", "1890").person("B", "Anna", "Berg", "1800", "1890");
             t.person("C", "Carl", "Adler", "1800", "1861");
         },
         "lifespan 80.333333 oldest Anna Berg 90 centenarians 0", "anomalies 0 []"},
        {"uninterpretable dates, birth before death text",
         [](TreeSketch& t) { t.person("P", "Anna", "Berg", "sometime", "later"); },
         "lifespan - oldest - - centenarians 0",
         "anomalies 2 [Anna Berg: birth date reads \u201Csometime\u201D; Anna Berg: death date reads "
         "\u201Clater\u201D; ]"},
    };
    for (const Case& c : cases) {
        TreeSketch tree = AnalysisTest::sketch();
        c.build(tree);
        const std::vector<std::string> f = fields(TreeAnalytics::compute(*tree.build(), 2025));
        EXPECT_EQ(f[3], c.lifespan) << c.name;
        EXPECT_EQ(f[7], c.anomalies) << c.name;
    }
}

TEST(TreeAnalytics, AnomalySamplesStopAtTwelve)
{
    TreeSketch tree = AnalysisTest::sketch();
    for (int i = 0; i < 14; ++i) {
        // Numbering from 10 keeps all handles and names at two digits, so they sort the same as
        // text and as numbers.
        const std::string handle = "P" + std::to_string(10 + i);
        tree.person(handle, "N" + std::to_string(10 + i), "Berg", "sometime");
    }
    const TreeAnalyticsData data = TreeAnalytics::compute(*tree.build(), 2025);
    // The count goes on beyond the twelve samples kept: N22 and N23 are counted but not listed.
    EXPECT_EQ(data.potentialAnomaliesCount, 14);
    ASSERT_EQ(data.anomalySamples.size(), 12u);
    EXPECT_EQ(data.anomalySamples.front(), "N10 Berg: birth date reads \u201Csometime\u201D");
    EXPECT_EQ(data.anomalySamples.back(), "N21 Berg: birth date reads \u201Csometime\u201D");
}

TEST(TreeAnalytics, TopSurnamesAndPlaces)
{
    TreeSketch tree = AnalysisTest::sketch();
    int n = 0;
    // The counter n runs on across calls, so each person gets a new handle and none replaces an
    // earlier one.
    const auto add = [&](const std::string& surname, int count) {
        for (int i = 0; i < count; ++i, ++n)
            tree.person("P" + std::to_string(n), "X", surname);
    };
    add(" Smith", 1);
    add("Smith\n", 1);
    add("Smith", 1);
    add("M\u00FCller", 1);
    add("Mu\u0308ller", 1);  // canonically the same name
    add("Weber", 2);
    add("adler", 2);
    add("Adler", 2);
    add("Zorn", 1);
    add("Kern", 1);
    add("Lutz", 1);
    add("  ", 1);  // blank: not a surname
    tree.person("Q1", "Y", "Ort")
        .addEvent("Q1", "Birth", std::nullopt, tree.placeNamed("Berlin "))
        .addEvent("Q1", "Death", std::nullopt, tree.placeNamed("Berlin"));
    tree.person("Q2", "Y", "Ort").addEvent("Q2", "Birth", std::nullopt, tree.placeNamed("Hamburg"));
    const TreeAnalyticsData data = TreeAnalytics::compute(*tree.build(), 2025);
    // Space around a name is dropped, but case matters: "adler" and "Adler" are two names. Equal
    // counts sort by code point, which puts lower-case "adler" after "Weber". The three names
    // borne once do not make the list.
    EXPECT_EQ(entries(data.topSurnames), "Smith (3), Adler (2), M\u00FCller (2), Ort (2), Weber (2), adler (2)");
    // Six listed names plus Zorn, Kern and Lutz; the blank one is not counted.
    EXPECT_EQ(data.totalSurnames, 9);
    // Places are counted per event, not per person: both entries for Berlin come from Q1, whose
    // birth and death took place there.
    EXPECT_EQ(entries(data.topPlaces), "Berlin (2), Hamburg (1)");
}

// Thousands of different names and places, each spelled composed by some people and decomposed
// by others, counted on one thread and on several: every spelling pair is one entry.
TEST(TreeAnalytics, ManyNamesCountOnceEachSpelling)
{
    TreeSketch tree = AnalysisTest::sketch();
    constexpr int names = 3000;
    // That makes 6007 people: two for each of the 3000 names and a third for names 0 to 6. Name 5,
    // for instance, is borne by P5, P3005 and P6005, of whom only P3005 spells it composed.
    for (int n = 0; n < 2 * names + 7; ++n) {
        const int name = n % names;
        const std::string number = std::to_string(name);
        const bool composed = n / names == 1;  // each name decomposed, then composed, then decomposed
        const std::string surname = (composed ? "M\u00FCller" : "Mu\u0308ller") + number;
        const std::string handle = "P" + std::to_string(n);
        tree.person(handle, "X", surname)
            .addEvent(handle, "Birth", std::nullopt,
                      tree.placeNamed((composed ? "K\u00F6ln " : "Ko\u0308ln ") + number));
    }
    const DatabasePtr database = tree.build();
    // The same database is counted with one part and with four, and both must give the same
    // result. A name whose bearers fall into different parts must still end up as one entry.
    for (const std::size_t parts : {std::size_t{1}, std::size_t{4}}) {
        SCOPED_TRACE(parts);
        const TreeAnalyticsData data = TreeAnalytics::compute(*database, 2025, parts);
        EXPECT_EQ(data.totalSurnames, names);
        // Counts descending, then names by code point: the seven names that three people bear
        // ("...0" to "...6") first.
        EXPECT_EQ(entries(data.topSurnames), "M\u00FCller0 (3), M\u00FCller1 (3), M\u00FCller2 (3), M\u00FCller3 (3), "
                                             "M\u00FCller4 (3), M\u00FCller5 (3)");
        // The composed spelling is expected although two of the three bearers use the decomposed
        // one, so the output form does not follow the majority.
        EXPECT_EQ(entries(data.topPlaces), "K\u00F6ln 0 (3), K\u00F6ln 1 (3), K\u00F6ln 2 (3), K\u00F6ln 3 (3), "
                                           "K\u00F6ln 4 (3), K\u00F6ln 5 (3)");
    }
}

TEST(TreeAnalytics, LargestFamilyLabel)
{
    struct Case {
        const char* name;
        std::function<void(TreeSketch&)> build;
        std::string families;  // the "families" line of fields()
    };
    // Adds the four children and two possible parents as people only. Each case then ties them
    // together in families of its own, which leaves the average to those families alone.
    const auto kids = [](TreeSketch& t) {
        for (const char* c : {"C1", "C2", "C3", "C4"})
            t.person(c, c, "Kind");
        t.person("J", "John", "Berg").person("M", "Mary", "Berg");
    };
    const std::vector<std::string> four = {"C1", "C2", "C3", "C4"};
    const std::vector<Case> cases = {
        {"both parents",
         [&](TreeSketch& t) {
             kids(t);
             t.family("F", "J", "M", four);
         },
         "families 4.000000 4 John Berg & Mary Berg (4 Children)"},
        {"only the mother found",
         [&](TreeSketch& t) {
             kids(t);
             // A parent handle without a person is passed over, so the label names just the
             // mother.
             t.family("F", "ghost", "M", four);
         },
         "families 4.000000 4 Mary Berg (4 Children)"},
        {"no parent",
         [&](TreeSketch& t) {
             kids(t);
             t.family("F", std::nullopt, std::nullopt, four);
         },
         "families 4.000000 4 4 Children"},
        {"a single child keeps the plural, ties go to the lowest handle",
         [&](TreeSketch& t) {
             kids(t);
             // Two children over three families give 0.666667. F9 and F10 tie with one child each,
             // and handles compare as text: "F10" comes before "F9", so Mary names the family
             // although F9 was added first.
             t.family("F9", "J", std::nullopt, {"C1"}).family("F10", std::nullopt, "M", {"C2"});
             t.family("F0", std::nullopt, std::nullopt, {});
         },
         "families 0.666667 1 Mary Berg (1 Children)"},
        {"all childless",
         [&](TreeSketch& t) {
             // A family without children brings the average to zero instead of leaving it missing,
             // but is not named as the largest.
             kids(t);
             t.family("F", "J", "M", {});
         },
         "families 0.000000 0 -"},
    };
    for (const Case& c : cases) {
        TreeSketch tree = AnalysisTest::sketch();
        c.build(tree);
        EXPECT_EQ(fields(TreeAnalytics::compute(*tree.build(), 2025))[5], c.families) << c.name;
    }
}

TEST(TreeAnalytics, ResearchGapsGenderAndLivingPeople)
{
    TreeSketch tree = AnalysisTest::sketch();
    // Complete: parents, birth date and place, death date (the death place is not needed).
    tree.person("C", "Carl", "Berg").addEvent("C", "Birth", GrampsDate::fromValue("1900"), tree.placeNamed("Berlin"));
    tree.addEvent("C", "Death", GrampsDate::fromValue("1970"));
    tree.person("D", "Dora", "Berg")
        .addEvent("D", "Birth", GrampsDate::fromValue("1950"), tree.placeNamed(" "));  // blank place
    // Neither parent has parents or places. Mary also lacks a birth date.
    tree.person("J", "John", "Berg", "1870", "1940").person("M", "Mary", "Berg", std::nullopt, "1930");
    tree.family("F", "J", "M", {"C", "D"});
    tree.personRecord("C").gender = Gender::male;
    tree.personRecord("J").gender = Gender::male;
    tree.personRecord("D").gender = Gender::female;
    // The burial place must not stand in for a death place.
    tree.person("X", "Xena", "Ort", std::nullopt, "1950")
        .addEvent("X", "Burial", std::nullopt, tree.placeNamed("Kiel"));
    tree.personRecord("X").isPrivate = true;
    tree.person("L", "Lena", "Ort");
    const TreeAnalyticsData data = TreeAnalytics::compute(*tree.build(), 2025);
    const std::vector<std::string> f = fields(data);
    // Of six people, Mary, Xena and Lena lack a birth date; all but Carl lack a birth place, Dora
    // because hers is blank; Dora and Lena lack a death date; nobody has a death place; and all
    // but Carl and Dora lack parents. Only Carl is complete.
    EXPECT_EQ(f[1], "missing 3 5 2 6 4 complete 1");
    // Mary, Xena and Lena were given no gender and count as unknown.
    EXPECT_EQ(f[2], "gender 2 1 3");
    // Dora (75), the private Xena despite her death date, and Lena of whom nothing is known.
    EXPECT_EQ(data.possiblyLivingCount, 3);
    // Kiel is missing because burials do not count towards the places, and the blank place forms
    // no entry.
    EXPECT_EQ(entries(data.topPlaces), "Berlin (1)");
}

}  // namespace
