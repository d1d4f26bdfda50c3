/*
 * Centres a window and remembers its frame. The keeper restores once when made, then saves from an
 * event filter, and placeForShowing restores again before a hidden window reappears.
 */
#include "publishing/SingleWindowFrame.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

void centreOnItsScreen(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame with its title bar is what gets centred, and move() also positions that frame, so
    // the two agree.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

WindowFrameAutosave::WindowFrameAutosave(QWidget* window, QString name, std::shared_ptr<QSettings> store)
    : QObject(window), window_(window), name_(std::move(name)), store_(std::move(store))
{
    if (!store_) {
        store_ = std::make_shared<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quillomet"),
                                             QStringLiteral("Quillomet"));
    }
    restore();
    // Installed after restore(), so the restoring itself is not saved back.
    window_->installEventFilter(this);
}

bool WindowFrameAutosave::restore()
{
    const QByteArray saved = store_->value(name_).toByteArray();
    return !saved.isEmpty() && window_->restoreGeometry(saved);
}

void WindowFrameAutosave::placeForShowing(QSize ownSize)
{
    if (window_->isVisible() || restore())
        return;
    window_->resize(ownSize);
    centreOnItsScreen(window_);
}

bool WindowFrameAutosave::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Hide:
            // Moves and resizes of a hidden window are set-up work and are not saved. Hide is let
            // through by name, as the window may no longer count as visible then.
            if (window_->isVisible() || event->type() == QEvent::Hide)
                store_->setValue(name_, window_->saveGeometry());
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
