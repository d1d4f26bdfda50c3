/*
 * Keeps one process-wide list of weakly held view models and an optional window check, and answers
 * from both whether a restart may go ahead. Adding, removing and listing also drop entries whose
 * view model has been destroyed, so documents() hands out no null pointers. There is no locking,
 * so calls must stay on one thread.
 */
#include "state/UpdateDocumentRegistry.hpp"

#include <algorithm>

#include <QPointer>

#include "state/QuillometViewModel.hpp"

namespace {

struct Registry {
    std::vector<QPointer<QuillometViewModel>> documents;
    // Empty until one is installed; canRestart() tests for that first, because calling an empty
    // std::function throws.
    std::function<bool()> isEditorWindowVisible;

    void prune()
    {
        std::erase_if(documents, [](const QPointer<QuillometViewModel>& p) { return p.isNull(); });
    }
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

}  // namespace

namespace UpdateDocumentRegistry {

void add(QuillometViewModel* document)
{
    if (!document)
        return;
    Registry& r = registry();
    r.prune();
    const bool present =
        std::any_of(r.documents.begin(), r.documents.end(), [&](const auto& p) { return p.data() == document; });
    if (!present)
        r.documents.emplace_back(document);
}

void remove(QuillometViewModel* document)
{
    Registry& r = registry();
    std::erase_if(r.documents, [&](const auto& p) { return p.isNull() || p.data() == document; });
}

std::vector<QuillometViewModel*> documents()
{
    Registry& r = registry();
    r.prune();
    std::vector<QuillometViewModel*> result;
    result.reserve(r.documents.size());
    for (const auto& p : r.documents)
        result.push_back(p.data());
    // These are plain pointers that do not notice a later destruction, so use them at once and do
    // not store them.
    return result;
}

bool canRestart()
{
    const Registry& r = registry();
    if (r.isEditorWindowVisible && r.isEditorWindowVisible())
        return false;
    for (QuillometViewModel* document : documents()) {
        if (document->operationIndex() > 0 || document->isLoading())
            return false;
    }
    return true;
}

void setPersonEditorVisibilityCheck(std::function<bool()> isEditorWindowVisible)
{
    registry().isEditorWindowVisible = std::move(isEditorWindowVisible);
}

}  // namespace UpdateDocumentRegistry
