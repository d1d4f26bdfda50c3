/*
 * Runs the plausibility check over tiny hand-built trees and compares the findings about single
 * persons, as text, with the expected ones. A table entry fills an empty sketch, runCases turns it
 * into a database, analyzes it with default thresholds and a fixed current year, and flattens each
 * finding into one string of rule, headline, detail and handles. The whole list is compared, so an
 * unexpected extra finding fails a case just as a missing one does. The last two tests call the
 * checker directly, because they look at the report's counters or set thresholds of their own.
 */
#include <gtest/gtest.h>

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
    std::vector<std::string> expected;  // every finding of the run, in report order
    // Stands last so that a case can leave it out. With 1900, a person born in 1850 without a
    // death is only 50 years old, which keeps missingDeathRecord out of the cases about other
    // rules.
    int currentYear = 1900;
};

void runCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        // A fresh sketch for each case, so handles such as P can be used again and no event leaks
        // into the next case.
        TreeSketch tree = AnalysisTest::sketch();
        c.build(tree);
        const DatabasePtr database = tree.build();
        const PlausibilityReport report =
            PlausibilityChecker::analyze(*database, PlausibilityThresholds{}, c.currentYear);
        // EXPECT rather than ASSERT lets the remaining cases run after a failure; the name tells
        // which one it was.
        EXPECT_EQ(describe(report.issues()), c.expected) << c.name;
    }
}

TEST(PersonRules, Lifespan)
{
    // The age limit is counted in days: 100 years are 36525 days, or 100 times 365.25. From
    // 01.01.1700 to 01.01.1800 there are 24 leap days, since 1700 is a common year, giving 36500 +
    // 24 = 36524, one day short. A death on 02.01.1800 reaches the limit exactly and is reported,
    // so the limit itself counts.
    runCases({
        {"death year before birth year",
         [](TreeSketch& t) { t.person("P", "Anna", "Berg", "1850", "1849"); },
         {"diedBeforeBirth: Anna Berg died before being born / Born 1850, died 1849. / P"}},
        {"death year may still follow the birth day",
         [](TreeSketch& t) { t.person("P", "Anna", "Berg", "1850-05-10", "1850"); },
         {}},
        {"36524 days are not yet 100 years",
         [](TreeSketch& t) { t.person("P", "Anna", "Berg", "1700-01-01", "1800-01-01"); },
         {}},
        {"36525 days are",
         [](TreeSketch& t) { t.person("P", "Anna", "Berg", "1700-01-01", "1800-01-02"); },
         {"implausibleLifespan: Anna Berg reached at least 100 years / Born 01.01.1700, died 02.01.1800. Ages above "
          "100 warrant a look at the original register. / P"}},
        {"beyond the extreme age the detail names the extreme age",
         [](TreeSketch& t) { t.person("P", "Anna", "Berg", "1700-01", "1815"); },
         {"implausibleLifespan: Anna Berg reached at least 115 years / Born 01.1700, died 1815. Ages above 110 "
          "warrant a look at the original register. / P"}},
        {"a reversed pair never also counts as a long life",
         [](TreeSketch& t) { t.person("P", "Anna", "Berg", "1850", "1600"); },
         {"diedBeforeBirth: Anna Berg died before being born / Born 1850, died 1600. / P"}},
        {"a date without day bounds keeps the rule silent",
         [](TreeSketch& t) { t.person("P", "Anna", "Berg", "1850", "sometime"); },
         {}},
    });
}

TEST(PersonRules, BaptismAndBurialOrder)
{
    // A date that names only a year covers all its days, and the rule fires only if no reading of
    // the two dates is in order. A christening in 1850 may fall after 01.06.1850, so it passes;
    // one in 1849 cannot, so it is reported.
    runCases({
        {"christening in the birth year may be later",
         [](TreeSketch& t) {
             t.person("P", "Anna", "Berg", "1850-06-01");
             t.addEvent("P", "Christening", GrampsDate::fromValue("1850"));
         },
         {}},
        {"christening the day before the birth",
         [](TreeSketch& t) {
             t.person("P", "Anna", "Berg", "1850-01-01");
             t.addEvent("P", "Christening", GrampsDate::fromValue("1849-12-31"));
         },
         {"baptismBeforeBirth: Anna Berg was baptized before being born / Baptism 31.12.1849 precedes the birth "
          "on 01.01.1850. / P"}},
        {"undated baptisms are skipped for the first dated one",
         [](TreeSketch& t) {
             t.person("P", "Anna", "Berg", "1850-01-01");
             t.addEvent("P", "Baptism", std::nullopt);
             t.addEvent("P", "Baptism", std::nullopt);
             // Taufe is read as a baptism too. As the first one with a date it is the one judged,
             // and 1849 ends before 01.01.1850; the 1851 entry after it would raise nothing.
             t.addEvent("P", "Taufe", GrampsDate::fromValue("1849"));
             t.addEvent("P", "Baptism", GrampsDate::fromValue("1851"));
         },
         {"baptismBeforeBirth: Anna Berg was baptized before being born / Baptism 1849 precedes the birth on "
          "01.01.1850. / P"}},
        {"the type word counts in any case, but only the bare word",
         [](TreeSketch& t) {
             // All three people share the same dates, so only the type word can make the
             // difference. Capitals are accepted, while an addition in brackets or a trailing
             // space makes it another type.
             t.person("A", "Anna", "Berg", "1850-01-01");
             t.addEvent("A", "BAPTISM", GrampsDate::fromValue("1849"));
             t.person("B", "Bert", "Berg", "1850-01-01");
             t.addEvent("B", "Baptism (adult)", GrampsDate::fromValue("1849"));
             t.person("C", "Carl", "Berg", "1850-01-01");
             t.addEvent("C", "Baptism ", GrampsDate::fromValue("1849"));
         },
         {"baptismBeforeBirth: Anna Berg was baptized before being born / Baptism 1849 precedes the birth on "
          "01.01.1850. / A"}},
        {"burial before death, baptism listed too",
         [](TreeSketch& t) {
             t.person("P", "Anna", "Berg", "1800-01-01", "1850-06-01");
             // The burial is added before the baptism, yet the baptism finding is expected first:
             // the order of the list does not follow the order of a person's events.
             t.addEvent("P", "Burial", GrampsDate::fromValue("1850-05-31"));
             t.addEvent("P", "Baptism", GrampsDate::fromValue("1799"));
         },
         {"baptismBeforeBirth: Anna Berg was baptized before being born / Baptism 1799 precedes the birth on "
          "01.01.1800. / P",
          "burialBeforeDeath: Anna Berg was buried before dying / Burial 31.05.1850 precedes the death on "
          "01.06.1850. / P"}},
    });
}

TEST(PersonRules, ConflictingEventDates)
{
    runCases({
        {"a year and a day inside it overlap",
         [](TreeSketch& t) {
             // The birth given here is itself a birth event, so the one added below is the
             // person's second.
             t.person("P", "Anna", "Berg", "1850");
             t.addEvent("P", "Birth", GrampsDate::fromValue("1850-03-04"));
         },
         {}},
        {"two different years; the rule reads the events, not the derived date",
         [](TreeSketch& t) {
             t.person("P", "Anna", "Berg", "1850");
             t.addEvent("P", "Geburt", GrampsDate::fromValue("1851"));
         },
         {"conflictingEventDates: Anna Berg has two different birth dates / Recorded as 1850 and 1851. Quillomet "
          "uses the first one everywhere else. / P"}},
        {"the first conflicting pair in order, births before deaths",
         [](TreeSketch& t) {
             // The births 1850 and 1850-06 overlap, so the first conflict is 1850 against 1852.
             // The pair 1850-06 and 1852 and the deaths 1900 and 1910 conflict as well, but a
             // person gets one finding only.
             t.person("P", "Anna", "Berg", "1850", "1900");
             t.addEvent("P", "Birth", GrampsDate::fromValue("1850-06"));
             t.addEvent("P", "Birth", GrampsDate::fromValue("1852"));
             t.addEvent("P", "Death", GrampsDate::fromValue("1910"));
         },
         {"conflictingEventDates: Anna Berg has two different birth dates / Recorded as 1850 and 1852. Quillomet "
          "uses the first one everywhere else. / P"}},
        {"conflicting deaths",
         [](TreeSketch& t) {
             t.person("P", "Anna", "Berg", "1850", "1900");
             // An undated event has nothing to compare and is passed over, so 1900 meets the range
             // that follows. Tod counts as a death.
             t.addEvent("P", "Death", std::nullopt);
             t.addEvent("P", "Tod", GrampsDate::fromRange("1901", "1902", false));
         },
         {"conflictingEventDates: Anna Berg has two different death dates / Recorded as 1900 and between 1901 and "
          "1902. Quillomet uses the first one everywhere else. / P"}},
    });
}

TEST(PersonRules, MissingDeathRecord)
{
    // This limit must be exceeded: 2025 - 1924 = 101 is reported, 2025 - 1925 = 100 is not. The
    // cases pass 2025 because the default year would make these people too young, or not yet born.
    runCases({
        {"born 101 years ago",
         [](TreeSketch& t) { t.person("P", "Anna", "Berg", "1924"); },
         {"missingDeathRecord: Anna Berg has no death record / Born 1924 \u2014 101 years ago \u2014 so the person "
          "is certainly deceased, but neither a death nor a burial is recorded. / P"},
         2025},
        {"born 100 years ago", [](TreeSketch& t) { t.person("P", "Anna", "Berg", "1925"); }, {}, 2025},
        {"an undated burial is evidence enough",
         [](TreeSketch& t) {
             // At 175 years only the burial keeps this person from being reported.
             t.person("P", "Anna", "Berg", "1850");
             t.addEvent("P", "Burial", std::nullopt);
         },
         {},
         2025},
        {"a death date without a year still is a death date",
         [](TreeSketch& t) { t.person("P", "Anna", "Berg", "1850", "unknown"); },
         {},
         2025},
        {"a birth date without a year", [](TreeSketch& t) { t.person("P", "Anna", "Berg", "long ago"); }, {}, 2025},
    });
}

TEST(PersonRules, ReportCountsPeopleWithoutUsableDates)
{
    TreeSketch tree = AnalysisTest::sketch();
    tree.person("A", "Anna", "Berg", "long ago")  // textual, no year: not usable
        .person("B", "Bert", "Berg", std::nullopt, "1900")
        .person("C", "Carl", "Berg")
        .person("D", "Dora", "Berg", "1850")
        .family("F1", "B", std::nullopt, {"C"})
        .family("F2", std::nullopt, std::nullopt, {});
    const PlausibilityReport report = PlausibilityChecker::analyze(*tree.build(), PlausibilityThresholds{}, 1900);
    EXPECT_EQ(report.checkedPeople(), 4);
    EXPECT_EQ(report.checkedFamilies(), 2);
    // Anna and Carl. Bert's death year is enough to make him usable, although his birth is not
    // recorded.
    EXPECT_EQ(report.peopleWithoutUsableDates(), 2);

    const PlausibilityReport empty =
        PlausibilityChecker::analyze(*GrampsDatabase::empty(), PlausibilityThresholds{}, 2025);
    EXPECT_TRUE(empty.issues().empty());
    EXPECT_EQ(empty.checkedPeople() + empty.checkedFamilies() + empty.peopleWithoutUsableDates(), 0);
}

TEST(PersonRules, ThresholdsAreHonoured)
{
    TreeSketch tree = AnalysisTest::sketch();
    tree.person("P", "Anna", "Berg", "1800-01-01", "1895-06-01").person("Q", "Otto", "Kern", "1830");
    // Both people would pass under the defaults, as 95 and 70 years are below 100. Here 95 exceeds
    // 90 and also 92, so the detail names 92, and 1900 - 1830 = 70 exceeds 60.
    PlausibilityThresholds thresholds;
    thresholds.implausibleAge = 90;
    thresholds.extremeAge = 92;
    thresholds.certainlyDeceasedAfterYears = 60;
    const PlausibilityReport report = PlausibilityChecker::analyze(*tree.build(), thresholds, 1900);
    EXPECT_EQ(describe(report.issues()),
              (std::vector<std::string>{
                  "implausibleLifespan: Anna Berg reached at least 95 years / Born 01.01.1800, died 01.06.1895. "
                  "Ages above 92 warrant a look at the original register. / P",
                  "missingDeathRecord: Otto Kern has no death record / Born 1830 \u2014 70 years ago \u2014 so the "
                  "person is certainly deceased, but neither a death nor a burial is recorded. / Q"}));
}

}  // namespace
