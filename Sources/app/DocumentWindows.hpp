#pragma once
// The registry of document windows, each with its view model, and the questions the rest of
// the program asks about them: which document do menu commands address, and may a document be
// left (its tree replaced, its window closed, the program quit) given unsettled typing in the
// person editor and applied but unsaved edits. Main thread only.
//
// The registry holds windows and view models weakly: a window's content owns its view model.
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "state/QuillometViewModel.hpp"

class QWidget;

namespace DocumentWindows {

// Registers a document window with its view model. A window is attached once: a second call
// changes nothing, even with another view model.
void attach(QWidget* window, QuillometViewModel* model);
// The view model of an attached window; none for any other window or a view model gone.
QuillometViewModel* modelFor(const QWidget* window);
// The attached window showing `model`; none when it has none.
QWidget* windowFor(const QuillometViewModel* model);
// The attached windows that are still open, in the order they were attached.
std::vector<QWidget*> windows();

// The document menu commands address: while the person editor is the active window, the
// editor's owner; otherwise the view model of the active window, or with no active window of
// the document window that was active last. None when that window is no document window.
QuillometViewModel* activeModel();

// May the document be left? First settles the person editor when it edits a person of this
// document (its refusal answers false) and closes it; then, when edits are applied but
// unsaved, asks "Save", "Cancel" or "Discard". A save that fails is reported in a second alert
// and answers false. "Discard" answers true without discarding: whoever goes on replaces or
// closes the document.
bool confirmLeaving(QuillometViewModel& model);

// The message of the unsaved-edits question for a document with this file path (none: the
// document has no file).
QString leaveQuestionMessage(const std::optional<QString>& filePath);

// The close protocol of a document window: the question before it closes (true: it may
// close), and the tidying once it closes: the load is cancelled, the editor closed, unsaved
// edits discarded and the view model dropped from the update registry and this registry.
bool windowShouldClose(QWidget* window);
void windowWillClose(QWidget* window);

// A view model for a new document window, asking the leave question before a load replaces
// its tree. `services` may carry an importer or settings for tests; its leave question is
// always this registry's.
std::unique_ptr<QuillometViewModel> makeViewModel(bool restoreLastFile, QuillometViewModelServices services = {});

}  // namespace DocumentWindows
