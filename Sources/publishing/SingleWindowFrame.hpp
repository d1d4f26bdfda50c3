#pragma once
// The frame of the program's single windows (settings, website export): centred on their
// screen, and kept between runs under a fixed name. Main thread only.
#include <memory>

#include <QObject>
#include <QSize>
#include <QString>

class QSettings;
class QWidget;

// Centres the window, at its current size, on its screen (the primary screen when it has none).
void centreOnItsScreen(QWidget* window);

// A frame saved under the name in an earlier run replaces the window's current one when the
// keeper is made, and every move, resize and hide saves it again.
class WindowFrameAutosave final : public QObject {
public:
    // Watches `window` (which also owns the keeper); `store` none: the user's settings.
    WindowFrameAutosave(QWidget* window, QString name, std::shared_ptr<QSettings> store);

    // Gives the window the frame saved under the name; false, and nothing changes, when none
    // is saved.
    bool restore();
    // Before the window is shown: one not on screen gets the saved frame, else `ownSize` in
    // the middle of its screen; one on screen stays where it is.
    void placeForShowing(QSize ownSize);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    QString name_;
    std::shared_ptr<QSettings> store_;
};
