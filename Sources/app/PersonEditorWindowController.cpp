/*
 * Keeps one reusable person editor window that serves one view model at a time. Showing a person
 * first settles and releases the previous owner, then records the new one and fills the window
 * with a view from the installed factory. Closing goes through an event filter that lets the
 * pending draft refuse. The window is hidden rather than destroyed, and its geometry is kept in
 * the settings.
 */
#include "app/PersonEditorWindowController.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>
#include <QWidget>

#include "state/QuillometViewModel.hpp"
#include "state/UpdateDocumentRegistry.hpp"

namespace {

// Empty until setEditorViewFactory is called. As a function-local static it exists before its
// first use, whatever the start-up order.
PersonEditorWindowController::EditorViewFactory& editorViewFactory()
{
    static PersonEditorWindowController::EditorViewFactory factory;
    return factory;
}

}  // namespace

// A plain top-level window whose single child is the current editor view.
class PersonEditorWindowController::EditorWindow final : public QWidget {
public:
    EditorWindow()
    {
        // The controller keeps a plain pointer to this window and shows it again, so closing must
        // not delete it.
        setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    // Swaps the editor view; null leaves the window empty. The layout makes the new view a child
    // of the window, which then owns it.
    void setContent(QWidget* content)
    {
        if (content_) {
            // The view may be the one asking (its own "Close" button): it goes once the
            // current event is handled.
            layout()->removeWidget(content_);
            content_->hide();
            content_->setParent(nullptr);
            content_->deleteLater();
        }
        content_ = content;
        if (content_)
            layout()->addWidget(content_);
    }

    QWidget* content() const { return content_; }

private:
    QWidget* content_ = nullptr;
};

PersonEditorWindowController& PersonEditorWindowController::shared()
{
    // Lives for the whole run; its window must never outlive the application object, so it
    // is not destroyed at exit.
    static PersonEditorWindowController* const controller = [] {
        auto* created = new PersonEditorWindowController;
        // The updater refuses a restart while the editor is on screen.
        QPointer<QWidget> editorWindow(created->window_);
        // The guarded pointer turns null if the window is destroyed, and the check then answers
        // false instead of touching freed memory.
        UpdateDocumentRegistry::setPersonEditorVisibilityCheck(
            [editorWindow] { return editorWindow && editorWindow->isVisible(); });
        return created;
    }();
    return *controller;
}

PersonEditorWindowController::PersonEditorWindowController(std::shared_ptr<QSettings> frameStore)
    : frameStore_(std::move(frameStore))
{
    // A caller may supply its own store; otherwise the user's native settings are used.
    if (!frameStore_) {
        frameStore_ = std::make_shared<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                  QStringLiteral("Quillomet"), QStringLiteral("Quillomet"));
    }
    window_ = new EditorWindow;
    window_->setWindowTitle(QString::fromLatin1(initialTitle));
    window_->setMinimumSize(900, 520);
    window_->resize(1040, 620);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window_->size());
        // On an available area of 1920 by 1040 at the origin, the 1040 by 620 frame lands at 440,
        // 210.
        frame.moveCenter(screen->availableGeometry().center());
        window_->move(frame.topLeft());
    }
    // A frame kept from an earlier run wins over the centred one.
    const QByteArray saved = frameStore_->value(QLatin1String(frameAutosaveName)).toByteArray();
    if (!saved.isEmpty())
        window_->restoreGeometry(saved);
    // Lets the controller see the window's close events before the window does.
    window_->installEventFilter(this);
}

PersonEditorWindowController::~PersonEditorWindowController()
{
    // The window has no parent, so nothing else would delete it.
    delete window_;
}

void PersonEditorWindowController::setEditorViewFactory(EditorViewFactory factory)
{
    editorViewFactory() = std::move(factory);
}

bool PersonEditorWindowController::hasEditorView()
{
    return static_cast<bool>(editorViewFactory());
}

QWidget* PersonEditorWindowController::window() const
{
    return window_;
}

void PersonEditorWindowController::show(const GrampsPerson& person, QuillometViewModel& viewModel)
{
    // An editor still in use, even for the same model, is settled first. If resolveDraft_ answers
    // false, the present editor stays and the new person is not shown.
    if (QuillometViewModel* owner = ownerModel_.data()) {
        if (resolveDraft_ && !resolveDraft_())
            return;
        closeResolvedEditor(owner);
    }
    ownerModel_ = &viewModel;
    viewModel.setEditingPerson(person);

    QPointer<PersonEditorWindowController> self(this);
    // Closing from the view sends an ordinary close event, so the draft is settled there as with
    // the title bar button. The guard covers a view that outlives the controller.
    auto close = [self] {
        if (self && self->window_)
            self->window_->close();
    };
    // With no factory installed the window still opens, but empty.
    QWidget* content = editorViewFactory() ? editorViewFactory()(viewModel, close) : nullptr;
    window_->setContent(content);
    window_->setWindowTitle(QStringLiteral("Edit Person \u2014 ") + QString::fromStdString(person.fullName()));
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void PersonEditorWindowController::open(const GrampsPerson& person, QuillometViewModel& viewModel)
{
    // show() makes no such check itself, so callers that have not tested this should come through
    // here.
    if (!viewModel.canEditPeople()) {
        viewModel.setErrorMessage(viewModel.editingUnavailableReason());
        return;
    }
    shared().show(person, viewModel);
}

void PersonEditorWindowController::closeResolvedEditor(QuillometViewModel* viewModel)
{
    QuillometViewModel* owner = ownerModel_.data();
    // A model that does not own the editor changes nothing, so one document cannot close another's
    // editor.
    if (!owner || owner != viewModel)
        return;
    // Dropped first, so nothing triggered by the steps below can ask about the settled draft
    // again.
    resolveDraft_ = nullptr;
    owner->setEditingPerson(std::nullopt);
    ownerModel_ = nullptr;
    // Must precede hide(), because saveFrame stores nothing for a hidden window.
    saveFrame();
    window_->hide();
    window_->setContent(nullptr);
}

bool PersonEditorWindowController::windowShouldClose()
{
    QuillometViewModel* owner = ownerModel_.data();
    if (!owner)
        return true;
    // Without a resolver there is nothing to ask and the close goes ahead.
    if (resolveDraft_ && !resolveDraft_())
        return false;
    closeResolvedEditor(owner);
    return true;
}

bool PersonEditorWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Close) {
        if (!windowShouldClose()) {
            event->ignore();
            // Returning true stops the event here, and ignoring it tells Qt to leave the window
            // open.
            return true;
        }
        // Matters when there was no owner: after closeResolvedEditor the window is already hidden
        // and its frame stored, so this call does nothing.
        saveFrame();
    }
    return QObject::eventFilter(watched, event);
}

void PersonEditorWindowController::saveFrame()
{
    if (window_->isVisible())
        frameStore_->setValue(QLatin1String(frameAutosaveName), window_->saveGeometry());
}
