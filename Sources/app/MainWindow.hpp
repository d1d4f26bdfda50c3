#pragma once
// A document window: the sidebar person list, the tree canvas and the optional inspector side
// by side, with the toolbar above them. The window owns its view model for as long as it is
// open, registers itself with DocumentWindows, carries out the document commands addressed to
// its view model, shows the view model's "Error" and "Saved" alerts, opens files dropped on it
// or chosen with its Open button, and asks before unsaved edits are lost when it closes.
#include <memory>
#include <optional>

#include <QMainWindow>
#include <QString>

enum class DocumentCommand;
class QMimeData;
class QSplitter;
class InspectorColumn;
class MainToolbar;
class QuillometViewModel;
class SidebarView;
class TreeCanvasView;

class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    // The side panes' preferred width, which the start-up divider placement uses too.
    static constexpr int sidePanelWidth = 300;
    static constexpr const char* openDialogTitle = "Open Genealogy File (GEDCOM, Gramps, XML)";

    enum class Origin {
        // The window the program opens at launch, reopening the last file.
        launch,
        // A window the program opens for a file (Open with no document window, file manager).
        openedForFile,
    };

    // `viewModel` none: the window makes its own, which reopens the last opened file.
    explicit MainWindow(std::unique_ptr<QuillometViewModel> viewModel = nullptr, Origin origin = Origin::launch,
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    QuillometViewModel& viewModel() const { return *viewModel_; }
    MainToolbar* toolbar() const { return toolbar_; }
    SidebarView* sidebar() const { return sidebar_; }
    TreeCanvasView* canvas() const { return canvas_; }
    InspectorColumn* inspector() const { return inspector_; }
    QSplitter* splitter() const { return splitter_; }

    // Opens the person editor on the selected person, else the focus person; when people
    // cannot be edited the reason becomes the window's error.
    void openEditor();
    // Creates a person and opens it in the person editor.
    void newPerson();
    // Lets the user choose a family-tree file and loads it into this window.
    void showFileChooser();
    // Shows or hides the sidebar pane.
    void toggleSidebar();

    // Carries out a document command when it is addressed to this window's view model.
    void handleCommand(DocumentCommand command, QuillometViewModel* target);

    // The file a drop names: the first item only, a file URL or an absolute path, and nothing
    // for data that is not valid UTF-8.
    static std::optional<QString> droppedFile(const QMimeData& mimeData);

    // The name filters of the file chooser: family-tree files first, then every file.
    static std::vector<QString> supportedFileFilters();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refreshTitle();
    void refreshInspectorVisibility();
    void scheduleAlerts();
    void presentAlerts();

    std::unique_ptr<QuillometViewModel> viewModel_;
    Origin origin_;
    MainToolbar* toolbar_ = nullptr;
    QSplitter* splitter_ = nullptr;
    SidebarView* sidebar_ = nullptr;
    TreeCanvasView* canvas_ = nullptr;
    InspectorColumn* inspector_ = nullptr;
    bool configured_ = false;
    bool alertsScheduled_ = false;
    bool presentingAlert_ = false;
};
