#pragma once
// The website export form: the settings of one export (titles, layout and theme, privacy of
// living people, analytics tag, footer and search box), a footer bar with Save as Default, the
// buttons for the last exported file, Close and Export, and, while an export runs, a dimmed
// overlay with the rolling-digit progress panel.
//
// The form works on its own copy of the export configuration, made from the settings store and
// the document's focus person when the form is made; only Save as Default writes it back.
// Every showing of the export window makes a new form, so each starts afresh.
//
// An export asks for the target file, builds the page on a worker thread, writes it as a whole
// beside the target and renames it over, shows the summary, opens the page in the browser when
// the settings ask for it, and runs the close action 0.9 s later. A failed write shows its
// reason in the form's red banner and lets the user try again. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "model/GrampsDatabase.hpp"
#include "publishing/HTMLExportConfig.hpp"
#include "publishing/OdometerDisplay.hpp"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QuillometSettings;
class QuillometViewModel;
class RoundedPlate;

class HTMLExportView final : public QWidget {
    Q_OBJECT

public:
    // What the form asks of the desktop; tests put recorders in their place.
    struct DesktopActions {
        std::function<void()> openSettings;
        // Opens the page with the desktop's default application for web pages.
        std::function<void(const QString& path)> openInBrowser;
        // Shows the folder of the file in the file manager with the file selected.
        std::function<void(const QString& path)> showInFileManager;
    };
    // The program's own: the settings window, the default browser and the file manager.
    static DesktopActions desktopActions();

    // How long a finished export stays on screen before the form closes.
    static constexpr int closeDelayMilliseconds = 900;
    // How long the saved-defaults banner stays.
    static constexpr int savedMessageMilliseconds = 3000;

    // A form for `viewModel`'s document. `onClose` is what closing the form does; none: the form
    // closes itself.
    HTMLExportView(QuillometViewModel& viewModel, std::function<void()> onClose, QuillometSettings& settings,
                   DesktopActions actions, QWidget* parent = nullptr);
    HTMLExportView(QuillometViewModel& viewModel, std::function<void()> onClose);
    ~HTMLExportView() override;

    // The settings of this export, as the controls show them.
    const HTMLExportConfig& config() const { return config_; }

    // The view state.
    const std::optional<QString>& exportedFilePath() const { return exportedFilePath_; }
    bool isExporting() const { return isExporting_; }
    int odometerPercent() const { return odometerPercent_; }
    int odometerPersons() const { return odometerPersons_; }
    const QString& odometerStatus() const { return odometerStatus_; }
    bool odometerComplete() const { return odometerComplete_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    const std::optional<QString>& savedDefaultsMessage() const { return savedDefaultsMessage_; }

    // Asks for the target file and starts the export; nothing without a tree or a focus person,
    // or when the user cancels the dialog.
    void exportHTML();
    // Stores twelve settings of this export as the new defaults and says so for 3 s.
    void saveCurrentAsDefaults();
    // The final status line of an export with `config`, from the document's current count of
    // possibly living people.
    QString exportSummary(const HTMLExportConfig& config) const;
    // Closes the form: the close action when it has one, else the form itself.
    void runCloseAction();

    QPushButton* exportButton() const { return exportButton_; }
    OdometerDisplay* odometer() const { return odometer_; }
    QWidget* overlay() const { return overlay_; }

signals:
    // Any of the view state changed.
    void changed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Document {
        DatabasePtr database;
        std::optional<GrampsPerson> focusPerson;
        std::int64_t possiblyLivingCount = 0;
    };
    struct Run;

    void readDocument();
    void buildHeader(QWidget* bar);
    void buildSections(QWidget* content);
    void buildFooter(QWidget* bar);
    QWidget* buildCustomTemplatePanel();
    void refresh();
    void setExportingOverlay(bool shown);

    void startRun(const QString& path, DatabasePtr database, const GrampsPerson& focus);
    static void finishGeneration(QPointer<HTMLExportView> view, std::shared_ptr<Run> run);
    static void finishWrite(QPointer<HTMLExportView> view, std::shared_ptr<Run> run, std::optional<QString> failure);
    void showProgress(int percent, int persons, const QString& status, bool complete);

    QPointer<QuillometViewModel> viewModel_;
    QPointer<QuillometSettings> settings_;
    std::function<void()> onClose_;
    DesktopActions actions_;
    // What the form reads of the document; kept when the document's window closes.
    Document document_;

    HTMLExportConfig config_;
    std::optional<QString> exportedFilePath_;
    bool isExporting_ = false;
    int odometerPercent_ = 0;
    int odometerPersons_ = 0;
    QString odometerStatus_;
    bool odometerComplete_ = false;
    std::optional<QString> errorMessage_;
    std::optional<QString> savedDefaultsMessage_;

    QScrollArea* scroll_ = nullptr;
    QWidget* footer_ = nullptr;
    QComboBox* generations_ = nullptr;
    QComboBox* theme_ = nullptr;
    QWidget* customPanel_ = nullptr;
    QComboBox* customFont_ = nullptr;
    QButtonGroup* privacy_ = nullptr;
    QLabel* explanation_ = nullptr;
    RoundedPlate* livingBanner_ = nullptr;
    QLabel* livingSymbol_ = nullptr;
    QLabel* livingText_ = nullptr;
    RoundedPlate* savedBanner_ = nullptr;
    QLabel* savedText_ = nullptr;
    RoundedPlate* errorBanner_ = nullptr;
    QLabel* errorText_ = nullptr;
    QPushButton* openInBrowser_ = nullptr;
    QPushButton* showInFileManager_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QWidget* overlay_ = nullptr;
    bool overlayShown_ = false;
    OdometerDisplay* odometer_ = nullptr;
};
