#pragma once
// How a menu command reaches exactly one document window. The menu bar is shared by every
// window, so a document command is never carried out by the menu itself: it is posted with the
// active document's view model as its target, every window hears it, and only the window that
// owns that view model acts. Posting, delivery and handling all happen on the main thread,
// synchronously.
//
// Commands are values of DocumentCommand, not strings: a misspelt command does not compile,
// and a window handles them in a switch without default, so a command added here and handled
// nowhere is a compiler warning there.
#include <array>
#include <cstddef>
#include <string_view>

#include <QObject>

class QuillometViewModel;

// The commands of the menus that act on one document.
enum class DocumentCommand {
    printTreeNotification,
    exportPDFNotification,
    exportHTMLNotification,
    centerTreeNotification,
    zoomInNotification,
    zoomOutNotification,
    zoomActualSizeNotification,
    zoomToFitNotification,
    toggleMinimapNotification,
    editPersonNotification,
    savePersonEditsNotification,
    discardPersonEditsNotification,
    undoEditNotification,
    redoEditNotification,
    newPersonNotification,
};

namespace DocumentCommands {

struct NamedCommand {
    DocumentCommand command;
    std::string_view name;  // the notification name the command is known by, e.g. in traces
};

// Every command with its name, in the order of the enumeration: the one place that spells them.
inline constexpr std::array<NamedCommand, 15> table{{
    {DocumentCommand::printTreeNotification, "QuillometPrintTreeNotification"},
    {DocumentCommand::exportPDFNotification, "QuillometExportPDFNotification"},
    {DocumentCommand::exportHTMLNotification, "QuillometExportHTMLNotification"},
    {DocumentCommand::centerTreeNotification, "QuillometCenterTreeNotification"},
    {DocumentCommand::zoomInNotification, "QuillometZoomInNotification"},
    {DocumentCommand::zoomOutNotification, "QuillometZoomOutNotification"},
    {DocumentCommand::zoomActualSizeNotification, "QuillometZoomActualSizeNotification"},
    {DocumentCommand::zoomToFitNotification, "QuillometZoomToFitNotification"},
    {DocumentCommand::toggleMinimapNotification, "QuillometToggleMinimapNotification"},
    {DocumentCommand::editPersonNotification, "QuillometEditPersonNotification"},
    {DocumentCommand::savePersonEditsNotification, "QuillometSavePersonEditsNotification"},
    {DocumentCommand::discardPersonEditsNotification, "QuillometDiscardPersonEditsNotification"},
    {DocumentCommand::undoEditNotification, "QuillometUndoEditNotification"},
    {DocumentCommand::redoEditNotification, "QuillometRedoEditNotification"},
    {DocumentCommand::newPersonNotification, "QuillometNewPersonNotification"},
}};

// One row per command, in the order of the enumeration, and no name twice.
constexpr bool isWellFormed(const std::array<NamedCommand, 15>& rows)
{
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (static_cast<std::size_t>(rows[i].command) != i)
            return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (rows[j].name == rows[i].name)
                return false;
        }
    }
    return static_cast<std::size_t>(DocumentCommand::newPersonNotification) + 1 == rows.size();
}
static_assert(isWellFormed(table));

// "QuillometZoomInNotification" for zoomInNotification, and so on.
constexpr std::string_view name(DocumentCommand command)
{
    return table[static_cast<std::size_t>(command)].name;
}

// The commands a document window carries out on its view model, in the order it tests them.
// Zoom to fit is not among them: the window's canvas carries it out with its own size.
inline constexpr std::array<DocumentCommand, 14> windowCommands = [] {
    std::array<DocumentCommand, 14> commands{};
    std::size_t count = 0;
    for (const NamedCommand& row : table) {
        if (row.command != DocumentCommand::zoomToFitNotification)
            commands[count++] = row.command;
    }
    return commands;
}();

}  // namespace DocumentCommands

class CommandRouter final : public QObject {
    Q_OBJECT

public:
    // The router of the process; created on first use.
    static CommandRouter& shared();

    // Posts `command` to the active document (DocumentWindows::activeModel); with no active
    // document nothing is posted.
    static void postDocumentCommand(DocumentCommand command);

    // Delivers `command` addressed to `document` to every listener. A null target is delivered
    // too, and every window ignores it.
    void post(DocumentCommand command, QuillometViewModel* document);

    // Whether a command addressed to `target` is meant for `model`: only the same object.
    static bool matches(const QuillometViewModel* target, const QuillometViewModel* model)
    {
        return target != nullptr && target == model;
    }

signals:
    // Delivered synchronously on the main thread; connect only directly.
    void commandPosted(DocumentCommand command, QuillometViewModel* document);
};
