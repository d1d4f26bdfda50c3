/*
 * Keeps one window alive and swaps a fresh export form into its layout at each show(). Every form
 * gets a callback that names the form itself, so close() can compare it with view_ and ignore one
 * that has since been replaced. The controller in the callback is held by a QPointer, which turns
 * null once it is destroyed, so a late call then does nothing.
 */
#include "publishing/HTMLExportWindowController.hpp"

#include <QVBoxLayout>
#include <QWidget>

#include "publishing/SingleWindowFrame.hpp"
#include "state/QuillometSettings.hpp"
#include "state/QuillometViewModel.hpp"

HTMLExportWindowController& HTMLExportWindowController::shared()
{
    // Lives for the whole run and is never destroyed: its window must not outlive the
    // application object.
    static HTMLExportWindowController* const controller =
        new HTMLExportWindowController(QuillometSettings::shared(), HTMLExportView::desktopActions());
    return *controller;
}

HTMLExportWindowController::HTMLExportWindowController(QuillometSettings& settings,
                                                       HTMLExportView::DesktopActions actions,
                                                       std::shared_ptr<QSettings> frameStore)
    : settings_(settings), actions_(std::move(actions))
{
    window_ = new QWidget;
    window_->setObjectName(QStringLiteral("htmlExportWindow"));
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->setWindowTitle(QString::fromLatin1(windowTitle));
    window_->setMinimumSize(500, 480);
    window_->resize(defaultWidth, defaultHeight);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    centreOnItsScreen(window_);
    frame_ = new WindowFrameAutosave(window_, QString::fromLatin1(frameAutosaveName), std::move(frameStore));
}

HTMLExportWindowController::~HTMLExportWindowController()
{
    // The window has no parent, so it is deleted here; the form in its layout and frame_ go with
    // it.
    delete window_;
}

void HTMLExportWindowController::show(QuillometViewModel& viewModel)
{
    currentViewModel_ = &viewModel;
    // The callback has to name its own form, which does not exist until the constructor call below
    // returns. The shared cell starts as null and is filled right after; close() ignores null.
    auto form = std::make_shared<const HTMLExportView*>(nullptr);
    auto* view = new HTMLExportView(
        viewModel,
        [controller = QPointer<HTMLExportWindowController>(this), form] {
            if (controller)
                controller->close(*form);
        },
        settings_, actions_);
    *form = view;
    if (view_) {
        // The old form may be the one asking (an export it started); it goes once the current
        // event is handled, and its state with it.
        window_->layout()->removeWidget(view_);
        view_->hide();
        view_->setParent(nullptr);
        view_->deleteLater();
    }
    view_ = view;
    window_->layout()->addWidget(view);
    frame_->placeForShowing(QSize(defaultWidth, defaultHeight));
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void HTMLExportWindowController::close(const HTMLExportView* form)
{
    if (form && form == view_.data())
        window_->close();
}
