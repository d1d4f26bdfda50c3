// The check and the statistics as a loaded tree gets them (the work cut into pieces run on
// several threads, the findings ordered in classes of headline beginnings) against a plain
// computation: every rule step called person by person and family by family, families in
// handle order, then a plain stable sort of the findings by severity and headline.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "AnalysisTestSupport.hpp"
#include "SyntheticTree.hpp"
#include "analysis/AnalysisText.hpp"
#include "analysis/DuplicateDetection.hpp"
#include "analysis/PlausibilityChecker.hpp"
#include "analysis/TreeAnalytics.hpp"

namespace {

constexpr int currentYear = 2025;

std::vector<std::string> plainReport(const GrampsDatabase& database)
{
    using namespace PlausibilityChecker;
    const PlausibilityThresholds thresholds;
    std::vector<PlausibilityIssue> issues;
    for (const GrampsPerson* person : database.allPeople) {
        checkLifespan(*person, thresholds, issues);
        checkEventOrder(*person, database, issues);
        checkConflictingEvents(*person, database, issues);
        checkDeathRecord(*person, thresholds, currentYear, issues);
    }
    std::vector<std::pair<std::pair<std::string, std::string>, const GrampsFamily*>> families;
    for (const auto& [key, family] : database.familiesByHandle)
        families.push_back({{AnalysisText::orderKey(family.handle), AnalysisText::orderKey(key)}, &family});
    std::sort(families.begin(), families.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, family] : families) {
        checkParentAges(*family, database, thresholds, issues);
        checkPosthumousBirths(*family, database, thresholds, issues);
        checkSiblingSpacing(*family, database, thresholds, issues);
        checkMarriage(*family, database, thresholds, issues);
    }
    DuplicateDetection::checkDuplicates(database, thresholds, issues);
    std::stable_sort(issues.begin(), issues.end(), [](const PlausibilityIssue& a, const PlausibilityIssue& b) {
        if (a.severity() != b.severity())
            return a.severity() > b.severity();
        return AnalysisText::orderKey(a.headline()) < AnalysisText::orderKey(b.headline());
    });
    return AnalysisTest::describe(issues);
}

std::vector<std::string> statistics(const TreeAnalyticsData& data)
{
    const auto number = [](const auto& value) { return value ? std::to_string(*value) : std::string("-"); };
    std::vector<std::string> lines{
        std::to_string(data.totalPeople) + " " + std::to_string(data.totalFamilies) + " " +
            std::to_string(data.totalEvents) + " " + std::to_string(data.totalPlaces) + " " +
            std::to_string(data.totalNotes) + " " + std::to_string(data.totalSurnames),
        std::to_string(data.missingBirthDate) + " " + std::to_string(data.missingBirthPlace) + " " +
            std::to_string(data.missingDeathDate) + " " + std::to_string(data.missingDeathPlace) + " " +
            std::to_string(data.missingParents) + " " + std::to_string(data.completeProfiles),
        std::to_string(data.maleCount) + " " + std::to_string(data.femaleCount) + " " +
            std::to_string(data.unknownGenderCount) + " " + std::to_string(data.centenariansCount) + " " +
            std::to_string(data.possiblyLivingCount) + " " + std::to_string(data.potentialAnomaliesCount),
        number(data.averageLifespan) + " " + data.oldestPersonName.value_or("-") + " " + number(data.oldestPersonAge) +
            " " + number(data.earliestBirthYear) + " " + number(data.latestBirthYear) + " " +
            number(data.timeSpanYears),
        number(data.averageChildrenPerFamily) + " " + std::to_string(data.largestFamilyCount) + " " +
            data.largestFamilyName.value_or("-"),
    };
    for (const auto& e : data.topSurnames)
        lines.push_back("surname " + e.name + " " + std::to_string(e.count));
    for (const auto& e : data.topPlaces)
        lines.push_back("place " + e.name + " " + std::to_string(e.count));
    for (const auto& e : data.centuryDistribution)
        lines.push_back("century " + e.century + " " + std::to_string(e.count));
    for (const std::string& s : data.anomalySamples)
        lines.push_back("anomaly " + s);
    return lines;
}

// The report and statistics of every way of cutting the work equal the plain computation.
void expectSameAsPlain(const GrampsDatabase& database, const std::string& what)
{
    SCOPED_TRACE(what);
    const std::vector<std::string> expected = plainReport(database);
    const std::vector<std::string> plainStatistics = statistics(TreeAnalytics::compute(database, currentYear, 1));
    for (const std::size_t parts : {std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
        SCOPED_TRACE(parts);
        const PlausibilityReport report =
            PlausibilityChecker::analyze(database, PlausibilityThresholds{}, currentYear, parts);
        EXPECT_EQ(AnalysisTest::describe(report.issues()), expected);
        EXPECT_EQ(report.checkedPeople(), static_cast<std::int64_t>(database.allPeople.size()));
        EXPECT_EQ(statistics(TreeAnalytics::compute(database, currentYear, parts)), plainStatistics);
    }
}

TEST(ParallelAnalysis, TestDataFilesGetThePlainReportAndStatistics)
{
    std::size_t trees = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(QUILLOMET_TESTDATA)) {
        if (!entry.is_regular_file())
            continue;
        const DatabasePtr database = AnalysisTest::importTree(entry.path());
        if (!database)
            continue;  // not a family tree
        ++trees;
        expectSameAsPlain(*database, entry.path().string());
    }
    EXPECT_GE(trees, 20u);
}

// Generated trees, one with a crowd of namesakes (more findings than one thread orders) and
// names whose headlines order only on their last bytes: one name the beginning of another, a
// byte below the blank, the same name composed and decomposed, accents, nothing but a surname.
TEST(ParallelAnalysis, GeneratedTreesGetThePlainReportAndStatistics)
{
    for (const std::uint64_t seed : {1u, 7u}) {
        const DatabasePtr database = SyntheticTree::makeBuilder({2500, seed}).build();
        expectSameAsPlain(*database, "seed " + std::to_string(seed));
    }

    GrampsDatabaseBuilder builder = SyntheticTree::makeBuilder({1500, 3});
    TreeSketch names = AnalysisTest::sketch();
    const std::vector<std::pair<std::string, std::string>> spellings{
        {"Ann", "Smith"},      {"Ann", "Smithson"},    {"Ann", "Smith\x01"},  {"Ann", "Smith!"},
        {"Ann", "Sm\u00EDth"}, {"Ann", "Smi\u0301th"}, {"\u00C5sa", "Berg"},  {"A\u030Asa", "Berg"},
        {"", "Berg"},          {"Zo\u00EB", "Berg"},   {"Johann", "Schmidt"},
    };
    int next = 0;
    for (int copy = 0; copy < 3; ++copy) {
        for (const auto& [first, surname] : spellings) {
            const std::string handle = "_n" + std::to_string(next++);
            names.person(handle, first, surname, 1700 + copy);
        }
    }
    // Namesakes enough for tens of thousands of duplicate findings, so many that their pairs are
    // checked in slices: some undated with one of a few birth places, and fathers, children and
    // siblings among them (never reported) across the slices.
    names.place("_jsplace0", "Ulm").place("_jsplace1", "ulm").place("_jsplace2", "Köln");
    for (int i = 0; i < 1500; ++i) {
        const std::string handle = "_js" + std::to_string(i);
        if (i % 7 == 3) {
            names.person(handle, "Johann", "Schmidt").addEvent(handle, "Birth", {}, "_jsplace" + std::to_string(i % 3));
        } else {
            names.person(handle, i % 2 ? "Johann" : "JOHANN", "Schmidt", 1800 + i % 40);
        }
    }
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        names.family("_jsf" + n, "_js" + std::to_string(i * 31), std::nullopt,
                     {"_js" + std::to_string(1499 - i), "_js" + std::to_string(700 + i * 13)});
    }
    for (auto& [handle, person] : names.builder().peopleByHandle)
        builder.peopleByHandle.emplace(handle, person);
    for (auto& [handle, event] : names.builder().eventsByHandle)
        builder.eventsByHandle.emplace(handle, event);
    for (auto& [handle, family] : names.builder().familiesByHandle)
        builder.familiesByHandle.emplace(handle, family);
    for (auto& [handle, place] : names.builder().placesByHandle)
        builder.placesByHandle.emplace(handle, place);
    const DatabasePtr crowded = builder.build();
    ASSERT_GT(PlausibilityChecker::analyze(*crowded, PlausibilityThresholds{}, currentYear).issues().size(), 20000u);
    expectSameAsPlain(*crowded, "namesakes");
}

// The name keys of a tree large enough to be grouped on several threads: spellings of one key
// that the name order puts far apart (a leading blank, letter case, accents) land in different
// pieces and must still come out as one key.
TEST(ParallelAnalysis, DuplicateKeysOfALargeTreeMatchEachPersonsKey)
{
    GrampsDatabaseBuilder builder = SyntheticTree::makeBuilder({24000, 5});
    TreeSketch names = AnalysisTest::sketch();
    const std::vector<std::pair<std::string, std::string>> spellings{
        {"Ann", " Smith"}, {"ANN", "Smith"}, {"Ann", "Sm\u00EDth"}, {"ann", "smith "},     {"N.N.", "Smith"},
        {"Ann", "Zz"},     {"Ann", " zz"},   {"\u00C5sa", "Berg"},  {"A\u030Asa", "Berg"}, {"Ann", ""},
    };
    for (std::size_t i = 0; i < spellings.size(); ++i)
        names.person("_sp" + std::to_string(i), spellings[i].first, spellings[i].second);
    // And a crowd of namesakes, whose findings are found in slices.
    for (int i = 0; i < 1100; ++i)
        names.person("_ns" + std::to_string(i), "Ann", "Smith", 1800 + i % 30);
    for (auto& [handle, person] : names.builder().peopleByHandle)
        builder.peopleByHandle.emplace(handle, person);
    for (auto& [handle, event] : names.builder().eventsByHandle)
        builder.eventsByHandle.emplace(handle, event);
    const DatabasePtr database = builder.build();

    const DuplicateDetection::NameGroupNumbers groups = DuplicateDetection::nameGroupNumbers(*database);
    ASSERT_EQ(groups.groupOf.size(), database->allPeople.size());
    std::set<std::string> distinctKeys(groups.keys.begin(), groups.keys.end());
    EXPECT_EQ(distinctKeys.size(), groups.keys.size()) << "one group per key";
    for (std::size_t i = 0; i < groups.groupOf.size(); ++i) {
        const std::uint32_t group = groups.groupOf[i];
        const std::optional<std::string> key = group == DuplicateDetection::NameGroupNumbers::noGroup
                                                   ? std::nullopt
                                                   : std::optional<std::string>(groups.keys.at(group));
        ASSERT_EQ(key, DuplicateDetection::duplicateKey(*database->allPeople[i])) << i;
    }

    // Each duplicate finding is traced to the name group of the people it names.
    std::vector<PlausibilityOrigin> origins;
    const PlausibilityReport report =
        PlausibilityChecker::analyze(*database, PlausibilityThresholds{}, currentYear, origins);
    ASSERT_EQ(origins.size(), report.issues().size());
    std::size_t traced = 0;
    for (std::size_t i = 0; i < origins.size(); ++i) {
        const PlausibilityIssue& issue = report.issues()[i];
        if (issue.rule() != PlausibilityRule::possibleDuplicate)
            continue;
        ++traced;
        ASSERT_EQ(origins[i].kind, PlausibilityOrigin::Kind::nameGroup) << i;
        EXPECT_EQ(origins[i].key, DuplicateDetection::duplicateKey(*database->person(issue.personHandle(0))));
    }
    EXPECT_GT(traced, 20000u);
}

}  // namespace
