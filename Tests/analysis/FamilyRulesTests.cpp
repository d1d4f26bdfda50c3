/*
 * Runs small hand-made trees through PlausibilityChecker and compares its findings on parent ages,
 * births after a parent's death, sibling spacing and marriages. Four tests are tables: runCases
 * builds a fresh tree for each row and compares the whole report as text, so a finding from an
 * unrelated rule also fails the row. The other three pin order, by issue ids or person handles. A
 * date known only to the year or month is a span, read in favour of the family.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "AnalysisTestSupport.hpp"
#include "analysis/PlausibilityChecker.hpp"

namespace {

using AnalysisTest::describe;

struct Case {
    const char* name;
    std::function<void(TreeSketch&)> build;
    // Each text reads "rule: headline / detail / A+B", the last part being the person handles. An
    // empty list demands a report without findings.
    std::vector<std::string> expected;  // every finding of the run, in report order
};

// A mismatch does not stop the loop, so one run shows every failing row. The limits the rows
// probe, such as 13 and 75 years, are those of default-constructed thresholds; changing a default
// shifts the expected texts.
void runCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        TreeSketch tree = AnalysisTest::sketch();
        c.build(tree);
        const PlausibilityReport report = PlausibilityChecker::analyze(*tree.build(), PlausibilityThresholds{}, 1900);
        EXPECT_EQ(describe(report.issues()), c.expected) << c.name;
    }
}

TEST(FamilyRules, ParentAges)
{
    runCases({
        {"mother at most 12.99 years old, shown rounded to 13",
         [](TreeSketch& t) {
             // Ages are days over a year of about 365.25 days. Mary is oldest if born on 1 January
             // 1850 with Carl born on 31 December 1862: 4747 days, or 12.997 years, still below 13
             // although the text rounds it.
             t.person("M", "Mary", "Berg", "1850").person("C", "Carl", "Berg", "1862");
             t.family("F", std::nullopt, "M", {"C"});
         },
         {"motherTooYoung: Mary Berg was at most 13 when Carl Berg was born / Mary Berg: born 1850. Carl Berg: born "
          "1862. Expected at least 13 years. / M+C"}},
        {"a year later the mother may be 13",
         [](TreeSketch& t) {
             t.person("M", "Mary", "Berg", "1850").person("C", "Carl", "Berg", "1863");
             t.family("F", std::nullopt, "M", {"C"});
         },
         {}},
        {"father a day beyond 75",
         [](TreeSketch& t) {
             // From 1 January 1800 to 2 January 1875 are 27394 days, 75.001 years. The birthday
             // itself, in the next row, comes after 27393 days or 74.998 years.
             t.person("J", "John", "Berg", "1800-01-01").person("C", "Carl", "Berg", "1875-01-02");
             t.family("F", "J", std::nullopt, {"C"});
         },
         {"fatherTooOld: John Berg was at least 75 when Carl Berg was born / John Berg: born 01.01.1800. Carl Berg: "
          "born 02.01.1875. Expected at most 75 years. / J+C"}},
        {"father exactly on his 75th birthday",
         [](TreeSketch& t) {
             t.person("J", "John", "Berg", "1800-01-01").person("C", "Carl", "Berg", "1875-01-01");
             t.family("F", "J", std::nullopt, {"C"});
         },
         {}},
        {"child born before the mother: a negative age with one decimal",
         [](TreeSketch& t) {
             // The highest possible age runs from 1 January 1870 back to 31 December 1850: minus
             // 6941 days, -19.003 years. Figures below ten keep a decimal, unlike the 13 above.
             t.person("M", "Mary", "Berg", "1870").person("C", "Carl", "Berg", "1850");
             t.family("F", std::nullopt, "M", {"C"});
         },
         {"motherTooYoung: Mary Berg was at most -19.0 when Carl Berg was born / Mary Berg: born 1870. Carl Berg: "
          "born 1850. Expected at least 13 years. / M+C"}},
        {"an unknown father handle is no father; unknown children are left out",
         [](TreeSketch& t) {
             t.person("M", "Mary", "Berg", "1850").person("C", "Carl", "Berg", "1862");
             t.family("F", "ghost", "M", {"nobody", "C"});
         },
         {"motherTooYoung: Mary Berg was at most 13 when Carl Berg was born / Mary Berg: born 1850. Carl Berg: born "
          "1862. Expected at least 13 years. / M+C"}},
        {"a child without a birth date gives nothing at all",
         [](TreeSketch& t) {
             // Both deaths and the marriage are dated, so the rules that need a child's birth
             // would have something to compare if a missing date were taken for a real one.
             t.person("J", "John", "Berg", "1800", "1850").person("M", "Mary", "Berg", "1800", "1830");
             t.person("C", "Carl", "Berg").person("D", "Dora", "Berg");
             t.family("F", "J", "M", {"C", "D"}).addEvent("F", "Marriage", "1825");
         },
         {}},
    });
}

TEST(FamilyRules, PosthumousBirths)
{
    runCases({
        {"a child born in the year of the mother's death",
         [](TreeSketch& t) {
             // The death year 1850 reaches to 31 December, so Mary may still have lived on 1 June.
             // The next row's birth is the first day beyond that span.
             t.person("M", "Mary", "Berg", "1820", "1850").person("C", "Carl", "Berg", "1850-06-01");
             t.family("F", std::nullopt, "M", {"C"});
         },
         {}},
        {"a child born after the year of the mother's death",
         [](TreeSketch& t) {
             t.person("M", "Mary", "Berg", "1820", "1850").person("C", "Carl", "Berg", "1851-01-01");
             t.family("F", std::nullopt, "M", {"C"});
         },
         {"bornAfterMotherDeath: Carl Berg was born after Mary Berg had died / Mary Berg died 1850, Carl Berg was "
          "born 01.01.1851. / C+M"}},
        {"280 days after the father's death",
         [](TreeSketch& t) {
             // 10 January is day 10 of 1850 and 17 October day 290, so 280 days still pass. The
             // next row's 281 days, at about 30.44 days a month, give its 9.2 months.
             t.person("J", "John", "Berg", "1820", "1850-01-10").person("C", "Carl", "Berg", "1850-10-17");
             t.family("F", "J", std::nullopt, {"C"});
         },
         {}},
        {"281 days after the father's death",
         [](TreeSketch& t) {
             t.person("J", "John", "Berg", "1820", "1850-01-10").person("C", "Carl", "Berg", "1850-10-18");
             t.family("F", "J", std::nullopt, {"C"});
         },
         {"bornLongAfterFatherDeath: Carl Berg was born at least 9.2 months after John Berg died / John Berg died "
          "10.01.1850, Carl Berg was born 18.10.1850. A posthumous child is plausible for up to about nine months. "
          "/ C+J"}},
        {"a father's death year counts from its last day",
         [](TreeSketch& t) {
             // From 31 December 1850 to 1 October 1851 are 274 days, within the 280.
             t.person("J", "John", "Berg", "1820", "1850").person("C", "Carl", "Berg", "1851-10-01");
             t.family("F", "J", std::nullopt, {"C"});
         },
         {}},
        {"both parents dead long before the birth, mother first",
         [](TreeSketch& t) {
             t.person("J", "John", "Berg", "1800", "1830").person("M", "Mary", "Berg", "1800", "1830");
             t.person("C", "Carl", "Berg", "1840-01-01");
             t.family("F", "J", "M", {"C"});
         },
         {"bornAfterMotherDeath: Carl Berg was born after Mary Berg had died / Mary Berg died 1830, Carl Berg was "
          "born 01.01.1840. / C+M",
          "bornLongAfterFatherDeath: Carl Berg was born at least 108 months after John Berg died / John Berg died "
          "1830, Carl Berg was born 01.01.1840. A posthumous child is plausible for up to about nine months. / C+J"}},
    });
}

TEST(FamilyRules, SiblingSpacing)
{
    const auto threeChildren = [](TreeSketch& t) {
        t.person("A", "Anna", "Berg", "1850-01-01").person("B", "Bert", "Berg", "1850-05-01");
        t.person("C", "Carl", "Berg", "1850-09-01").person("Y", "Yara", "Berg", "1850");
    };
    runCases({
        {"one day apart: twins",
         [](TreeSketch& t) {
             t.person("A", "Anna", "Berg", "1850-03-01").person("B", "Bert", "Berg", "1850-03-02");
             t.family("F", std::nullopt, "M", {"A", "B"});
         },
         {}},
        {"four days apart",
         [](TreeSketch& t) {
             // The family lists Bert first, yet the finding names Anna first: birth order decides.
             // Four days are already too many for twins and come to 0.13 months, shown as 0.1.
             t.person("A", "Anna", "Berg", "1850-03-01").person("B", "Bert", "Berg", "1850-03-05");
             t.family("F", std::nullopt, "M", {"B", "A"});
         },
         {"siblingsTooClose: Anna Berg and Bert Berg were born less than 0.1 months apart / Anna Berg: born "
          "01.03.1850. Bert Berg: born 05.03.1850. Unless they are twins, one of them belongs to another family. / "
          "A+B"}},
        {"months only: they may be a day apart",
         [](TreeSketch& t) {
             // 31 March and 1 April fit both dates, and one day apart passes as twins.
             t.person("A", "Anna", "Berg", "1850-03").person("B", "Bert", "Berg", "1850-04");
             t.family("F", std::nullopt, "M", {"A", "B"});
         },
         {}},
        {"neighbours in birth order, a year-only child left out",
         [&](TreeSketch& t) {
             // By birth, the pairs are Anna with Bert, 120 days or 3.9 months, and Bert with Carl,
             // 123 days or 4.0 months. Anna and Carl are not neighbours, so they are not paired.
             threeChildren(t);
             t.family("F", std::nullopt, "M", {"C", "Y", "A", "B"});
         },
         {"siblingsTooClose: Anna Berg and Bert Berg were born less than 3.9 months apart / Anna Berg: born "
          "01.01.1850. Bert Berg: born 01.05.1850. Unless they are twins, one of them belongs to another family. / "
          "A+B",
          "siblingsTooClose: Bert Berg and Carl Berg were born less than 4.0 months apart / Bert Berg: born "
          "01.05.1850. Carl Berg: born 01.09.1850. Unless they are twins, one of them belongs to another family. / "
          "B+C"}},
        {"children of a father alone are never compared",
         [&](TreeSketch& t) {
             threeChildren(t);
             t.family("F", "J", std::nullopt, {"A", "B", "C"});
         },
         {}},
    });
}

// Children are compared in birth order, and children born the same day keep the family's order:
// which twin is paired with the next child shows it. Families of a few children and of many.
TEST(FamilyRules, SiblingSpacingKeepsFamilyOrderAmongEqualBirthDates)
{
    // With 7 children each k * 7 is a multiple of the count, so all share slot 0 and no finding is
    // expected. 11 and 41 share no factor with 7, so the remainders run through 0 to count - 1 in
    // mixed order and family order differs from birth order.
    for (const int count : {7, 11, 41}) {
        SCOPED_TRACE(count);
        TreeSketch tree = AnalysisTest::sketch();
        std::vector<std::string> children;
        std::vector<std::pair<int, std::string>> byDate;  // half-year slot, handle
        for (int k = 0; k < count; ++k) {
            const int slot = ((k * 7) % count) / 2;  // two children to most slots: twins
            const std::string handle = "K" + std::to_string(k);
            // Two slots make a year: slot 3 becomes 1801-07-01. Neighbouring slots are about six
            // months apart, close enough to be reported.
            const std::string date = std::to_string(1800 + slot / 2) + (slot % 2 ? "-07-01" : "-01-01");
            tree.person(handle, "Kid" + std::to_string(k), "Berg", date);
            children.push_back(handle);
            byDate.emplace_back(slot, handle);
        }
        tree.family("F", std::nullopt, "M", children);
        // A stable sort on the slot alone leaves twins in family order. Comparing whole pairs
        // would break ties by handle text and put K10 before K7.
        std::stable_sort(byDate.begin(), byDate.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> expected;
        // A finding joins the last twin of one slot to the first of the next. With 11 children
        // slot 0 holds K0 and K8, slot 1 K2 and K5, so the first expected pair is K8+K2.
        for (std::size_t i = 0; i + 1 < byDate.size(); ++i) {
            if (byDate[i].first != byDate[i + 1].first)
                expected.push_back("siblingsTooClose|" + byDate[i].second + "+" + byDate[i + 1].second);
        }
        const PlausibilityReport report = PlausibilityChecker::analyze(*tree.build(), PlausibilityThresholds{}, 1900);
        std::vector<std::string> ids;
        for (const PlausibilityIssue& issue : report.issues()) {
            if (issue.rule() == PlausibilityRule::siblingsTooClose)
                ids.push_back(issue.id());
        }
        // The report has an order of its own, which does not matter here, so both lists are sorted
        // before they are compared.
        std::sort(ids.begin(), ids.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ids, expected);
    }
}

TEST(FamilyRules, Marriage)
{
    // One spouse, no children and one marriage, so no rule about children can speak. The returned
    // function keeps the bare pointer, which is why it is given string literals.
    const auto spouse = [](const char* marriage) {
        return [marriage](TreeSketch& t) {
            t.person("J", "John", "Berg", "1840-06-01");
            t.family("F", "J", std::nullopt).addEvent("F", "Marriage", marriage);
        };
    };
    // 1 June 1850 is 3652 days after the birth, 9.999 years: just below ten, so it keeps its
    // decimal and reads 10.0, while the 4383 days to 1 June 1852 read 12. At 183 days the text
    // says "not yet one year old" instead of giving a figure.
    runCases({
        {"married at exactly twelve",
         spouse("1852-06-01"),
         {"marriedTooYoung: John Berg was at most 12 years old at the marriage / Born 01.06.1840, marriage "
          "01.06.1852. / J"}},
        {"married a day before the tenth birthday",
         spouse("1850-06-01"),
         {"marriedTooYoung: John Berg was at most 10.0 years old at the marriage / Born 01.06.1840, marriage "
          "01.06.1850. / J"}},
        {"married as a baby",
         spouse("1840-12-01"),
         {"marriedTooYoung: John Berg was not yet one year old at the marriage / Born 01.06.1840, marriage "
          "01.12.1840. / J"}},
        {"married before being born: no age finding", spouse("1839"), {}},
        // Three leap days make the fourteenth birthday fall 5113 days, 13.999 years, after the birth.
        {"married on the fourteenth birthday",
         spouse("1854-06-01"),
         {"marriedTooYoung: John Berg was at most 14 years old at the marriage / Born 01.06.1840, marriage "
          "01.06.1854. / J"}},
        {"married a day after the fourteenth birthday", spouse("1854-06-02"), {}},
        {"a spouse married after death, and a child born before the marriage",
         [](TreeSketch& t) {
             // John's death and Carl's birth in 1849 fall on 31 December at the latest, the day
             // before the marriage, so both findings are certain. Dora, born some time in 1850,
             // cannot have come before 1 January 1850.
             t.person("J", "John", "Berg", std::nullopt, "1849").person("M", "Mary", "Berg", "1820");
             t.person("C", "Carl", "Berg", "1849").person("D", "Dora", "Berg", "1850");
             t.family("F", "J", "M", {"C", "D"}).addEvent("F", "Marriage", "1850-01-01");
         },
         {"marriedAfterDeath: John Berg married after their recorded death / Died 1849, marriage recorded "
          "01.01.1850. / J",
          "childBeforeMarriage: Carl Berg was born before the parents married / Birth 1849, marriage 01.01.1850. / "
          "C"}},
        {"an undated marriage, and a dated event of another type, give nothing",
         [](TreeSketch& t) {
             // Mary is dead by 1850 and Carl was born in 1845, so taking either dated event for
             // the marriage would bring findings.
             t.person("M", "Mary", "Berg", "1820", "1849").person("C", "Carl", "Berg", "1845");
             t.family("F", std::nullopt, "M", {"C"});
             t.addEvent("F", "Engagement", GrampsDate::fromValue("1850"));
             t.addEvent("F", "Marriage", std::nullopt);
             t.addEvent("F", "Wedding", GrampsDate::fromValue("1850"));
         },
         {}},
        {"the first dated marriage event counts",
         [](TreeSketch& t) {
             // The undated marriage is passed over and Heirat supplies 1850. The later event of
             // 1840 lies within Mary's life and would give no finding, so the search must end at
             // the first date.
             t.person("M", "Mary", "Berg", "1820", "1849");
             t.family("F", std::nullopt, "M", {});
             t.addEvent("F", "Marriage", std::nullopt);
             t.addEvent("F", "Heirat", GrampsDate::fromValue("1850"));
             t.addEvent("F", "Marriage", GrampsDate::fromValue("1840"));
         },
         {"marriedAfterDeath: Mary Berg married after their recorded death / Died 1849, marriage recorded 1850. / "
          "M"}},
    });
}

// Production order, before the report sorts: father first, each parent's children in family order.
TEST(FamilyRules, ParentFindingsComeFatherFirstInChildOrder)
{
    TreeSketch tree = AnalysisTest::sketch();
    // Names run against the expected order, Zed before Amy and Carl before Bea, so sorting by name
    // would show. Each parent is under twelve at each birth, which makes all four pairs findings.
    tree.person("J", "Zed", "Berg", "1840").person("M", "Amy", "Berg", "1841");
    tree.person("C2", "Carl", "Berg", "1850").person("C1", "Bea", "Berg", "1851");
    tree.family("F", "J", "M", {"C2", "C1"});
    const DatabasePtr database = tree.build();
    std::vector<PlausibilityIssue> issues;
    // Called directly, because analyze returns its findings already sorted; the rule appends to
    // the vector it is given.
    PlausibilityChecker::checkParentAges(*database->family("F"), *database, PlausibilityThresholds{}, issues);
    std::vector<std::string> ids;
    for (const PlausibilityIssue& issue : issues)
        ids.push_back(issue.id());
    EXPECT_EQ(ids, (std::vector<std::string>{"fatherTooYoung|J+C2", "fatherTooYoung|J+C1", "motherTooYoung|M+C2",
                                             "motherTooYoung|M+C1"}));
}

// Findings with equal headlines keep the order of production, and families are visited in
// ascending handle order (code points after composition), whatever the order of the table:
// also handles that share their first bytes or begin one another.
TEST(FamilyRules, EqualHeadlinesFollowFamilyHandles)
{
    // The position of a handle numbers its child: F07 belongs to C0. Four handles begin with the
    // eight characters F0000000, so comparing eight bytes alone could not order them. E with
    // U+0301 composes to U+00C9 and sorts after the underscore; left apart, it would come before
    // the F handles.
    const std::vector<std::string> familyHandles = {
        "F07", "E\u0301", "F03", "F10", "F00", "_z", "F05", "F01", "F00000001b", "F0000000", "F00000001a", "F00000001"};
    TreeSketch tree = AnalysisTest::sketch();
    for (std::size_t i = 0; i < familyHandles.size(); ++i) {
        const std::string child = "C" + std::to_string(i);
        // The same name and dates in each family give equal headlines, leaving only the visiting
        // order to arrange the findings.
        tree.person(child, "Carl", "Berg", "1849");
        tree.family(familyHandles[i], std::nullopt, std::nullopt, {child})
            .addEvent(familyHandles[i], "Marriage", "1850-01-01");
    }
    const PlausibilityReport report = PlausibilityChecker::analyze(*tree.build(), PlausibilityThresholds{}, 1900);
    std::vector<std::string> order;
    for (const PlausibilityIssue& issue : report.issues()) {
        if (issue.rule() == PlausibilityRule::childBeforeMarriage)
            order.push_back(issue.personHandles().front());
    }
    // F00, F0000000, F00000001, F00000001a, F00000001b, F01, F03, F05, F07, F10, _z, É
    EXPECT_EQ(order,
              (std::vector<std::string>{"C4", "C9", "C11", "C10", "C8", "C7", "C2", "C6", "C0", "C3", "C5", "C1"}));
}

}  // namespace
