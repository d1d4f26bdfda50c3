#pragma once
// What the shell asks of a document's edit log: how many edits are applied and unsaved, what
// undo and redo would do, and the save, discard, undo, redo and new-person operations. The view
// model keeps the log (a TreeEditLog); the shell reaches it only through this table of
// operations, so the unsaved-edits question, the toolbar and the commands can be exercised
// before and independent of the editing engine. The program's table reads the view model; tests
// install their own. Main thread only.
#include <functional>
#include <optional>
#include <string>

#include <QString>

class QuillometViewModel;

struct DocumentEditActions {
    // Applied, unsaved edits (the position in the log).
    std::function<int(const QuillometViewModel&)> appliedCount;
    // Every edit in the log, redoable ones included.
    std::function<int(const QuillometViewModel&)> totalCount;
    // The titles of the edits undo and redo would take back or reapply; none when there is none.
    std::function<std::optional<QString>(const QuillometViewModel&)> undoTitle;
    std::function<std::optional<QString>(const QuillometViewModel&)> redoTitle;
    // Writes the applied edits to the file; false when that failed (the view model's
    // errorMessage then holds why).
    std::function<bool(QuillometViewModel&)> save;
    std::function<void(QuillometViewModel&)> discard;
    std::function<void(QuillometViewModel&)> undo;
    std::function<void(QuillometViewModel&)> redo;
    // Creates a person with empty names and unknown gender; its handle, or none.
    std::function<std::optional<std::string>(QuillometViewModel&)> createPerson;

    // The program's table: the view model's own edit log and save.
    static DocumentEditActions fromViewModel();

    // The table in use; the program's own until another is installed.
    static const DocumentEditActions& current();
    // Installs `log` (members left empty fall back to the program's) and returns the previous.
    static DocumentEditActions install(DocumentEditActions log);
};
