#include "state/QuillometViewModel.hpp"

#include <exception>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "editing/GrampsWriter.hpp"

// --- Saving -------------------------------------------------------------------------------

QString QuillometViewModel::backupFolder()
{
    // The generic data location is $XDG_DATA_HOME, or ~/.local/share when that is unset.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quillomet/Backups");
}

namespace {

// "3 changes saved to tree.gramps. Backup: tree.gramps.backup-20240101-120000"
QString saveSummary(const GrampsWriter::SaveOutcome& outcome, const QString& path)
{
    QString text = QString::number(outcome.appliedOperations) + QStringLiteral(" change");
    if (outcome.appliedOperations != 1)
        text += QLatin1Char('s');
    text += QStringLiteral(" saved to ") + QFileInfo(path).fileName() + QStringLiteral(". ");
    if (!outcome.backupPath)
        return text + QStringLiteral("No backup could be written.");
    text += QStringLiteral("Backup: ") + QFile::decodeName(outcome.backupPath->filename().c_str());
    // A backup that went elsewhere than beside the file says where, so it can be found.
    const std::filesystem::path folder = outcome.backupPath->parent_path();
    if (folder != std::filesystem::path(QFile::encodeName(QFileInfo(path).absolutePath()).toStdString()))
        text += QStringLiteral(" in ") + QFile::decodeName(folder.c_str());
    return text;
}

// The text of a failed save or read-back for the window's alert.
QString failureText(const std::exception_ptr& failure, const QString& fileName)
{
    return DocumentLoader::failureText(failure, QStringLiteral("There is not enough memory to save the file ") +
                                                    DocumentLoader::quoted(fileName) + QLatin1Char('.'));
}

}  // namespace

bool QuillometViewModel::savePendingEdits()
{
    if (!hasUnsavedEdits())
        return true;
    if (!currentFilePath_)
        return false;
    // The file may have been made read-only since it was opened.
    writeRefusal_ = FileWriteAccess::check(QFile::encodeName(*currentFilePath_).toStdString());
    if (!canEditPeople()) {
        setErrorMessage(editingUnavailableReason());
        return false;
    }
    const QString path = *currentFilePath_;
    const QString fileName = QFileInfo(path).fileName();
    const OperationLog operations = appliedOperations();

    GrampsWriter::SaveOutcome outcome;
    try {
        outcome = services_.writer(operations, std::filesystem::path(QFile::encodeName(path).toStdString()));
    } catch (...) {
        // Nothing was written: the log, the cursor and the tree stay.
        setErrorMessage(failureText(std::current_exception(), fileName));
        return false;
    }

    // From here on the file holds the edits, whatever happens to the reading below.
    DatabasePtr reread;
    std::exception_ptr readFailure;
    try {
        reread = services_.importer(DocumentLoader::readWholeFile(path), fileName.toStdString());
        if (!reread)
            reread = GrampsDatabase::empty();
    } catch (...) {
        readFailure = std::current_exception();
    }

    if (readFailure) {
        // The tree shown is the loaded tree with exactly the operations just written, so it
        // becomes the base of further edits. The allocator stays: it has handed out the
        // identities the file now holds and never hands them out again.
        log_.reset(database_);
        announceEditLog();
        setErrorMessage(QStringLiteral("The changes were saved to ") + DocumentLoader::quoted(fileName) +
                        QStringLiteral(", but the file could not be read back: ") + failureText(readFailure, fileName));
        return false;
    }

    const auto handleOf = [](const OptionalPerson& person) -> std::optional<std::string> {
        if (!person)
            return std::nullopt;
        return person->handle;
    };
    const std::optional<std::string> focusHandle = handleOf(focusPerson_);
    const std::optional<std::string> selectionHandle = handleOf(selectedPerson_);
    const std::optional<std::string> editingHandle = handleOf(editingPerson_);

    resetEditLog(reread);
    install(reread);

    const auto personIn = [&](const std::optional<std::string>& handle) -> OptionalPerson {
        if (!handle)
            return std::nullopt;
        if (const GrampsPerson* found = reread->person(*handle))
            return *found;
        return std::nullopt;
    };
    OptionalPerson focus = personIn(focusHandle);
    if (!focus && !reread->allPeople.empty())
        focus = *reread->allPeople.front();
    setFocusPersonValue(std::move(focus));
    setSelectedPerson(personIn(selectionHandle));
    setEditingPerson(personIn(editingHandle));
    recalculateLayout(false);

    setLastSaveSummary(saveSummary(outcome, path));
    return true;
}
