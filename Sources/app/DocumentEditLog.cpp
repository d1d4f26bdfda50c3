#include "app/DocumentEditLog.hpp"

#include "state/QuillometViewModel.hpp"

namespace {

DocumentEditLog& installed()
{
    static DocumentEditLog log = DocumentEditLog::fromViewModel();
    return log;
}

}  // namespace

DocumentEditLog DocumentEditLog::fromViewModel()
{
    DocumentEditLog log;
    log.appliedCount = [](const QuillometViewModel& model) { return model.operationIndex(); };
    log.totalCount = [](const QuillometViewModel& model) { return model.operationIndex(); };
    log.undoTitle = [](const QuillometViewModel&) { return std::optional<QString>(); };
    log.redoTitle = [](const QuillometViewModel&) { return std::optional<QString>(); };
    // With nothing applied there is nothing to write, which counts as a successful save.
    log.save = [](QuillometViewModel& model) { return model.operationIndex() == 0; };
    log.discard = [](QuillometViewModel&) {};
    log.undo = [](QuillometViewModel&) {};
    log.redo = [](QuillometViewModel&) {};
    log.createPerson = [](QuillometViewModel&) { return std::optional<std::string>(); };
    return log;
}

const DocumentEditLog& DocumentEditLog::current()
{
    return installed();
}

DocumentEditLog DocumentEditLog::install(DocumentEditLog log)
{
    const DocumentEditLog fallback = fromViewModel();
    if (!log.appliedCount) log.appliedCount = fallback.appliedCount;
    if (!log.totalCount) log.totalCount = fallback.totalCount;
    if (!log.undoTitle) log.undoTitle = fallback.undoTitle;
    if (!log.redoTitle) log.redoTitle = fallback.redoTitle;
    if (!log.save) log.save = fallback.save;
    if (!log.discard) log.discard = fallback.discard;
    if (!log.undo) log.undo = fallback.undo;
    if (!log.redo) log.redo = fallback.redo;
    if (!log.createPerson) log.createPerson = fallback.createPerson;
    DocumentEditLog previous = std::move(installed());
    installed() = std::move(log);
    return previous;
}
