#include "publishing/SettingsWindowController.hpp"

#include <QVBoxLayout>
#include <QWidget>

#include "app/WindowStartup.hpp"
#include "publishing/SettingsView.hpp"
#include "publishing/SingleWindowFrame.hpp"
#include "state/QuillometSettings.hpp"

namespace {

// The side-panel width the start-up set-up is given; the window has no split view, so only
// its size and place follow from it.
constexpr int sidePanelWidth = 300;

}  // namespace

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
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->setWindowTitle(QString::fromLatin1(windowTitle));
    window_->setMinimumSize(560, 480);
    window_->resize(680, 620);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new SettingsView(settings, window_);
    layout->addWidget(view_);
    centreOnItsScreen(window_);
    new WindowFrameAutosave(window_, QString::fromLatin1(frameAutosaveName), std::move(frameStore));
}

SettingsWindowController::~SettingsWindowController()
{
    delete window_;
}

void SettingsWindowController::show()
{
    if (!window_->isVisible())
        centreOnItsScreen(window_);
    window_->show();
    if (!configured_) {
        // The first time the content is on screen it gets the start-up size and place.
        configured_ = true;
        WindowStartup::configure(window_, sidePanelWidth);
    }
    window_->raise();
    window_->activateWindow();
}
