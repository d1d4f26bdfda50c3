#pragma once
// The file page of the inspector: the open file's name, format and size, its full path with
// buttons that show it in the file manager and copy the path, where the file comes from
// (software, schema, encoding, submitter, file dates), how many records of each kind it holds,
// and a closing label.
//
// Everything shown is the view model's fileInfo, read once per redraw; the page redraws when
// the tree or the open file changes. Its one state of its own, the "Copied!" acknowledgement,
// lasts only while its tab is shown: tabShown() starts it over.
#include <optional>

#include <QScrollArea>
#include <QString>
#include <QUrl>
#include <QWidget>

#include "analysis/AnalysisPanelStyle.hpp"
#include "state/DataFileInfo.hpp"

class QAbstractButton;
class QDBusMessage;
class QuillometViewModel;

// Showing a file in the desktop's file manager: the freedesktop FileManager1 service is asked
// to open the file's folder with the file selected; where no file manager answers, the folder
// itself is opened. No shell is involved: the path travels only inside a file URL.
namespace FileManagerReveal {

QDBusMessage showItemsMessage(const QString& path);
QUrl folderUrl(const QString& path);
// Asynchronous; the fallback runs while `context` exists.
void showItem(const QString& path, QObject* context);

}  // namespace FileManagerReveal

// One line of the provenance block: the label at the leading edge, the value at the trailing
// edge, wrapping there when long.
class MetadataRow final : public QWidget {
    Q_OBJECT

public:
    MetadataRow(const QString& label, const QString& value, QWidget* parent = nullptr);
    const QString& label() const { return label_; }
    const QString& value() const { return value_; }

private:
    QString label_;
    QString value_;
};

// One tile of the record inventory: the symbol, the number (or a text in its place) and the title.
class RecordCountTile final : public QWidget {
    Q_OBJECT

public:
    RecordCountTile(const QString& title, std::optional<int> count, std::optional<QString> countText, const char* icon,
                    AnalysisPanelStyle::Tint color, QWidget* parent = nullptr);
    const QString& title() const { return title_; }
    // What the tile shows as its value: the text when given, else the count, 0 without one.
    const QString& valueText() const { return valueText_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString valueText_;
    AnalysisPanelStyle::Tint color_;
};

class FileAnalyticsView final : public AnalysisPanelStyle::Page {
    Q_OBJECT

public:
    FileAnalyticsView(QuillometViewModel* viewModel, QWidget* parent = nullptr);

    // The page's tab has been brought up again: the "Copied!" acknowledgement is gone.
    void tabShown();

    // True from a copy of the path until 1.8 seconds after it. Every copy schedules its own
    // reset and none is cancelled, so the earliest pending reset ends it.
    bool showCopiedBanner() const { return showCopiedBanner_; }
    static constexpr int copiedBannerMilliseconds = 1800;

    // The two actions of the path block; nothing happens without an open file.
    void copyPath();
    void showInFileManager();

    static constexpr const char* title = "File Information";
    static constexpr const char* showInFileManagerTitle = "Show in File Manager";
    static constexpr const char* copyPathTitle = "Copy Path";
    static constexpr const char* copiedTitle = "Copied!";
    static constexpr const char* sourceSoftwareFallback = "Standard Genealogy Application";

private:
    QWidget* buildContent() override;
    QWidget* header();
    QWidget* fileCard(const DataFileInfo& info);
    QWidget* provenance(const DataFileInfo& info);
    QWidget* inventory(const DataFileInfo& info);
    QWidget* closingLabel();

    QuillometViewModel* viewModel_;
    bool showCopiedBanner_ = false;
    // Resets scheduled before the tab was last shown belong to an earlier showing and are ignored.
    int showing_ = 0;
};
