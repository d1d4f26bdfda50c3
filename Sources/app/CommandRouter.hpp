#pragma once
// How a menu command reaches exactly one document window. The menu bar is shared by every
// window, so a document command is never carried out by the menu itself: it is posted with the
// active document's view model as its target, every window hears it, and only the window that
// owns that view model acts. Posting, delivery and handling all happen on the main thread,
// synchronously.
#include <array>

#include <QObject>
#include <QString>

class QuillometViewModel;

namespace DocumentCommands {

inline constexpr const char* printTreeNotification = "QuillometPrintTreeNotification";
inline constexpr const char* exportPDFNotification = "QuillometExportPDFNotification";
inline constexpr const char* exportHTMLNotification = "QuillometExportHTMLNotification";
inline constexpr const char* centerTreeNotification = "QuillometCenterTreeNotification";
inline constexpr const char* zoomInNotification = "QuillometZoomInNotification";
inline constexpr const char* zoomOutNotification = "QuillometZoomOutNotification";
inline constexpr const char* zoomActualSizeNotification = "QuillometZoomActualSizeNotification";
inline constexpr const char* zoomToFitNotification = "QuillometZoomToFitNotification";
inline constexpr const char* toggleMinimapNotification = "QuillometToggleMinimapNotification";
inline constexpr const char* editPersonNotification = "QuillometEditPersonNotification";
inline constexpr const char* savePersonEditsNotification = "QuillometSavePersonEditsNotification";
inline constexpr const char* discardPersonEditsNotification = "QuillometDiscardPersonEditsNotification";
inline constexpr const char* undoEditNotification = "QuillometUndoEditNotification";
inline constexpr const char* redoEditNotification = "QuillometRedoEditNotification";
inline constexpr const char* newPersonNotification = "QuillometNewPersonNotification";

// The commands a document window carries out on its view model, in the order it tests them.
// Zoom to fit is not among them: the window's canvas carries it out with its own size.
inline constexpr std::array<const char*, 14> windowCommands{
    printTreeNotification,        exportPDFNotification,          exportHTMLNotification,
    centerTreeNotification,       zoomInNotification,             zoomOutNotification,
    zoomActualSizeNotification,   toggleMinimapNotification,      editPersonNotification,
    savePersonEditsNotification,  discardPersonEditsNotification, undoEditNotification,
    redoEditNotification,         newPersonNotification};

}  // namespace DocumentCommands

class CommandRouter final : public QObject {
    Q_OBJECT

public:
    // The router of the process; created on first use.
    static CommandRouter& shared();

    // Posts `name` to the active document (DocumentWindows::activeModel); with no active
    // document nothing is posted.
    static void postDocumentCommand(const char* name);

    // Delivers `name` addressed to `document` to every listener. A null target is delivered
    // too, and every window ignores it.
    void post(const QString& name, QuillometViewModel* document);

    // Whether a command addressed to `target` is meant for `model`: only the same object.
    static bool matches(const QuillometViewModel* target, const QuillometViewModel* model)
    {
        return target != nullptr && target == model;
    }

signals:
    void commandPosted(const QString& name, QuillometViewModel* document);
};
