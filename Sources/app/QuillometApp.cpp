/*
 * Builds one list of actions from a table, puts the same actions into the menu bar of each adopted
 * window, and picks the window that a command, an opened file or the update sheet goes to. The
 * actions must exist before anything else is wired, because the update state looks one up and the
 * person editor's window borrows the list. Windows are tracked through QPointer, so a closed one
 * reads as null and is skipped or pruned. Quitting goes through `requestQuit`, which asks the
 * documents; the destructor deletes the windows that remain without asking.
 */
#include "app/QuillometApp.hpp"

#include <functional>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

#include "app/AppTexts.hpp"
#include "app/CommandRouter.hpp"
#include "app/DocumentWindows.hpp"
#include "app/MainWindow.hpp"
#include "app/ModalPrompter.hpp"
#include "app/PersonEditorWindowController.hpp"
#include "editor/PersonEditorView.hpp"
#include "publishing/SettingsWindowController.hpp"
#include "state/QuillometViewModel.hpp"
#include "state/UpdateDocumentRegistry.hpp"
#include "updater/UpdateController.hpp"
#include "updater/UpdateService.hpp"
#include "updater/UpdateSheet.hpp"

// One entry of the menu bar. A null text is a separator.
struct QuillometApp::MenuItem {
    // Entries of one menu must stand together in the table: `installMenus` starts a new menu at
    // each change of this title.
    const char* menu;
    // Also the key for `menuAction` and, after "menu.", the action's object name, so rewording an
    // item changes both.
    const char* text;
    QList<QKeySequence> shortcuts;
    std::function<void()> run;
};

namespace {

// Nothing is posted when the table is built. The command is copied into the closure, which posts
// it each time the action triggers.
std::function<void()> post(DocumentCommand command)
{
    return [command] { CommandRouter::postDocumentCommand(command); };
}

// Used by both the menu table and the filter below, so the key that is withheld from text fields
// is the key the menu listens for.
const QKeyCombination websiteShortcut(Qt::CTRL, Qt::Key_E);

// Linux desktops bind Ctrl+E to "end of line" in text fields, which would swallow the website
// command whenever the search field of a document window has the focus; there the command wins
// (End still moves to the end of the line).
class WebsiteShortcutFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    // Qt offers a key to the focused widget as ShortcutOverride before it tries shortcuts.
    // Stopping that event here keeps the line edit from claiming the key.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The type test comes first because only then is the cast to a key event valid. The
        // comparison includes all modifiers, so Ctrl+Shift+E (Edit Selected Person) is not caught.
        if (event->type() == QEvent::ShortcutOverride &&
            static_cast<QKeyEvent*>(event)->keyCombination() == websiteShortcut) {
            // Line edits in other kinds of window keep Ctrl+E for moving the cursor.
            auto* field = qobject_cast<QLineEdit*>(watched);
            if (field && qobject_cast<MainWindow*>(field->window()))
                return true;  // not taken by the field: the menu command runs
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

QuillometApp::QuillometApp(QObject* parent) : QObject(parent)
{
    // Has to run first: `followUpdateController` below searches `actions_` for the update item,
    // and the editor window is given the finished list.
    buildActions();
    // Installed on the application object, so it sees events for widgets created later as well; as
    // a child of this object it goes away with it.
    qApp->installEventFilter(new WebsiteShortcutFilter(this));
    PersonEditorView::installInEditorWindow();
    UpdateController& updater = UpdateController::shared();
    // The handler captures `this`, which is why the destructor has to take it back.
    UpdateController::setQuitHandler([this] { requestQuit(); });
    connect(&updater, &UpdateController::changed, this, &QuillometApp::followUpdateController);
    // Called once by hand, because the signal only tells of later changes and the menu item must
    // start in the right state.
    followUpdateController();
    // Menu shortcuts work while the person editor is in front too; they address its owner.
    PersonEditorWindowController::shared().window()->addActions(QList<QAction*>(actions_.begin(), actions_.end()));
}

QuillometApp::~QuillometApp()
{
    // Cleared before the windows go, so that a quit requested from now on cannot reach a
    // half-destroyed object.
    UpdateController::setQuitHandler({});
    closeAllWithoutAsking();
}

// The order of the table is the order in the menus. Separators name their menu too, so that they
// land in the right one.
void QuillometApp::buildActions()
{
    using enum DocumentCommand;
    const char* file = "&File";
    const char* view = "&View";
    const char* edit = "Edit &Tree";
    const char* help = "&Help";
    const std::vector<MenuItem> items{
        {file, "Open Genealogy File...", {QKeySequence(Qt::CTRL | Qt::Key_O)}, [this] { openCommand(); }},
        {file, nullptr, {}, {}},
        {file, "Print Family Tree...", {QKeySequence(Qt::CTRL | Qt::Key_P)}, post(printTreeNotification)},
        {file, "Export as PDF...", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)}, post(exportPDFNotification)},
        {file, nullptr, {}, {}},
        {file,
         "Export as Interactive Website (HTML)...",
         {QKeySequence(websiteShortcut)},
         post(exportHTMLNotification)},
        {file, nullptr, {}, {}},
        {file,
         "Settings...",
         {QKeySequence(Qt::CTRL | Qt::Key_Comma)},
         [] { SettingsWindowController::shared().show(); }},
        {file, nullptr, {}, {}},
        {file, "Quit", {QKeySequence(Qt::CTRL | Qt::Key_Q)}, [this] { requestQuit(); }},

        {view,
         "Toggle Sidebar",
         {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S)},
         [this] { toggleSidebarOfActiveWindow(); }},
        {view, nullptr, {}, {}},
        {view,
         "Zoom In",
         {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
         post(zoomInNotification)},
        {view, "Zoom Out", {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, post(zoomOutNotification)},
        {view, "Actual Size", {QKeySequence(Qt::CTRL | Qt::Key_0)}, post(zoomActualSizeNotification)},
        {view, "Zoom to Fit", {QKeySequence(Qt::CTRL | Qt::Key_9)}, post(zoomToFitNotification)},
        {view, nullptr, {}, {}},
        {view, "Center Tree", {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_0)}, post(centerTreeNotification)},
        {view, "Show/Hide Minimap", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M)}, post(toggleMinimapNotification)},

        {edit, "Undo", {QKeySequence(Qt::CTRL | Qt::Key_Z)}, post(undoEditNotification)},
        {edit, "Redo", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)}, post(redoEditNotification)},
        {edit, nullptr, {}, {}},
        {edit,
         "Edit Selected Person...",
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)},
         post(editPersonNotification)},
        {edit, "New Person...", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)}, post(newPersonNotification)},
        {edit, nullptr, {}, {}},
        {edit, "Save Changes to File", {QKeySequence(Qt::CTRL | Qt::Key_S)}, post(savePersonEditsNotification)},
        {edit, "Discard Unsaved Changes", {}, post(discardPersonEditsNotification)},

        {help, "About Quillomet", {}, [this] { showAbout(); }},
        {help, "Check for Updates\u2026", {}, [] { UpdateController::shared().check(false); }},
    };
    for (const MenuItem& item : items) {
        auto* action = new QAction(this);
        // Kept on the action itself, so `installMenus` can group the actions for every new window
        // after the table is gone.
        action->setProperty("quillometMenu", QString::fromLatin1(item.menu));
        if (!item.text) {
            action->setSeparator(true);
        } else {
            // Decoded as UTF-8 because an item may hold a character outside ASCII, such as the
            // ellipsis in the update item.
            action->setText(QString::fromUtf8(item.text));
            action->setObjectName(QStringLiteral("menu.") + QString::fromUtf8(item.text));
            action->setShortcuts(item.shortcuts);
            // The function is copied into the connection, since `items` dies when this method
            // returns. The lambda also drops the checked flag that `triggered` carries.
            connect(action, &QAction::triggered, this, [run = item.run] { run(); });
        }
        actions_.push_back(action);
    }
}

// A menu does not own actions added to it, so closing one window leaves them intact for the
// others. Enabling or disabling an action shows in every window at once.
void QuillometApp::installMenus(QMainWindow* window)
{
    QMenuBar* bar = window->menuBar();
    QMenu* current = nullptr;
    QString currentTitle;
    for (QAction* action : actions_) {
        const QString title = action->property("quillometMenu").toString();
        // Only the previous title is compared. The present table gives four menus; a File entry
        // placed after the View entries would open a second File menu.
        if (!current || title != currentTitle) {
            current = bar->addMenu(title);
            currentTitle = title;
        }
        current->addAction(action);
    }
}

// The match is exact, dots included: "Settings..." ends in three full stops, the update item in a
// single ellipsis character.
QAction* QuillometApp::menuAction(const QString& text) const
{
    for (QAction* action : actions_) {
        if (!action->isSeparator() && action->text() == text)
            return action;
    }
    return nullptr;
}

MainWindow* QuillometApp::adopt(MainWindow* window)
{
    // Entries of closed windows are dropped here, whenever a new window arrives. Appending keeps
    // the list oldest first, which `frontWindow` relies on to find the newest.
    std::erase_if(windows_, [](const QPointer<MainWindow>& w) { return w.isNull(); });
    windows_.emplace_back(window);
    installMenus(window);
    return window;
}

// The result is a snapshot of plain pointers: use it at once and do not keep it while events run,
// since a window may close meanwhile.
std::vector<MainWindow*> QuillometApp::windows() const
{
    std::vector<MainWindow*> result;
    for (const QPointer<MainWindow>& window : windows_) {
        if (window)
            result.push_back(window);
    }
    return result;
}

// The launch step is queued for the next turn of the event loop with the window as its context, so
// it is dropped if the window is destroyed before then.
MainWindow* QuillometApp::openLaunchWindow()
{
    auto* window = adopt(new MainWindow(nullptr, MainWindow::Origin::launch));
    launchWindows_.emplace_back(window);
    window->show();
    // The update controller's launch step acts once per process, whichever window asks first.
    QTimer::singleShot(0, window, [] { UpdateController::shared().handleLaunch(); });
    return window;
}

MainWindow* QuillometApp::openWindow(const QString& path)
{
    // The file is read on a worker while the window is built and shown: the load starts first.
    std::unique_ptr<QuillometViewModel> model = DocumentWindows::makeViewModel(false);
    model->loadFile(path, true);
    // Only ownership moves to the window. The view model stays at the same address, so the load
    // already started carries on with it.
    auto* window = adopt(new MainWindow(std::move(model), MainWindow::Origin::openedForFile));
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// Each window activates itself as it opens, so with two files the second one asks for the front
// last.
void QuillometApp::openFiles(const QStringList& paths)
{
    for (const QString& path : paths)
        openWindow(path);
    if (!paths.isEmpty())
        return;
    // A launch without files: show the program that is already running.
    QWidget* front = frontWindow();
    if (!front) {
        openLaunchWindow();
        return;
    }
    // Brings a minimized window back to the screen; raising alone would not.
    front->showNormal();
    front->raise();
    front->activateWindow();
}

// Windows are matched by the address of their view model. If no listed window shows the active
// one, the last opened window is used.
MainWindow* QuillometApp::frontWindow() const
{
    if (QuillometViewModel* active = DocumentWindows::activeModel()) {
        for (MainWindow* window : windows()) {
            if (&window->viewModel() == active)
                return window;
        }
    }
    const std::vector<MainWindow*> open = windows();
    return open.empty() ? nullptr : open.back();
}

void QuillometApp::reportMissingFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    MainWindow* front = frontWindow();
    if (!front)
        front = openLaunchWindow();
    QStringList messages;
    for (const QString& path : paths)
        messages << QuillometViewModel::noSuchFileMessage(path);
    // Set once with all messages joined, one per line, so that two missing files are both named
    // instead of the second replacing the first.
    front->viewModel().setErrorMessage(messages.join(QLatin1Char('\n')));
}

void QuillometApp::openCommand()
{
    // The target is fixed before the chooser shows.
    QuillometViewModel* target = DocumentWindows::activeModel();
    // Without an active document the chooser hangs on whatever window is active, which may be
    // none.
    QWidget* parent = target ? DocumentWindows::windowFor(target) : QApplication::activeWindow();
    FileChoice choice;
    choice.title = QString::fromLatin1(MainWindow::openDialogTitle);
    choice.prompt = QStringLiteral("Open");
    choice.nameFilters = MainWindow::supportedFileFilters();
    const std::optional<QString> path = ModalPrompter::current().chooseFile(parent, choice);
    if (!path)
        return;
    if (target)
        target->loadFile(*path, true);
    else
        openWindow(*path);
}

bool QuillometApp::requestQuit()
{
    // Once a quit is agreed, a second request (from the menu or the updater) succeeds without
    // asking again.
    if (quitting_)
        return true;
    // Windows may close while a question is up; their view models then drop out.
    std::vector<QPointer<QuillometViewModel>> documents;
    for (QuillometViewModel* document : UpdateDocumentRegistry::documents())
        documents.emplace_back(document);
    for (const QPointer<QuillometViewModel>& document : documents) {
        if (document && !DocumentWindows::confirmLeaving(*document))
            return false;
    }
    // Loads are cancelled only after the last question, so a refused quit leaves them running.
    for (QuillometViewModel* document : UpdateDocumentRegistry::documents())
        document->cancelLoading();
    quitting_ = true;
    // This only tells the event loop to end. Control comes back here, and the windows live on
    // until they are deleted later.
    QCoreApplication::exit(0);
    return true;
}

void QuillometApp::showAbout()
{
    QWidget* parent = QApplication::activeWindow();
    const UpdateService& service = UpdateService::shared();
    // Rich text needs a literal colour, so the muted one is read from the active window's palette,
    // with a mid grey when there is no window.
    const QString secondary =
        parent ? parent->palette().color(QPalette::PlaceholderText).name() : QStringLiteral("#808080");
    // All eight values go in through one `arg` call, which replaces them together: a percent sign
    // in a text cannot be taken for a placeholder. The colour is %5, inside the style.
    const QString text =
        QStringLiteral("<h3>%1</h3><p>Version %2 (%3)</p>"
                       "<p style=\"font-size:13pt; font-weight:bold;\">%4</p>"
                       "<p style=\"font-size:11pt; color:%5;\">%6<br><br>%7</p>"
                       "<p style=\"font-size:10pt;\">%8</p>")
            .arg(QString::fromLatin1(AppTexts::productName), QString::fromStdString(service.currentVersion()),
                 QString::fromStdString(service.currentBuild()), QString::fromUtf8(AppTexts::tagline), secondary,
                 QString::fromUtf8(AppTexts::aboutDescription), QString::fromUtf8(AppTexts::makerLine),
                 QString::fromUtf8(AppTexts::legalNotice));
    auto* box = new QMessageBox(parent);
    // The box is not modal and this method returns at once, so the box has to free itself when
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("About Quillomet"));
    box->setTextFormat(Qt::RichText);
    box->setText(text);
    box->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    box->setStandardButtons(QMessageBox::Ok);
    box->setModal(false);
    box->show();
}

void QuillometApp::toggleSidebarOfActiveWindow()
{
    QuillometViewModel* model = DocumentWindows::activeModel();
    for (MainWindow* window : windows()) {
        // Without an active document `model` is null, which equals no window's address, and
        // nothing is toggled.
        if (&window->viewModel() == model) {
            window->toggleSidebar();
            return;
        }
    }
}

// Runs at each change the controller reports, so it must cope with being called again in the same
// state.
void QuillometApp::followUpdateController()
{
    UpdateController& updater = UpdateController::shared();
    if (QAction* item = menuAction(QStringLiteral("Check for Updates\u2026")))
        item->setEnabled(!updater.isChecking() && !updater.isPreparing());
    if (!updater.showSheet()) {
        // Hidden rather than deleted, so the next request can show the same sheet again.
        if (updateSheet_)
            updateSheet_->hide();
        return;
    }
    // A visible sheet stays where it is, even if another launch window has been opened since.
    if (updateSheet_ && updateSheet_->isVisible())
        return;
    // The sheet belongs to a window opened at launch; the front one when there are several.
    std::erase_if(launchWindows_, [](const QPointer<MainWindow>& w) { return w.isNull(); });
    if (launchWindows_.empty())
        return;
    MainWindow* host = launchWindows_.back();
    // A sheet is reused only on the same host. If its host was closed, the sheet went with it as a
    // child and the pointer is null, which `delete` accepts.
    if (!updateSheet_ || updateSheet_->parentWidget() != host) {
        delete updateSheet_.data();
        updateSheet_ = new UpdateSheet(updater, host);
    }
    updateSheet_->show();
}

void QuillometApp::closeAllWithoutAsking()
{
    for (QPointer<MainWindow>& window : windows_) {
        // Deleting sends no close event, so no question comes up. The pointer is tested at each
        // step because destroying one window might take another with it.
        if (window)
            delete window.data();
    }
    windows_.clear();
}
