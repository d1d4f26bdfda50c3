// After every edit, undo and redo the window shows the statistics, the plausibility report and
// the person list of the tree it shows, as a whole computation on that tree gives them; a load
// in between starts them afresh, and keeps them so that its first edit follows them as well.
#include <gtest/gtest.h>

#include <QDate>

#include "EditingTestSupport.hpp"
#include "analysis/PlausibilityChecker.hpp"
#include "analysis/TreeAnalytics.hpp"
#include "support/TreeSketch.hpp"

using namespace EditingTest;

namespace {

DatabasePtr family(const std::string& surname)
{
    return TreeSketch()
        .person("m", "Mary", surname, 1850)
        .person("c", "Carl", surname, 1870)
        .person("d", "Dora", surname, 1872)
        .family("F", std::nullopt, "m", {"c", "d"})
        .build();
}

std::vector<std::string> findingIds(const PlausibilityReport& report)
{
    std::vector<std::string> ids;
    for (const PlausibilityIssue& issue : report.issues())
        ids.push_back(issue.id() + " " + issue.headline() + " / " + issue.detail());
    return ids;
}

void expectCurrent(QuillometViewModel& model)
{
    const GrampsDatabase& shown = *model.database();
    const int year = QDate::currentDate().year();
    EXPECT_EQ(findingIds(model.plausibilityReport()),
              findingIds(PlausibilityChecker::analyze(shown, PlausibilityThresholds{}, year)));
    const TreeAnalyticsData whole = TreeAnalytics::compute(shown, year);
    EXPECT_EQ(model.analytics().totalPeople, whole.totalPeople);
    EXPECT_EQ(model.analytics().earliestBirthYear, whole.earliestBirthYear);
    EXPECT_EQ(model.analytics().missingParents, whole.missingParents);
    std::vector<std::string> listed;
    for (const GrampsPerson* person : model.filteredPeople().people())
        listed.push_back(person->fullName());
    std::vector<std::string> expected;
    for (const GrampsPerson* person : shown.allPeople) {
        if (person->fullName().find("ar") != std::string::npos)  // the search below, "ar"
            expected.push_back(person->fullName());
    }
    EXPECT_EQ(listed, expected);
}

TEST(PersonListEdits, ListStatisticsAndReportFollowEditsUndoRedoAndLoads)
{
    Window window;
    QuillometViewModel& model = window.model;
    for (const char* surname : {"Berg", "Roth"}) {
        SCOPED_TRACE(surname);
        window.load(family(surname));
        model.setSearchQuery(QStringLiteral("ar"));
        expectCurrent(model);
        // The load's worker kept the analysis, so the first edit follows it too.
        EXPECT_TRUE(model.analysisFollowsEdits());

        // The mother's birth moves her children's findings; a new person joins the list.
        const GrampsPerson mother = *model.database()->person("m");
        PersonDraft draft = model.draft(mother);
        draft.birthDateText = "1860";
        draft.firstName = "Marta";
        model.applyDraft(draft, mother);
        expectCurrent(model);
        EXPECT_TRUE(model.analysisFollowsEdits());
        ASSERT_TRUE(model.createPerson("Karl", surname, Gender::male).has_value());
        expectCurrent(model);
        model.undo();
        expectCurrent(model);
        model.undo();
        expectCurrent(model);
        model.redo();
        expectCurrent(model);
    }
}

TEST(PersonListEdits, ATreeSetWithoutALoadIsAnalysedWholeByItsFirstEditAndFollowedAfter)
{
    Window window;
    QuillometViewModel& model = window.model;
    window.load(family("Berg"));
    model.setDatabase(family("Roth"));
    model.setSearchQuery(QStringLiteral("ar"));
    // What the load kept belongs to the tree it replaced.
    EXPECT_FALSE(model.analysisFollowsEdits());
    const GrampsPerson mother = *model.database()->person("m");
    PersonDraft draft = model.draft(mother);
    draft.birthDateText = "1860";
    model.applyDraft(draft, mother);
    expectCurrent(model);
    EXPECT_TRUE(model.analysisFollowsEdits());
}

TEST(PersonListEdits, AReadOnlyTreeIsLoadedWithThePlainAnalysis)
{
    // A GEDCOM tree cannot be edited: its load does not pay for the form that follows edits.
    Window window;
    TreeSketch gedcom;
    gedcom.person("m", "Mary", "Lind", 1850).person("c", "Carl", "Lind", 1870).family("F", std::nullopt, "m", {"c"});
    gedcom.builder().fileFormat = "GEDCOM 5.5.1";
    window.load(gedcom.build());
    QuillometViewModel& model = window.model;
    model.setSearchQuery(QStringLiteral("ar"));
    expectCurrent(model);
    EXPECT_FALSE(model.analysisFollowsEdits());
    EXPECT_TRUE(model.editingUnavailableReason().has_value());
}

}  // namespace
