#pragma once
// The state of one document window: the tree read from a file and the tree shown, focus and
// selection with their history, the person list, the canvas's view settings and layout, and
// the loading and error state. The window's views read the properties and call the
// operations; every property announces each write through its change signal.
//
// Everything here lives on the main thread. The work elsewhere is reading and importing a
// file, which its DocumentLoader runs on a worker together with everything the window shows
// first of the tree and hands back only while the load is the view model's latest; and
// freeing the trees that loads and edits replace.
//
// The implementation is split by concern: QuillometViewModel.cpp (properties, loading,
// navigation, viewport), QuillometViewModelEditing.cpp (edit log and editing operations),
// QuillometViewModelSaving.cpp (saving the edits into the file).
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>

#include "analysis/PlausibilityModel.hpp"
#include "analysis/TreeAnalytics.hpp"
#include "editing/DeletionImpact.hpp"
#include "editing/FileWriteAccess.hpp"
#include "editing/GrampsIdentityAllocator.hpp"
#include "editing/PersonDraft.hpp"
#include "editing/SaveOutcome.hpp"
#include "editing/TreeOperation.hpp"
#include "model/GrampsDatabase.hpp"
#include "model/shared/Error.hpp"
#include "state/DataFileInfo.hpp"
#include "state/DocumentLoader.hpp"
#include "state/Navigation.hpp"
#include "state/PersonList.hpp"
#include "state/TreeEditLog.hpp"
#include "state/TreeLayout.hpp"
#include "state/ViewModelEnums.hpp"

class QSettings;
class QuillometSettings;
class QuillometViewModel;

// What a view model needs from the rest of the program. Every member may be left empty for
// the program's own: the shell plugs in its leave question, tests inject the importer and
// temporary settings.
struct QuillometViewModelServices {
    // Turns a file's whole bytes and its name into a tree; runs on a worker thread.
    // Empty: GenealogyImporter::importTakingBytes.
    DocumentLoader::Importer importer;
    // Writes applied operations into the file (patch, safety check, backup, replace) or throws
    // a QuillometError saying why nothing was written. Empty: GrampsWriter::save with backups
    // falling back to backupFolder().
    using Writer = std::function<GrampsWriter::SaveOutcome(std::span<const TreeOperation> operations,
                                                           const std::filesystem::path& file)>;
    Writer writer;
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
    using OperationLog = TreeEditLog::Operations;

private:
    Q_PROPERTY(DatabasePtr database READ database NOTIFY databaseChanged)
    Q_PROPERTY(OptionalPerson selectedPerson READ selectedPerson WRITE setSelectedPerson NOTIFY selectedPersonChanged)
    Q_PROPERTY(OptionalPerson focusPerson READ focusPerson NOTIFY focusPersonChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(PersonSortOrder sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(GenderFilter genderFilter READ genderFilter WRITE setGenderFilter NOTIFY genderFilterChanged)
    Q_PROPERTY(MissingDataFilter missingDataFilter READ missingDataFilter WRITE setMissingDataFilter NOTIFY
                   missingDataFilterChanged)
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
    Q_PROPERTY(OptionalText currentFilePath READ currentFilePath NOTIFY currentFilePathChanged)
    Q_PROPERTY(
        bool isInspectorVisible READ isInspectorVisible WRITE setInspectorVisible NOTIFY isInspectorVisibleChanged)
    Q_PROPERTY(bool isMinimapVisible READ isMinimapVisible WRITE setMinimapVisible NOTIFY isMinimapVisibleChanged)
    Q_PROPERTY(OperationLog operations READ operations NOTIFY operationsChanged)
    Q_PROPERTY(int operationIndex READ operationIndex NOTIFY operationIndexChanged)
    Q_PROPERTY(OptionalPerson editingPerson READ editingPerson WRITE setEditingPerson NOTIFY editingPersonChanged)
    Q_PROPERTY(OptionalText lastSaveSummary READ lastSaveSummary WRITE setLastSaveSummary NOTIFY lastSaveSummaryChanged)
    Q_PROPERTY(TreeAnalyticsData analytics READ analytics NOTIFY analyticsChanged)
    Q_PROPERTY(PlausibilityReport plausibilityReport READ plausibilityReport NOTIFY plausibilityReportChanged)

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
    const OptionalText& currentFilePath() const { return currentFilePath_; }

    // Number of applied, unsaved edits; 0 after every load.
    int operationIndex() const { return static_cast<int>(log_.appliedCount()); }
    // The person open in the person editor.
    const OptionalPerson& editingPerson() const { return editingPerson_; }
    void setEditingPerson(OptionalPerson person);
    // The text of the window's "Saved" alert; the alert clears it.
    const OptionalText& lastSaveSummary() const { return lastSaveSummary_; }
    void setLastSaveSummary(OptionalText summary);

    // The statistics and the plausibility report of the tree shown, replaced each time a tree
    // is installed; empty until then. Every write announces itself, even an identical value.
    const TreeAnalyticsData& analytics() const { return analytics_; }
    void setAnalytics(TreeAnalyticsData analytics);
    const PlausibilityReport& plausibilityReport() const { return plausibilityReport_; }
    void setPlausibilityReport(PlausibilityReport report);

    // The open file and its tree, read afresh on every call.
    DataFileInfo fileInfo() const;

    // --- Loading --------------------------------------------------------------------------

    // Loads a file into this window in the background. Asks the leave question first; a
    // refusal changes nothing and lets a running load go on. With rememberFile, a successful
    // load remembers the file for the next start.
    void loadFile(const QString& path, bool rememberFile);
    // The error a load of a file that does not exist shows.
    static QString noSuchFileMessage(const QString& path);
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
    // Waits up to `msecs` milliseconds for the edit logs' background work (preparing the next
    // edit's builder, releasing replaced trees); true when none is left.
    static bool waitForBackgroundEditWork(int msecs);

    // --- Navigation -----------------------------------------------------------------------

    // Makes `person` the focus and the selection; with addToHistory, records it as the newest
    // history entry (dropping the entries ahead of the current one). Relayouts and recentres.
    void setFocusPerson(const GrampsPerson& person, bool addToHistory);
    void goBack();
    void goForward();
    bool canGoBack() const { return historyIndex_ > 0; }
    bool canGoForward() const { return historyIndex_ >= 0 && historyIndex_ < static_cast<int>(history_.size()) - 1; }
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

    // --- Edit log -------------------------------------------------------------------------
    //
    // Edits never change records in place: each becomes a TreeOperation appended to the log,
    // and the tree shown is the loaded tree with the applied part of the log replayed on it.
    // Undo and redo only move the cursor and rebuild.

    // The edit log, oldest first; operations at and after operationIndex can be redone.
    const OperationLog& operations() const { return log_.operations(); }
    // The first operationIndex operations of the log, in order.
    OperationLog appliedOperations() const;
    bool hasUnsavedEdits() const { return log_.appliedCount() > 0; }
    // The titles of the undo and redo commands; none when there is nothing to undo or redo.
    OptionalText undoTitle() const;
    OptionalText redoTitle() const;
    // Steps the cursor back or forward by one and rebuilds; nothing happens while a file is
    // loading or at either end of the log.
    void undo();
    void redo();
    // Empties the log, undone operations included, and shows the loaded tree again. Runs
    // whether or not a file is loading; nothing happens with an empty log.
    void discardPendingEdits();
    // Whether some applied operation touches the record with this handle.
    bool hasPendingChanges(std::string_view handle) const;

    // Writes the applied operations into the file, reads it again and starts a fresh log on
    // the tree read; the focus, selection and editor person stay by handle, and lastSaveSummary
    // says what was saved and where the backup went. True when there was nothing to save or
    // everything succeeded. A write that fails leaves log and tree as they were, with the
    // reason in errorMessage. When the file was written but cannot be read back, the edits
    // still count as saved (a second save would write them twice): the log is emptied, the
    // tree shown becomes the base of further edits, and errorMessage says so; false.
    bool savePendingEdits();

    // Where backups go when the file's own folder takes none: $XDG_DATA_HOME/Quillomet/Backups
    // (~/.local/share/Quillomet/Backups by default).
    static QString backupFolder();

    // The tree exactly as read from disk; the base of every rebuild.
    const DatabasePtr& loadedDatabase() const { return log_.base(); }
    // Whether the next edit's statistics and report follow from what is kept of the shown tree
    // (a load keeps it, and so does every edit) instead of analysing the tree as a whole.
    bool analysisFollowsEdits() const { return keptAnalysis_ && keptAnalysisTree_.lock() == database_; }
    // Hands out the handles and IDs of records that edits create; reseeded by every load (from
    // the tree as read, when first asked for, unless the load brought one).
    const GrampsIdentityAllocator& allocator() const;

    // Whether the people of the shown tree can be edited: no load is running, a tree is shown,
    // it was read from a file, that file is Gramps XML (GEDCOM files are read-only), and it can
    // be saved (FileWriteAccess, asked when it was read and again before each save).
    // Follows databaseChanged, currentFilePathChanged and isLoadingChanged.
    bool canEditPeople() const;
    // Why the tree cannot be edited, for tooltips and errors; none exactly when it can.
    OptionalText editingUnavailableReason() const;

    // --- Editing operations ---------------------------------------------------------------
    //
    // Each builds one operation, allocating beforehand the identities of the records it will
    // create, and appends it to the log. None throws: a refusal ends in errorMessage.

    // Adds a person with the names exactly as given; the new person's handle, or none (and
    // errorMessage set) when the tree cannot be edited.
    std::optional<std::string> createPerson(const std::string& firstName, const std::string& surname, Gender gender);
    // Links checked by the edit rules against the shown tree; a refusal sets errorMessage and
    // neither allocates nor queues anything. Nothing happens without a tree.
    void setParent(const GrampsPerson& parent, ParentRole role, const GrampsPerson& child);
    void addSpouse(const GrampsPerson& spouse, const GrampsPerson& person);
    void addChild(const GrampsPerson& child, const GrampsPerson& parent);
    // Unlinks; nothing is checked.
    void removeParent(const GrampsPerson& parent, const GrampsPerson& child);
    void removeSpouse(const GrampsPerson& spouse, const GrampsFamily& family);
    void removeChild(const GrampsPerson& child, const GrampsFamily& family);
    // Deletes the person. When they were the focus, focus and selection move to the first
    // person of the tree in name order; when they were open in the editor, the editor gets
    // that person (or none). Their entries leave the history.
    void deletePerson(const GrampsPerson& person);
    // What deleting the person would remove; none without a tree or when the shown tree
    // lacks the person.
    std::optional<DeletionImpact> deletionImpact(const GrampsPerson& person) const;

    // The editor's form of the person as the shown tree has it; empty when it lacks them.
    PersonDraft draft(const GrampsPerson& person) const;
    // Queues the fields of the draft that differ from the person as shown, with the events
    // and note the person still lacks; nothing when nothing differs.
    void applyDraft(const PersonDraft& draft, const GrampsPerson& person);
    // The editor's form of the family's marriage; empty without a tree.
    FamilyDraft marriageDraft(const GrampsFamily& family) const;
    void applyMarriageDraft(const FamilyDraft& draft, const GrampsFamily& family);
    // The first of the person's parent families that the shown tree holds.
    std::optional<GrampsFamily> childFamily(const GrampsPerson& person) const;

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
    // centerTree() has moved the view from this zoom and pan; views glide from there.
    void treeCentered(double previousZoom, LayoutSize previousPan);
    void historyChanged();
    void historyIndexChanged();
    void filteredPeopleChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void currentFilePathChanged();
    void isInspectorVisibleChanged();
    void isMinimapVisibleChanged();
    void operationsChanged();
    void operationIndexChanged();
    void editingPersonChanged();
    void lastSaveSummaryChanged();
    void analyticsChanged();
    void plausibilityReportChanged();

private:
    // --- QuillometViewModel.cpp
    void reopenLastFile();
    void finishLoad(const QString& path, bool rememberFile, DocumentLoader::Outcome outcome);
    // Shows a tree read from a file; `analysis`, `firstView` and `allocator`, when given, are the tree's,
    // made beforehand (a first view made for other settings than the window's is not used).
    // The trees shown before are freed off the main thread.
    void showDatabase(DatabasePtr database, PendingSearchIndex index, std::optional<TreeAnalysis> analysis,
                      std::optional<FirstView> firstView, std::optional<GrampsIdentityAllocator> allocator);
    // The settings a load prepares the first view for: the window's list order and layout.
    FirstView::Settings firstViewSettings() const;
    // Statistics and plausibility report of the tree now shown.
    void refreshAnalysis(const GrampsDatabase& database);
    void installAnalysis(TreeAnalysis analysis);
    void refreshFilteredPeople();
    void setFilteredPeople(PersonRows people);
    // setFocusPerson, showing `layout` when given (made for this person and the window's
    // settings) instead of computing it.
    void focusOn(const GrampsPerson& person, bool addToHistory, std::optional<TreeLayoutResult> layout);
    void showLayout(TreeLayoutResult layout, bool recenter);

    // Makes `database` the tree shown, with its index if given, else the one `pending` makes,
    // else one made here.
    void setDatabaseValue(DatabasePtr database, std::shared_ptr<const PersonSearchIndex> index,
                          PendingSearchIndex pending = {});
    // The index of the tree shown, waiting for it if it is still being made.
    const PersonSearchIndex& searchIndex();
    void setFocusPersonValue(OptionalPerson person);
    void setHistory(PersonHistory history);
    void setHistoryIndex(int index);
    void setLayoutResult(TreeLayoutResult layout);
    void setLoading(bool loading);
    void setViewModeValue(TreeViewMode mode);
    void setMaxGenerationsValue(int count);

    // --- QuillometViewModelEditing.cpp
    // Runs the edit log's background work (freeing the versions it drops)
    // in a pool of its own, so that it and the loads never wait for each other.
    static void runEditWork(std::function<void()> work);
    // Starts a fresh edit log on `base` (not null) and reseeds the allocator from it, or takes
    // `allocator` when given (seeded from `base` beforehand).
    void resetEditLog(DatabasePtr base, std::optional<GrampsIdentityAllocator> allocator = std::nullopt);
    // Announces operations and operationIndex after the log changed.
    void announceEditLog();
    // Appends an operation (cutting the redo tail) and rebuilds; false when nothing was
    // queued because a file is loading.
    bool perform(TreeOperation operation);
    // Shows the loaded tree with the applied operations replayed on it.
    void rebuild();
    // Whether the person (as the shown tree has them) has an event of the kind; the same
    // choice the replay makes when it looks for the event to edit.
    bool hasEvent(const GrampsPerson& person, bool (*isKind)(std::string_view type)) const;
    // Sets errorMessage and answers true when one of the typed dates cannot be stored.
    bool refuseImpossibleDate(std::initializer_list<const std::optional<std::string>*> typedDates);
    // Why the open file cannot be saved, as a reason for editingUnavailableReason.
    OptionalText writeAccessReason() const;

    QuillometViewModelServices services_;

    DatabasePtr database_;
    std::shared_ptr<const PersonSearchIndex> searchIndex_;  // of database_; none while pendingIndex_ makes it
    PendingSearchIndex pendingIndex_;
    // What keeps the statistics and report current across edits, and the tree it follows;
    // made by the load's worker, else by the first edit of a tree.
    std::shared_ptr<TreeAnalysisKept> keptAnalysis_;
    std::weak_ptr<const GrampsDatabase> keptAnalysisTree_;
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
    OptionalText currentFilePath_;
    // Why the open file cannot be saved (read-only, not ours to write); none when it can.
    std::optional<WriteRefusal> writeRefusal_;
    bool readFromArchive_ = false;  // the current file is an archive the tree was read out of
    bool isInspectorVisible_ = true;
    bool isMinimapVisible_ = true;
    // The tree exactly as read from disk and the edits on it.
    TreeEditLog log_{runEditWork};
    // Seeded from log_.base() on first use: a tree that is only viewed never needs it.
    mutable std::optional<GrampsIdentityAllocator> allocator_;
    GrampsIdentityAllocator& identities()
    {
        allocator();
        return *allocator_;
    }
    OptionalPerson editingPerson_;
    OptionalText lastSaveSummary_;
    TreeAnalyticsData analytics_;
    PlausibilityReport plausibilityReport_;
    DocumentLoader loader_;
};
