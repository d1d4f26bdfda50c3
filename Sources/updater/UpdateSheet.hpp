#pragma once
// The update sheet: the installed version, the controller's status line, and either the offered
// release with its notes and the "Later"/"Cancel" and "Install and Restart" buttons, or the feed
// address with "Check Again" and "Close"; a busy indicator while a check or a preparation runs.
// It shows the controller's state and nothing of its own, and cannot be dismissed while an
// installation is being prepared. Dismissing it sets the controller's showSheet to false.
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QWidget;
class UpdateController;

class UpdateSheet final : public QDialog {
    Q_OBJECT

public:
    explicit UpdateSheet(UpdateController& controller, QWidget* parent = nullptr);

    void reject() override;

private:
    void refresh();

    UpdateController& controller_;
    QLabel* installed_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* offer_ = nullptr;
    QLabel* availableLine_ = nullptr;
    QScrollArea* notesArea_ = nullptr;
    QLabel* notes_ = nullptr;
    QPushButton* laterButton_ = nullptr;
    QPushButton* installButton_ = nullptr;
    QWidget* noOffer_ = nullptr;
    QLabel* feed_ = nullptr;
    QPushButton* checkAgainButton_ = nullptr;
    QProgressBar* busy_ = nullptr;
};
