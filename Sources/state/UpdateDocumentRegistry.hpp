#pragma once
// The process-wide set of open documents, held weakly, and the restart gate the updater asks
// before it replaces the running application. Main thread only.
#include <functional>
#include <vector>

class QuillometViewModel;

namespace UpdateDocumentRegistry {

// Adds a view model (at most once). A view model that is destroyed drops out by itself.
void add(QuillometViewModel* document);
void remove(QuillometViewModel* document);
// The live view models, in the order they were added.
std::vector<QuillometViewModel*> documents();

// Whether a restart may happen now: no person editor window is shown and no document has
// applied, unsaved edits or a file loading. True when no document is open.
bool canRestart();

// The person editor reports here whether its window is shown; until one is installed no
// editor window exists.
void setPersonEditorVisibilityCheck(std::function<bool()> isEditorWindowVisible);

}  // namespace UpdateDocumentRegistry
