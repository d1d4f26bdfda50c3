/*
 * Keeps the list of open document windows with their view models and answers which document is
 * active. A window is attached once; lookups then go from window to model or back, dropping
 * destroyed windows on the way. Before a document is left, confirmLeaving() settles the person
 * editor's draft and then asks about unsaved edits. Closing takes two steps: windowShouldClose()
 * asks, and windowWillClose() tears down without asking.
 */
#include "app/DocumentWindows.hpp"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include "app/DocumentEditActions.hpp"
#include "app/ModalPrompter.hpp"
#include "app/PersonEditorWindowController.hpp"
#include "state/UpdateDocumentRegistry.hpp"

namespace {

// Both pointers turn null when their object is destroyed. Only a null window removes the entry; if
// just the model is gone, the entry stays and modelFor() returns null.
struct Entry {
    QPointer<QWidget> window;
    QPointer<QuillometViewModel> model;
};

// Remembers the document window that was active last: it stands in for the active window
// while the program has none (another application is in front).
class ActivationWatcher final : public QObject {
public:
    QPointer<QWidget> lastActive;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only notes the window; the event still goes on to its receiver.
        if (event->type() == QEvent::WindowActivate && watched->isWidgetType())
            lastActive = static_cast<QWidget*>(watched);
        return QObject::eventFilter(watched, event);
    }
};

struct Registry {
    std::vector<Entry> entries;
    ActivationWatcher* watcher = nullptr;

    void prune()
    {
        std::erase_if(entries, [](const Entry& e) { return e.window.isNull(); });
    }
    // The result points into the vector, so it must not be kept across an attach, a prune or a
    // close.
    Entry* find(const QWidget* window)
    {
        prune();
        auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.window == window; });
        return it == entries.end() ? nullptr : &*it;
    }
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

}  // namespace

namespace DocumentWindows {

void attach(QWidget* window, QuillometViewModel* model)
{
    if (!window)
        return;
    Registry& r = registry();
    // A second attach of the same window changes nothing: it keeps its first model and gets no
    // second entry.
    if (r.find(window))
        return;
    r.entries.push_back({window, model});
    if (!r.watcher)
        r.watcher = new ActivationWatcher;  // lives for the whole run
    window->installEventFilter(r.watcher);
    // A window that is already active had its activation event before the filter was installed, so
    // it is recorded here.
    if (window->isActiveWindow())
        r.watcher->lastActive = window;
}

QuillometViewModel* modelFor(const QWidget* window)
{
    if (!window)
        return nullptr;
    const Entry* entry = registry().find(window);
    return entry ? entry->model.data() : nullptr;
}

QWidget* windowFor(const QuillometViewModel* model)
{
    if (!model)
        return nullptr;
    Registry& r = registry();
    r.prune();
    for (const Entry& e : r.entries) {
        if (e.model == model)
            return e.window;
    }
    return nullptr;
}

std::vector<QWidget*> windows()
{
    Registry& r = registry();
    r.prune();
    std::vector<QWidget*> result;
    for (const Entry& e : r.entries)
        result.push_back(e.window);
    return result;
}

// The person editor counts as the document it belongs to. The last active window stands in only
// when the program has no active window at all; if another unregistered window is active, the
// result is null.
QuillometViewModel* activeModel()
{
    PersonEditorWindowController& editor = PersonEditorWindowController::shared();
    QWidget* key = QApplication::activeWindow();
    // Without the test of `key`, no active window would match an editor that has no window.
    if (key && key == editor.window())
        return editor.ownerModel();
    QWidget* window = key;
    if (!window) {
        const Registry& r = registry();
        if (r.watcher && r.watcher->lastActive && r.watcher->lastActive->isVisible())
            window = r.watcher->lastActive;
    }
    return modelFor(window);
}

// For "/trees/smith.ged" the question is "Save changes to smith.ged?".
QString leaveQuestionMessage(const std::optional<QString>& filePath)
{
    const QString name = filePath ? QFileInfo(*filePath).fileName() : QStringLiteral("this family tree");
    return QStringLiteral("Save changes to ") + name + QLatin1Char('?');
}

bool confirmLeaving(QuillometViewModel& model)
{
    PersonEditorWindowController& editor = PersonEditorWindowController::shared();
    // The draft is settled before the edits are counted, so that any edit this adds is part of the
    // question below. A refusal stops the leaving with the editor still open.
    if (editor.ownerModel() == &model) {
        // A copy: settling may replace or clear the controller's action.
        const std::function<bool()> resolve = editor.resolveDraft();
        if (resolve && !resolve())
            return false;
        editor.closeResolvedEditor(&model);
    }

    const DocumentEditActions& edits = DocumentEditActions::current();
    if (edits.appliedCount(model) < 1)
        return true;

    QWidget* parent = windowFor(&model);
    ModalAlert question;
    question.message = leaveQuestionMessage(model.currentFilePath());
    question.informativeText = QStringLiteral("Your changes have not been written to the file.");
    question.buttons = {QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Discard")};
    // The answer is the index into `buttons`: 0 is Save, 1 Cancel, 2 Discard. Reordering the
    // buttons means changing the tests below.
    const int answer = ModalPrompter::current().ask(parent, question);
    if (answer == 0) {
        if (edits.save(model))
            return true;
        ModalAlert failure;
        failure.message = QStringLiteral("The file could not be saved.");
        failure.informativeText = model.errorMessage().value_or(QStringLiteral("Your changes are still open."));
        failure.buttons = {QStringLiteral("OK")};
        ModalPrompter::current().ask(parent, failure);
        return false;
    }
    // Discard only permits leaving; nothing is dropped here. Any answer other than 0 or 2 means
    // stay.
    return answer == 2;
}

bool windowShouldClose(QWidget* window)
{
    QuillometViewModel* model = modelFor(window);
    return !model || confirmLeaving(*model);
}

// Discards unsaved edits unconditionally, so windowShouldClose() must have agreed first. The entry
// is removed last because modelFor() needs it to find the model.
void windowWillClose(QWidget* window)
{
    if (QuillometViewModel* model = modelFor(window)) {
        model->cancelLoading();
        PersonEditorWindowController::shared().closeResolvedEditor(model);
        DocumentEditActions::current().discard(*model);
        UpdateDocumentRegistry::remove(model);
    }
    Registry& r = registry();
    std::erase_if(r.entries, [&](const Entry& e) { return e.window.isNull() || e.window == window; });
}

std::unique_ptr<QuillometViewModel> makeViewModel(bool restoreLastFile, QuillometViewModelServices services)
{
    // Replaces any confirmLeaving the caller put into `services`. The lambda captures nothing and
    // works on the model it is handed, so it depends on no particular window.
    services.confirmLeaving = [](QuillometViewModel& model) { return confirmLeaving(model); };
    return std::make_unique<QuillometViewModel>(restoreLastFile, std::move(services));
}

}  // namespace DocumentWindows
