/*
 * Keeps a process-wide set of functions through which a view model's edits are counted, named,
 * saved and undone. Each function takes the model as its argument, so one set serves all
 * documents. It is created on first use from the view model's own operations, and install() swaps
 * in another, returning the previous set.
 */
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
    // Takes in the whole list of operations, whereas appliedCount is a position in it.
    log.totalCount = [](const QuillometViewModel& model) { return static_cast<int>(model.operations().size()); };
    log.undoTitle = [](const QuillometViewModel& model) { return model.undoTitle(); };
    log.redoTitle = [](const QuillometViewModel& model) { return model.redoTitle(); };
    log.save = [](QuillometViewModel& model) { return model.savePendingEdits(); };
    log.discard = [](QuillometViewModel& model) { model.discardPendingEdits(); };
    log.undo = [](QuillometViewModel& model) { model.undo(); };
    log.redo = [](QuillometViewModel& model) { model.redo(); };
    log.createPerson = [](QuillometViewModel& model) { return model.createPerson({}, {}, Gender::unknown); };
    return log;
}

const DocumentEditLog& DocumentEditLog::current()
{
    return installed();
}

// An empty std::function throws when called, so each empty member gets the view model's version
// before the set goes live. Callers of current() can therefore call any member untested.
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
    // The old set is moved out before the new one is assigned; the other way round, the previous
    // set would be lost.
    DocumentEditLog previous = std::move(installed());
    installed() = std::move(log);
    return previous;
}
