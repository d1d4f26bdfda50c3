// The toolbar's enabled states, help texts and labels, and that its controls act on the
// window's own view model.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>

#include "AppTestSupport.hpp"
#include "app/MainToolbar.hpp"
#include "app/ToolbarModel.hpp"
#include "canvas/PersonDetailPanel.hpp"

namespace {

using ToolbarModel::Inputs;
using ToolbarModel::State;

// Which of the toolbar's buttons are enabled, in toolbar order.
std::string enabledButtons(const State& s)
{
    // The names come out joined by single spaces in the order of the table below, so the expected
    // strings in the tests depend on that order. A new button has to be added here before these
    // tests can notice its state.
    std::string result;
    const std::pair<const char*, const ToolbarModel::Item*> items[] = {
        {"back", &s.back},           {"forward", &s.forward},  {"center", &s.center}, {"edit", &s.edit},
        {"undo", &s.undo},           {"redo", &s.redo},        {"save", &s.save},     {"minimap", &s.minimap},
        {"open", &s.open},           {"website", &s.website},  {"print", &s.print},   {"pdf", &s.pdf},
        {"inspector", &s.inspector}, {"settings", &s.settings}};
    for (const auto& [name, item] : items) {
        if (item->enabled)
            result += std::string(result.empty() ? "" : " ") + name;
    }
    return result;
}

// The baseline that the cases below change one aspect at a time. History stands at its first entry
// and no edit operations are set, so Back, Forward, Undo, Redo and Save stay disabled while
// everything else is enabled.
Inputs loadedTree()
{
    Inputs in;
    in.historyIndex = 0;
    in.hasDatabase = true;
    in.hasFocusPerson = true;
    in.canEditPeople = true;
    in.hasSelection = true;
    return in;
}

TEST(ToolbarModel, enabledStatesFollowTheDocument)
{
    struct Case {
        const char* name;
        Inputs inputs;
        const char* enabled;
    };
    Inputs history = loadedTree();
    // Index 1 means there is an earlier entry, which enables Back. Forward does not follow from
    // the index; it has its own flag.
    history.historyIndex = 1;
    history.canGoForward = true;
    Inputs applied = loadedTree();
    // operationIndex counts the applied operations and operationCount all that are held. With 1 of
    // 1 there is something to undo and save but nothing to redo.
    applied.operationIndex = applied.operationCount = 1;
    Inputs undone = loadedTree();
    // The index keeps its default, so 0 of 1 is applied: only Redo is enabled, and Save is off
    // again because no applied edit is left.
    undone.operationCount = 1;
    Inputs noSelection = loadedTree();
    noSelection.hasSelection = false;
    Inputs readOnly = loadedTree();
    readOnly.canEditPeople = false;

    Inputs noFocus = loadedTree();
    // Losing the focus person disables the website, print and PDF exports, but Center and Edit
    // stay enabled.
    noFocus.hasFocusPerson = false;

    const std::vector<Case> cases{
        {"fresh window without a file", Inputs{}, "minimap open inspector settings"},
        {"tree just loaded", loadedTree(), "center edit minimap open website print pdf inspector settings"},
        {"after moving back in the history", history,
         "back forward center edit minimap open website print pdf inspector settings"},
        {"one applied edit", applied, "center edit undo save minimap open website print pdf inspector settings"},
        {"that edit undone", undone, "center edit redo minimap open website print pdf inspector settings"},
        {"nobody selected", noSelection, "center minimap open website print pdf inspector settings"},
        {"read-only tree", readOnly, "center minimap open website print pdf inspector settings"},
        {"a tree without a focus person", noFocus, "center edit minimap open inspector settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The states are computed from plain inputs, so this needs no window. The trace names the
        // case, since the strings alone do not tell which one failed.
        EXPECT_EQ(enabledButtons(ToolbarModel::compute(c.inputs)), c.enabled);
    }
}

TEST(ToolbarModel, helpTextsNameTheEditAndTheShortcut)
{
    Inputs in = loadedTree();
    // With no operations the help texts say why the button has nothing to do and leave out the
    // shortcut. The filled map symbol shows that the minimap counts as visible by default.
    State s = ToolbarModel::compute(in);
    EXPECT_EQ(s.undo.help, QStringLiteral("Nothing to undo"));
    EXPECT_EQ(s.redo.help, QStringLiteral("Nothing to redo"));
    EXPECT_EQ(s.save.help, QStringLiteral("No unsaved person edits"));
    EXPECT_FALSE(s.saveShowsDot);
    EXPECT_EQ(s.edit.help, QStringLiteral("Edit the selected person: children, person, parents... (Ctrl Shift E)"));
    EXPECT_EQ(s.open.help, QStringLiteral("Open Genealogy File (GEDCOM, Gramps, XML)... (Ctrl O)"));
    EXPECT_EQ(s.minimap.help, QStringLiteral("Show or hide the tree minimap (Ctrl Shift M)"));
    EXPECT_EQ(s.website.help, QStringLiteral("Export as Interactive Website (HTML)... (Ctrl E)"));
    EXPECT_EQ(s.website.symbol, QStringLiteral("globe"));
    EXPECT_EQ(s.print.help, QStringLiteral("Print Family Tree... (Ctrl P)"));
    EXPECT_EQ(s.pdf.help, QStringLiteral("Export as PDF... (Ctrl Shift P)"));
    EXPECT_EQ(s.settings.help, QStringLiteral("Open Quillomet Settings & Preferences... (Ctrl ,)"));
    EXPECT_EQ(s.minimap.symbol, QStringLiteral("map.fill"));

    // Three applied edits, one more to redo: the count is of operations, not of people.
    in.operationIndex = 3;
    // Index 3 of 4 leaves one operation on the redo side, so both titles are used at once, while
    // Save counts the 3 applied ones and not all 4.
    in.operationCount = 4;
    in.undoTitle = QStringLiteral("Edit First Name, Surname");
    in.redoTitle = QStringLiteral("Add child");
    in.isMinimapVisible = false;
    // The state is a computed value that does not follow later changes to the inputs, so it has to
    // be computed again.
    s = ToolbarModel::compute(in);
    EXPECT_EQ(s.undo.help, QStringLiteral("Undo: Edit First Name, Surname (Ctrl Z)"));
    EXPECT_EQ(s.redo.help, QStringLiteral("Redo: Add child (Ctrl Shift Z)"));
    EXPECT_EQ(s.save.help, QStringLiteral("Save 3 edited person(s) into the .gramps file, backup first (Ctrl S)"));
    EXPECT_TRUE(s.saveShowsDot);
    EXPECT_EQ(s.minimap.symbol, QStringLiteral("map"));

    // Why editing is unavailable replaces the Edit button's help: the document's reason first,
    // then the missing editor.
    in.canEditPeople = false;
    in.editingUnavailableReason =
        QStringLiteral("Only Gramps XML files (.gramps) can be edited. GEDCOM files are read-only in Quillomet.");
    EXPECT_EQ(ToolbarModel::compute(in).edit.help, *in.editingUnavailableReason);
}

TEST(ToolbarModel, menuLabelsFollowTheMarkingAndTheDepth)
{
    struct Case {
        MissingDataFilter filter;
        int depth;
        const char* missingLabel;
        bool red;
        const char* generationsLabel;
        // The generation choice that carries the checkmark. 0 stands for all generations, and an
        // empty value means that no choice matches: a depth of 20 is shown on the button but
        // checks nothing.
        std::optional<int> checked;
    };
    const std::vector<Case> cases{
        {MissingDataFilter::none, 0, "Mark Missing...", false, "All Gen.", 0},
        {MissingDataFilter::birthPlace, 3, "Without: Birth Place", true, "3 Gen.", 3},
        {MissingDataFilter::anyDate, 12, "Without: Birth or Death", true, "12 Gen.", 12},
        {MissingDataFilter::parents, 999, "Without: Parents", true, "All Gen.", 0},  // above 998 is all
        {MissingDataFilter::deathDate, -1, "Without: Death", true, "All Gen.", 0},
        {MissingDataFilter::none, 20, "Mark Missing...", false, "20 Gen.", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missingLabel);
        Inputs in;
        in.missingDataFilter = c.filter;
        in.maxGenerations = c.depth;
        // The caller decides what counts as all, and compute only receives the result. Depths 999
        // and -1 both fall outside 1 to 998, so they give "All Gen." and choice 0, while 12 stays
        // a number.
        in.isAllGenerations = c.depth < 1 || c.depth > 998;
        const State s = ToolbarModel::compute(in);
        EXPECT_EQ(s.missingDataLabel, QString::fromLatin1(c.missingLabel));
        EXPECT_EQ(s.missingDataIsRed, c.red);
        // Clearing is offered exactly when a filter is set, the same condition that turns the
        // label red.
        EXPECT_EQ(s.offersClearHighlighting, c.red);
        EXPECT_EQ(s.missingDataSymbol, c.red ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("eye"));
        EXPECT_EQ(s.generationsLabel, QString::fromLatin1(c.generationsLabel));
        EXPECT_EQ(ToolbarModel::checkedGenerationChoice(c.depth, in.isAllGenerations), c.checked);
    }
    EXPECT_EQ(ToolbarModel::generationChoiceLabel(1), QStringLiteral("1 Generation"));
    EXPECT_EQ(ToolbarModel::generationChoiceLabel(12), QStringLiteral("12 Generations"));
}

// Gives each test its own window showing the small tree. The window is a raw pointer deleted in
// TearDown, which runs before the members are destroyed, so the prompter, the fake edit actions
// and the settings outlive it.
class ToolbarWidgetTest : public ::testing::Test {
protected:
    void SetUp() override { window = makeWindow(settings, smallTree()); }
    void TearDown() override { delete window; }

    // Finds an item by its exact text after announcing that the menu is about to open, so that
    // anything the toolbar updates at that moment is current. Returns null when no item matches;
    // the test below uses this to prove that an entry is not offered.
    QAction* menuItem(QMenu* menu, const QString& text)
    {
        emit menu->aboutToShow();
        for (QAction* action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

    PrompterScope prompter;
    FakeEditActions edits;
    TemporarySettings settings;
    MainWindow* window = nullptr;
};

TEST_F(ToolbarWidgetTest, controlsActOnTheWindowsViewModelAndFollowIt)
{
    MainToolbar& bar = *window->toolbar();
    QuillometViewModel& model = window->viewModel();

    // The mode picker writes through the view model and shows its mode.
    bar.viewModeButton(TreeViewMode::descendants)->click();
    EXPECT_EQ(model.viewMode(), TreeViewMode::descendants);
    // The opposite direction: the model changes without a click, and the picker has to move its
    // check from the old mode to the new one.
    model.setViewMode(TreeViewMode::hourglass);
    EXPECT_TRUE(bar.viewModeButton(TreeViewMode::hourglass)->isChecked());
    EXPECT_FALSE(bar.viewModeButton(TreeViewMode::descendants)->isChecked());

    // Marking: the label turns red and the menu offers to clear it.
    EXPECT_EQ(menuItem(bar.missingDataMenu(), QString::fromLatin1(ToolbarModel::clearHighlightingLabel)), nullptr);
    menuItem(bar.missingDataMenu(), QStringLiteral("Birth Place"))->trigger();
    EXPECT_EQ(model.missingDataFilter(), MissingDataFilter::birthPlace);
    EXPECT_EQ(bar.missingDataButton()->text(), QStringLiteral("Without: Birth Place"));
    menuItem(bar.missingDataMenu(), QString::fromLatin1(ToolbarModel::clearHighlightingLabel))->trigger();
    EXPECT_EQ(model.missingDataFilter(), MissingDataFilter::none);
    EXPECT_EQ(bar.missingDataButton()->text(), QStringLiteral("Mark Missing..."));

    // Depth: choosing the checked item again does not relayout; another moves the checkmark.
    QSignalSpy relayouts(&model, &QuillometViewModel::layoutResultChanged);
    QAction* all = menuItem(bar.generationsMenu(), QStringLiteral("All Generations"));
    // The pointer is tested first, so a missing item fails the test instead of being dereferenced.
    ASSERT_TRUE(all && all->isChecked());
    all->trigger();
    EXPECT_EQ(relayouts.count(), 0);
    menuItem(bar.generationsMenu(), QStringLiteral("3 Generations"))->trigger();
    EXPECT_EQ(model.maxGenerations(), 3);
    EXPECT_GT(relayouts.count(), 0);
    EXPECT_EQ(bar.generationsButton()->text(), QStringLiteral("3 Gen."));
    EXPECT_TRUE(menuItem(bar.generationsMenu(), QStringLiteral("3 Generations"))->isChecked());
    EXPECT_FALSE(menuItem(bar.generationsMenu(), QStringLiteral("All Generations"))->isChecked());

    // Minimap and inspector switches.
    const bool minimap = model.isMinimapVisible();
    bar.minimapAction()->trigger();
    EXPECT_NE(model.isMinimapVisible(), minimap);
    bar.inspectorAction()->trigger();
    EXPECT_FALSE(model.isInspectorVisible());
}

TEST_F(ToolbarWidgetTest, undoRedoAndSaveFollowTheEditLog)
{
    MainToolbar& bar = *window->toolbar();
    QuillometViewModel& model = window->viewModel();
    EXPECT_FALSE(bar.undoAction()->isEnabled());
    EXPECT_FALSE(bar.saveAction()->isEnabled());
    // Back is disabled at the first history entry; Center needs a tree.
    EXPECT_FALSE(bar.backAction()->isEnabled());
    EXPECT_TRUE(bar.centerAction()->isEnabled());
    // A tree not read from a file cannot be edited; the button says why.
    EXPECT_FALSE(bar.editAction()->isEnabled());
    EXPECT_EQ(bar.editAction()->toolTip(), *model.editingUnavailableReason());

    // Sets one applied operation out of one directly in the fake, with a title for Undo and none
    // for Redo. The toolbar is then refreshed by hand so that it reads the new state.
    edits[&model] = {1, 1, QStringLiteral("Add person"), std::nullopt, std::nullopt};
    bar.refresh();
    EXPECT_TRUE(bar.undoAction()->isEnabled());
    EXPECT_EQ(bar.undoAction()->toolTip(), QStringLiteral("Undo: Add person (Ctrl Z)"));
    EXPECT_TRUE(bar.saveAction()->isEnabled());
    bar.saveAction()->trigger();
    bar.undoAction()->trigger();
    // Order and target both count: each call must carry this window's own model. A disabled action
    // ignores trigger, so the second entry also shows that Undo was still enabled after saving.
    EXPECT_EQ(edits.calls, (std::vector<FakeEditActions::Call>{{"save", &model}, {"undo", &model}}));

    // Focusing another person makes Back available.
    model.setFocusPerson(model.database()->peopleByHandle.at("h1"), true);
    EXPECT_TRUE(bar.backAction()->isEnabled());
    bar.backAction()->trigger();
    EXPECT_EQ(model.focusPerson()->handle, "h4");
    EXPECT_TRUE(bar.forwardAction()->isEnabled());
}

}  // namespace
