// The plausibility page: the severity filter, the collapsible sections and boxes, the summary
// that ignores the filter, the person buttons, and the local state that lasts only while the
// tab is shown.
#include <gtest/gtest.h>

#include <QTest>

#include "AnalysisPanelTestSupport.hpp"
#include "analysis/PlausibilityFindingList.hpp"
#include "analysis/PlausibilityPanel.hpp"

using namespace AnalysisPanelTests;
using namespace TestTrees;

namespace {

// Mary is Anna's only recorded parent, and Olof belongs to no family. The 3 people and 1 family
// match the totals that report() fills in.
DatabasePtr sampleTree()
{
    return tree({{"h-anna", "I1", "Anna", "Berg", Gender::female},
                 {"h-mary", "I2", "Mary", "Berg", Gender::female},
                 {"h-olof", "I3", "Olof", "Berg", Gender::male}},
                {{"F1", std::nullopt, std::string("h-mary"), {"h-anna"}}});
}

// Brings the findings into report order first, so a test may list them in any order. The totals
// are fixed and turn up again in the expected summary texts.
PlausibilityReport report(std::vector<PlausibilityIssue> issues, std::int64_t withoutDates = 0)
{
    sortIntoReportOrder(issues);
    return PlausibilityReport(std::move(issues), 3, 1, withoutDates);
}

// One finding of each severity in the biological category, notes and a warning among the
// identities, and a note in the chronological category. "h-gone" is no longer in the tree.
PlausibilityReport mixedReport()
{
    // These make one error, two warnings and two notes, hence the tile counts 1, 2 and 2. They
    // come from five different rules, which leaves 12 of the 17 without a finding.
    return report({
        {PlausibilityRule::bornAfterMotherDeath,
         "Anna Berg born after her mother's death",
         "born 1850, mother died 1849",
         {"h-anna", "h-mary"}},
        {PlausibilityRule::motherTooYoung,
         "Mary Berg was 11 at the birth of Anna",
         "born 1839, child 1850",
         {"h-mary", "h-anna"}},
        {PlausibilityRule::childBeforeMarriage,
         "Anna Berg born before the marriage",
         "born 1850, married 1852",
         {"h-anna"}},
        {PlausibilityRule::possibleDuplicate,
         "Anna Berg may be recorded twice",
         "born 1850 and 1851",
         {"h-anna", "h-gone"}},
        {PlausibilityRule::missingDeathRecord, "Olof Berg has no death record", "born 1790", {"h-olof"}},
    });
}

// A shown page with its own window and view model, plus lookups by object name. A test changes the
// model or clicks, then asks the page what it displays.
struct Page {
    explicit Page(DatabasePtr database = sampleTree(), PlausibilityReport shown = mixedReport())
    {
        // Without a tree the model still gets the report, which lets a test check that the page
        // holds it back.
        if (database)
            window.model->setDatabase(std::move(database));
        // Set after the tree, so this report is the one in place when the view is created.
        window.model->setPlausibilityReport(std::move(shown));
        view = std::make_unique<PlausibilityView>(window.model.get(), nullptr);
        view->resize(340, 900);
        view->show();  // the page is built only while it is shown
    }

    // Lets a change of the report or the tree reach the page.
    void settle() const { QCoreApplication::processEvents(); }
    // Null when the section is absent or has no list, as when it is collapsed or the filter leaves
    // nothing in it.
    PlausibilityFindingList* list(const char* category) const
    {
        QWidget* box = section(category);
        return box ? box->findChild<PlausibilityFindingList*>(QStringLiteral("findings")) : nullptr;
    }

    // Looks the button up at each call. A change can build the page anew, so tests ask again after
    // a click instead of keeping the pointer.
    QAbstractButton* button(const QString& name) const { return named<QAbstractButton>(*view, name); }
    QAbstractButton* chip(const char* severity) const { return button(QStringLiteral("severityChip.") + severity); }
    QWidget* section(const char* category) const { return named(*view, QStringLiteral("categorySection.") + category); }
    // Requires the section and its badge to be there, since neither is tested for null.
    QString badge(const char* category) const
    {
        return section(category)->findChild<QLabel*>(QStringLiteral("categoryBadge"))->text();
    }
    // The ids of the finding rows a section lists, top to bottom.
    std::vector<std::string> rows(const char* category) const
    {
        // Stays empty when there is no list, so a collapsed section and one without visible
        // findings look alike here; the badge tells them apart.
        std::vector<std::string> ids;
        if (const PlausibilityFindingList* shown = list(category)) {
            // Reads the model behind the list, not its drawn rows, so the answer does not depend
            // on the rows having been laid out.
            const QAbstractItemModel& findings = shown->findings();
            for (int row = 0; row < findings.rowCount(); ++row)
                ids.push_back(findings.index(row, 0).data(PlausibilityFindingModel::idRole).toString().toStdString());
        }
        return ids;
    }
    QStringList tileCounts() const
    {
        QStringList counts;
        for (const char* tile : {"Impossible", "Questionable", "Notes"}) {
            QWidget* box = named(*view, QStringLiteral("countTile.") + QLatin1String(tile));
            // A missing tile gives a text of its own, because a tile that shows 0 is a different
            // result from no tile at all.
            counts << (box ? box->findChild<QLabel*>(QStringLiteral("count"))->text() : QStringLiteral("(none)"));
        }
        return counts;
    }
    int count(const QString& objectName) const
    {
        return static_cast<int>(content(*view).findChildren<QWidget*>(objectName).size());
    }

    // Declared before the view, which holds a plain pointer to the window's model. Members are
    // destroyed in reverse order, so the view goes while the model still exists.
    PanelTests::Window window;
    std::unique_ptr<PlausibilityView> view;
};

// The ids of the findings in mixedReport: the rule, a bar, then the handles joined by plus signs
// in the finding's order.
const std::string annaBornAfter = "bornAfterMotherDeath|h-anna+h-mary";
const std::string maryTooYoung = "motherTooYoung|h-mary+h-anna";
const std::string childBefore = "childBeforeMarriage|h-anna";
const std::string duplicate = "possibleDuplicate|h-anna+h-gone";
const std::string noDeath = "missingDeathRecord|h-olof";

class PlausibilityPanel : public PageTest {};

}  // namespace

TEST_F(PlausibilityPanel, WithoutATreeOnlyTheEmptyStateShows)
{
    Page page(nullptr);
    EXPECT_NE(named(*page.view, QStringLiteral("emptyState")), nullptr);
    EXPECT_TRUE(showsText(content(*page.view), QStringLiteral("No Tree Loaded")));
    EXPECT_TRUE(
        showsText(content(*page.view), QStringLiteral("Open a Gramps or GEDCOM file to run the plausibility checks.")));
    // The report the view model holds is not shown without a tree.
    EXPECT_EQ(named(*page.view, QStringLiteral("summary")), nullptr);
    // The whole filter and the sections are missing, not just empty or disabled.
    EXPECT_EQ(page.chip("error"), nullptr);
    EXPECT_EQ(page.section("biological"), nullptr);

    // A tree arriving brings the report up (the test's own report stands in for the tree's).
    page.window.model->setDatabase(sampleTree());
    page.window.model->setPlausibilityReport(mixedReport());
    // The change reaches the page through the event loop, so the old state would still be seen
    // without this.
    page.settle();
    EXPECT_EQ(named(*page.view, QStringLiteral("emptyState")), nullptr);
    EXPECT_EQ(page.tileCounts(), (QStringList{"1", "2", "2"}));
}

TEST_F(PlausibilityPanel, SeverityChipsFilterTheSectionsButNeitherTilesNorVerifiedRules)
{
    Page page;
    page.view->show();
    // What one press must lead to. The steps share one page and each starts from the filter the
    // previous one left, so they cannot be reordered or removed singly.
    struct Step {
        const char* press;  // a chip, or none for the first display
        std::set<PlausibilitySeverity> visible;
        QStringList tooltips;  // error, warning, info chip
        std::vector<std::string> biological, chronological, identity;
    };
    using S = PlausibilitySeverity;
    // Each press flips one severity and leaves the others alone. Starting from errors and
    // warnings, info adds the notes, error and warning take theirs away, the second info empties
    // the filter, and the last error brings back errors only. An empty filter is allowed and hides
    // every finding.
    const std::vector<Step> steps{
        {nullptr,
         {S::error, S::warning},
         {"Hide impossible findings", "Hide questionable findings", "Show note findings"},
         {annaBornAfter, maryTooYoung},
         {},
         {duplicate}},
        {"info",
         {S::error, S::warning, S::info},
         {"Hide impossible findings", "Hide questionable findings", "Hide note findings"},
         {annaBornAfter, maryTooYoung},
         {childBefore},
         {duplicate, noDeath}},
        {"error",
         {S::warning, S::info},
         {"Show impossible findings", "Hide questionable findings", "Hide note findings"},
         {maryTooYoung},
         {childBefore},
         {duplicate, noDeath}},
        {"warning",
         {S::info},
         {"Show impossible findings", "Show questionable findings", "Hide note findings"},
         {},
         {childBefore},
         {noDeath}},
        {"info", {}, {"Show impossible findings", "Show questionable findings", "Show note findings"}, {}, {}, {}},
        {"error",
         {S::error},
         {"Hide impossible findings", "Show questionable findings", "Show note findings"},
         {annaBornAfter},
         {},
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.press ? step.press : "first display");
        if (step.press)
            click(page.chip(step.press));
        EXPECT_EQ(page.view->visibleSeverities(), step.visible);
        QStringList tooltips;
        // The tooltip names what the next press will do: a severity now visible offers Hide, a
        // hidden one Show.
        for (const char* chip : {"error", "warning", "info"})
            tooltips << page.chip(chip)->toolTip();
        EXPECT_EQ(tooltips, step.tooltips);

        // Pointers avoid copying the lists; they stay valid because steps outlives the loop body.
        const std::vector<std::pair<const char*, const std::vector<std::string>*>> sections{
            {"biological", &step.biological}, {"chronological", &step.chronological}, {"identity", &step.identity}};
        for (const auto& [category, expected] : sections) {
            EXPECT_EQ(page.rows(category), *expected) << category;
            // The badge counts the findings that pass the filter, not all in the category. With
            // only errors visible, biological shows 1 although it has 2.
            EXPECT_EQ(page.badge(category), QString::number(expected->size())) << category;
            // The note about an empty category also appears when the category has findings but the
            // filter hides them all.
            const bool saysNothing =
                page.section(category)->findChild<QLabel*>(QStringLiteral("emptyCategory")) != nullptr;
            EXPECT_EQ(saysNothing, expected->empty()) << category;
        }
        // The tiles count the whole report, and the passed rules do not depend on the filter.
        EXPECT_EQ(page.tileCounts(), (QStringList{"1", "2", "2"}));
        // 17 rules less the 5 that found something. Hidden findings still count as found.
        EXPECT_EQ(named<QLabel>(*page.view, QStringLiteral("verifiedCount"))->text(),
                  QStringLiteral("12 of 17 checks found nothing"));
    }
    saveScreenshot(content(*page.view), QStringLiteral("plausibility-filtered"));
}

TEST_F(PlausibilityPanel, CollapsedSectionsKeepTheirBadgeAndStayCollapsedWhileFiltering)
{
    Page page;
    QAbstractButton* header = page.button(QStringLiteral("categoryHeader.biological"));
    click(header);
    // The view records the closed categories, so an empty set means that all are open.
    EXPECT_EQ(page.view->collapsedCategories(), std::set<PlausibilityCategory>{PlausibilityCategory::biological});
    // A closed section has no rows and no summary line, while its badge still counts what it would
    // show.
    EXPECT_EQ(page.rows("biological"), std::vector<std::string>{});
    EXPECT_EQ(page.section("biological")->findChild<QLabel*>(QStringLiteral("categorySummary")), nullptr);
    EXPECT_NE(page.section("biological")->findChild<QLabel*>(QStringLiteral("symbol.chevron.right")), nullptr);
    EXPECT_EQ(page.badge("biological"), QStringLiteral("2"));
    // The other sections stay open.
    EXPECT_EQ(page.rows("identity"), std::vector<std::string>{duplicate});

    // The badge follows the filter while the section stays shut.
    click(page.chip("warning"));
    // Of the two biological findings only the error is left once warnings are hidden.
    EXPECT_EQ(page.badge("biological"), QStringLiteral("1"));
    EXPECT_EQ(page.rows("biological"), std::vector<std::string>{});

    // The header is looked up afresh, since the page may have been rebuilt after the earlier
    // clicks.
    click(page.button(QStringLiteral("categoryHeader.biological")));
    EXPECT_TRUE(page.view->collapsedCategories().empty());
    // Opening the section applies the filter that was changed while it was shut, so the warning
    // does not come back.
    EXPECT_EQ(page.rows("biological"), std::vector<std::string>{annaBornAfter});
    EXPECT_NE(page.section("biological")->findChild<QLabel*>(QStringLiteral("symbol.chevron.down")), nullptr);
}

TEST_F(PlausibilityPanel, ShowingTheTabAgainStartsTheLocalStateOverButANewReportKeepsIt)
{
    // Moves every piece of local state away from its default: notes on, errors off, one section
    // closed and both boxes opened. Anything that was reset by mistake would then show.
    Page page;
    click(page.chip("info"));
    click(page.chip("error"));
    click(page.button(QStringLiteral("categoryHeader.identity")));
    click(page.button(QStringLiteral("guidanceHeader")));
    click(page.button(QStringLiteral("verifiedRulesHeader")));
    // Checked before and after the new report, so both times must match down to the number of
    // items on the page.
    const auto changedState = [&] {
        EXPECT_EQ(page.view->visibleSeverities(),
                  (std::set<PlausibilitySeverity>{PlausibilitySeverity::warning, PlausibilitySeverity::info}));
        EXPECT_EQ(page.view->collapsedCategories(), std::set<PlausibilityCategory>{PlausibilityCategory::identity});
        EXPECT_EQ(page.count(QStringLiteral("guidanceItem")), 4);
        EXPECT_EQ(page.count(QStringLiteral("verifiedRule")), 12);
        // The warning and the note in this section both pass the filter; it is empty only because
        // it is closed.
        EXPECT_EQ(page.rows("identity"), std::vector<std::string>{});
    };
    changedState();

    // An edit or a new file brings a new report; the page keeps what the user chose.
    page.window.model->setDatabase(sampleTree());
    // The same findings again, so a difference on the page could only come from lost local state.
    page.window.model->setPlausibilityReport(mixedReport());
    page.settle();
    changedState();

    // Puts the state back at once: the checks below follow without a turn of the event loop, and
    // they look at the rebuilt widgets as well as at the view's own values.
    page.view->tabShown();
    EXPECT_EQ(page.view->visibleSeverities(),
              (std::set<PlausibilitySeverity>{PlausibilitySeverity::error, PlausibilitySeverity::warning}));
    EXPECT_TRUE(page.view->collapsedCategories().empty());
    EXPECT_FALSE(page.view->showGuidance());
    EXPECT_FALSE(page.view->showVerifiedRules());
    EXPECT_EQ(page.count(QStringLiteral("guidanceItem")), 0);
    EXPECT_EQ(page.count(QStringLiteral("verifiedRule")), 0);
    EXPECT_EQ(page.chip("info")->toolTip(), QStringLiteral("Show note findings"));
    // The section is open again, but its note is hidden since notes are off by default.
    EXPECT_EQ(page.rows("identity"), std::vector<std::string>{duplicate});
}

TEST_F(PlausibilityPanel, VerifiedRulesAndAdviceOpenOnTheirHeaders)
{
    Page page;
    click(page.button(QStringLiteral("verifiedRulesHeader")));
    QStringList passed;
    for (const QWidget* row : content(*page.view).findChildren<QWidget*>(QStringLiteral("verifiedRule")))
        passed << texts(*row).join(QLatin1Char(' '));
    // ASSERT, because the reads by position below need the rows to exist.
    ASSERT_EQ(passed.size(), 12);
    // Rule order, skipping the rules that found something.
    EXPECT_EQ(passed.first(), QStringLiteral("\u2713 Mother implausibly old"));
    // Place 4 is the fifth rule that passed; the rules with findings leave no gap in the list.
    EXPECT_EQ(passed.at(4), QStringLiteral("\u2713 Siblings born too close together"));
    EXPECT_EQ(passed.last(), QStringLiteral("\u2713 Married below a plausible age"));

    click(page.button(QStringLiteral("guidanceHeader")));
    QStringList titles;
    for (const QWidget* item : content(*page.view).findChildren<QWidget*>(QStringLiteral("guidanceItem")))
        titles << texts(*item).first();
    EXPECT_EQ(titles, (QStringList{"Compare against primary sources", "Suspect the handwriting first",
                                   "Test the historical context", "Mind the calendar reforms"}));
    click(page.button(QStringLiteral("guidanceHeader")));
    // A second click closes the advice, while the list of rules stays open: the two boxes do not
    // affect each other.
    EXPECT_EQ(page.count(QStringLiteral("guidanceItem")), 0);
    EXPECT_EQ(page.count(QStringLiteral("verifiedRule")), 12);
}

TEST_F(PlausibilityPanel, PersonLinksCentreTheTreeOnPeopleStillInTheTree)
{
    Page page;
    // Starting from Olof makes the first press a real change of focus, from him to Anna.
    page.window.model->setFocusPerson(*page.window.model->database()->person("h-olof"), true);
    PlausibilityFindingList* identity = page.list("identity");
    ASSERT_NE(identity, nullptr);
    // Link positions come from the laid-out rows, so they can only be asked for after this.
    QCoreApplication::processEvents();  // the list lays its rows out
    // Asks the row's layout which people it offers as links, as handle=name. This shows what a
    // user could click, which may be fewer people than the finding names.
    const auto linkNames = [](const PlausibilityFindingList& list, int row) {
        const QModelIndex index = list.findings().index(row, 0);
        QStringList names;
        for (const PlausibilityRowLayout::Person& person :
             list.rowDelegate().layout(list.visualRect(index), index).people)
            names << QString::fromStdString(person.handle) + QLatin1Char('=') + person.name;
        return names;
    };
    // "h-gone" was removed from the tree: only Anna keeps a link.
    ASSERT_EQ(page.rows("identity"), std::vector<std::string>{duplicate});
    EXPECT_EQ(linkNames(*identity, 0), QStringList{QStringLiteral("h-anna=Anna Berg")});
    // A link that does not exist has an empty rectangle, so the second place is empty here.
    EXPECT_TRUE(identity->personLinkRect(0, 1).isEmpty());

    // Each press records a visit, also when Anna already is the focus.
    const std::size_t before = page.window.model->history().size();
    // The first press moves the focus from Olof to Anna, the second finds her already in focus.
    // Both must add one entry to the history.
    for (std::size_t press = 1; press <= 2; ++press) {
        const QRect link = identity->personLinkRect(0, 0);
        ASSERT_FALSE(link.isEmpty());
        // The click goes to the viewport because an item view receives its mouse events there, and
        // the rectangle is in the viewport's coordinates.
        QTest::mouseClick(identity->viewport(), Qt::LeftButton, Qt::NoModifier, link.center());
        ASSERT_TRUE(page.window.model->focusPerson());
        EXPECT_EQ(page.window.model->focusPerson()->handle, "h-anna");
        EXPECT_EQ(page.window.model->selectedPerson()->handle, "h-anna");
        EXPECT_EQ(page.window.model->history().size(), before + press);
    }
    // A click on the row away from its links does nothing.
    QTest::mouseClick(identity->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    // Still the two visits from the links, so the click in the row's corner added none.
    EXPECT_EQ(page.window.model->history().size(), before + 2);

    // Both people of a two-person finding get links, in the finding's order.
    PlausibilityFindingList* biological = page.list("biological");
    ASSERT_NE(biological, nullptr);
    ASSERT_EQ(page.rows("biological"), (std::vector<std::string>{annaBornAfter, maryTooYoung}));
    // Row 1 is the finding about Mary's age. Its handles start with Mary, so her link comes first
    // although Anna leads in the row above.
    EXPECT_EQ(linkNames(*biological, 1), (QStringList{"h-mary=Mary Berg", "h-anna=Anna Berg"}));
}

TEST_F(PlausibilityPanel, SummaryReflectsTheWholeReport)
{
    // The part all summaries share. The sentence is left open because its ending depends on
    // whether people without usable dates were counted.
    const std::string note = "Checked 3 people and 1 families. A rule only fires when the recorded dates are precise "
                             "enough to make the verdict certain";
    struct Case {
        const char* name;
        PlausibilityReport shown;
        const char* symbol;
        QStringList tiles;
        std::string noteEnding;
        bool hasVerifiedBox;
    };
    // The symbol depends on errors alone: warnings and notes keep the seal, one error turns it
    // into the checklist. A report without findings has no tiles at all, whereas one with findings
    // shows 0 for a severity that has none. The second case passes 1 person without dates, which
    // is what changes the end of the note.
    const std::vector<Case> cases{
        {"no findings", report({}), "checkmark.seal.fill", {"(none)", "(none)", "(none)"}, ".", false},
        {"warnings and notes only",
         report({{PlausibilityRule::motherTooOld, "Mary Berg was 52", "", {"h-mary"}},
                 {PlausibilityRule::missingDeathRecord, "Olof Berg has no death record", "", {"h-olof"}}},
                1),
         "checkmark.seal.fill",
         {"0", "1", "1"},
         ", so 1 people without any usable date are not judged.",
         true},
        {"an impossibility", mixedReport(), "checklist", {"1", "2", "2"}, ".", true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A page of its own for each case, so neither the filter nor open boxes carry over.
        Page page(sampleTree(), test.shown);
        QWidget* summary = named(*page.view, QStringLiteral("summary"));
        ASSERT_NE(summary, nullptr);
        EXPECT_NE(summary->findChild<QLabel*>(QStringLiteral("symbol.") + QLatin1String(test.symbol)), nullptr);
        EXPECT_EQ(page.tileCounts(), test.tiles);
        EXPECT_EQ(named<QLabel>(*page.view, QStringLiteral("summaryNote"))->text().toStdString(),
                  note + test.noteEnding);
        EXPECT_EQ(named(*page.view, QStringLiteral("verifiedRules")) != nullptr, test.hasVerifiedBox);
        QLabel* clean = named<QLabel>(*page.view, QStringLiteral("noFindings"));
        // The sentence about no contradictions is tied to an empty report; warnings or notes are
        // enough to remove it.
        EXPECT_EQ(clean != nullptr, test.shown.issues().empty());
        if (clean) {
            EXPECT_EQ(clean->text(), QStringLiteral("No contradictions found across 3 people and 1 families."));
        }
        // The filter, the three sections and the advice are always there once a tree is loaded.
        for (const char* category : {"biological", "chronological", "identity"})
            EXPECT_NE(page.section(category), nullptr) << category;
        EXPECT_NE(page.button(QStringLiteral("guidanceHeader")), nullptr);
        EXPECT_NE(page.chip("info"), nullptr);
        flushDeletes();
    }
}

// A large report costs no widget per finding, and the page is built only while shown and once
// for each change, however many signals the change sends.
TEST_F(PlausibilityPanel, IsBuiltOnlyWhenShownAndOnceForEachChangeWithoutAWidgetPerFinding)
{
    // Makes findings that differ only in the number in their headline. They share one rule and so
    // land in a single section, which puts all rows into one list.
    const auto duplicates = [](int count) {
        std::vector<PlausibilityIssue> many;
        for (int i = 0; i < count; ++i)
            many.push_back({PlausibilityRule::possibleDuplicate,
                            "Two records named Anna Berg " + std::to_string(i),
                            "born 1850 and 1851",
                            {"h-anna", "h-mary"}});
        return report(std::move(many));
    };
    // Set up by hand because Page shows its view at once, and this test needs it hidden first.
    PanelTests::Window window;
    window.model->setDatabase(sampleTree());
    window.model->setPlausibilityReport(duplicates(10000));
    PlausibilityView view(window.model.get(), nullptr);
    view.resize(340, 900);
    EXPECT_EQ(view.builds(), 0);  // hidden: nothing built
    window.model->setPlausibilityReport(report({}));
    window.model->setPlausibilityReport(mixedReport());
    QCoreApplication::processEvents();
    // Reports arriving while the view is hidden do not lead to a build, not even once events have
    // been processed.
    EXPECT_EQ(view.builds(), 0);

    view.show();
    // Showing builds straight away, before any event is processed, and once for all the changes
    // missed.
    EXPECT_EQ(view.builds(), 1);
    // A new tree comes with its report: one build for both.
    window.model->setDatabase(sampleTree());
    window.model->setPlausibilityReport(mixedReport());
    QCoreApplication::processEvents();
    // The second turn gives a build queued during the first one the chance to run; it would raise
    // the count to 3.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.builds(), 2);

    // The rows are there to scroll to on the page: the list is as tall as they are. A list
    // taller than a widget may be scrolls in a box of its own. A long list places its rows
    // over several turns of the event loop, so the window is never held up by it.
    for (const auto& [count, tall] : std::vector<std::pair<int, bool>>{{10000, true}, {200000, false}}) {
        SCOPED_TRACE(count);
        window.model->setPlausibilityReport(duplicates(count));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        flushDeletes();
        // Fetched after the new report, since each round brings another list.
        const auto* findings = named<PlausibilityFindingList>(view, QStringLiteral("findings"));
        ASSERT_NE(findings, nullptr);
        EXPECT_EQ(findings->findings().rowCount(), count);
        const QModelIndex last = findings->findings().index(count - 1, 0);
        // For the longest list the last row must not be placed yet, which proves that the work is
        // spread out. Nothing is asserted for 10000 rows, which may or may not be done by now.
        if (count > 100000) {
            EXPECT_FALSE(findings->visualRect(last).isValid());
        }
        // Keeps the event loop running until the last row has its place, for at most 10 seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return findings->visualRect(last).isValid(); }, 10000));
        QCoreApplication::processEvents();
        // The limit is the same for 10000 and 200000 findings, so the number of widgets cannot
        // grow with the rows.
        EXPECT_LT(content(view).findChildren<QWidget*>().size(), 200);
        // With 10000 rows the list itself must be over 300000 pixels high and leaves scrolling to
        // the page. At the same height per row, 200000 would take more than 6 million, so that
        // list stays below 1000 and scrolls inside.
        if (tall)
            EXPECT_GT(findings->height(), count * 30);
        else
            EXPECT_LT(findings->height(), 1000);
    }
    saveScreenshot(content(view), QStringLiteral("plausibility-many-findings"));
}
