#pragma once
// Every modal question the shell asks goes through one small interface: the unsaved-edits
// question, the editor's settling question, the error and save alerts, and the choice of a file
// to open. The program answers them with real dialogs; tests install a scripted prompter and
// answer without any dialog blocking them.
#include <memory>
#include <optional>
#include <vector>

#include <QString>

class QWidget;

// One modal alert: a message, an optional informative text below it, and its buttons, the
// first being the default.
struct ModalAlert {
    QString title;
    QString message;
    QString informativeText;
    std::vector<QString> buttons;

    bool operator==(const ModalAlert&) const = default;
};

// What to offer when the user picks a family-tree file.
struct FileChoice {
    QString title;
    QString prompt;
    // Name filters as the file dialog shows them, e.g. "Family trees (*.ged *.gramps)".
    std::vector<QString> nameFilters;
};

class ModalPrompter {
public:
    virtual ~ModalPrompter() = default;

    // Shows the alert modally over `parent` and returns the index of the chosen button; -1
    // when the alert was dismissed without a button.
    virtual int ask(QWidget* parent, const ModalAlert& alert) = 0;

    // Lets the user pick one existing file; none when cancelled.
    virtual std::optional<QString> chooseFile(QWidget* parent, const FileChoice& choice) = 0;

    // The prompter of the process: the dialog prompter until another is installed.
    static ModalPrompter& current();
    // Installs `prompter` (none: back to the dialog prompter) and returns the previous one.
    static std::shared_ptr<ModalPrompter> install(std::shared_ptr<ModalPrompter> prompter);
};

// Real dialogs: QMessageBox and QFileDialog.
class DialogPrompter final : public ModalPrompter {
public:
    int ask(QWidget* parent, const ModalAlert& alert) override;
    std::optional<QString> chooseFile(QWidget* parent, const FileChoice& choice) override;
};
