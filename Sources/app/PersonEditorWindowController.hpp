#pragma once
// The program's one person editor window. It edits one person of one document at a time, and
// it is the only way to open, switch or close the editor. The controller remembers which
// document's view model the editor belongs to (weakly: a document that closes is released
// even if nobody told the editor), and before the editor leaves a person or a document it
// settles typing that is not yet applied through `resolveDraft`, which the editor view
// installs. The editor's form comes with the editor view; until a view factory is installed
// the window holds no content and the shell treats people as not editable.
//
// Main thread only.
#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>

#include "model/Records.hpp"

class QSettings;
class QWidget;
class QuillometViewModel;

class PersonEditorWindowController final : public QObject {
    Q_OBJECT

public:
    // Where the window's frame is kept between runs.
    static constexpr const char* frameAutosaveName = "QuillometPersonEditorWindow";
    static constexpr const char* initialTitle = "Edit Person";

    // Makes the editor view for a view model; `close` asks the window to close, through the
    // same settling question as the title bar's close button.
    using EditorViewFactory = std::function<QWidget*(QuillometViewModel& viewModel, std::function<void()> close)>;

    // The one controller of the process, created on first use with its window.
    static PersonEditorWindowController& shared();

    // A controller with its window; `frameStore` keeps the window frame (none: the user's
    // settings).
    explicit PersonEditorWindowController(std::shared_ptr<QSettings> frameStore = nullptr);
    ~PersonEditorWindowController() override;

    // Installed once by the person editor. Without one, people cannot be edited yet.
    static void setEditorViewFactory(EditorViewFactory factory);
    static bool hasEditorView();

    QWidget* window() const;
    QuillometViewModel* ownerModel() const { return ownerModel_.data(); }

    // Settles unapplied typing; false when the user cancels. Installed by the editor view.
    const std::function<bool()>& resolveDraft() const { return resolveDraft_; }
    void setResolveDraft(std::function<bool()> resolve) { resolveDraft_ = std::move(resolve); }

    // Shows `person` of `viewModel`'s document. When the editor holds a person whose typing the
    // user declines to settle, nothing happens. Otherwise the previous owner is closed, the
    // view model becomes the owner with `editingPerson` set, the window gets a fresh editor view
    // and the title "Edit Person — <full name>", and comes to the front.
    void show(const GrampsPerson& person, QuillometViewModel& viewModel);

    // The entry the views of a document window call to edit one of its people: shows the person
    // in the shared editor when the view model's tree can be edited, else sets its error to why.
    static void open(const GrampsPerson& person, QuillometViewModel& viewModel);

    // Closes the editor for `viewModel` without asking, when it is the owner; otherwise nothing.
    void closeResolvedEditor(QuillometViewModel* viewModel);

    // Asked when the user closes the window: settles typing and closes for the owner; false
    // keeps the window open.
    bool windowShouldClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void saveFrame();

    class EditorWindow;
    EditorWindow* window_ = nullptr;
    QPointer<QuillometViewModel> ownerModel_;
    std::function<bool()> resolveDraft_;
    std::shared_ptr<QSettings> frameStore_;
};
