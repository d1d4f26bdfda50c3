// The unsaved-edits question before a document is left, the person editor's part in it, the
// close protocol of a document window, and quitting.
#include <algorithm>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QPointer>
#include <QStackedWidget>
#include <QTemporaryDir>

#include "AppTestSupport.hpp"
#include "app/PersonEditorWindowController.hpp"
#include "app/QuillometApp.hpp"
#include "state/UpdateDocumentRegistry.hpp"
#include "updater/UpdateController.hpp"

namespace {

const QString question = QStringLiteral("Save changes to this family tree?");
const QString saveFailed = QStringLiteral("The file could not be saved.");

// Windows are made on demand through window(), and the prompter answers their questions from a
// prepared list while the fake edit actions record what was asked of them. TearDown frees the
// shared editor first, because it may still refer to a view model that goes away with its window.
class DocumentWindowsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        PersonEditorWindowController::shared().closeResolvedEditor(PersonEditorWindowController::shared().ownerModel());
        // A window that closed during the test has deleted itself, and its QPointer is then null;
        // deleting null does nothing.
        for (QPointer<MainWindow>& w : windows)
            delete w.data();
        QCoreApplication::processEvents();
    }

    // Every call adds new settings, held by unique_ptr so that their address stays the same when
    // the vector grows. The default argument is evaluated anew on each call, which gives each
    // window a tree of its own.
    MainWindow* window(DatabasePtr database = smallTree())
    {
        settings.push_back(std::make_unique<TemporarySettings>());
        windows.emplace_back(makeWindow(*settings.back(), std::move(database)));
        return windows.back();
    }

    PrompterScope prompter;
    FakeEditActions edits;
    std::vector<std::unique_ptr<TemporarySettings>> settings;
    std::vector<QPointer<MainWindow>> windows;
};

TEST(LeaveQuestion, namesTheFileByItsLastPathComponent)
{
    // Only the part after the last slash appears in the question, here family.gramps. Without a
    // path the general wording is used.
    EXPECT_EQ(DocumentWindows::leaveQuestionMessage(QStringLiteral("/Users/x/Trees/family.gramps")),
              QStringLiteral("Save changes to family.gramps?"));
    EXPECT_EQ(DocumentWindows::leaveQuestionMessage(std::nullopt), question);
}

TEST_F(DocumentWindowsTest, theAnswerDecidesWhetherTheDocumentMayBeLeft)
{
    // The answers are given to the alerts in order. The alerts and calls are what must have been
    // shown and done, also in order, and expected is the verdict on leaving.
    struct Case {
        const char* name;
        int applied;
        std::vector<QString> answers;
        std::optional<QString> saveError;
        bool expected;
        std::vector<QString> alerts;
        std::vector<std::string> calls;
    };
    // With a failing save, the answer "Save" leads to one save call, then to a second alert that
    // carries the reason, and leaving is refused. "Discard" allows leaving but calls nothing here:
    // the edits are dropped later, when the window really closes.
    const std::vector<Case> cases{
        {"no edits: no question", 0, {}, std::nullopt, true, {}, {}},
        {"save succeeds", 2, {"Save"}, std::nullopt, true, {question}, {"save"}},
        {"save fails: second alert with the reason",
         1,
         {"Save"},
         QStringLiteral("The disk is full."),
         false,
         {question, saveFailed},
         {"save"}},
        {"discard: leaves without saving or discarding", 1, {"Discard"}, std::nullopt, true, {question}, {}},
        {"cancel", 1, {"Cancel"}, std::nullopt, false, {question}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh window, so no view model carries anything over from the case
        // before.
        MainWindow* w = window();
        QuillometViewModel& model = w->viewModel();
        edits[&model] = {c.applied, c.applied, std::nullopt, std::nullopt, c.saveError};
        prompter->alerts.clear();
        prompter->answers.assign(c.answers.begin(), c.answers.end());
        edits.calls.clear();

        EXPECT_EQ(DocumentWindows::confirmLeaving(model), c.expected);
        EXPECT_EQ(prompter->messages(), c.alerts);
        std::vector<std::string> calls;
        for (const auto& call : edits.calls) {
            // The model is checked here because the list compared below holds only the names of
            // the calls.
            EXPECT_EQ(call.model, &model);
            calls.push_back(call.what);
        }
        EXPECT_EQ(calls, c.calls);
        // Only with applied edits is there a question; front() on an empty list would be
        // undefined.
        if (c.applied > 0) {
            const ModalAlert& asked = prompter->alerts.front();
            EXPECT_EQ(asked.informativeText, QStringLiteral("Your changes have not been written to the file."));
            EXPECT_EQ(asked.buttons, (std::vector<QString>{"Save", "Cancel", "Discard"}));
        }
        if (c.saveError) {
            EXPECT_EQ(prompter->alerts.back().informativeText, *c.saveError);
        }
    }
}

TEST_F(DocumentWindowsTest, aFailedSaveShowsTwoAlertsAndKeepsTheEdits)
{
    MainWindow* w = window();
    QuillometViewModel& model = w->viewModel();
    edits[&model] = {1, 1, std::nullopt, std::nullopt, QStringLiteral("Safety check failed, nothing was written: x")};
    prompter->answers = {QStringLiteral("Save")};
    // Closing a shown window runs the same question as confirmLeaving. The answer "Save" fails
    // with the reason set above, so the close is refused.
    w->show();
    w->close();
    // The window stays open; after the failure alert the window's own "Error" alert follows.
    ASSERT_TRUE(processEventsUntil([&] { return prompter->alerts.size() >= 3; }));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(
        prompter->messages(),
        (std::vector<QString>{question, saveFailed, QStringLiteral("Safety check failed, nothing was written: x")}));
    EXPECT_EQ(prompter->alerts[2].title, QStringLiteral("Error"));
    // A failed save must not count the edit as written, or the next attempt to close would lose it
    // without a question.
    EXPECT_EQ(edits[&model].applied, 1);

    // Without a reason from the save, the failure alert still says something useful.
    edits[&model].saveError = std::nullopt;
    // The actions in force are kept as a copy, so that only the save can be swapped out and the
    // fixture's fake put back at the end.
    DocumentEditActions actions = DocumentEditActions::current();
    DocumentEditActions failing = actions;
    // This save fails without leaving a reason anywhere, so the second alert has to fall back on
    // its own text.
    failing.save = [](QuillometViewModel&) { return false; };
    DocumentEditActions::install(failing);
    prompter->alerts.clear();
    prompter->answers = {QStringLiteral("Save")};
    EXPECT_FALSE(DocumentWindows::confirmLeaving(model));
    ASSERT_EQ(prompter->alerts.size(), 2u);
    EXPECT_EQ(prompter->alerts[1].informativeText, QStringLiteral("Your changes are still open."));
    // The actions are installed for the whole process, so the replacement must not stay behind.
    DocumentEditActions::install(actions);
}

TEST_F(DocumentWindowsTest, closingAsksAndThenDropsTheEditsAndTheDocument)
{
    MainWindow* w = window();
    // QPointer turns null when its object is destroyed, which lets the end of the test see that
    // the view model went with the window.
    QPointer<QuillometViewModel> model(&w->viewModel());
    edits[model] = {1, 1, std::nullopt, std::nullopt, std::nullopt};
    w->show();

    prompter->answers = {QStringLiteral("Cancel")};
    // close() returns false when the window refuses the close event; the cancelled question must
    // leave the edits as they are.
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(edits.calls.empty());

    prompter->answers = {QStringLiteral("Discard")};
    // Once the close succeeds, the window may go at the next deferred deletion, so it is watched
    // through a guard from here on.
    QPointer<MainWindow> guard(w);
    EXPECT_TRUE(w->close());
    // Unlike confirmLeaving alone, an accepted close does discard the edits, and exactly once.
    EXPECT_EQ(edits.calls, (std::vector<FakeEditActions::Call>{{"discard", model.data()}}));
    const std::vector<QuillometViewModel*> open = UpdateDocumentRegistry::documents();
    // The window object still exists at this point, but it must already be out of both registers,
    // so that nothing finds a document on its way out.
    EXPECT_EQ(std::count(open.begin(), open.end(), model.data()), 0);
    const std::vector<QWidget*> registered = DocumentWindows::windows();
    EXPECT_EQ(std::count(registered.begin(), registered.end(), guard.data()), 0);
    // The window deletes itself, and its view model with it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(guard.isNull());
    EXPECT_TRUE(model.isNull());
}

TEST_F(DocumentWindowsTest, thePersonEditorIsSettledAndClosedBeforeTheQuestion)
{
    PersonEditorWindowController& editor = PersonEditorWindowController::shared();
    MainWindow* a = window();
    MainWindow* b = window();
    QuillometViewModel& modelA = a->viewModel();

    // The owner is the document whose person the editor shows, and settles is what the editor's
    // draft answers when asked to finish. The question is put for document A in each case, so
    // editorStaysOnA matters only where A is the owner.
    struct Case {
        const char* name;
        QuillometViewModel* owner;
        bool settles;
        int applied;
        bool expected;
        bool editorStaysOnA;
        std::size_t alerts;
    };
    // The order is what counts. In the first case an edit is waiting, yet no alert appears,
    // because the editor's refusal ends the matter before the question. In the third the editor
    // closes first and then one question follows.
    const std::vector<Case> cases{
        {"editor declines: nothing else is asked", &modelA, false, 1, false, true, 0},
        {"editor settles, no edits: closed, no question", &modelA, true, 0, true, false, 0},
        {"editor settles, edits: closed, then the question", &modelA, true, 1, true, false, 1},
        {"editor of another document is left alone", &b->viewModel(), false, 0, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor.show(*c.owner->focusPerson(), *c.owner);
        int settled = 0;
        // The answer is copied into the callback, while the counter is shared with the loop body
        // so that the calls can be counted.
        editor.setResolveDraft([&, settles = c.settles] {
            ++settled;
            return settles;
        });
        edits[&modelA] = {c.applied, c.applied, std::nullopt, std::nullopt, std::nullopt};
        prompter->alerts.clear();
        prompter->answers = {QStringLiteral("Discard")};

        EXPECT_EQ(DocumentWindows::confirmLeaving(modelA), c.expected);
        EXPECT_EQ(prompter->alerts.size(), c.alerts);
        // A draft is settled once for its own document and not at all when another document is
        // left.
        EXPECT_EQ(settled, c.owner == &modelA ? 1 : 0);
        // Closed means three things together: the controller has no claim by A, the model edits
        // nobody, and the window is hidden.
        if (c.owner == &modelA) {
            EXPECT_EQ(editor.ownerModel() == &modelA, c.editorStaysOnA);
            EXPECT_EQ(modelA.editingPerson().has_value(), c.editorStaysOnA);
            EXPECT_EQ(editor.window()->isVisible(), c.editorStaysOnA);
        } else {
            EXPECT_EQ(editor.ownerModel(), c.owner);
        }
        // The callback refers to the counter of this pass, so it is removed before the pass ends.
        // After that the editor can be closed for whoever still owns it.
        editor.setResolveDraft(nullptr);
        editor.closeResolvedEditor(editor.ownerModel());
    }
}

TEST_F(DocumentWindowsTest, showingAnotherPersonSettlesThePreviousOwnerFirst)
{
    PersonEditorWindowController& editor = PersonEditorWindowController::shared();
    QuillometViewModel& a = window()->viewModel();
    QuillometViewModel& b = window()->viewModel();
    editor.show(*a.focusPerson(), a);
    bool answer = false;
    // The answer is captured by reference: setting it to true later changes what the same draft
    // replies, without installing a new callback.
    editor.setResolveDraft([&] { return answer; });

    editor.show(*b.focusPerson(), b);  // declined: nothing changes
    EXPECT_EQ(editor.ownerModel(), &a);
    EXPECT_TRUE(a.editingPerson());
    EXPECT_FALSE(b.editingPerson());

    answer = true;
    editor.show(*b.focusPerson(), b);
    EXPECT_EQ(editor.ownerModel(), &b);
    EXPECT_FALSE(a.editingPerson());
    EXPECT_EQ(b.editingPerson()->handle, b.focusPerson()->handle);
    // The callback belonged to the draft of document a. If it survived the change of owner, it
    // would decide about a draft of b.
    EXPECT_FALSE(editor.resolveDraft());
    EXPECT_EQ(editor.window()->windowTitle(),
              QStringLiteral("Edit Person \u2014 ") + QString::fromStdString(b.focusPerson()->fullName()));

    // Closing for a document that does not own the editor changes nothing.
    editor.closeResolvedEditor(&a);
    EXPECT_EQ(editor.ownerModel(), &b);
    EXPECT_TRUE(editor.window()->isVisible());
    // Closing the window settles and closes for the owner.
    EXPECT_TRUE(editor.window()->close());
    EXPECT_FALSE(editor.ownerModel());
    EXPECT_FALSE(b.editingPerson());
    EXPECT_FALSE(editor.window()->isVisible());
}

TEST_F(DocumentWindowsTest, aWindowIsAttachedOnceWithItsFirstViewModel)
{
    MainWindow* w = window();
    TemporarySettings other;
    auto stranger = DocumentWindows::makeViewModel(false, other.services());
    // The second attach is ignored: the window keeps its first view model, and the stranger cannot
    // be looked up either.
    DocumentWindows::attach(w, stranger.get());
    EXPECT_EQ(DocumentWindows::modelFor(w), &w->viewModel());
    EXPECT_EQ(DocumentWindows::windowFor(&w->viewModel()), w);
    EXPECT_EQ(DocumentWindows::windowFor(stranger.get()), nullptr);
}

TEST_F(DocumentWindowsTest, quittingAsksEachDocumentInTurnAndStopsAtTheFirstCancel)
{
    MainWindow* a = window();
    MainWindow* b = window();
    edits[&a->viewModel()] = {1, 1, std::nullopt, std::nullopt, std::nullopt};
    edits[&b->viewModel()] = {1, 1, std::nullopt, std::nullopt, std::nullopt};

    {
        // Each attempt to quit uses a new application object, while the two windows and their
        // edits stay the same throughout.
        QuillometApp app;
        prompter->answers = {QStringLiteral("Cancel")};
        EXPECT_FALSE(app.requestQuit());
        EXPECT_EQ(prompter->alerts.size(), 1u);  // the second document was not asked
    }
    {
        QuillometApp app;
        prompter->alerts.clear();
        // The first document is asked again, because an answer of "Discard" in a quit that was
        // then cancelled has not dropped its edits.
        prompter->answers = {QStringLiteral("Discard"), QStringLiteral("Cancel")};
        EXPECT_FALSE(app.requestQuit());
        EXPECT_EQ(prompter->alerts.size(), 2u);
    }
    {
        QuillometApp app;
        prompter->alerts.clear();
        prompter->answers = {QStringLiteral("Discard"), QStringLiteral("Discard")};
        EXPECT_TRUE(app.requestQuit());
        EXPECT_EQ(prompter->alerts.size(), 2u);
    }
}

TEST_F(DocumentWindowsTest, quittingInvalidatesALoadStillRunning)
{
    // The flags are atomic because the importer runs on a background thread while the test watches
    // and sets them from this one.
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};
    settings.push_back(std::make_unique<TemporarySettings>());
    QuillometViewModelServices services;
    services.importer = [&](std::string_view, std::string_view) {
        started = true;
        // The importer is held here until released, which guarantees that the load is still
        // running when quitting is requested.
        while (!release)
            std::this_thread::yield();
        return smallTree("Late");
    };
    MainWindow* w = makeWindow(*settings.back(), nullptr, services);
    windows.emplace_back(w);
    const QString file = settings.back()->writeFile(QStringLiteral("late.gramps"));
    w->viewModel().loadFile(file, true);
    // Waiting for the importer to be entered excludes the case where the quit comes before the
    // load has begun.
    ASSERT_TRUE(processEventsUntil([&] { return started.load(); }));
    ASSERT_TRUE(w->viewModel().isLoading());

    QuillometApp app;
    EXPECT_TRUE(app.requestQuit());
    // Loading ends for the view model at once, although the importer is still spinning in the
    // background.
    EXPECT_FALSE(w->viewModel().isLoading());
    release = true;
    // The importer refers to local variables of this test, so it must have finished before they go
    // out of scope.
    ASSERT_TRUE(QuillometViewModel::waitForBackgroundLoads(5000));
    // A result that is already queued gets the chance to arrive; the tree named "Late" must still
    // not be taken over.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->viewModel().database());
}

// A file named at launch: its load is under way as soon as the window is there, the window shows
// it as loading, and then shows the tree.
TEST_F(DocumentWindowsTest, aWindowOpenedForAFileShowsItsLoadAndThenTheTree)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("family.ged"));
    {
        // The inner scope closes the file, so its content is on disk before the application opens
        // it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Anna /Berg/\n1 SEX F\n0 TRLR\n");
    }
    QuillometApp app;
    app.openFiles({path});
    ASSERT_EQ(app.windows().size(), 1u);
    MainWindow* w = app.windows().front();
    const auto* status = w->findChild<QStackedWidget*>(QStringLiteral("dropZoneStatus"));
    ASSERT_NE(status, nullptr);
    const QWidget* loadingPage = status->widget(1);  // nothing loaded, loading, the file
    // No events have been processed since openFiles, so the loading page has to be there from the
    // start and not only after a first update.
    EXPECT_EQ(status->currentWidget(), loadingPage);
    EXPECT_TRUE(w->viewModel().isLoading());
    EXPECT_FALSE(w->viewModel().database());

    ASSERT_TRUE(processEventsUntil([&] { return w->viewModel().database() && !w->viewModel().isLoading(); }));
    EXPECT_EQ(w->viewModel().database()->peopleByHandle.size(), 1u);
    EXPECT_EQ(status->currentIndex(), 2);
    EXPECT_EQ(w->viewModel().currentFilePath(), path);
    // These windows were made by the application and are not in the fixture's list, so TearDown
    // would not delete them.
    app.closeAllWithoutAsking();
}

// A later launch that names a file that does not exist: the front window says so.
TEST_F(DocumentWindowsTest, aMissingFileOfALaterLaunchIsReportedInTheFrontWindow)
{
    QuillometApp app;
    // With no window open, one has to be created to carry the message.
    app.reportMissingFiles({QStringLiteral("/nowhere/lost tree.gramps")});
    ASSERT_EQ(app.windows().size(), 1u);
    EXPECT_EQ(app.windows().front()->viewModel().errorMessage(),
              QStringLiteral("The file \u201Clost tree.gramps\u201D couldn\u2019t be opened because there is no "
                             "such file."));
    app.reportMissingFiles({QStringLiteral("/nowhere/second.ged")});
    ASSERT_EQ(app.windows().size(), 1u);  // the same window, no new one
    // The second report takes the place of the first in the same window.
    EXPECT_TRUE(app.windows().front()->viewModel().errorMessage()->contains(QStringLiteral("second.ged")));
    app.closeAllWithoutAsking();
}

}  // namespace

TEST_F(DocumentWindowsTest, theUpdateItemIsOffWhileACheckRuns)
{
    QTemporaryDir configuration;  // no feed setting of the user's: the built-in address, never looked up
    // qgetenv returns an empty value both for an unset and for an empty variable; the end of the
    // test treats the two alike and unsets it.
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", configuration.path().toUtf8());
    {
        // The inner scope ends the application before the environment is put back.
        QuillometApp app;
        QAction* item = app.menuAction(QString::fromUtf8("Check for Updates\u2026"));
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isEnabled());
        item->trigger();
        // The item goes off inside trigger(), before any events run, so a second check cannot be
        // started from the menu meanwhile.
        EXPECT_FALSE(item->isEnabled());
        EXPECT_TRUE(processEventsUntil([&] { return item->isEnabled(); }));
        // Names ending in .invalid are reserved and do not resolve, so the check fails in the same
        // way with or without a network.
        EXPECT_TRUE(UpdateController::shared().failed());
        EXPECT_EQ(UpdateController::shared().message(),
                  QStringLiteral("Update check failed: Could not resolve host: updates.quillomet.invalid"));
    }
    if (previous.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", previous);
}
