/*
 * Builds a document window around one view model and connects the two in both directions. Signals
 * from the model refresh the title, the inspector's visibility and the alerts, while posted
 * commands, the toolbar and drops call back into the model or into the editor, export and print
 * helpers. Work that may open a dialog is queued where it would otherwise run inside a model
 * change or a drop. The panes and the toolbar refer to the model, so it is created before them and
 * destroyed after them.
 */
#include "app/MainWindow.hpp"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSplitter>
#include <QStringDecoder>

#include "app/AppTexts.hpp"
#include "app/CommandRouter.hpp"
#include "app/DocumentEditActions.hpp"
#include "app/DocumentWindows.hpp"
#include "app/InspectorColumn.hpp"
#include "app/MainToolbar.hpp"
#include "app/ModalPrompter.hpp"
#include "app/PersonEditorWindowController.hpp"
#include "app/WindowStartup.hpp"
#include "canvas/DropParsing.hpp"
#include "canvas/PersonDetailPanel.hpp"
#include "canvas/PersonDetailPanelStyle.hpp"
#include "canvas/SidebarPersonList.hpp"
#include "canvas/TreeCanvasView.hpp"
#include "publishing/HTMLExportWindowController.hpp"
#include "publishing/PrintManager.hpp"
#include "state/QuillometViewModel.hpp"

namespace {

// Converts the bytes once just to learn whether the decoder met an error; the decoded text itself
// is thrown away.
bool isValidUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The conversion to QString is what drives the decoder, so dropping this seemingly unused
    // variable would leave hasError() with nothing to report.
    const QString decoded = decoder.decode(bytes);  // decodes only when converted
    Q_UNUSED(decoded);
    return !decoder.hasError();
}

}  // namespace

MainWindow::MainWindow(std::unique_ptr<QuillometViewModel> viewModel, Origin origin, QWidget* parent)
    : QMainWindow(parent), viewModel_(std::move(viewModel)), origin_(origin)
{
    // Must come before the panes are built, since they are handed the model by reference or
    // pointer right below.
    if (!viewModel_)
        viewModel_ = DocumentWindows::makeViewModel(true);
    // Closing deletes the window and, through the destructor, its view model. Nothing may use
    // either one after an accepted close has been processed.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("documentWindow"));
    setAcceptDrops(true);

    QuillometViewModel* model = viewModel_.get();

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("documentSplitter"));
    // Dragging a divider cannot squeeze a pane to nothing; panes disappear only through
    // setVisible.
    splitter_->setChildrenCollapsible(false);

    sidebar_ = new SidebarView(*model, splitter_);
    sidebar_->setMinimumWidth(260);
    sidebar_->setMaximumWidth(450);
    canvas_ = new TreeCanvasView(model, splitter_);
    canvas_->setMinimumWidth(500);
    inspector_ = new InspectorColumn(*model, splitter_);
    inspector_->setMinimumWidth(260);
    inspector_->setMaximumWidth(450);
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(canvas_);
    splitter_->addWidget(inspector_);
    splitter_->setStretchFactor(0, 0);
    // Only the canvas has a stretch factor, so extra width goes to the tree while the side panes
    // stay near their own width.
    splitter_->setStretchFactor(1, 1);
    splitter_->setStretchFactor(2, 0);
    // QSplitter treats these as proportions when they do not add up to its real width: 300 + 1300
    // + 300 is 1900, but the window starts 1200 wide. The first show event passes the same side
    // width to WindowStartup.
    splitter_->setSizes({sidePanelWidth, 1300, sidePanelWidth});
    setCentralWidget(splitter_);

    MainToolbar::Actions actions;
    // Both callbacks capture this window, which is sound because the destructor deletes the
    // toolbar first.
    actions.openEditor = [this] { openEditor(); };
    actions.openFile = [this] { showFileChooser(); };
    toolbar_ = new MainToolbar(*model, std::move(actions), this);
    addToolBar(Qt::TopToolBarArea, toolbar_);

    // The origin affects only the smallest allowed size, 900 by 600 or 800 by 500; both kinds of
    // window start at 1200 by 800.
    if (origin_ == Origin::launch)
        setMinimumSize(900, 600);
    else
        setMinimumSize(800, 500);
    resize(1200, 800);

    DocumentWindows::attach(this, model);
    sidebar_->setPersonEditorOpener(&PersonEditorWindowController::open);
    canvas_->setPersonEditorOpener(&PersonEditorWindowController::open);

    connect(model, &QuillometViewModel::databaseChanged, this, &MainWindow::refreshTitle);
    connect(model, &QuillometViewModel::isInspectorVisibleChanged, this, &MainWindow::refreshInspectorVisibility);
    connect(model, &QuillometViewModel::errorMessageChanged, this, &MainWindow::scheduleAlerts);
    connect(model, &QuillometViewModel::lastSaveSummaryChanged, this, &MainWindow::scheduleAlerts);
    // The router is shared by the process, so this window also hears commands meant for other
    // windows; handleCommand filters them.
    connect(&CommandRouter::shared(), &CommandRouter::commandPosted, this, &MainWindow::handleCommand);
    // The connections report only later changes, so the model's present state is read once by
    // hand.
    refreshTitle();
    refreshInspectorVisibility();
    // An error from a load that started before the window existed (the reopened last file).
    scheduleAlerts();
}

MainWindow::~MainWindow()
{
    // The panes hold on to the view model: they go first.
    delete toolbar_;
    // Takes the sidebar, canvas and inspector with it. Left to the base class, these children
    // would be destroyed only after the members, when the view model is already gone.
    delete splitter_;
    viewModel_.reset();
}

void MainWindow::refreshTitle()
{
    // Without a database the title function gets a null pointer. With one it gets the address of a
    // local string, valid only during that call.
    if (const DatabasePtr& database = viewModel_->database()) {
        const QString title = PanelStyle::shownText(database->title);
        setWindowTitle(AppTexts::windowTitle(&title));
    } else {
        setWindowTitle(AppTexts::windowTitle(nullptr));
    }
}

void MainWindow::refreshInspectorVisibility()
{
    // The flag lives in the view model, so whatever changes it there also moves the pane; the
    // sidebar has no such flag.
    inspector_->setVisible(viewModel_->isInspectorVisible());
}

void MainWindow::toggleSidebar()
{
    // Flips what is on screen now. isVisible() is also false while the window itself is hidden, so
    // a call at that time asks for the sidebar to be shown.
    sidebar_->setVisible(!sidebar_->isVisible());
}

void MainWindow::openEditor()
{
    QuillometViewModel& model = *viewModel_;
    if (!model.canEditPeople()) {
        model.setErrorMessage(model.editingUnavailableReason());
        return;
    }
    // The selection wins over the focus person. With neither, the request ends silently, unlike
    // the refusal above, which sets an error.
    std::optional<GrampsPerson> person = model.selectedPerson();
    if (!person)
        person = model.focusPerson();
    if (!person)
        return;
    PersonEditorWindowController::shared().show(*person, model);
}

void MainWindow::newPerson()
{
    QuillometViewModel& model = *viewModel_;
    if (!model.canEditPeople()) {
        model.setErrorMessage(model.editingUnavailableReason());
        return;
    }
    // Creation yields only a handle, so the record is looked up in the model's database
    // afterwards. A missing handle, database or entry ends the call without opening the editor.
    const std::optional<std::string> handle = DocumentEditActions::current().createPerson(model);
    if (!handle || !model.database())
        return;
    const auto& people = model.database()->peopleByHandle;
    const auto it = people.find(*handle);
    if (it == people.end())
        return;
    PersonEditorWindowController::shared().show(it->second, model);
}

void MainWindow::handleCommand(DocumentCommand command, QuillometViewModel* target)
{
    QuillometViewModel& model = *viewModel_;
    // Without this test, one posted command would run in every open document window.
    if (!CommandRouter::matches(target, &model))
        return;
    // There is no default branch, so a compiler that warns about switches can point out a command
    // added without a case here.
    switch (command) {
    case DocumentCommand::zoomToFitNotification:
        // The canvas fits the tree into its own size.
        canvas_->zoomToFit(target);
        return;
    case DocumentCommand::exportHTMLNotification:
        HTMLExportWindowController::shared().show(model);
        return;
    case DocumentCommand::printTreeNotification:
        PrintManager::printTree(model);
        return;
    case DocumentCommand::exportPDFNotification:
        PrintManager::exportPDF(model);
        return;
    case DocumentCommand::centerTreeNotification:
        model.centerTree();
        return;
    case DocumentCommand::zoomInNotification:
        model.zoomIn();
        return;
    case DocumentCommand::zoomOutNotification:
        model.zoomOut();
        return;
    case DocumentCommand::zoomActualSizeNotification:
        model.resetZoom();
        return;
    case DocumentCommand::toggleMinimapNotification:
        // The command carries no wanted state, so the current one is inverted; posting it twice
        // restores the start.
        model.setMinimapVisible(!model.isMinimapVisible());
        return;
    case DocumentCommand::editPersonNotification:
        openEditor();
        return;
    case DocumentCommand::savePersonEditsNotification:
        DocumentEditActions::current().save(model);  // a failure reaches the "Error" alert through errorMessage
        return;
    case DocumentCommand::discardPersonEditsNotification:
        DocumentEditActions::current().discard(model);
        return;
    case DocumentCommand::undoEditNotification:
        DocumentEditActions::current().undo(model);
        return;
    case DocumentCommand::redoEditNotification:
        DocumentEditActions::current().redo(model);
        return;
    case DocumentCommand::newPersonNotification:
        newPerson();
        return;
    }
}

// --- Alerts -------------------------------------------------------------------------------

void MainWindow::scheduleAlerts()
{
    // Never inside the change that set the text: the alert runs its own event loop.
    if (alertsScheduled_)
        return;
    // Several changes within one event share a single queued call: an error and a save summary set
    // together schedule one run, which shows both in turn.
    alertsScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before presenting, so that a text arriving while an alert is open can
            // schedule a run of its own.
            alertsScheduled_ = false;
            presentAlerts();
        },
        Qt::QueuedConnection);
}

void MainWindow::presentAlerts()
{
    if (presentingAlert_)
        return;  // the running loop below picks up what arrived meanwhile
    // The alert's event loop can deliver another queued call to this method. The flag makes that
    // call return, so two alerts never stack up.
    presentingAlert_ = true;
    QuillometViewModel& model = *viewModel_;
    for (;;) {
        // Errors are looked at first on each pass, so one that arrives during a "Saved" alert is
        // shown before any further summary.
        if (const std::optional<QString> error = model.errorMessage()) {
            ModalPrompter::current().ask(this, {QStringLiteral("Error"), *error, QString(), {QStringLiteral("OK")}});
            // A newer error that arrived while the alert was up is shown next, not dropped.
            if (model.errorMessage() == error)
                model.setErrorMessage(std::nullopt);
            continue;
        }
        if (const std::optional<QString> summary = model.lastSaveSummary()) {
            ModalPrompter::current().ask(this, {QStringLiteral("Saved"), *summary, QString(), {QStringLiteral("OK")}});
            // Clears only the text that was shown. If "A" was on screen and "B" replaced it
            // meanwhile, "B" stays and the next pass shows it.
            if (model.lastSaveSummary() == summary)
                model.setLastSaveSummary(std::nullopt);
            continue;
        }
        break;
    }
    presentingAlert_ = false;
}

// --- Opening files ------------------------------------------------------------------------

std::vector<QString> MainWindow::supportedFileFilters()
{
    return {DropParsing::familyTreeNameFilter(QStringLiteral("Family trees")), QStringLiteral("All files (*)")};
}

void MainWindow::showFileChooser()
{
    FileChoice choice;
    choice.title = QString::fromLatin1(openDialogTitle);
    choice.prompt = QStringLiteral("Open");
    choice.nameFilters = supportedFileFilters();
    // Cancelling gives no path and leaves the present document as it is.
    const std::optional<QString> path = ModalPrompter::current().chooseFile(this, choice);
    if (path)
        viewModel_->loadFile(*path, true);
}

std::optional<QString> MainWindow::droppedFile(const QMimeData& mimeData)
{
    static const QString uriList = QStringLiteral("text/uri-list");
    static const QString plainText = QStringLiteral("text/plain");
    // When a URI list is present it alone is checked; plain text is checked only in its absence.
    // The raw bytes are tested because decoding would hide bad ones behind replacement characters.
    if (mimeData.hasFormat(uriList) && !isValidUtf8(mimeData.data(uriList)))
        return std::nullopt;
    if (!mimeData.hasFormat(uriList) && mimeData.hasFormat(plainText) && !isValidUtf8(mimeData.data(plainText)))
        return std::nullopt;
    std::optional<QString> path = DropParsing::localFile(mimeData);
    // Percent-encoded bytes that are not UTF-8 decode to replacement characters: no file.
    if (path && path->contains(QChar::ReplacementCharacter))
        return std::nullopt;
    return path;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepts a drag with any format at all; whether it names a usable file is decided only at the
    // drop.
    if (event->mimeData() && !event->mimeData()->formats().isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    // Repeats the test from the enter event, so the answer stays the same while the drag moves.
    if (event->mimeData() && !event->mimeData()->formats().isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    if (!event->mimeData() || event->mimeData()->formats().isEmpty())
        return;
    // The drop is accepted before its content is examined, so data that names no file is taken and
    // then ignored.
    event->acceptProposedAction();
    const std::optional<QString> path = droppedFile(*event->mimeData());
    if (!path)
        return;
    // Loading may ask the unsaved-edits question; never inside the drop itself.
    QuillometViewModel* model = viewModel_.get();
    // The model is the context object: if it is destroyed before the call is delivered, Qt
    // discards the call. The path is copied into the lambda because the event's data does not
    // outlast the drop.
    QMetaObject::invokeMethod(
        model, [model, file = *path] { model->loadFile(file, true); }, Qt::QueuedConnection);
}

// --- Window life ----------------------------------------------------------------------------

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Show events also arrive when a hidden or minimised window returns, and the start-up set-up
    // must not undo the user's own arrangement then.
    if (configured_)
        return;
    // Set before the call, so a show event raised during configuration does not start it again.
    configured_ = true;
    WindowStartup::configure(this, sidePanelWidth);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A refusal ignores the event, which keeps the window and its model alive.
    if (!DocumentWindows::windowShouldClose(this)) {
        event->ignore();
        return;
    }
    event->accept();
    // Runs while the view model still exists; deletion follows later because of the
    // delete-on-close attribute.
    DocumentWindows::windowWillClose(this);
}
