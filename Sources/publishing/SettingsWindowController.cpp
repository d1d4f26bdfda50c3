/*
 * Wraps a SettingsView in a top-level window and leaves its position to a WindowFrameAutosave,
 * which show() consults before the window appears.
 */
#include "publishing/SettingsWindowController.hpp"

#include <QVBoxLayout>
#include <QWidget>

#include "publishing/SettingsView.hpp"
#include "publishing/SingleWindowFrame.hpp"
#include "state/QuillometSettings.hpp"

SettingsWindowController& SettingsWindowController::shared()
{
    // Lives for the whole run and is never destroyed: its window must not outlive the
    // application object.
    static SettingsWindowController* const controller = new SettingsWindowController(QuillometSettings::shared());
    return *controller;
}

SettingsWindowController::SettingsWindowController(QuillometSettings& settings, std::shared_ptr<QSettings> frameStore)
{
    window_ = new QWidget;
    window_->setObjectName(QStringLiteral("settingsWindow"));
    // The window must survive closing, because window_, view_ and frame_ are used again by the
    // next show().
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->setWindowTitle(QString::fromLatin1(windowTitle));
    window_->setMinimumSize(560, 480);
    window_->resize(defaultWidth, defaultHeight);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new SettingsView(settings, window_);
    layout->addWidget(view_);
    // Centred before the keeper is made: a saved frame restored by the keeper then replaces this
    // position.
    centreOnItsScreen(window_);
    frame_ = new WindowFrameAutosave(window_, QString::fromLatin1(frameAutosaveName), std::move(frameStore));
}

SettingsWindowController::~SettingsWindowController()
{
    // The window has no parent to delete it. The view and the frame keeper are its children and go
    // with it.
    delete window_;
}

void SettingsWindowController::show()
{
    frame_->placeForShowing(QSize(defaultWidth, defaultHeight));
    window_->show();
    window_->raise();
    window_->activateWindow();
}
