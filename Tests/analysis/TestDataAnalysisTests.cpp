/*
 * Runs the import, the plausibility check and the statistics over real test data and judges whole
 * results. One test walks the entire folder and compares text snapshots of repeated runs, while
 * the others pin known numbers of two particular trees. All of them read their files through
 * import() and pass 2025 as the reference year, so results depend on the data alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AnalysisTestSupport.hpp"
#include "analysis/PlausibilityChecker.hpp"
#include "analysis/TreeAnalytics.hpp"
#include "model/GenealogyImporter.hpp"
#include "model/shared/Error.hpp"

namespace {

// A null result means that the file gave no tree. The walk over the folder skips such files, while
// the tests of named files assert.
DatabasePtr import(const std::filesystem::path& path)
{
    return AnalysisTest::importTree(path);
}

// Everything a run hands to the panels, as text.
std::vector<std::string> snapshot(const GrampsDatabase& database)
{
    const PlausibilityReport report = PlausibilityChecker::analyze(database, PlausibilityThresholds{}, 2025);
    // The findings keep their order here, so a run that gives the same findings in another order
    // counts as different.
    std::vector<std::string> lines = AnalysisTest::describe(report.issues());
    lines.push_back("counts " + std::to_string(report.checkedPeople()) + " " +
                    std::to_string(report.checkedFamilies()) + " " + std::to_string(report.peopleWithoutUsableDates()));
    const TreeAnalyticsData data = TreeAnalytics::compute(database, 2025);
    // A missing name becomes "-", which keeps it apart from an empty one in the comparison.
    lines.push_back("largest " + std::to_string(data.largestFamilyCount) + " " + data.largestFamilyName.value_or("-"));
    for (const auto& e : data.topSurnames)
        lines.push_back("surname " + e.name + " " + std::to_string(e.count));
    for (const auto& e : data.topPlaces)
        lines.push_back("place " + e.name + " " + std::to_string(e.count));
    for (const std::string& s : data.anomalySamples)
        lines.push_back("anomaly " + s);
    lines.push_back("oldest " + data.oldestPersonName.value_or("-"));
    return lines;
}

TEST(TestDataAnalysis, EveryFileGivesTheSameReportOnEveryRun)
{
    std::size_t trees = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QUILLOMET_TESTDATA)) {
        if (!entry.is_regular_file())
            continue;
        const DatabasePtr first = import(entry.path());
        if (!first)
            continue;
        ++trees;
        // The second import builds separate objects, so an order that hangs on memory addresses
        // can show up as a difference. Repeating the snapshot on the first tree checks that an
        // analysis leaves nothing behind that alters the next.
        const DatabasePtr second = import(entry.path());
        ASSERT_TRUE(second);
        const std::vector<std::string> once = snapshot(*first);
        EXPECT_EQ(once, snapshot(*second)) << entry.path();
        EXPECT_EQ(once, snapshot(*first)) << entry.path();
    }
    // Without this bound the test would pass if the importer refused every file.
    EXPECT_GE(trees, 20u);
}

TEST(TestDataAnalysis, ExampleTreeIsCheckedWhole)
{
    const DatabasePtr database = import(std::filesystem::path(QUILLOMET_TESTDATA) / "gramps" / "example.gramps");
    ASSERT_TRUE(database);
    const PlausibilityReport report = PlausibilityChecker::analyze(*database, PlausibilityThresholds{}, 2025);
    EXPECT_EQ(report.checkedPeople(), 2157);
    EXPECT_EQ(report.checkedFamilies(), 762);
    EXPECT_FALSE(report.issues().empty());
    // Report order: severities never increase down the list.
    for (std::size_t i = 1; i < report.issues().size(); ++i)
        EXPECT_LE(report.issues()[i].severity(), report.issues()[i - 1].severity());
    const TreeAnalyticsData data = TreeAnalytics::compute(*database, 2025);
    EXPECT_EQ(data.totalPeople, 2157);
    // Each person must fall into exactly one of the three groups.
    EXPECT_EQ(data.maleCount + data.femaleCount + data.unknownGenderCount, 2157);
    EXPECT_EQ(data.topSurnames.size(), TreeAnalytics::topListLength);
}

// Queen.ged dates ancient lives "ABT 970 BC"; read as years after the common era, 154 of its
// 220 impossible findings were lives such as "Born 1996 BC, died 1847 BC" running backwards.
TEST(TestDataAnalysis, YearsBeforeTheCommonEraRunForwards)
{
    const DatabasePtr database = import(std::filesystem::path(QUILLOMET_TESTDATA) / "gedcom" / "Queen.ged");
    ASSERT_TRUE(database);
    const PlausibilityReport report = PlausibilityChecker::analyze(*database, PlausibilityThresholds{}, 2025);
    // Taking the 154 wrong findings from 220 leaves 66, so the limit of 80 allows a margin of a
    // few.
    EXPECT_LT(report.errorCount(), 220 - 140);
    int bcLives = 0;
    for (const GrampsPerson* person : database->allPeople) {
        // Years before the common era are negative. Only people with both dates and a birth year
        // below zero are looked at.
        if (!person->birthDate || !person->deathDate || !person->birthYear() || *person->birthYear() >= 0)
            continue;
        ++bcLives;
        if (person->deathYear() && *person->deathYear() < 0) {
            // Fails only if the birth is definitely after the death and not the reverse; vague
            // dates that overlap pass. For 1996 BC to 1847 BC, -1847 is the later year.
            EXPECT_TRUE(person->deathDate->isDefinitelyAfter(*person->birthDate) ||
                        !person->birthDate->isDefinitelyAfter(*person->deathDate))
                << person->fullName() << ": " << person->lifeSpanSummary();
        }
    }
    // If the years were read as positive, the loop would skip everyone and check nothing.
    EXPECT_GT(bcLives, 50);
    // No life wholly before the common era is reported as ending before it began.
    for (const PlausibilityIssue& issue : report.issues()) {
        const std::string& detail = issue.detail();
        const std::size_t first = detail.find(" BC");
        // Two " BC" in the text mean that both dates lie before the common era. In "Born 1996 BC,
        // died 1847 BC" the first is at 9, and the search from 10 finds the other at 23. A single
        // one is allowed.
        if (issue.rule() == PlausibilityRule::diedBeforeBirth && first != std::string::npos) {
            EXPECT_EQ(detail.find(" BC", first + 1), std::string::npos) << detail;
        }
    }
}

}  // namespace
