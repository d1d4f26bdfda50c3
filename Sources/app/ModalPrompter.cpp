#include "app/ModalPrompter.hpp"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

namespace {

std::shared_ptr<ModalPrompter>& installed()
{
    static std::shared_ptr<ModalPrompter> prompter = std::make_shared<DialogPrompter>();
    return prompter;
}

}  // namespace

ModalPrompter& ModalPrompter::current()
{
    return *installed();
}

std::shared_ptr<ModalPrompter> ModalPrompter::install(std::shared_ptr<ModalPrompter> prompter)
{
    if (!prompter)
        prompter = std::make_shared<DialogPrompter>();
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
    for (const QString& text : alert.buttons)
        buttons.push_back(box.addButton(text, QMessageBox::ActionRole));
    if (buttons.empty())
        buttons.push_back(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i])
            return static_cast<int>(i);
    }
    return -1;
}

std::optional<QString> DialogPrompter::chooseFile(QWidget* parent, const FileChoice& choice)
{
    QFileDialog dialog(parent, choice.title);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!choice.prompt.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, choice.prompt);
    QStringList filters;
    for (const QString& filter : choice.nameFilters)
        filters << filter;
    // The patterns spell every extension in any case; only the filters' names are shown.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return files.front();
}
