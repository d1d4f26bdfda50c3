/*
 * Answers the program's modal questions with Qt dialogs, through one replaceable prompter held for
 * the whole process. Callers fetch it with current() at the moment of asking, so an installed
 * replacement takes effect from the next question. The open and save choosers share their set-up
 * and their way of reading the result, and cancelling comes back as an empty optional.
 */
#include "app/ModalPrompter.hpp"

#include <algorithm>

#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStringList>

namespace {

QStringList filterList(const std::vector<QString>& filters)
{
    QStringList list;
    for (const QString& filter : filters)
        list << filter;
    return list;
}

void prepareFileDialog(QFileDialog& dialog, const QString& prompt, const std::vector<QString>& nameFilters)
{
    // An empty prompt leaves the dialog's own label on the accept button.
    if (!prompt.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, prompt);
    // The patterns spell every extension in any case; only the filters' names are shown.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(filterList(nameFilters));
}

// The file the user chose in the dialog; none when cancelled.
std::optional<QString> runFileDialog(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    // Accepting without a selection counts as cancelling, which also keeps front() off an empty
    // list.
    if (files.isEmpty())
        return std::nullopt;
    return files.front();
}

std::shared_ptr<ModalPrompter>& installed()
{
    // Created on first use and never null afterwards, which current() relies on when it
    // dereferences it.
    static std::shared_ptr<ModalPrompter> prompter = std::make_shared<DialogPrompter>();
    return prompter;
}

}  // namespace

ModalPrompter& ModalPrompter::current()
{
    // The reference stays valid only while that prompter is installed or somebody else holds it.
    return *installed();
}

std::shared_ptr<ModalPrompter> ModalPrompter::install(std::shared_ptr<ModalPrompter> prompter)
{
    if (!prompter)
        prompter = std::make_shared<DialogPrompter>();
    // Moving out empties the slot until the next line fills it. The caller receives the old
    // prompter's share and can pass it back later to restore it.
    std::shared_ptr<ModalPrompter> previous = std::move(installed());
    installed() = std::move(prompter);
    return previous;
}

int DialogPrompter::ask(QWidget* parent, const ModalAlert& alert)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(alert.title.isEmpty() ? QStringLiteral("Quillomet") : alert.title);
    box.setText(alert.message);
    box.setInformativeText(alert.informativeText);
    std::vector<QAbstractButton*> buttons;
    // The buttons are kept in the caller's order, because the answer is a position in that list:
    // with three buttons, clicking the last gives 2.
    for (const QString& text : alert.buttons)
        buttons.push_back(box.addButton(text, QMessageBox::ActionRole));
    // An alert without buttons gets an "OK", and clicking it returns 0.
    if (buttons.empty())
        buttons.push_back(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i])
            return static_cast<int>(i);
    }
    // Reached when the clicked button is none of those added here.
    return -1;
}

std::optional<QString> DialogPrompter::chooseFile(QWidget* parent, const FileChoice& choice)
{
    QFileDialog dialog(parent, choice.title);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    prepareFileDialog(dialog, choice.prompt, choice.nameFilters);
    return runFileDialog(dialog);
}

std::optional<QString> ModalPrompter::chooseSaveFile(QWidget*, const SaveChoice&)
{
    // A default answer instead of a pure virtual, so a prompter need only implement ask and
    // chooseFile.
    return std::nullopt;
}

bool ModalPrompter::confirmPrint(QWidget*, QPrinter&, int)
{
    return false;
}

std::optional<QString> DialogPrompter::chooseSaveFile(QWidget* parent, const SaveChoice& choice)
{
    QFileDialog dialog(parent, choice.title);
    // AnyFile permits a name that does not exist yet, unlike the open dialog's ExistingFile.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    prepareFileDialog(dialog, choice.prompt, choice.nameFilters);
    dialog.setDefaultSuffix(choice.defaultSuffix);
    dialog.selectFile(choice.suggestedName);
    return runFileDialog(dialog);
}

bool DialogPrompter::confirmPrint(QWidget* parent, QPrinter& printer, int pageCount)
{
    QPrintDialog dialog(&printer, parent);
    // The upper bound is at least 1, so a count of 0 still gives the valid range 1 to 1. Choosing
    // a page range is offered only from two pages on.
    dialog.setMinMax(1, std::max(pageCount, 1));
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, pageCount > 1);
    return dialog.exec() == QDialog::Accepted;
}
