// Every way into the person editor from a document window: the edit and new-person commands,
// the sidebar list, the tree's cards and the person page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMenu>

#include "EditorTestSupport.hpp"
#include "app/CommandRouter.hpp"
#include "app/InspectorColumn.hpp"
#include "app/PersonEditorWindowController.hpp"
#include "canvas/PersonDetailPanel.hpp"
#include "canvas/SidebarPersonList.hpp"
#include "canvas/TreeCanvasView.hpp"
#include "editor/PersonEditorView.hpp"

namespace {

// Matches the whole label, with three full stops rather than an ellipsis character, so a
// relabelled entry comes back as null and the callers' null checks fail. The menu keeps ownership
// of the action.
QAction* editEntry(const QMenu& menu)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == QStringLiteral("Edit Person..."))
            return action;
    }
    return nullptr;
}

}  // namespace

// One window serves all five ways in. Each section closes the editor before the next begins, so
// that what is seen afterwards comes from that section's own trigger.
TEST(EditorEntryPoints, EveryEntryOfTheDocumentWindowOpensTheEditor)
{
    PrompterScope prompter;
    TemporarySettings temp;
    const QString path = temp.path(QStringLiteral("tree.gramps"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLOMET_TESTDATA "/gramps/data.gramps"), path));
    // QFile::copy carries the permissions over, so a read-only sample would otherwise give a copy
    // that cannot be written.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    auto model = DocumentWindows::makeViewModel(false, temp.services());
    // Taken before the model moves into the window. Moving the unique_ptr hands over ownership but
    // leaves the object where it is, so this reference holds as long as the window keeps the
    // model.
    QuillometViewModel& document = *model;
    document.loadFile(path, false);
    // The load ends while events are processed, and the database pointer is dereferenced from here
    // on, so the test stops if it is still null.
    ASSERT_TRUE(processEventsUntil([&] { return !document.isLoading() && document.database(); }));
    auto window = std::make_unique<MainWindow>(std::move(model));
    PersonEditorView::installInEditorWindow();
    PersonEditorWindowController& editor = PersonEditorWindowController::shared();
    const auto closeEditor = [&] { editor.closeResolvedEditor(&document); };

    // The menu's and toolbar's command: the focus person.
    CommandRouter::shared().post(DocumentCommand::editPersonNotification, &document);
    ASSERT_EQ(editor.ownerModel(), &document);
    EXPECT_EQ(document.editingPerson()->handle, document.focusPerson()->handle);
    EXPECT_NE(editor.window()->findChild<PersonEditorView*>(), nullptr);
    closeEditor();

    // New person: created with empty names and opened.
    const std::size_t before = document.database()->allPeople.size();
    CommandRouter::shared().post(DocumentCommand::newPersonNotification, &document);
    // No events are processed between the post and this count, so the person must exist by the
    // time post returns.
    ASSERT_EQ(document.database()->allPeople.size(), before + 1);
    ASSERT_TRUE(document.editingPerson());
    EXPECT_EQ(document.editingPerson()->firstName, "");
    // The stored first name stays empty; "Unknown" appears only in the title.
    EXPECT_TRUE(editor.window()->windowTitle().startsWith(QStringLiteral("Edit Person \u2014 Unknown (")));
    closeEditor();

    // The sidebar's context menu.
    std::unique_ptr<QMenu> menu(window->sidebar()->createContextMenu(0));
    ASSERT_TRUE(menu && editEntry(*menu));
    ASSERT_TRUE(editEntry(*menu)->isEnabled());
    editEntry(*menu)->trigger();
    EXPECT_EQ(editor.ownerModel(), &document);
    closeEditor();

    // A card of the tree.
    ASSERT_FALSE(document.layoutResult().nodes.empty());
    QMenu cardMenu;
    window->canvas()->cardView(0).fillContextMenu(cardMenu);
    ASSERT_NE(editEntry(cardMenu), nullptr);
    editEntry(cardMenu)->trigger();
    // Card 0 and layout node 0 must stand for the same person, since the index is all that ties
    // them together here.
    EXPECT_EQ(document.editingPerson()->handle, document.layoutResult().nodes[0].person.handle);
    closeEditor();

    // The person page of the inspector.
    document.setSelectedPerson(*document.database()->allPeople[3]);
    QCoreApplication::processEvents();
    ASSERT_NE(window->inspector()->personDetail(), nullptr);
    auto* edit = window->inspector()->personDetail()->findChild<QAbstractButton*>(QStringLiteral("editButton"));
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isEnabled());
    edit->click();
    EXPECT_EQ(document.editingPerson()->handle, document.database()->allPeople[3]->handle);
    closeEditor();
    EXPECT_TRUE(prompter->alerts.empty());
}
