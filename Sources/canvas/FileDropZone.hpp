#pragma once
// The file drop zone at the foot of the sidebar: drop a family-tree file on it, or click it and
// choose one, and the window loads that file (remembering it for the next start). It names the
// expected formats, lights up while a file is dragged over it, and shows a progress indicator
// while a file loads, or the name of the open file.
//
// Whatever arrives becomes one local file path (see DropParsing) that is handed to the view
// model's loadFile on a later turn of the event loop, never synchronously inside the drop.
#include <functional>

#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QStackedWidget;
class QuillometViewModel;
class DropZoneCard;
class DropZoneFileLabel;

class SidebarFileDropZone final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* dialogTitle = "Open Genealogy File (GEDCOM, Gramps, XML)";

    explicit SidebarFileDropZone(QuillometViewModel& viewModel, QWidget* parent = nullptr);

    // True while a drag that carries a local file hovers over the zone.
    bool isTargeted() const { return isTargeted_; }

    // Runs the open dialog (modal) and loads the chosen file; cancelling changes nothing.
    void openFileDialog();
    // The open dialog's name filters: every extension the importer reads, then all files.
    static QStringList nameFilters();

    // What the status corner shows: "loading", the open file's name, or nothing.
    QString statusText() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setTargeted(bool targeted);
    void handleLoadedFile(const QString& path);
    void refreshStatus();

    QuillometViewModel& viewModel_;
    bool isTargeted_ = false;
    DropZoneCard* card_ = nullptr;
    QStackedWidget* status_ = nullptr;
    DropZoneFileLabel* fileName_ = nullptr;
    std::function<void()> targetedChanged_;
};
