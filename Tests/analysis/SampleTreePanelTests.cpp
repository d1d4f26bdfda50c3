// The three pages on a real family tree: what they show agrees with the report, the statistics
// and the file they are given.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QScrollBar>

#include "AnalysisPanelTestSupport.hpp"
#include "analysis/FileInfoPanel.hpp"
#include "analysis/PlausibilityChecker.hpp"
#include "analysis/PlausibilityFindingList.hpp"
#include "analysis/PlausibilityPanel.hpp"
#include "analysis/TreeAnalytics.hpp"
#include "analysis/TreeStatisticsPanel.hpp"
#include "model/GenealogyImporter.hpp"
#include "support/TestData.hpp"

using namespace AnalysisPanelTests;

namespace {

// The relative path goes to the importer along with the contents of the file. Both tests assert
// the result before they pass it on, as a null tree would otherwise be dereferenced.
DatabasePtr importSample(const std::string& relativePath)
{
    return GenealogyImporter::importData(readTestFile(relativePath), relativePath);
}

class SampleTreePanels : public PageTest {};

}  // namespace

// Puts one tree, its report and its statistics on the model first, then opens the three views in
// turn and compares the text they show with values computed from the same database.
TEST_F(SampleTreePanels, PagesAgreeWithTheReportStatisticsAndFileOfARealTree)
{
    const DatabasePtr database = importSample("gramps/example.gramps");
    ASSERT_TRUE(database);
    PanelTests::Window window(database);
    ASSERT_TRUE(window.loadFile(QStringLiteral("example.gramps")));
    // The reference year is fixed at 2025, so the findings do not change with the calendar.
    const PlausibilityReport report =
        PlausibilityChecker::analyze(*window.model->database(), PlausibilityThresholds{}, 2025);
    // With no findings, the comparisons below would hold with zero on both sides and prove
    // nothing.
    ASSERT_FALSE(report.issues().empty());
    window.model->setPlausibilityReport(report);
    window.model->setAnalytics(TreeAnalytics::compute(*window.model->database(), 2025));

    PlausibilityView plausibility(window.model.get(), nullptr);
    plausibility.resize(340, 900);
    plausibility.show();
    QStringList tiles;
    // The tiles are read in the order of the expected list: errors, warnings, infos.
    for (const char* tile : {"Impossible", "Questionable", "Notes"})
        tiles << named(plausibility, QStringLiteral("countTile.") + QLatin1String(tile))
                     ->findChild<QLabel*>(QStringLiteral("count"))
                     ->text();
    EXPECT_EQ(tiles, (QStringList{QString::number(report.errorCount()), QString::number(report.warningCount()),
                                  QString::number(report.infoCount())}));
    // With every severity shown, each section lists exactly its category's findings.
    plausibility.toggleSeverity(PlausibilitySeverity::info);
    std::size_t rows = 0;
    for (PlausibilityCategory category : allPlausibilityCategories) {
        const std::vector<PlausibilityIssue> expected = report.issues(category);
        EXPECT_EQ(plausibility.issues(category).size(), expected.size()) << toRawValue(category);
        rows += expected.size();
    }
    // Counts the rows in the list widgets themselves, not in the view's own answer per category.
    std::size_t shownRows = 0;
    for (const PlausibilityFindingList* list : content(plausibility).findChildren<PlausibilityFindingList*>())
        shownRows += static_cast<std::size_t>(list->findings().rowCount());
    EXPECT_EQ(shownRows, rows);
    // The categories together must cover the report: a finding in no listed category, or in two of
    // them, would make the sums differ.
    EXPECT_EQ(rows, report.issues().size());
    // A click far down the long page redraws it without jumping back to the top.
    QCoreApplication::processEvents();
    QScrollBar* scroll = plausibility.verticalScrollBar();
    // A scroll bar clamps setValue to its range, so on a shorter page the position could not reach
    // 3000 and the check after the click would fail for the wrong reason.
    ASSERT_GT(scroll->maximum(), 3000);
    scroll->setValue(3000);
    click(named<QAbstractButton>(plausibility, QStringLiteral("categoryHeader.identity")));
    QCoreApplication::processEvents();
    EXPECT_EQ(scroll->value(), 3000);
    // Showing the tab again starts at the top.
    plausibility.tabShown();
    QCoreApplication::processEvents();
    EXPECT_EQ(scroll->value(), 0);
    saveScreenshot(content(plausibility), QStringLiteral("sample-plausibility"));

    TreeAnalyticsView statistics(window.model.get(), nullptr);
    statistics.resize(340, 1800);
    statistics.show();  // built only while shown
    QStringList totals;
    for (const MetricBadge* badge : content(statistics).findChildren<MetricBadge*>())
        totals << badge->value();
    const TreeAnalyticsData& data = window.model->analytics();
    EXPECT_EQ(totals, (QStringList{QString::number(data.totalPeople), QString::number(data.totalFamilies),
                                   QString::number(data.totalSurnames), QString::number(data.totalPlaces)}));
    // Ties the number to the tree itself; page and model could otherwise agree on a wrong count.
    EXPECT_EQ(data.totalPeople, 2157);
    saveScreenshot(content(statistics), QStringLiteral("sample-statistics"));

    FileAnalyticsView file(window.model.get(), nullptr);
    file.resize(340, 1000);
    file.show();
    std::vector<QString> counts;
    for (const RecordCountTile* tile : content(file).findChildren<RecordCountTile*>())
        counts.push_back(tile->valueText());
    // Stops here if tiles are missing, because the lines below index into the vector.
    ASSERT_EQ(counts.size(), 6u);
    EXPECT_EQ(counts[0], QStringLiteral("2157"));
    EXPECT_EQ(counts[1], QString::number(database->familiesByHandle.size()));
    EXPECT_EQ(counts[2], QString::number(database->eventsByHandle.size()));
    EXPECT_EQ(counts[3], QString::number(database->placesByHandle.size()));
    saveScreenshot(content(file), QStringLiteral("sample-file"));
}

// A load sends the tree, its statistics, its report and its file name one after the other: the
// pages out of sight build nothing, and each page on screen builds once for the whole load.
TEST_F(SampleTreePanels, PagesBuildOnlyWhenShownAndOncePerLoad)
{
    const DatabasePtr database = importSample("gramps/example.gramps");
    ASSERT_TRUE(database);
    PanelTests::Window window(database);
    struct Shown {
        const char* name;
        std::unique_ptr<AnalysisPanelStyle::Page> page;
    };
    // Declared after the window, so the pages are destroyed before the model whose pointer they
    // hold.
    std::vector<Shown> pages;
    pages.push_back({"statistics", std::make_unique<TreeAnalyticsView>(window.model.get(), nullptr)});
    pages.push_back({"plausibility", std::make_unique<PlausibilityView>(window.model.get(), nullptr)});
    pages.push_back({"file", std::make_unique<FileAnalyticsView>(window.model.get(), nullptr)});
    ASSERT_TRUE(window.loadFile(QStringLiteral("first.gramps")));
    QCoreApplication::processEvents();
    for (const Shown& shown : pages)
        EXPECT_EQ(shown.page->builds(), 0) << shown.name;

    // Showing a page builds it once, however many loads it missed: the file page, last in the
    // list, has by then missed three. A further load while it is visible must add exactly one
    // build, giving 2.
    for (const Shown& shown : pages) {
        SCOPED_TRACE(shown.name);
        shown.page->resize(340, 900);
        shown.page->show();
        EXPECT_EQ(shown.page->builds(), 1);
        ASSERT_TRUE(window.loadFile(QStringLiteral("second.gramps")));
        QCoreApplication::processEvents();
        // The second pass also runs what the first one may have queued, so a surplus build would
        // show up in the count.
        QCoreApplication::processEvents();
        EXPECT_EQ(shown.page->builds(), 2);
        // Hidden again, so that only the page under test is on screen during the next load.
        shown.page->hide();
        flushDeletes();
    }
}
