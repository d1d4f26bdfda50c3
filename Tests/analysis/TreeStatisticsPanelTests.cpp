// The statistics page: the research-gap rows that set and clear the missing-data filter,
// shares and bars measured against the number of people, the optional parts of each section,
// and numbers written the same way in every locale.
#include <gtest/gtest.h>

#include <clocale>

#include <QLocale>
#include <QPushButton>

#include "AnalysisPanelTestSupport.hpp"
#include "analysis/TreeStatisticsPanel.hpp"

using namespace AnalysisPanelTests;

namespace {

// The tests look rows up by these exact titles and also compare them with what the page shows, so
// a title changed on the page has to be changed here too.
const QString parentsRow = QStringLiteral("Parents Unknown (End of Line)");
const QString birthDateRow = QStringLiteral("Unknown Birth Date");
const QString birthPlaceRow = QStringLiteral("Unknown Birth Place");
const QString deathDateRow = QStringLiteral("Unknown Death Date");
const QString deathPlaceRow = QStringLiteral("Unknown Death Place");

// One page under test with the window whose model feeds it. The view is built on a raw pointer to
// that model, so window is declared before view: members are destroyed in reverse order, and the
// view goes while the model still exists.
struct Page {
    explicit Page(const TreeAnalyticsData& data = TreeAnalyticsData::empty())
    {
        // The statistics go in before the view exists, so its first build already shows them.
        // Statistics set later reach the page through the event loop instead, as
        // NewStatisticsRedrawThePage does.
        window.model->setAnalytics(data);
        view = std::make_unique<TreeAnalyticsView>(window.model.get(), nullptr);
        view->resize(360, 1800);
        view->show();  // the page is built only while it is shown
    }

    // Runs the pending events so that layouts have given the widgets their sizes. Call it before
    // measuring widths or bar fills; tests that only read texts or the model can do without it.
    void showLaidOut()
    {
        view->show();
        QCoreApplication::processEvents();
    }
    // Searches the current widgets on every call, so ask again after a change rather than keep the
    // pointer across a redraw. The result is null when no title matches exactly, and the tests use
    // it unchecked, so pass a title the page shows.
    MissingDataRow* row(const QString& title) const
    {
        for (MissingDataRow* candidate : content(*view).findChildren<MissingDataRow*>()) {
            if (candidate->title() == title)
                return candidate;
        }
        return nullptr;
    }
    // Returns a list rather than a single title, so a step that leaves the old row active beside
    // the new one fails its comparison.
    QStringList activeRows() const
    {
        QStringList titles;
        for (const MissingDataRow* candidate : content(*view).findChildren<MissingDataRow*>()) {
            if (candidate->isActive())
                titles << candidate->title();
        }
        return titles;
    }
    QPushButton* clearButton() const { return named<QPushButton>(*view, QStringLiteral("clearHighlightingButton")); }
    // A missing section yields a placeholder text instead of a null dereference, so a failed
    // comparison says what was wrong.
    QStringList sectionTexts(const char* name) const
    {
        QWidget* section = named(*view, QLatin1String(name));
        return section ? texts(*section) : QStringList{QStringLiteral("(no section)")};
    }

    PanelTests::Window window;
    std::unique_ptr<TreeAnalyticsView> view;
};

class TreeStatisticsPanel : public PageTest {};

}  // namespace

TEST_F(TreeStatisticsPanel, AnEmptyTreeShowsZerosAndLeavesOutWhatIsUnknown)
{
    Page page;
    page.showLaidOut();

    QStringList totals;
    // Title and value are joined in the order the badges are found, so the comparison below pins
    // the order of the badges as well as their numbers.
    for (const MetricBadge* badge : content(*page.view).findChildren<MetricBadge*>())
        totals << badge->title() + QLatin1Char('=') + badge->value();
    EXPECT_EQ(totals, (QStringList{"People=0", "Families=0", "Surnames=0", "Places=0"}));

    // Of the demographics only the gender split remains, with 0 % everywhere.
    QStringList genders;
    // With no people the share has a total of zero to divide by; the expected text is still a
    // plain 0%.
    for (const GenderCountBadge* badge : content(*page.view).findChildren<GenderCountBadge*>())
        genders << badge->label() + QLatin1Char('=') + QString::number(badge->count()) + QLatin1Char('/') +
                       badge->shareText();
    EXPECT_EQ(genders, (QStringList{"Male=0/0%", "Female=0/0%", "Unknown=0/0%"}));
    const QStringList demographics = page.sectionTexts("demographics");
    for (const char* absent : {"Average Lifespan:", "Longest Lived Person:", "Centenarians (100+ yrs):",
                               "Avg. Children / Family:", "Largest Family Branch:"})
        EXPECT_FALSE(demographics.contains(QLatin1String(absent))) << absent;

    // The timeline keeps only its header; the names section is gone.
    EXPECT_EQ(page.sectionTexts("timeline"), QStringList{"Timeline & Generations"});
    EXPECT_EQ(named(*page.view, QStringLiteral("topNames")), nullptr);

    // Every gap shows 0 (0%) and a 3-point stub of a bar.
    const auto rows = content(*page.view).findChildren<MissingDataRow*>();
    // Stops the test here if the number of rows is wrong, before the loop checks each one.
    ASSERT_EQ(rows.size(), 5);
    QStringList titles;
    for (const MissingDataRow* row : rows) {
        titles << row->title();
        EXPECT_EQ(row->count(), 0);
        EXPECT_EQ(row->shareText(), QStringLiteral("(0%)"));
        // The bar must be wider than the stub. Otherwise a fill of 3 could just as well be a full
        // bar.
        EXPECT_GT(row->bar()->width(), 3);
        EXPECT_DOUBLE_EQ(row->bar()->fillWidth(), 3.0);
    }
    EXPECT_EQ(titles, (QStringList{parentsRow, birthDateRow, birthPlaceRow, deathDateRow, deathPlaceRow}));
    EXPECT_EQ(page.clearButton(), nullptr);

    EXPECT_EQ(
        named<QLabel>(*page.view, QStringLiteral("qualitySummary"))->text(),
        QStringLiteral("\u2713 Zero chronological conflicts detected (no negative lifespans or extreme outliers)."));
    EXPECT_NE(named(*page.view, QStringLiteral("dataQuality"))
                  ->findChild<QLabel*>(QStringLiteral("symbol.checkmark.shield.fill")),
              nullptr);
    EXPECT_EQ(named(*page.view, QStringLiteral("possiblyLiving")), nullptr);
}

TEST_F(TreeStatisticsPanel, GapRowsSetMoveAndClearTheMissingDataFilter)
{
    // Only birth dates have a gap here. The rows for parents, death date and death place count 0,
    // and the steps below press them all the same, so a row must work as a switch even with
    // nothing missing.
    TreeAnalyticsData data;
    data.totalPeople = 10;
    data.missingBirthDate = 4;
    Page page(data);

    // All steps run on the same page, each starting from the filter the one before it left. Their
    // order matters: pressing birth date sets the filter the first time and clears it the second.
    struct Step {
        const char* action;
        std::function<void(Page&)> perform;
        MissingDataFilter filter;
        QStringList active;
    };
    // The row is looked up when the step runs, not when the table is built, so a row replaced by a
    // redraw in between is never clicked through an old pointer.
    const auto press = [](const QString& title) { return [title](Page& p) { click(p.row(title)->chip()); }; };
    const std::vector<Step> steps{
        {"press birth date", press(birthDateRow), MissingDataFilter::birthDate, {birthDateRow}},
        {"press birth date again", press(birthDateRow), MissingDataFilter::none, {}},
        {"press birth date", press(birthDateRow), MissingDataFilter::birthDate, {birthDateRow}},
        {"press death date", press(deathDateRow), MissingDataFilter::deathDate, {deathDateRow}},
        {"press parents", press(parentsRow), MissingDataFilter::parents, {parentsRow}},
        {"clear", [](Page& p) { click(p.clearButton()); }, MissingDataFilter::none, {}},
        // A marking no row stands for, set elsewhere: no row is active, but it can be cleared.
        {"set elsewhere",
         [](Page& p) { p.window.model->setMissingDataFilter(MissingDataFilter::anyDate); },
         MissingDataFilter::anyDate,
         {}},
        {"press death place", press(deathPlaceRow), MissingDataFilter::deathPlace, {deathPlaceRow}},
        {"set elsewhere",
         [](Page& p) { p.window.model->setMissingDataFilter(MissingDataFilter::anyDate); },
         MissingDataFilter::anyDate,
         {}},
        {"clear", [](Page& p) { click(p.clearButton()); }, MissingDataFilter::none, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.action);
        step.perform(page);
        EXPECT_EQ(page.window.model->missingDataFilter(), step.filter);
        EXPECT_EQ(page.activeRows(), step.active);
        // The button follows the filter and not the rows: with anyDate the list of active rows is
        // empty, yet the button has to be there.
        EXPECT_EQ(page.clearButton() != nullptr, step.filter != MissingDataFilter::none);
        if (page.clearButton()) {
            EXPECT_EQ(page.clearButton()->text(), QStringLiteral("Clear Red Highlighting"));
        }
        // Every row is checked after every step, so a row that has just lost its marking must also
        // have gone back to the tooltip that offers to highlight.
        for (const MissingDataRow* row : content(*page.view).findChildren<MissingDataRow*>()) {
            const QString expected = row->isActive() ? QStringLiteral("Click to disable red highlighting")
                                                     : QStringLiteral("Click to highlight persons without ") +
                                                           row->title() + QStringLiteral(" in red on the tree");
            EXPECT_EQ(row->chip()->toolTip(), expected) << row->title().toStdString();
        }
    }
    // The last step cleared the filter, so it is set again to get a marked row into the picture.
    page.window.model->setMissingDataFilter(MissingDataFilter::birthDate);
    saveScreenshot(content(*page.view), QStringLiteral("tree-statistics-marked"));
}

TEST_F(TreeStatisticsPanel, SharesAndBarsAreMeasuredAgainstThePeopleInEveryLocale)
{
    // Numbers must not follow the user's locale: a German one would write 72,5.
    const QLocale previous;
    // Qt's default locale and the C library's numeric locale are independent of each other, so
    // both are switched. The default-constructed object above has already captured the old Qt
    // default, which is why it must come first.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Copied into a string because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string previousNumeric = std::setlocale(LC_NUMERIC, nullptr);
    // Where this locale is not installed, setlocale returns null and changes nothing; the test
    // then runs with the German Qt locale alone.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    TreeAnalyticsData data;
    // With 200 people the shares come out whole: 50 missing birth dates are 25%, 200 missing
    // parents are 100%, and 120, 70 and 10 by gender are 60%, 35% and 5%.
    data.totalPeople = 200;
    data.missingBirthDate = 50;
    data.missingParents = 200;
    data.maleCount = 120;
    data.femaleCount = 70;
    data.unknownGenderCount = 10;
    // Both averages have more decimals than the page shows: 72.46 must round up to 72.5, and
    // 3.14159 must become 3.1.
    data.averageLifespan = 72.46;
    data.averageChildrenPerFamily = 3.14159;
    // The page has to be built and laid out while the German locales are in force, or its texts
    // would prove nothing about them.
    Page page(data);
    page.showLaidOut();

    // Both locales are put back before the first expectation, so neither the checks nor later
    // tests run under the German ones.
    QLocale::setDefault(previous);
    std::setlocale(LC_NUMERIC, previousNumeric.c_str());

    MissingDataRow* births = page.row(birthDateRow);
    EXPECT_EQ(births->shareText(), QStringLiteral("(25%)"));
    // A quarter of the people fills a quarter of the bar, with half a unit allowed for rounding.
    // The full bar below has to match exactly.
    EXPECT_NEAR(births->bar()->fillWidth(), births->bar()->width() / 4.0, 0.5);
    MissingDataRow* parents = page.row(parentsRow);
    EXPECT_EQ(parents->shareText(), QStringLiteral("(100%)"));
    EXPECT_DOUBLE_EQ(parents->bar()->fillWidth(), parents->bar()->width());

    QStringList shares;
    for (const GenderCountBadge* badge : content(*page.view).findChildren<GenderCountBadge*>())
        shares << badge->shareText();
    EXPECT_EQ(shares, (QStringList{"60%", "35%", "5%"}));
    const QStringList demographics = page.sectionTexts("demographics");
    EXPECT_TRUE(demographics.contains(QStringLiteral("72.5 years")))
        << demographics.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(demographics.contains(QStringLiteral("3.1"))) << demographics.join(QLatin1Char('|')).toStdString();
}

TEST_F(TreeStatisticsPanel, SectionsShowWhatTheStatisticsHold)
{
    TreeAnalyticsData data;
    data.totalPeople = 40;
    data.totalSurnames = 2;
    data.oldestPersonName = "Anna Berg";
    data.oldestPersonAge = 101;
    data.centenariansCount = 1;
    data.largestFamilyName = "Karl Lind & Maja Lind (4 Children)";
    data.earliestBirthYear = 1700;
    data.latestBirthYear = 1850;
    data.timeSpanYears = 150;
    // The first count is twice the second, which gives fills of 1.0 and 0.5, and both have six
    // digits for the width check further down.
    data.centuryDistribution = {{"1700\u20131799", 200000}, {"1800\u20131899", 100000}};
    data.topSurnames = {{"Lind", 5}, {"Berg", 3}};
    Page page(data);
    page.showLaidOut();

    const QStringList demographics = page.sectionTexts("demographics");
    // Contains on a string list matches whole entries, so each of these must be the complete text
    // of one entry and not just a part of it.
    for (const char* shown : {"Longest Lived Person:", "Anna Berg (101 yrs)", "Centenarians (100+ yrs):", "1 people",
                              "Largest Family Branch:", "Karl Lind & Maja Lind (4 Children)"})
        EXPECT_TRUE(demographics.contains(QString::fromUtf8(shown))) << shown;
    const QStringList timeline = page.sectionTexts("timeline");
    for (const char* shown :
         {"Birth Year Range:", "1700 \u2013 1850", "Recorded Time Span:", "150 years", "Births by Century:"})
        EXPECT_TRUE(timeline.contains(QString::fromUtf8(shown))) << shown;

    // The busiest century fills its bar; the others in proportion.
    std::vector<double> fractions;
    for (const QWidget* line : content(*page.view).findChildren<QWidget*>(QStringLiteral("centuryRow"))) {
        const auto* bar = line->findChild<AnalysisPanelStyle::CapsuleBar*>();
        // Each fill is divided by the width of its own bar, so the fractions do not depend on how
        // wide the page is laid out.
        fractions.push_back(bar->fillWidth() / bar->width());
    }
    // The two fractions are indexed right after this, so a wrong number of rows must end the test
    // here.
    ASSERT_EQ(fractions.size(), 2u);
    EXPECT_DOUBLE_EQ(fractions[0], 1.0);
    EXPECT_NEAR(fractions[1], 0.5, 0.02);
    // A count of six digits is shown whole, not cut to its last digits.
    int counts = 0;
    for (const QWidget* line : content(*page.view).findChildren<QWidget*>(QStringLiteral("centuryRow"))) {
        for (const QLabel* label : line->findChildren<QLabel*>()) {
            bool number = false;
            // Tells the count from the century label: a range such as 1700–1799 does not parse as
            // an integer. Neither does a number with group separators, so a count written that way
            // would be missing from the total checked below.
            label->text().toInt(&number);
            if (number) {
                ++counts;
                // The size hint is the room the whole text needs; a narrower label would cut
                // digits off.
                EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
            }
        }
    }
    // Without this the loop would pass even if it found no counts at all.
    EXPECT_EQ(counts, 2);

    // The surnames keep the order of the data, each with its count in brackets. No places were
    // given, so their chips must be absent.
    const auto* surnames = named<FlowChips>(*page.view, QStringLiteral("topSurnames"));
    ASSERT_NE(surnames, nullptr);
    EXPECT_EQ(surnames->items(), (QStringList{"Lind (5)", "Berg (3)"}));
    EXPECT_EQ(named(*page.view, QStringLiteral("topPlaces")), nullptr);
    saveScreenshot(content(*page.view), QStringLiteral("tree-statistics"));
}

TEST_F(TreeStatisticsPanel, DataQualityCountsAnomaliesAndLivingPeopleInWords)
{
    // Builds numbered, distinct lines, so the last label can be matched to the last sample.
    const auto samples = [](int count) {
        std::vector<std::string> result;
        for (int index = 1; index <= count; ++index)
            result.push_back("Person " + std::to_string(index) + ": born in the future (2999)");
        return result;
    };
    // The number of anomalies and the number of samples are separate because the data may hold
    // fewer samples than were counted. The difference is what the extra line reports: 14 anomalies
    // with 12 samples leave 2 more.
    struct Case {
        std::int64_t anomalies;
        int sampleCount;
        std::int64_t living;
        QString summary;
        QString more;        // empty: no line
        QString livingText;  // empty: no line
    };
    // One and two cover the singular and plural wording. The third case has no living people, so
    // that line must disappear.
    const std::vector<Case> cases{
        {1, 1, 1, "\u26a0 1 potential record anomaly flagged.", "",
         "1 person may still be living and are protected by default in HTML exports."},
        {2, 2, 2, "\u26a0 2 potential record anomalies flagged.", "",
         "2 people may still be living and are protected by default in HTML exports."},
        {14, 12, 0, "\u26a0 14 potential record anomalies flagged.", "\u2026 and 2 more.", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.summary.toStdString());
        TreeAnalyticsData data;
        data.potentialAnomaliesCount = test.anomalies;
        data.anomalySamples = samples(test.sampleCount);
        data.possiblyLivingCount = test.living;
        Page page(data);
        QWidget* box = named(*page.view, QStringLiteral("dataQuality"));
        EXPECT_NE(
            box->findChild<QLabel*>(QStringLiteral("symbol.shield.lefthalf.filled.trianglebadge.exclamationmark")),
            nullptr);
        EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("qualitySummary"))->text(), test.summary);
        const auto sampleLabels = box->findChildren<QLabel*>(QStringLiteral("anomalySample"));
        // Has to stop the test on a mismatch, because last() must not be called on an empty list.
        // Each case has at least one sample.
        ASSERT_EQ(sampleLabels.size(), test.sampleCount);
        EXPECT_EQ(sampleLabels.last()->text().toStdString(), data.anomalySamples.back());
        const QLabel* more = box->findChild<QLabel*>(QStringLiteral("moreAnomalies"));
        // A label that is not there is read as a null string, which Qt treats as equal to an empty
        // one, so one comparison covers both the text and its absence.
        EXPECT_EQ(more ? more->text() : QString(), test.more);
        const QLabel* living = box->findChild<QLabel*>(QStringLiteral("possiblyLiving"));
        EXPECT_EQ(living ? living->text() : QString(), test.livingText);
        flushDeletes();
    }
}

TEST_F(TreeStatisticsPanel, NewStatisticsRedrawThePage)
{
    Page page;
    // The filter is set before the new statistics arrive, so the checks below show that it
    // survives them and that the redrawn row is still marked.
    page.window.model->setMissingDataFilter(MissingDataFilter::birthDate);
    TreeAnalyticsData data;
    // All 7 of 7 people lack a birth date, which gives 100%. The page started from empty
    // statistics, so one that was not redrawn would still show 0.
    data.totalPeople = 7;
    data.missingBirthDate = 7;
    page.window.model->setAnalytics(data);
    QCoreApplication::processEvents();  // redrawn once, on the next turn of the event loop
    EXPECT_EQ(page.row(birthDateRow)->count(), 7);
    EXPECT_EQ(page.row(birthDateRow)->shareText(), QStringLiteral("(100%)"));
    EXPECT_EQ(page.activeRows(), QStringList{birthDateRow});
    // Showing the tab again changes nothing that the view model holds.
    page.view->tabShown();
    EXPECT_EQ(page.window.model->missingDataFilter(), MissingDataFilter::birthDate);
    EXPECT_EQ(page.activeRows(), QStringList{birthDateRow});
}
