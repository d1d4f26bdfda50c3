// The person editor as a user drives it, on a copy of a real Gramps file: typing, Apply and
// the footer, marriage dates, the relative picker, a new relative, deleting, saving to the
// file, and the questions before closing or switching with unapplied typing.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include "EditorTestSupport.hpp"
#include "app/PersonEditorWindowController.hpp"
#include "editor/EditorSheets.hpp"
#include "editor/PersonEditorView.hpp"
#include "editor/RelativeCandidates.hpp"
#include "model/GenealogyImporter.hpp"

using EditorTest::TreeWindow;

namespace {

// Searches all descendants of the parent, at any depth, by object name. A missing name is logged
// with EXPECT, since ASSERT may only stand in a function that returns void, and the null pointer
// still goes back to the caller.
template <class T = QWidget>
T* child(const QWidget& parent, const QString& name)
{
    T* found = parent.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// Selecting everything first makes the first key replace the present text. The keys arrive as real
// key events, so the field also sends the signal for edits made by a user, which setText would
// not.
void type(const QWidget& view, const char* field, const QString& text)
{
    QLineEdit* edit = child<QLineEdit>(view, QString::fromLatin1(field));
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// QAbstractButton::click does nothing on a disabled button, so the enabled check turns a silent
// no-op into a failure that names the button. The ASSERT leaves only this helper; the calling test
// runs on.
void click(const QWidget& view, const QString& name)
{
    auto* button = child<QAbstractButton>(view, name);
    ASSERT_TRUE(button->isEnabled()) << name.toStdString();
    button->click();
}

QString footer(const QWidget& view)
{
    return child<QLabel>(view, QStringLiteral("saveStatus"))->text();
}

// An editor view on one person of the window's tree.
struct Editor {
    Editor(TreeWindow& window, const std::string& id) : model(window.model)
    {
        // The person is set before the view is built, so the view finds somebody to edit in the
        // model when it is constructed.
        model.setEditingPerson(window.person(id));
        view = std::make_unique<PersonEditorView>(model, [this] { ++closeRequests; });
    }
    // The model belongs to the TreeWindow, so the window must outlive this object; the tests
    // declare it first for that reason.
    QuillometViewModel& model;
    std::unique_ptr<PersonEditorView> view;
    // Already zero when the constructor body makes the view. The view's callback captures this
    // object's address, so an Editor must stay where it was built.
    int closeRequests = 0;
};

}  // namespace

TEST(PersonEditorView, TypingEnablesApplyAndApplyQueuesOneChange)
{
    TreeWindow window;
    Editor editor(window, "I0024");
    const QWidget& view = *editor.view;
    // With nothing typed and nothing queued, neither button has work to do.
    EXPECT_FALSE(child<QPushButton>(view, QStringLiteral("apply"))->isEnabled());
    EXPECT_FALSE(child<QPushButton>(view, QStringLiteral("saveToFile"))->isEnabled());
    EXPECT_EQ(footer(view), QStringLiteral("Everything is saved"));

    // Typing alone enables both buttons; no operation is in the queue yet.
    type(view, "firstName", QStringLiteral("Gustav"));
    EXPECT_TRUE(child<QPushButton>(view, QStringLiteral("apply"))->isEnabled());
    EXPECT_TRUE(child<QPushButton>(view, QStringLiteral("saveToFile"))->isEnabled());
    click(view, QStringLiteral("apply"));

    // Apply moves the operation index from 0 to 1 and changes the tree in memory, while the file
    // still waits; hence the footer counts one unwritten change and the person already reads
    // Gustav.
    EXPECT_EQ(editor.model.operationIndex(), 1);
    EXPECT_EQ(footer(view), QStringLiteral("1 change not written to the file"));
    EXPECT_EQ(window.person("I0024").firstName, "Gustav");
    EXPECT_FALSE(child<QPushButton>(view, QStringLiteral("apply"))->isEnabled());
    // The mark is sought inside the header only, so one elsewhere in the view would not satisfy
    // this check.
    EXPECT_NE(child<QWidget>(view, QStringLiteral("editorHeader"))->findChild<QLabel*>(QStringLiteral("pendingMark")),
              nullptr);

    // Return in a field applies too.
    QLineEdit* place = child<QLineEdit>(view, QStringLiteral("birthPlace"));
    place->selectAll();
    QTest::keyClicks(place, QStringLiteral("Goteborg"));
    QTest::keyClick(place, Qt::Key_Return);
    EXPECT_EQ(footer(view), QStringLiteral("2 changes not written to the file"));
}

TEST(PersonEditorView, MarriageDateIsAppliedToTheFamily)
{
    TreeWindow window;
    Editor editor(window, "I0024");
    // Person and family are copied, so their handles remain usable after Apply has given the model
    // another tree.
    const GrampsPerson gustaf = window.person("I0024");
    const GrampsFamily family = *editor.model.database()->spouses(gustaf).front().family;
    // The field's name carries the family ID because the date belongs to one marriage, and a
    // person may have several.
    QLineEdit* married = child<QLineEdit>(*editor.view, QStringLiteral("married.") + QString::fromStdString(family.id));
    married->selectAll();
    QTest::keyClicks(married, QStringLiteral("abt 1885"));
    // Searching from the field's own parent finds the hint beside this field, not one that belongs
    // to another date.
    auto* hint = married->parentWidget()->findChild<QLabel*>(QStringLiteral("dateHint"));
    ASSERT_NE(hint, nullptr);
    // The text is interpreted while it is typed: "abt 1885" already shows as "about 1885" before
    // Apply is clicked.
    EXPECT_EQ(hint->text(), QStringLiteral("Stored as about 1885"));
    click(*editor.view, QStringLiteral("apply"));

    ASSERT_EQ(editor.model.operationIndex(), 1);
    // The family is looked up again by handle in the current tree, so the draft shows what Apply
    // stored and not the copy made above.
    EXPECT_EQ(editor.model.marriageDraft(*editor.model.database()->family(family.handle)).marriageDateText,
              "about 1885");
}

TEST(PersonEditorView, FatherPickerHidesDescendantsAndCountsCandidates)
{
    TreeWindow window;
    Editor editor(window, "I0038");  // Kerstina Hansdotter: no parents, three children
    click(*editor.view, QStringLiteral("father.link"));
    // The sheet is created as a child of the view, so it can be found by its type alone.
    auto* picker = editor.view->findChild<PersonPickerSheet*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->isVisible());

    const GrampsDatabase& database = *editor.model.database();
    const GrampsPerson kerstina = window.person("I0038");
    // The expected count comes from asking the rules about each person singly, leaving out the
    // edited one, so it does not depend on how the picker collects its list.
    std::size_t expected = 0;
    for (const GrampsPerson* person : database.allPeople) {
        if (person->handle != kerstina.handle &&
            RelativeCandidates::acceptedByRules(database, kerstina.handle, person->handle, RelationshipSlot::father))
            ++expected;
    }
    EXPECT_EQ(picker->countLabel()->text(), QString::number(expected) + QStringLiteral(" possible"));
    // One is taken off for Kerstina herself. In a tree of 10 people the count must be 8 or less,
    // which means that at least one other person was refused.
    ASSERT_LT(expected, database.allPeople.size() - 1) << "some descendants are hidden";
    std::vector<const GrampsPerson*> below = database.children(kerstina);
    // The list grows while it is walked, so each round adds the next generation until nobody has
    // children. An index is needed because push_back may move the elements and would invalidate
    // iterators. The walk ends only if the descendants contain no loop.
    for (std::size_t i = 0; i < below.size(); ++i) {
        for (const GrampsPerson* grandchild : database.children(*below[i]))
            below.push_back(grandchild);
    }
    for (const GrampsPerson* descendant : below) {
        for (const GrampsPerson* candidate : picker->candidates())
            EXPECT_NE(candidate->handle, descendant->handle) << descendant->fullName();
    }

    // Saving an image does not create missing folders, so the folder has to exist first.
    QDir().mkpath(QStringLiteral(QUILLOMET_TEST_ARTIFACTS));
    EXPECT_TRUE(picker->grab().save(QStringLiteral(QUILLOMET_TEST_ARTIFACTS "/relative-picker.png")));

    // Narrowing by name, then choosing links the father and closes the sheet.
    QTest::keyClicks(picker->searchField(), QStringLiteral("i0004"));
    // The lower-case text finds the ID I0004. This must be exactly one row before row 0 is chosen,
    // or the test would link somebody else.
    ASSERT_EQ(picker->list()->count(), 1);
    picker->chooseRow(0);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(database.parents(kerstina).father, nullptr) << "the old tree is unchanged";
    // Kerstina and her parents are read from the model's current tree, while the reference named
    // database still shows the tree from before the link.
    const GrampsDatabase::Parents parents = editor.model.database()->parents(window.person("I0038"));
    ASSERT_NE(parents.father, nullptr);
    EXPECT_EQ(parents.father->id, "I0004");
    // Choosing a row is an operation of its own; no click on Apply is needed.
    EXPECT_EQ(editor.model.operationIndex(), 1);
}

TEST(PersonEditorView, NewMotherStartsFemaleIsLinkedAndOpens)
{
    TreeWindow window;
    Editor editor(window, "I0038");
    click(*editor.view, QStringLiteral("mother.new"));
    auto* sheet = editor.view->findChild<NewPersonSheet*>();
    ASSERT_NE(sheet, nullptr);
    // The gender is preset from the slot that was clicked, before anything is typed.
    EXPECT_EQ(sheet->gender(), Gender::female);
    // Create stays off while the sheet has no name; a surname alone is enough to turn it on.
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    QTest::keyClicks(sheet->surnameField(), QStringLiteral("Olsdotter"));
    ASSERT_TRUE(sheet->createButton()->isEnabled());
    sheet->createButton()->click();

    // The child is fetched by ID because the editor has moved on to the new mother by now, so the
    // edited person is no longer Kerstina.
    const GrampsDatabase::Parents parents = editor.model.database()->parents(window.person("I0038"));
    ASSERT_NE(parents.mother, nullptr);
    EXPECT_EQ(parents.mother->surname, "Olsdotter");
    EXPECT_EQ(parents.mother->gender, Gender::female);
    EXPECT_EQ(editor.model.editingPerson()->handle, parents.mother->handle) << "the new person opens in the editor";
    EXPECT_EQ(child<QLineEdit>(*editor.view, QStringLiteral("surname"))->text(), QStringLiteral("Olsdotter"));
}

TEST(PersonEditorView, DeleteShowsTheImpactAndCanBeUndone)
{
    TreeWindow window;
    // Answers the questions from a list filled in beforehand and records each alert, so the test
    // never waits on a dialog.
    PrompterScope prompter;
    Editor editor(window, "I0024");
    const GrampsPerson gustaf = window.person("I0024");
    // The impact is worked out while the person still exists, to be compared with the alert's text
    // later.
    const std::vector<std::string> impact = editor.model.deletionImpact(gustaf)->lines();
    ASSERT_GE(impact.size(), 2u);

    prompter->answers = {QStringLiteral("Cancel")};
    click(*editor.view, QStringLiteral("delete"));
    ASSERT_EQ(prompter->alerts.size(), 1u);
    const ModalAlert& alert = prompter->alerts.front();
    EXPECT_EQ(alert.message, QStringLiteral("Delete Gustaf Smith?"));
    const QStringList lines = alert.informativeText.split(QLatin1Char('\n'));
    // The alert shows each impact line and then the undo hint, so three impact lines would make
    // four.
    EXPECT_EQ(lines.size(), static_cast<qsizetype>(impact.size() + 1));
    EXPECT_EQ(lines.front().toStdString(), impact.front());
    EXPECT_EQ(lines.back(), QStringLiteral("You can still undo this before saving."));
    // Cancel must leave no trace: no operation queued and no person still marked for deletion.
    EXPECT_EQ(editor.model.operationIndex(), 0);
    EXPECT_FALSE(editor.view->state().deletionCandidate());

    prompter->answers = {QStringLiteral("Delete")};
    click(*editor.view, QStringLiteral("delete"));
    EXPECT_EQ(editor.model.database()->person(gustaf.handle), nullptr);
    EXPECT_NE(editor.model.editingPerson()->handle, gustaf.handle) << "the editor moved to somebody else";
    // The copy made at the start still holds the handle, which is missing from the tree after the
    // deletion and found again after undo.
    click(*editor.view, QStringLiteral("undo"));
    EXPECT_NE(editor.model.database()->person(gustaf.handle), nullptr);
}

TEST(PersonEditorView, SaveToFileWritesTheTypingWithABackup)
{
    TreeWindow window;
    Editor editor(window, "I0024");
    type(*editor.view, "surname", QStringLiteral("Smed"));
    // Apply is not clicked first, so saving has to take the unapplied typing along.
    click(*editor.view, QStringLiteral("saveToFile"));

    // The message is dereferenced only when the check fails, which is just when there is one.
    EXPECT_FALSE(editor.model.errorMessage()) << editor.model.errorMessage()->toStdString();
    EXPECT_EQ(footer(*editor.view), QStringLiteral("Everything is saved"));
    EXPECT_EQ(window.backups().size(), 1);
    QFile file(window.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file is parsed afresh, so the check rests on the bytes on disk and not on the model. The
    // view points into the byte array, which has to live through the call.
    const DatabasePtr reread =
        GenealogyImporter::importData(std::string_view(bytes.constData(), bytes.size()), "tree.gramps");
    bool found = false;
    for (const GrampsPerson* person : reread->allPeople)
        found = found || (person->id == "I0024" && person->surname == "Smed");
    EXPECT_TRUE(found);
}

TEST(PersonEditorView, RowsAreTallEnoughForTheirLinesAndAPictureIsKept)
{
    TreeWindow window;
    Editor editor(window, "I0024");
    editor.view->resize(1040, 1000);
    editor.view->show();
    // Layouts are worked out when events are handled, so the row heights mean nothing before this.
    QCoreApplication::processEvents();
    const QList<QPushButton*> rows =
        editor.view->findChildren<QPushButton*>(QRegularExpression(QStringLiteral("^open\\.")));
    // Without any row the loop below would pass without checking anything.
    ASSERT_FALSE(rows.isEmpty());
    for (const QPushButton* row : rows)
        EXPECT_GE(row->height(), row->layout()->minimumSize().height()) << row->objectName().toStdString();
    QDir().mkpath(QStringLiteral(QUILLOMET_TEST_ARTIFACTS));
    EXPECT_TRUE(editor.view->grab().save(QStringLiteral(QUILLOMET_TEST_ARTIFACTS "/person-editor-view.png")));
}

TEST(PersonEditorView, ClosingOrSwitchingWithTypingAsksAndCancelKeepsEverything)
{
    TreeWindow window;
    PrompterScope prompter;
    // Must come before the controller shows its window, so that the window holds this view.
    PersonEditorView::installInEditorWindow();
    PersonEditorWindowController& controller = PersonEditorWindowController::shared();
    controller.show(window.person("I0024"), window.model);
    QWidget* editorWindow = controller.window();
    auto* view = editorWindow->findChild<PersonEditorView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(editorWindow->windowTitle(), QStringLiteral("Edit Person \u2014 Gustaf Smith"));
    type(*view, "firstName", QStringLiteral("Gosta"));

    // Escape closes through the question; Cancel keeps the window, the person and the typing.
    prompter->answers = {QStringLiteral("Cancel")};
    // The key goes to the field with the typing, as it would for a user, and has to reach the
    // window from there.
    QTest::keyClick(child<QLineEdit>(*view, QStringLiteral("firstName")), Qt::Key_Escape);
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_EQ(prompter->alerts.back().message, QStringLiteral("Apply changes in the person editor?"));
    EXPECT_TRUE(editorWindow->isVisible());
    EXPECT_EQ(controller.ownerModel(), &window.model);
    EXPECT_EQ(child<QLineEdit>(*view, QStringLiteral("firstName"))->text(), QStringLiteral("Gosta"));

    // Opening a relative from a row asks the same kind of question; Stay Here keeps it all.
    const GrampsPerson child0 = *window.model.database()->children(window.person("I0024")).front();
    prompter->answers = {QStringLiteral("Stay Here")};
    click(*view, QStringLiteral("open.") + QString::fromStdString(child0.id));
    // Alerts add up over the whole test, so the newest one is at the back.
    EXPECT_EQ(prompter->alerts.back().message, QStringLiteral("Apply your changes first?"));
    EXPECT_EQ(window.model.editingPerson()->id, "I0024");
    EXPECT_EQ(child<QLineEdit>(*view, QStringLiteral("firstName"))->text(), QStringLiteral("Gosta"));

    // Close: Discard closes without applying.
    prompter->answers = {QStringLiteral("Discard")};
    // Discard drops the typing for good: no operation is queued, and the controller and the model
    // both let go of the person.
    click(*view, QStringLiteral("close"));
    EXPECT_FALSE(editorWindow->isVisible());
    EXPECT_EQ(controller.ownerModel(), nullptr);
    EXPECT_EQ(window.model.operationIndex(), 0);
    EXPECT_FALSE(window.model.editingPerson());
}
