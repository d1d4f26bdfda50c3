// Document commands reach exactly the window whose view model they name.
#include <functional>

#include <gtest/gtest.h>

#include <QApplication>

#include "AppTestSupport.hpp"
#include "app/CommandRouter.hpp"
#include "app/PersonEditorWindowController.hpp"
#include "canvas/PersonDetailPanel.hpp"

namespace {

using enum DocumentCommand;

// What a command may change, to compare two windows after it.
struct Snapshot {
    // The view state is copied by value, so a snapshot taken before a command keeps its numbers
    // while the model goes on changing.
    double zoom;
    LayoutSize pan;
    bool minimap;
    // The doubles are compared exactly, without a tolerance, so that even a tiny change in the
    // window that was not addressed counts as a difference.
    bool operator==(const Snapshot& other) const
    {
        return zoom == other.zoom && pan.width == other.pan.width && pan.height == other.pan.height &&
               minimap == other.minimap;
    }
};

Snapshot snapshot(const QuillometViewModel& model)
{
    return {model.zoomScale(), model.panOffset(), model.isMinimapVisible()};
}

// Two document windows side by side, each with settings of its own, so that an effect on the wrong
// one can be seen. TearDown runs before the members are destroyed, so the prompter, the fake edit
// actions and both settings outlive the windows that use them.
class CommandRoutingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        first = makeWindow(settingsA, smallTree("First"));
        second = makeWindow(settingsB, smallTree("Second"));
        for (MainWindow* w : {first, second}) {
            // Both windows start with the same size, zoom and pan. From zoom 2.0 one step in gives
            // 2.0 * 1.25 = 2.5 and one step out 2.0 / 1.25 = 1.6.
            w->resize(1200, 800);
            w->viewModel().setZoomScale(2.0);
            w->viewModel().setPanOffset({40, -30});
        }
    }
    void TearDown() override
    {
        delete first;
        delete second;
    }

    PrompterScope prompter;
    FakeEditActions edits;
    TemporarySettings settingsA;
    TemporarySettings settingsB;
    MainWindow* first = nullptr;
    MainWindow* second = nullptr;
};

TEST_F(CommandRoutingTest, aCommandChangesOnlyTheWindowItNames)
{
    struct Case {
        DocumentCommand command;
        std::function<bool(const Snapshot& before, const Snapshot& after)> changed;
    };
    // The zoom steps and the actual size have exact results. Fit and centre are only required to
    // change something, because their result depends on the layout.
    const std::vector<Case> cases{
        {zoomInNotification, [](auto& b, auto& a) { return a.zoom == b.zoom * 1.25; }},
        {zoomOutNotification, [](auto& b, auto& a) { return a.zoom == b.zoom / 1.25; }},
        {zoomActualSizeNotification,
         [](auto&, auto& a) { return a.zoom == 1.0 && a.pan.width == 0 && a.pan.height == 0; }},
        {toggleMinimapNotification, [](auto& b, auto& a) { return a.minimap != b.minimap; }},
        {zoomToFitNotification, [](auto& b, auto& a) { return !(a == b); }},
        {centerTreeNotification, [](auto& b, auto& a) { return !(a == b); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DocumentCommands::name(c.command));
        for (MainWindow* w : {first, second}) {
            // The view is reset for each command, since the previous one has altered the first
            // window. The pan of 4000, -3000 is far off, which gives fit and centre something to
            // correct.
            w->viewModel().setZoomScale(2.0);
            w->viewModel().setPanOffset({4000, -3000});
        }
        const Snapshot firstBefore = snapshot(first->viewModel());
        const Snapshot secondBefore = snapshot(second->viewModel());
        // The state is read right after the post, with no events processed in between, so a
        // command must have taken effect by the time post returns.
        CommandRouter::shared().post(c.command, &first->viewModel());
        EXPECT_TRUE(c.changed(firstBefore, snapshot(first->viewModel())));
        EXPECT_EQ(snapshot(second->viewModel()), secondBefore);
    }
}

TEST_F(CommandRoutingTest, editLogCommandsReachTheNamedDocumentOnly)
{
    // The entry is keyed by the address of the view model. Its first number is the count of
    // applied edits, its last field the error a save would report, here none.
    edits[&second->viewModel()] = {1, 2, QStringLiteral("Edit Surname"), QStringLiteral("Add child"), std::nullopt};
    for (DocumentCommand command :
         {undoEditNotification, redoEditNotification, savePersonEditsNotification, discardPersonEditsNotification})
        CommandRouter::shared().post(command, &second->viewModel());
    const QuillometViewModel* target = &second->viewModel();
    // The whole list is compared, so order, number and target of the calls all count. One call for
    // the first document would already fail the test.
    const std::vector<FakeEditActions::Call> expected{
        {"undo", target}, {"redo", target}, {"save", target}, {"discard", target}};
    EXPECT_EQ(edits.calls, expected);
}

TEST_F(CommandRoutingTest, aCommandWithoutATargetOrForAnotherDocumentDoesNothing)
{
    TemporarySettings otherSettings;
    // A view model that no window shows. It is declared after its settings and therefore destroyed
    // before them.
    auto stranger = DocumentWindows::makeViewModel(false, otherSettings.services());
    // Both documents have an applied edit, so an undo or save that went astray would have
    // something to act on and would be recorded.
    edits[&first->viewModel()] = {1, 1, std::nullopt, std::nullopt, std::nullopt};
    edits[&second->viewModel()] = {1, 1, std::nullopt, std::nullopt, std::nullopt};
    const Snapshot firstBefore = snapshot(first->viewModel());
    const Snapshot secondBefore = snapshot(second->viewModel());
    // The cast gives both list elements the same type; a bare nullptr beside a model pointer would
    // leave the loop without a type to deduce.
    for (QuillometViewModel* target : {static_cast<QuillometViewModel*>(nullptr), stranger.get()}) {
        for (DocumentCommand command : DocumentCommands::windowCommands)
            CommandRouter::shared().post(command, target);
        CommandRouter::shared().post(zoomToFitNotification, target);
    }
    // Work that a command might have queued gets its turn before the windows are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(snapshot(first->viewModel()), firstBefore);
    EXPECT_EQ(snapshot(second->viewModel()), secondBefore);
    EXPECT_TRUE(edits.calls.empty());
    EXPECT_TRUE(prompter->alerts.empty());
}

TEST_F(CommandRoutingTest, theEditCommandReportsWhyPeopleCannotBeEdited)
{
    // No file behind the tree: the view model's reason. The alert shows it once and clears it.
    CommandRouter::shared().post(editPersonNotification, &first->viewModel());
    CommandRouter::shared().post(newPersonNotification, &first->viewModel());
    // Both refused commands together must give one alert. The wait also covers the clearing of the
    // message, and the extra round of events after it would bring up a second alert if one were
    // pending.
    ASSERT_TRUE(processEventsUntil([&] { return prompter->alerts.size() >= 1 && !first->viewModel().errorMessage(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_EQ(prompter->alerts[0].title, QStringLiteral("Error"));
    EXPECT_EQ(prompter->alerts[0].message, *first->viewModel().editingUnavailableReason());
    EXPECT_FALSE(PersonEditorWindowController::shared().ownerModel());
}

TEST_F(CommandRoutingTest, postingAddressesTheActiveDocumentAndTheEditorsOwner)
{
    first->show();
    second->show();
    second->activateWindow();
    // The window system activates a window some time after the request, so the test waits before
    // it relies on the active document.
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == second; }));
    EXPECT_EQ(DocumentWindows::activeModel(), &second->viewModel());
    const double firstZoom = first->viewModel().zoomScale();
    CommandRouter::postDocumentCommand(zoomOutNotification);
    EXPECT_EQ(second->viewModel().zoomScale(), 2.0 / 1.25);
    EXPECT_EQ(first->viewModel().zoomScale(), firstZoom);

    // Another kind of window in front (settings, export): no document is active, and a
    // document command is dropped.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == &other; }));
    EXPECT_EQ(DocumentWindows::activeModel(), nullptr);
    CommandRouter::postDocumentCommand(zoomOutNotification);
    // Still 1.6: had the command reached the second window, its zoom would now be 1.6 / 1.25 =
    // 1.28.
    EXPECT_EQ(second->viewModel().zoomScale(), 2.0 / 1.25);
    EXPECT_EQ(first->viewModel().zoomScale(), firstZoom);

    // While the person editor is in front, commands go to the document it belongs to.
    PersonEditorWindowController& editor = PersonEditorWindowController::shared();
    // The focus person is dereferenced unchecked, which relies on the small tree having one.
    editor.show(*first->viewModel().focusPerson(), first->viewModel());
    editor.window()->activateWindow();
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::activeWindow() == editor.window(); }));
    EXPECT_EQ(DocumentWindows::activeModel(), &first->viewModel());
    CommandRouter::postDocumentCommand(zoomInNotification);
    // The first window was untouched until now, so its zoom goes from 2.0 to 2.5 although the
    // editor is the active window.
    EXPECT_EQ(first->viewModel().zoomScale(), firstZoom * 1.25);
    // The editor controller is shared by the whole process. It has to let go of the first model
    // before TearDown deletes that model with its window.
    editor.closeResolvedEditor(&first->viewModel());
}

}  // namespace
