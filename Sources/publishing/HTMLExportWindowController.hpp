#pragma once
// The program's one website export window. The shell shows it for a document (website button
// and menu command); every showing puts a new export form for that document into the window,
// so the form starts afresh from the settings and the document's focus person, and a form for
// another document is replaced. Closing the window only hides it. The controller remembers the
// document it was last shown for; the form keeps what it read of that document also after the
// document's window has closed. The window's frame is kept between runs: it opens where it was
// last, or at its own size centred on its screen. Main thread only.
#include <memory>

#include <QObject>
#include <QPointer>

#include "publishing/HTMLExportView.hpp"

class QSettings;
class QWidget;
class QuillometSettings;
class WindowFrameAutosave;
class QuillometViewModel;

class HTMLExportWindowController final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* windowTitle = "Export Family Tree as Interactive Website (HTML)";
    static constexpr const char* frameAutosaveName = "QuillometHTMLExportWindow";
    // The size of the window's content when no frame of it is kept.
    static constexpr int defaultWidth = 560;
    static constexpr int defaultHeight = 660;

    // The one controller of the process, over the shared settings store and the desktop.
    static HTMLExportWindowController& shared();

    // A controller with its window; `frameStore` keeps the window frame (none: the user's
    // settings).
    HTMLExportWindowController(QuillometSettings& settings, HTMLExportView::DesktopActions actions,
                               std::shared_ptr<QSettings> frameStore = nullptr);
    ~HTMLExportWindowController() override;

    QWidget* window() const { return window_; }
    // The form the window holds now; none before the first showing.
    HTMLExportView* view() const { return view_; }
    QuillometViewModel* currentViewModel() const { return currentViewModel_.data(); }

    // Puts a new form for `viewModel` into the window and brings it to the front as the active
    // window. A window that was not open opens with its kept frame, or at its default size
    // centred on its screen; an open one stays where it is.
    void show(QuillometViewModel& viewModel);

private:
    // The form's close action: hides the window while `form` is the one it holds. A form that
    // was replaced (an export of it finishing late) closes nothing.
    void close(const HTMLExportView* form);

    QuillometSettings& settings_;
    HTMLExportView::DesktopActions actions_;
    QWidget* window_ = nullptr;
    WindowFrameAutosave* frame_ = nullptr;  // owned by window_
    QPointer<HTMLExportView> view_;
    QPointer<QuillometViewModel> currentViewModel_;
};
