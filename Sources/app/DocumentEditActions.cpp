/*
 * Holds the one table of edit operations that the shell calls and lets it be exchanged. The table
 * starts as plain forwards to the view model; install() completes a new table, puts it in place
 * and hands back the old one, which can be installed again to restore it.
 */
#include "app/DocumentEditActions.hpp"

#include "state/QuillometViewModel.hpp"

namespace {

DocumentEditActions& installed()
{
    static DocumentEditActions actions = DocumentEditActions::fromViewModel();
    return actions;
}

}  // namespace

DocumentEditActions DocumentEditActions::fromViewModel()
{
    DocumentEditActions actions;
    actions.appliedCount = [](const QuillometViewModel& model) { return model.operationIndex(); };
    actions.totalCount = [](const QuillometViewModel& model) { return static_cast<int>(model.operations().size()); };
    actions.undoTitle = [](const QuillometViewModel& model) { return model.undoTitle(); };
    actions.redoTitle = [](const QuillometViewModel& model) { return model.redoTitle(); };
    actions.save = [](QuillometViewModel& model) { return model.savePendingEdits(); };
    actions.discard = [](QuillometViewModel& model) { model.discardPendingEdits(); };
    actions.undo = [](QuillometViewModel& model) { model.undo(); };
    actions.redo = [](QuillometViewModel& model) { model.redo(); };
    actions.createPerson = [](QuillometViewModel& model) { return model.createPerson({}, {}, Gender::unknown); };
    return actions;
}

// The reference stays valid across install(), which assigns over the same object; its members then
// belong to the new table.
const DocumentEditActions& DocumentEditActions::current()
{
    return installed();
}

DocumentEditActions DocumentEditActions::install(DocumentEditActions actions)
{
    // Gaps are filled from the view model's table, not from the one being replaced: installing
    // only `save` resets `undo` to the view model's, even if the previous table had its own.
    const DocumentEditActions fallback = fromViewModel();
    if (!actions.appliedCount)
        actions.appliedCount = fallback.appliedCount;
    if (!actions.totalCount)
        actions.totalCount = fallback.totalCount;
    if (!actions.undoTitle)
        actions.undoTitle = fallback.undoTitle;
    if (!actions.redoTitle)
        actions.redoTitle = fallback.redoTitle;
    if (!actions.save)
        actions.save = fallback.save;
    if (!actions.discard)
        actions.discard = fallback.discard;
    if (!actions.undo)
        actions.undo = fallback.undo;
    if (!actions.redo)
        actions.redo = fallback.redo;
    if (!actions.createPerson)
        actions.createPerson = fallback.createPerson;
    // The move leaves the installed table's functions in an unspecified state, so the next line
    // must refill them before anything calls current().
    DocumentEditActions previous = std::move(installed());
    installed() = std::move(actions);
    return previous;
}
