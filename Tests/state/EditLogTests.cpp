// The window's edit log: perform, undo, redo and discard move through the log, and the tree
// shown is always the loaded tree with exactly the applied operations replayed on it.
#include <gtest/gtest.h>

#include <sstream>

#include "EditingTestSupport.hpp"

using namespace EditingTest;

namespace {

// Drives a Window's model through edits and checks three things together: the log of operations,
// the cursor that says how many of them are applied, and the tree shown. Undo lowers the cursor
// and redo raises it, while a new edit cuts what lies beyond it and appends itself. The helpers
// reduce a log or a tree to plain strings so that table cases can list what they expect. Other
// tests cover when editing is refused, how IDs are given out, and which people count as changed.
DatabasePtr smallTree()
{
    // Both surnames must stay Zorn, because createdPeople uses that name to tell loaded people
    // from created ones. The IDs matter too: I0005 is the highest, and the identity test counts on
    // from it.
    return TreeSketch()
        .person("hA", "Ada", "Zorn", Gender::female, "I0005")
        .person("hB", "Ben", "Zorn", Gender::male, "I0002")
        .family("fam", "hB", "hA")
        .build();
}

// Keeps the log's order and includes undone operations when given the full log.
std::vector<std::string> summaries(const QuillometViewModel::OperationLog& log)
{
    std::vector<std::string> result;
    for (const TreeOperation& operation : log)
        result.push_back(TreeOps::summary(operation));
    return result;
}

// First names of the people the edits created, in name order (the loaded tree's people
// are all named Zorn).
std::vector<std::string> createdPeople(const GrampsDatabase& database)
{
    std::vector<std::string> result;
    for (const GrampsPerson* person : database.allPeople) {
        // An edit that creates somebody named Zorn would be missed here, so the tests that use
        // this create people without a surname.
        if (person->surname != "Zorn")
            result.push_back(person->firstName);
    }
    return result;
}

}  // namespace

TEST(EditLog, PerformUndoRedoAndDiscardKeepTheShownTreeEqualToAReplay)
{
    // Steps: "+X" creates a person named X, "u" undoes, "r" redoes, "d" discards.
    struct Case {
        std::string steps;
        std::vector<std::string> log;
        // The number of operations applied, counted from the start of the log. It is also the
        // index of the operation redo would take next.
        int cursor;
        std::vector<std::string> shown;
    };
    // In the first case three creations put the cursor at 3 and two undos bring it to 1. Creating
    // D then drops Add B and Add C, which leaves Add A and Add D with the cursor at 2.
    const std::vector<Case> cases = {
        {"+A +B +C u u +D", {"Add A", "Add D"}, 2, {"A", "D"}},  // the redo tail is cut
        {"+A +B u u u", {"Add A", "Add B"}, 0, {}},              // undo stops at the start
        {"+A u r r r", {"Add A"}, 1, {"A"}},                     // redo stops at the end
        {"+A +B u r +C", {"Add A", "Add B", "Add C"}, 3, {"A", "B", "C"}},
        {"+A +B +C u u u r +D", {"Add A", "Add D"}, 2, {"A", "D"}},
        {"+A +B u d", {}, 0, {}},
        {"+A d +B", {"Add B"}, 1, {"B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        Window window;
        window.load(smallTree());
        QuillometViewModel& model = window.model;

        std::istringstream steps(c.steps);
        std::string step;
        while (steps >> step) {
            if (step[0] == '+')
                ASSERT_TRUE(model.createPerson(step.substr(1), "", Gender::unknown).has_value());
            else if (step == "u")
                model.undo();
            else if (step == "r")
                model.redo();
            else
                model.discardPendingEdits();
            SCOPED_TRACE("after " + step);
            ASSERT_TRUE(model.database());
            // Compared after every step, so a wrong tree in the middle cannot be hidden by a later
            // step that puts it right.
            expectSameRecords(*plainReplay(model), *model.database());
        }
        EXPECT_EQ(summaries(model.operations()), c.log);
        EXPECT_EQ(model.operationIndex(), c.cursor);
        // Follows the cursor and not the log's length: "+A +B u u u" leaves two operations in the
        // log but nothing unsaved.
        EXPECT_EQ(model.hasUnsavedEdits(), c.cursor > 0);
        EXPECT_EQ(summaries(model.appliedOperations()),
                  std::vector<std::string>(c.log.begin(), c.log.begin() + c.cursor));
        EXPECT_EQ(createdPeople(*model.database()), c.shown);
        // Redo has a title exactly while the cursor stands before the end of the log. After a
        // discard both are 0, so there is none.
        EXPECT_EQ(model.redoTitle().has_value(), c.cursor < static_cast<int>(c.log.size()));
        // The loaded tree is never touched.
        EXPECT_EQ(model.loadedDatabase()->peopleByHandle.size(), 2u);
    }
}

TEST(EditLog, TitlesNameTheStepUndoAndRedoWouldTake)
{
    Window window;
    window.load(smallTree());
    QuillometViewModel& model = window.model;
    EXPECT_FALSE(model.undoTitle());
    EXPECT_FALSE(model.redoTitle());

    model.createPerson("Anna", "Meyer", Gender::female);
    // A person without any name gets the general title "Add person".
    model.createPerson("", "", Gender::unknown);
    EXPECT_EQ(model.undoTitle(), QStringLiteral("Add person"));
    EXPECT_FALSE(model.redoTitle());

    // The cursor now stands between the two operations, so undo names the one before it and redo
    // the one after it.
    model.undo();
    EXPECT_EQ(model.undoTitle(), QStringLiteral("Add Anna Meyer"));
    EXPECT_EQ(model.redoTitle(), QStringLiteral("Add person"));
    model.undo();
    EXPECT_FALSE(model.undoTitle());
    EXPECT_EQ(model.redoTitle(), QStringLiteral("Add Anna Meyer"));
}

TEST(EditLog, EditingIsRefusedWithTheReasonUnlessAGrampsFileIsShown)
{
    const QString noTree = QStringLiteral("Open a family tree first.");
    const QString noFile =
        QStringLiteral("This tree was not opened from a file, so there is nothing to write back to.");
    const QString notGramps =
        QStringLiteral("Only Gramps XML files (.gramps) can be edited. GEDCOM files are read-only in Quillomet.");
    struct Case {
        const char* name;
        std::function<void(Window&)> arrange;
        // Empty when editing is allowed; otherwise the exact text the model must give.
        std::optional<QString> reason;
    };
    const std::vector<Case> cases = {
        {"nothing loaded", [](Window&) {}, noTree},
        {"tree not from a file", [](Window& w) { w.model.setDatabase(smallTree()); }, noFile},
        {"GEDCOM file", [](Window& w) { w.load(TreeSketch().person("h", "A", "B").format("GEDCOM 5.5.1").build()); },
         notGramps},
        {"Gramps file", [](Window& w) { w.load(smallTree()); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        c.arrange(window);
        QuillometViewModel& model = window.model;
        EXPECT_EQ(model.editingUnavailableReason(), c.reason);
        EXPECT_EQ(model.canEditPeople(), !c.reason.has_value());

        // A copy to compare with afterwards: a refused edit must not use up an identity.
        const GrampsIdentityAllocator before = model.allocator();
        const std::optional<std::string> created = model.createPerson("New", "Person", Gender::male);
        EXPECT_EQ(created.has_value(), !c.reason.has_value());
        if (c.reason) {
            // The refused attempt shows the user the same text that the query returned before it.
            EXPECT_EQ(model.errorMessage(), c.reason);
            EXPECT_TRUE(model.operations().empty());
            EXPECT_TRUE(model.allocator() == before);
        } else {
            EXPECT_FALSE(model.errorMessage());
            ASSERT_NE(model.database()->person(*created), nullptr);
            EXPECT_EQ(model.database()->person(*created)->fullName(), "New Person");
        }
    }
}

TEST(EditLog, WhileAFileLoadsOnlyDiscardingChangesTheLog)
{
    Window window;
    window.load(smallTree());
    QuillometViewModel& model = window.model;
    model.createPerson("A", "", Gender::unknown);
    model.createPerson("B", "", Gender::unknown);
    // One operation is applied and one undone, so undo and redo would both have something to do.
    // Without that, the unchanged log below would prove nothing about them.
    model.undo();

    window.startHeldLoad(TreeSketch().person("other", "Other", "Tree").build());
    ASSERT_TRUE(model.isLoading());
    const QString loading = QStringLiteral("The file is still loading. Try again when it has finished.");
    EXPECT_EQ(model.editingUnavailableReason(), loading);
    EXPECT_FALSE(model.canEditPeople());

    const GrampsIdentityAllocator allocatorBefore = model.allocator();
    EXPECT_FALSE(model.createPerson("C", "", Gender::unknown));
    EXPECT_EQ(model.errorMessage(), loading);
    EXPECT_TRUE(model.allocator() == allocatorBefore);

    // Comparing this pointer later shows that the refused calls did not even swap in an equal
    // tree.
    const DatabasePtr shown = model.database();
    const auto historyBefore = TestTrees::ids(model.history());
    model.undo();
    model.redo();
    model.removeParent(window.person("hB"), window.person("hA"));
    model.deletePerson(window.person("hB"));
    EXPECT_EQ(model.operations().size(), 2u);
    EXPECT_EQ(model.operationIndex(), 1);
    EXPECT_EQ(model.database(), shown);
    EXPECT_EQ(TestTrees::ids(model.history()), historyBefore);

    // Discarding is the one change let through during the load: it empties the log and takes A out
    // of the tree still on show.
    model.discardPendingEdits();
    EXPECT_TRUE(model.operations().empty());
    EXPECT_EQ(model.operationIndex(), 0);
    EXPECT_TRUE(createdPeople(*model.database()).empty());

    window.finishHeldLoad();
    EXPECT_EQ(model.database()->allPeople.front()->fullName(), "Other Tree");
    EXPECT_FALSE(model.editingUnavailableReason());
}

TEST(EditLog, IdentitiesAreNeverReusedUntilTheNextLoad)
{
    Window window;
    window.load(smallTree());  // highest person ID: I0005
    QuillometViewModel& model = window.model;
    // Creates a person and returns the ID the shown tree gives them, or "(none)" when the edit is
    // refused.
    const auto createdID = [&](const std::string& name) {
        const std::optional<std::string> handle = model.createPerson(name, "", Gender::unknown);
        return handle ? window.person(*handle).id.str() : std::string("(none)");
    };

    EXPECT_EQ(createdID("A"), "I0006");
    model.undo();
    EXPECT_EQ(createdID("B"), "I0007");  // the undone person's ID stays taken
    // Discarding does not give IDs back either: B had I0007, so C gets I0008.
    model.discardPendingEdits();
    EXPECT_EQ(createdID("C"), "I0008");

    // A new tree reseeds the allocator from its own records.
    window.load(TreeSketch().person("x", "X", "Y", Gender::unknown, "I0001").build());
    EXPECT_EQ(createdID("D"), "I0002");
    const std::optional<std::string> handle = model.createPerson("E", "", Gender::unknown);
    ASSERT_TRUE(handle);
    // The new person exists in the shown tree alone, and the loaded one does not know the handle.
    EXPECT_EQ(model.loadedDatabase()->person(*handle), nullptr);
}

TEST(EditLog, PendingChangesCountOnlyAppliedOperations)
{
    Window window;
    window.load(TreeSketch()
                    .person("dad", "Dad", "Zorn", Gender::male)
                    .person("kid", "Kid", "Zorn")
                    .person("other", "Other", "Zorn")
                    .build());
    QuillometViewModel& model = window.model;
    // One link marks both ends as changed, the parent and the child.
    model.setParent(window.person("dad"), ParentRole::father, window.person("kid"));
    const std::optional<std::string> created = model.createPerson("New", "", Gender::unknown);
    ASSERT_TRUE(created);

    EXPECT_TRUE(model.hasPendingChanges("dad"));
    EXPECT_TRUE(model.hasPendingChanges("kid"));
    EXPECT_TRUE(model.hasPendingChanges(*created));
    EXPECT_FALSE(model.hasPendingChanges("other"));

    // The undone creation stays in the log for redo, yet it no longer counts as a pending change.
    model.undo();  // the new person
    EXPECT_FALSE(model.hasPendingChanges(*created));
    EXPECT_TRUE(model.hasPendingChanges("kid"));
    model.undo();
    EXPECT_FALSE(model.hasPendingChanges("kid"));
}
