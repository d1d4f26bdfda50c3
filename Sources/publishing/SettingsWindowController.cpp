#include "publishing/SettingsWindowController.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>
#include <QWidget>

#include "app/WindowStartup.hpp"
#include "publishing/SettingsView.hpp"
#include "state/QuillometSettings.hpp"

namespace {

// The side-panel width the start-up set-up is given; the window has no split view, so only
// its size and place follow from it.
constexpr int sidePanelWidth = 300;

void centre(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

}  // namespace

SettingsWindowController& SettingsWindowController::shared()
{
    // Lives for the whole run and is never destroyed: its window must not outlive the
    // application object.
    static SettingsWindowController* const controller = new SettingsWindowController(QuillometSettings::shared());
    return *controller;
}

SettingsWindowController::SettingsWindowController(QuillometSettings& settings, std::shared_ptr<QSettings> frameStore)
    : frameStore_(std::move(frameStore))
{
    if (!frameStore_) {
        frameStore_ = std::make_shared<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                  QStringLiteral("Quillomet"), QStringLiteral("Quillomet"));
    }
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
    centre(window_);
    const QByteArray saved = frameStore_->value(QLatin1String(frameAutosaveName)).toByteArray();
    if (!saved.isEmpty())
        window_->restoreGeometry(saved);
    window_->installEventFilter(this);
}

SettingsWindowController::~SettingsWindowController()
{
    delete window_;
}

void SettingsWindowController::show()
{
    if (!window_->isVisible())
        centre(window_);
    window_->show();
    if (!configured_) {
        // The first time the content is on screen it gets the start-up size and place.
        configured_ = true;
        WindowStartup::configure(window_, sidePanelWidth);
    }
    window_->raise();
    window_->activateWindow();
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Hide:
            if (window_->isVisible() || event->type() == QEvent::Hide)
                frameStore_->setValue(QLatin1String(frameAutosaveName), window_->saveGeometry());
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
