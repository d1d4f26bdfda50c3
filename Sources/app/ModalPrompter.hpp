#pragma once
// Every modal question the shell asks goes through one small interface: the unsaved-edits
// question, the editor's settling question, the error and save alerts, the choice of a file
// to open or to save, and the print dialog. The program answers them with real dialogs; tests install a scripted prompter and
// answer without any dialog blocking them.
#include <memory>
#include <optional>
#include <vector>

#include <QString>

class QPrinter;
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

// What to offer when the user names a file to write.
struct SaveChoice {
    QString title;
    QString prompt;
    // The file name proposed in the dialog.
    QString suggestedName;
    std::vector<QString> nameFilters;
    // Added to a chosen name that has no extension, e.g. "pdf".
    QString defaultSuffix;
};

class ModalPrompter {
public:
    virtual ~ModalPrompter() = default;

    // Shows the alert modally over `parent` and returns the index of the chosen button; -1
    // when the alert was dismissed without a button.
    virtual int ask(QWidget* parent, const ModalAlert& alert) = 0;

    // Lets the user pick one existing file; none when cancelled.
    virtual std::optional<QString> chooseFile(QWidget* parent, const FileChoice& choice) = 0;

    // Lets the user name a file to write; none when cancelled. A prompter that offers no
    // dialog answers as if cancelled.
    virtual std::optional<QString> chooseSaveFile(QWidget* parent, const SaveChoice& choice);

    // Shows the print dialog for `printer`, offering pages 1 to `pageCount`; true when the
    // user chose to print, with the dialog's choices set on the printer. A prompter that
    // offers no dialog answers as if cancelled.
    virtual bool confirmPrint(QWidget* parent, QPrinter& printer, int pageCount);

    // The prompter of the process: the dialog prompter until another is installed.
    static ModalPrompter& current();
    // Installs `prompter` (none: back to the dialog prompter) and returns the previous one.
    static std::shared_ptr<ModalPrompter> install(std::shared_ptr<ModalPrompter> prompter);
};

// Real dialogs: QMessageBox, QFileDialog and QPrintDialog.
class DialogPrompter final : public ModalPrompter {
public:
    int ask(QWidget* parent, const ModalAlert& alert) override;
    std::optional<QString> chooseFile(QWidget* parent, const FileChoice& choice) override;
    std::optional<QString> chooseSaveFile(QWidget* parent, const SaveChoice& choice) override;
    bool confirmPrint(QWidget* parent, QPrinter& printer, int pageCount) override;
};
