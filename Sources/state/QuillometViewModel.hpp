#pragma once
// The state of one document window: the tree read from a file and the tree shown, focus and
// selection with their history, the person list, the canvas's view settings and layout, and
// the loading and error state. The window's views read the properties and call the
// operations; every property announces each write through its change signal.
//
// Everything here lives on the main thread. The only work elsewhere is reading and importing
// a file, which runs on a worker thread per load; its result comes back through a queued call
// that applies it only while the view model still exists and its load token is unchanged.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <QObject>
#include <QString>
#include <QUuid>

#include "model/Error.hpp"
#include "model/GrampsDatabase.hpp"
#include "state/DataFileInfo.hpp"
#include "state/Navigation.hpp"
#include "state/PersonList.hpp"
#include "state/TreeLayout.hpp"
#include "state/ViewModelEnums.hpp"

class QSettings;
class QuillometSettings;
class QuillometViewModel;

// Why a file could not be read before it reached the importer.
enum class FileReadErrorCode { noSuchFile, notReadable, readFailed };
using FileReadError = TypedError<FileReadErrorCode>;

// What a view model needs from the rest of the program. Every member may be left empty for
// the program's own: the shell plugs in its leave question, tests inject the importer and
// temporary settings.
struct QuillometViewModelServices {
    // Turns a file's whole bytes and its name into a tree; runs on a worker thread.
    // Empty: GenealogyImporter::importData.
    std::function<DatabasePtr(std::string_view bytes, std::string_view filename)> importer;
    // Asked before the window's tree is replaced; false keeps everything as it is.
    // Empty: always agrees.
    std::function<bool(QuillometViewModel&)> confirmLeaving;
    // The settings store. Empty: QuillometSettings::shared().
    QuillometSettings* settings = nullptr;
    // Where the last opened file is remembered. Empty: the user's settings.
    std::shared_ptr<QSettings> userDefaults;
};

class QuillometViewModel final : public QObject {
    Q_OBJECT

public:
    using OptionalPerson = std::optional<GrampsPerson>;
    using OptionalText = std::optional<QString>;
    using PersonHistory = std::vector<GrampsPerson>;

private:
    Q_PROPERTY(DatabasePtr database READ database NOTIFY databaseChanged)
    Q_PROPERTY(OptionalPerson selectedPerson READ selectedPerson WRITE setSelectedPerson NOTIFY selectedPersonChanged)
    Q_PROPERTY(OptionalPerson focusPerson READ focusPerson NOTIFY focusPersonChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(PersonSortOrder sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(GenderFilter genderFilter READ genderFilter WRITE setGenderFilter NOTIFY genderFilterChanged)
    Q_PROPERTY(MissingDataFilter missingDataFilter READ missingDataFilter WRITE setMissingDataFilter NOTIFY missingDataFilterChanged)
    Q_PROPERTY(InspectorTab inspectorTab READ inspectorTab WRITE setInspectorTab NOTIFY inspectorTabChanged)
    Q_PROPERTY(TreeViewMode viewMode READ viewMode WRITE setViewMode NOTIFY viewModeChanged)
    Q_PROPERTY(int maxGenerations READ maxGenerations WRITE setMaxGenerations NOTIFY maxGenerationsChanged)
    Q_PROPERTY(TreeLayoutResult layoutResult READ layoutResult NOTIFY layoutResultChanged)
    Q_PROPERTY(double zoomScale READ zoomScale WRITE setZoomScale NOTIFY zoomScaleChanged)
    Q_PROPERTY(LayoutSize panOffset READ panOffset WRITE setPanOffset NOTIFY panOffsetChanged)
    Q_PROPERTY(PersonHistory history READ history NOTIFY historyChanged)
    Q_PROPERTY(int historyIndex READ historyIndex NOTIFY historyIndexChanged)
    Q_PROPERTY(PersonRows filteredPeople READ filteredPeople NOTIFY filteredPeopleChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(OptionalText errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(OptionalText currentFileURL READ currentFileURL NOTIFY currentFileURLChanged)
    Q_PROPERTY(bool isInspectorVisible READ isInspectorVisible WRITE setInspectorVisible NOTIFY isInspectorVisibleChanged)
    Q_PROPERTY(bool isMinimapVisible READ isMinimapVisible WRITE setMinimapVisible NOTIFY isMinimapVisibleChanged)
    Q_PROPERTY(int operationIndex READ operationIndex NOTIFY operationIndexChanged)
    Q_PROPERTY(OptionalPerson editingPerson READ editingPerson WRITE setEditingPerson NOTIFY editingPersonChanged)
    Q_PROPERTY(OptionalText lastSaveSummary READ lastSaveSummary WRITE setLastSaveSummary NOTIFY lastSaveSummaryChanged)

public:
    // The user-settings key of the last file loaded with rememberFile: its absolute path.
    static constexpr const char* lastOpenedFileKey = "general_lastOpenedFileBookmark";

    static constexpr double minimumZoom = Navigation::minimumZoom;
    static constexpr double maximumZoom = Navigation::maximumZoom;

    // Takes the generation depth from the settings store, joins the update registry and, with
    // restoreLastFile, starts loading the last remembered file if it still exists.
    explicit QuillometViewModel(bool restoreLastFile, QuillometViewModelServices services = {},
                                QObject* parent = nullptr);
    ~QuillometViewModel() override;

    // --- Published properties -------------------------------------------------------------

    // The tree shown; none until a load succeeds.
    const DatabasePtr& database() const { return database_; }
    const OptionalPerson& selectedPerson() const { return selectedPerson_; }
    void setSelectedPerson(OptionalPerson person);
    // Root of the layout; changed through setFocusPerson and the history.
    const OptionalPerson& focusPerson() const { return focusPerson_; }

    // The person list's inputs. A write that changes the search text (exact text equality),
    // the order or the gender filter rebuilds filteredPeople before it returns.
    const QString& searchQuery() const { return searchQuery_; }
    void setSearchQuery(const QString& query);
    PersonSortOrder sortOrder() const { return sortOrder_; }
    void setSortOrder(PersonSortOrder order);
    GenderFilter genderFilter() const { return genderFilter_; }
    void setGenderFilter(GenderFilter filter);
    // The list as shown.
    const PersonRows& filteredPeople() const { return filteredPeople_; }

    // Which missing datum marks people; changing it only republishes it.
    MissingDataFilter missingDataFilter() const { return missingDataFilter_; }
    void setMissingDataFilter(MissingDataFilter filter);

    InspectorTab inspectorTab() const { return inspectorTab_; }
    void setInspectorTab(InspectorTab tab);
    bool isInspectorVisible() const { return isInspectorVisible_; }
    void setInspectorVisible(bool visible);
    bool isMinimapVisible() const { return isMinimapVisible_; }
    void setMinimapVisible(bool visible);

    TreeViewMode viewMode() const { return viewMode_; }
    // Generation depth of the layout; below 1 or above 998 means all generations.
    int maxGenerations() const { return maxGenerations_; }
    const TreeLayoutResult& layoutResult() const { return layoutResult_; }

    // The canvas also writes these itself while the user drags, magnifies or scrolls.
    double zoomScale() const { return zoomScale_; }
    void setZoomScale(double scale);
    LayoutSize panOffset() const { return panOffset_; }
    void setPanOffset(LayoutSize offset);

    // Copies of the persons that became the focus, oldest first, at most 100.
    const PersonHistory& history() const { return history_; }
    // The entry being shown; -1 while the history is empty.
    int historyIndex() const { return historyIndex_; }

    bool isLoading() const { return isLoading_; }
    // The text of the window's error alert; the alert clears it.
    const OptionalText& errorMessage() const { return errorMessage_; }
    void setErrorMessage(OptionalText message);
    // Absolute path of the file whose tree is loaded; written only by a successful load.
    const OptionalText& currentFileURL() const { return currentFileURL_; }

    // Number of applied, unsaved edits; 0 after every load.
    int operationIndex() const { return operationIndex_; }
    // The person open in the person editor.
    const OptionalPerson& editingPerson() const { return editingPerson_; }
    void setEditingPerson(OptionalPerson person);
    // The text of the window's "Saved" alert; the alert clears it.
    const OptionalText& lastSaveSummary() const { return lastSaveSummary_; }
    void setLastSaveSummary(OptionalText summary);

    // The open file and its tree, read afresh on every call.
    DataFileInfo fileInfo() const;

    // --- Loading --------------------------------------------------------------------------

    // Loads a file into this window in the background. Asks the leave question first; a
    // refusal changes nothing and lets a running load go on. With rememberFile, a successful
    // load remembers the file for the next start.
    void loadFile(const QString& path, bool rememberFile);
    // Invalidates any running load: its result, whenever it arrives, is dropped.
    void cancelLoading();
    // Makes a freshly read tree the window's tree and resets the working state (edit log,
    // history, selection, filters, search, zoom and pan); focuses the home person or the
    // first person. Sort order, view mode, depth, inspector page and panel visibility stay.
    void setDatabase(DatabasePtr database);
    // Shows a tree rebuilt by the edit log without resetting anything: focus, selection,
    // editor person and history entries are re-resolved by handle (an entry whose person is
    // gone keeps its old copy), and the layout follows without recentring.
    void install(DatabasePtr database);

    // Waits up to `msecs` milliseconds for every running import of the process to end;
    // true when none is left. Their results still arrive through the event loop.
    static bool waitForBackgroundLoads(int msecs);

    // --- Navigation -----------------------------------------------------------------------

    // Makes `person` the focus and the selection; with addToHistory, records it as the newest
    // history entry (dropping the entries ahead of the current one). Relayouts and recentres.
    void setFocusPerson(const GrampsPerson& person, bool addToHistory);
    void goBack();
    void goForward();
    bool canGoBack() const { return historyIndex_ > 0; }
    bool canGoForward() const
    {
        return historyIndex_ >= 0 && historyIndex_ < static_cast<int>(history_.size()) - 1;
    }
    // Shows the entry at historyIndex, in its current form when the tree still holds it.
    void applyHistoryEntry();
    void setViewMode(TreeViewMode mode);
    void setMaxGenerations(int count);
    bool isAllGenerations() const { return maxGenerations_ < 1 || maxGenerations_ > 998; }
    void recalculateLayout(bool recenter);

    // --- Viewport -------------------------------------------------------------------------

    // Pans so that the focus card is in the middle; the zoom stays.
    void centerOnFocusPerson();
    // Centres on the focus card, first resetting a zoom outside 0.35...2.5 to 1.
    void centerTree();
    void zoomIn();
    void zoomOut();
    void resetZoom();
    // Fits the whole layout into a view of this size; nothing happens for an empty layout.
    void zoomToFit(LayoutSize viewportSize);
    static double clampZoom(double value) { return Navigation::clampZoom(value); }

    // --- Missing-data marking -------------------------------------------------------------

    bool isMissingData(const GrampsPerson& person) const;
    std::optional<QString> missingReason(const GrampsPerson& person) const;

    // --- Editing --------------------------------------------------------------------------

    // Whether the people of the shown tree can be edited: no load is running, a tree is shown,
    // it was read from a file, and that file is Gramps XML (GEDCOM files are read-only).
    // Follows databaseChanged, currentFileURLChanged and isLoadingChanged.
    bool canEditPeople() const
    {
        return !isLoading_ && database_ && currentFileURL_
            && database_->fileFormat.find("Gramps XML") != std::string::npos;
    }
    // Why the tree cannot be edited, for tooltips and errors; none when it can. Does not look
    // at the loading state.
    OptionalText editingUnavailableReason() const
    {
        if (!database_)
            return QStringLiteral("Open a family tree first.");
        if (!currentFileURL_)
            return QStringLiteral("This tree was not opened from a file, so there is nothing to write back to.");
        if (database_->fileFormat.find("Gramps XML") == std::string::npos)
            return QStringLiteral("Only Gramps XML files (.gramps) can be edited. GEDCOM files are read-only in Quillomet.");
        return std::nullopt;
    }

signals:
    void databaseChanged();
    void selectedPersonChanged();
    void focusPersonChanged();
    void searchQueryChanged();
    void sortOrderChanged();
    void genderFilterChanged();
    void missingDataFilterChanged();
    void inspectorTabChanged();
    void viewModeChanged();
    void maxGenerationsChanged();
    void layoutResultChanged();
    void zoomScaleChanged();
    void panOffsetChanged();
    void historyChanged();
    void historyIndexChanged();
    void filteredPeopleChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void currentFileURLChanged();
    void isInspectorVisibleChanged();
    void isMinimapVisibleChanged();
    void operationIndexChanged();
    void editingPersonChanged();
    void lastSaveSummaryChanged();

private:
    struct LoadOutcome;

    void reopenLastFile();
    void finishLoad(const QString& path, bool rememberFile, LoadOutcome outcome);
    void showDatabase(DatabasePtr database, std::shared_ptr<const PersonSearchIndex> index);
    void refreshFilteredPeople();

    void setDatabaseValue(DatabasePtr database, std::shared_ptr<const PersonSearchIndex> index);
    void setFocusPersonValue(OptionalPerson person);
    void setHistory(PersonHistory history);
    void setHistoryIndex(int index);
    void setLayoutResult(TreeLayoutResult layout);
    void setLoading(bool loading);
    void setOperationIndex(int index);
    void setViewModeValue(TreeViewMode mode);
    void setMaxGenerationsValue(int count);

    QuillometViewModelServices services_;

    DatabasePtr database_;
    std::shared_ptr<const PersonSearchIndex> searchIndex_;  // of database_
    OptionalPerson selectedPerson_;
    OptionalPerson focusPerson_;
    QString searchQuery_;
    PersonSortOrder sortOrder_ = PersonSortOrder::surname;
    GenderFilter genderFilter_ = GenderFilter::all;
    MissingDataFilter missingDataFilter_ = MissingDataFilter::none;
    InspectorTab inspectorTab_ = InspectorTab::person;
    TreeViewMode viewMode_ = TreeViewMode::ancestors;
    int maxGenerations_ = 0;
    TreeLayoutResult layoutResult_;
    double zoomScale_ = 1.0;
    LayoutSize panOffset_;
    PersonHistory history_;
    int historyIndex_ = -1;
    PersonRows filteredPeople_;
    bool isLoading_ = false;
    OptionalText errorMessage_;
    OptionalText currentFileURL_;
    bool isInspectorVisible_ = true;
    bool isMinimapVisible_ = true;
    // The tree exactly as read from disk: the base from which edits rebuild the shown tree.
    DatabasePtr loadedDatabase_;
    int operationIndex_ = 0;
    OptionalPerson editingPerson_;
    OptionalText lastSaveSummary_;
    // The running load's cancellation flag; none while no load runs.
    std::shared_ptr<std::atomic<bool>> loadTask_;
    // The load token: a load applies its result only while this still has its starting value.
    QUuid loadGeneration_;
};
