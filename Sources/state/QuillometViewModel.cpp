/*
 * Takes one window's tree from file to screen: a load's outcome reaches finishLoad, and
 * showDatabase swaps the tree in and resets the working state, while install swaps in an edited
 * tree and keeps that state. Setters store first and emit afterwards, so a directly connected slot
 * already reads the new value. The tree, its index and a pending index are replaced together by
 * setDatabaseValue, and searchIndex() settles a pending one on demand. List inputs end in
 * refreshFilteredPeople; focus, view mode and depth end in a new layout. Large values that get
 * replaced are collected and released on a worker.
 */
#include "state/QuillometViewModel.hpp"

#include <cstddef>
#include <span>
#include <type_traits>

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include "editing/GrampsWriter.hpp"
#include "model/GenealogyImporter.hpp"
#include "model/shared/Text.hpp"
#include "state/QuillometSettings.hpp"
#include "state/TreeLayoutEngine.hpp"
#include "state/UpdateDocumentRegistry.hpp"

// Fills every empty service with a default, so the code below calls them without checking. This
// has to come before reopenLastFile, which reads userDefaults and, through loadFile, calls
// confirmLeaving and passes on the importer.
QuillometViewModel::QuillometViewModel(bool restoreLastFile, QuillometViewModelServices services, QObject* parent)
    : QObject(parent), services_(std::move(services))
{
    if (!services_.importer) {
        services_.importer = [](std::string&& bytes, std::string_view filename) {
            return GenealogyImporter::importTakingBytes(std::move(bytes), filename);
        };
    }
    if (!services_.writer) {
        services_.writer = [](std::span<const TreeOperation> operations, const std::filesystem::path& file) {
            // Built anew for each save, so backupFolder() is asked then and not once at
            // construction. encodeName gives the path in the byte encoding the file system uses.
            GrampsWriter::SaveEnvironment environment;
            environment.fallbackBackupFolder = QFile::encodeName(backupFolder()).toStdString();
            return GrampsWriter::save(operations, file, environment);
        };
    }
    if (!services_.confirmLeaving)
        services_.confirmLeaving = [](QuillometViewModel&) { return true; };
    if (!services_.settings)
        services_.settings = &QuillometSettings::shared();
    if (!services_.userDefaults) {
        services_.userDefaults = std::make_shared<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                             QStringLiteral("Quillomet"), QStringLiteral("Quillomet"));
    }

    // A later change of the setting does not reach windows that are already open.
    maxGenerations_ = services_.settings->defaultTreeGenerations();
    UpdateDocumentRegistry::add(this);
    if (restoreLastFile)
        reopenLastFile();
}

// A load still running is invalidated with the loader and drops its result; the registry
// forgets destroyed view models by itself. Freeing a big tree takes a while: the tree and
// everything made of it go to a worker, so that closing a window or quitting does not wait
// for it (a quitting program ends without waiting for that worker).
QuillometViewModel::~QuillometViewModel()
{
    loader_.cancel();
    // A shared_ptr to const void remembers how to delete the type it was made from, so one vector
    // can hold values of all these types and still destroy each correctly.
    auto retired = std::make_shared<std::vector<std::shared_ptr<const void>>>();
    // Moves the value into a heap object that the vector owns and leaves a default-constructed one
    // in the member, so little is left to free when the members are destroyed.
    const auto retire = [&](auto& value) {
        using Value = std::remove_cvref_t<decltype(value)>;
        retired->push_back(std::make_shared<const Value>(std::exchange(value, Value())));
    };
    // The list's elements are const, but the loop variable is a copy and can be moved from. The
    // list keeps its own references until the loop ends; after that the vector holds them.
    for (std::shared_ptr<const void> held :
         {std::shared_ptr<const void>(std::exchange(database_, nullptr)),
          std::shared_ptr<const void>(std::exchange(searchIndex_, nullptr)),
          std::shared_ptr<const void>(std::make_shared<const PendingSearchIndex>(std::move(pendingIndex_))),
          std::shared_ptr<const void>(std::exchange(keptAnalysis_, nullptr)),
          std::shared_ptr<const void>(log_.base())}) {
        if (held)
            retired->push_back(std::move(held));
    }
    retire(filteredPeople_);
    retire(layoutResult_);
    retire(plausibilityReport_);
    retire(analytics_);
    if (allocator_)
        retired->push_back(std::make_shared<const GrampsIdentityAllocator>(std::move(*allocator_)));
    // Moving out of an optional leaves it engaged, so it has to be emptied explicitly.
    allocator_.reset();
    // The log hands the trees it kept to its own worker.
    log_.reset(nullptr);
    DocumentLoader::releaseInBackground(std::move(retired));
}

// --- Plain property writes ----------------------------------------------------------------

void QuillometViewModel::setSelectedPerson(OptionalPerson person)
{
    selectedPerson_ = std::move(person);
    emit selectedPersonChanged();
}

// Announces every write but filters again only when the text differs: writing "smi" over "smi"
// emits the signal and leaves the list as it is.
void QuillometViewModel::setSearchQuery(const QString& query)
{
    const QString previous = searchQuery_;
    searchQuery_ = query;
    emit searchQueryChanged();
    if (!Text::equal(previous.toStdString(), query.toStdString()))
        refreshFilteredPeople();
}

void QuillometViewModel::setSortOrder(PersonSortOrder order)
{
    const PersonSortOrder previous = sortOrder_;
    sortOrder_ = order;
    emit sortOrderChanged();
    if (previous != order)
        refreshFilteredPeople();
}

void QuillometViewModel::setGenderFilter(GenderFilter filter)
{
    const GenderFilter previous = genderFilter_;
    genderFilter_ = filter;
    emit genderFilterChanged();
    if (previous != filter)
        refreshFilteredPeople();
}

// The list is not rebuilt, because PersonList::filter does not take this filter; isMissingData and
// missingReason read it when they are asked about a person.
void QuillometViewModel::setMissingDataFilter(MissingDataFilter filter)
{
    missingDataFilter_ = filter;
    emit missingDataFilterChanged();
}

void QuillometViewModel::setInspectorTab(InspectorTab tab)
{
    inspectorTab_ = tab;
    emit inspectorTabChanged();
}

void QuillometViewModel::setInspectorVisible(bool visible)
{
    isInspectorVisible_ = visible;
    emit isInspectorVisibleChanged();
}

void QuillometViewModel::setMinimapVisible(bool visible)
{
    isMinimapVisible_ = visible;
    emit isMinimapVisibleChanged();
}

// Stores the scale exactly as given. zoomIn and zoomOut clamp their value before they call this.
void QuillometViewModel::setZoomScale(double scale)
{
    zoomScale_ = scale;
    emit zoomScaleChanged();
}

void QuillometViewModel::setPanOffset(LayoutSize offset)
{
    panOffset_ = offset;
    emit panOffsetChanged();
}

void QuillometViewModel::setErrorMessage(OptionalText message)
{
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

void QuillometViewModel::setEditingPerson(OptionalPerson person)
{
    editingPerson_ = std::move(person);
    emit editingPersonChanged();
}

void QuillometViewModel::setLastSaveSummary(OptionalText summary)
{
    lastSaveSummary_ = std::move(summary);
    emit lastSaveSummaryChanged();
}

void QuillometViewModel::setAnalytics(TreeAnalyticsData analytics)
{
    analytics_ = std::move(analytics);
    emit analyticsChanged();
}

void QuillometViewModel::setPlausibilityReport(PlausibilityReport report)
{
    // The new report is in place before the signal, while the old one lives on in a local. With
    // 10,000 issues or fewer that local frees it on return; from 10,001 on it is handed over.
    auto previous = std::make_shared<PlausibilityReport>(std::exchange(plausibilityReport_, std::move(report)));
    emit plausibilityReportChanged();
    // Freeing millions of findings takes seconds: a worker does it, not the window.
    if (previous->issues().size() > 10'000)
        DocumentLoader::releaseInBackground(std::move(previous));
}

// Settles on one source for the index: a ready one made of this very tree (the same pointer, not
// equal contents), else the pending one, else one built here and now.
void QuillometViewModel::setDatabaseValue(DatabasePtr database, std::shared_ptr<const PersonSearchIndex> index,
                                          PendingSearchIndex pending)
{
    if (index && index->database() != database)
        index.reset();
    // A pending result next to a ready index is dropped, because searchIndex() looks at the
    // pending one first and would wait for it needlessly.
    if (index || !pending.valid())
        pending = PendingSearchIndex();
    if (!index && !pending.valid())
        index = std::make_shared<const PersonSearchIndex>(database);
    // The index first: observers of the tree may read the list, which the index feeds.
    searchIndex_ = std::move(index);
    pendingIndex_ = std::move(pending);
    database_ = std::move(database);
    // Emitted once all three members agree, so a slot that asks for the list or the index gets
    // those of the new tree.
    emit databaseChanged();
}

// The reference points into what searchIndex_ owns, so it must not be kept across a change of
// tree.
const PersonSearchIndex& QuillometViewModel::searchIndex()
{
    if (pendingIndex_.valid()) {
        std::shared_ptr<const PersonSearchIndex> made;
        try {
            made = pendingIndex_.get();
        } catch (const std::exception&) {
            // The worker could not make it: made below, where the failure meets its caller.
        }
        // Cleared after success and failure alike, so a failed result is not asked for a second
        // time.
        pendingIndex_ = PendingSearchIndex();
        // A result made of another tree is passed over, and the check below then builds a matching
        // one.
        if (made && made->database() == database_)
            searchIndex_ = std::move(made);
    }
    if (!searchIndex_ || searchIndex_->database() != database_)
        searchIndex_ = std::make_shared<const PersonSearchIndex>(database_);
    return *searchIndex_;
}

void QuillometViewModel::setFocusPersonValue(OptionalPerson person)
{
    focusPerson_ = std::move(person);
    emit focusPersonChanged();
}

void QuillometViewModel::setHistory(PersonHistory history)
{
    history_ = std::move(history);
    emit historyChanged();
}

void QuillometViewModel::setHistoryIndex(int index)
{
    historyIndex_ = index;
    emit historyIndexChanged();
}

void QuillometViewModel::setLayoutResult(TreeLayoutResult layout)
{
    layoutResult_ = std::move(layout);
    emit layoutResultChanged();
}

void QuillometViewModel::setLoading(bool loading)
{
    isLoading_ = loading;
    emit isLoadingChanged();
}

void QuillometViewModel::setViewModeValue(TreeViewMode mode)
{
    viewMode_ = mode;
    emit viewModeChanged();
}

void QuillometViewModel::setMaxGenerationsValue(int count)
{
    maxGenerations_ = count;
    emit maxGenerationsChanged();
}

DataFileInfo QuillometViewModel::fileInfo() const
{
    return DataFileInfo::make(currentFilePath_, database_.get());
}

// --- Loading ------------------------------------------------------------------------------

void QuillometViewModel::reopenLastFile()
{
    QSettings& defaults = *services_.userDefaults;
    const QVariant stored = defaults.value(QLatin1String(lastOpenedFileKey));
    if (!stored.isValid())
        return;
    // The remembered file is its absolute path; anything else cannot be resolved.
    const QString path = stored.typeId() == QMetaType::QString ? stored.toString() : QString();
    // A remembered path that is empty, relative or no longer there is forgotten, so the next start
    // does not try it again. A relative path would depend on the working directory of the process.
    if (path.isEmpty() || !QFileInfo(path).isAbsolute() || !QFileInfo::exists(path)) {
        defaults.remove(QLatin1String(lastOpenedFileKey));
        return;
    }
    // A path is never stale, so the load may remember it again.
    loadFile(path, true);
}

QString QuillometViewModel::noSuchFileMessage(const QString& path)
{
    return DocumentLoader::noSuchFileMessage(path);
}

void QuillometViewModel::loadFile(const QString& path, bool rememberFile)
{
    if (!services_.confirmLeaving(*this))
        return;
    // Comes after the question, so a refusal leaves a running load alone. Observers see isLoading
    // go false here and true again on the next line.
    cancelLoading();
    setLoading(true);
    setErrorMessage(std::nullopt);

    // Linux has no sandbox scope to enter around the read; the path is all the access needed.
    const QString absolutePath = QFileInfo(path).absoluteFilePath();
    // The view settings are taken now. If the user changes the order, mode or depth while the file
    // is read, showDatabase notices and makes the affected part again. The callback holds its own
    // copy of the path, since the caller's may be gone by then.
    loader_.start(absolutePath, services_.importer, firstViewSettings(),
                  [this, absolutePath, rememberFile](DocumentLoader::Outcome outcome) {
                      finishLoad(absolutePath, rememberFile, std::move(outcome));
                  });
}

void QuillometViewModel::finishLoad(const QString& path, bool rememberFile, DocumentLoader::Outcome outcome)
{
    // A failed load only reports its error: the tree, file path and edit log shown before stay in
    // use.
    if (!outcome.database) {
        setErrorMessage(outcome.error);
        setLoading(false);
        return;
    }
    // The facts about the file are stored before the tree is announced, because whether people can
    // be edited depends on both. A slot on currentFilePathChanged still reads the previous tree.
    currentFilePath_ = path;
    writeRefusal_ = outcome.writeRefusal;
    readFromArchive_ = outcome.fromArchive;
    emit currentFilePathChanged();
    showDatabase(std::move(outcome.database), std::move(outcome.index), std::move(outcome.analysis),
                 std::move(outcome.firstView), std::move(outcome.allocator));
    // Cleared last, so nothing that waits for loading to end meets a half-reset window.
    setLoading(false);
    // Reached only after a successful load, so a file that failed never replaces the remembered
    // one.
    if (rememberFile)
        services_.userDefaults->setValue(QLatin1String(lastOpenedFileKey), path);
}

void QuillometViewModel::cancelLoading()
{
    loader_.cancel();
    setLoading(false);
}

bool QuillometViewModel::waitForBackgroundLoads(int msecs)
{
    return DocumentLoader::waitForLoads(msecs);
}

// Brings nothing prepared, so the analysis, index, list and layout are all made on the calling
// thread before this returns.
void QuillometViewModel::setDatabase(DatabasePtr database)
{
    showDatabase(std::move(database), PendingSearchIndex(), std::nullopt, std::nullopt, std::nullopt);
}

FirstView::Settings QuillometViewModel::firstViewSettings() const
{
    return {sortOrder_, viewMode_, maxGenerations_};
}

// Works in a fixed order: collect the old values, install the analysis, tree and log, reset the
// working state, then show the list and the starting person. Each prepared part is used only if it
// fits and is otherwise made here.
void QuillometViewModel::showDatabase(DatabasePtr database, PendingSearchIndex index,
                                      std::optional<TreeAnalysis> analysis, std::optional<FirstView> firstView,
                                      std::optional<GrampsIdentityAllocator> allocator)
{
    if (!database)
        database = GrampsDatabase::empty();
    // Freeing a big tree takes seconds: the trees shown until now, their index and the
    // allocator's identities are handed to a worker below, once every view here has let go
    // of them.
    auto retired = std::make_shared<std::vector<std::shared_ptr<const void>>>();
    if (allocator_)
        retired->push_back(std::make_shared<const GrampsIdentityAllocator>(std::move(*allocator_)));
    allocator_.reset();
    // These are additional references, not moves: the members go on serving the old tree until
    // they are replaced further down, and the vector keeps that replacement from being the last
    // release.
    for (std::shared_ptr<const void> previous :
         {std::shared_ptr<const void>(database_), std::shared_ptr<const void>(searchIndex_),
          std::shared_ptr<const void>(log_.base()),
          std::shared_ptr<const void>(std::make_shared<const PendingSearchIndex>(pendingIndex_))}) {
        if (previous)
            retired->push_back(std::move(previous));
    }
    // What the load prepared counts only for the settings the window still has.
    const FirstView::Settings settings = firstViewSettings();
    // The prepared rows and focus belong to the tree they were made from, so a first view of
    // another tree is dropped as a whole.
    if (firstView && firstView->people.database() != database)
        firstView.reset();

    // The tree's statistics and report are in place when the tree is announced. What a load
    // kept of them follows the edits of this tree; without it the first edit builds it.
    if (keptAnalysis_)
        retired->push_back(std::exchange(keptAnalysis_, nullptr));
    // Names the tree that keptAnalysis_ describes, so the two are cleared and set together. Being
    // weak, it does not keep that tree alive.
    keptAnalysisTree_.reset();
    if (analysis) {
        // Taken out before installAnalysis, which uses only the statistics and the report.
        if (analysis->kept) {
            keptAnalysis_ = std::move(analysis->kept);
            keptAnalysisTree_ = database;
        }
        installAnalysis(std::move(*analysis));
    } else {
        refreshAnalysis(*database);
    }
    setDatabaseValue(database, nullptr, std::move(index));
    resetEditLog(database, std::move(allocator));
    setEditingPerson(std::nullopt);
    setHistory({});
    // -1 goes with an empty history; focusing the starting person below records the first entry.
    setHistoryIndex(-1);
    setSelectedPerson(std::nullopt);
    setFocusPersonValue(std::nullopt);
    setMissingDataFilter(MissingDataFilter::none);
    // The whole tree is listed again: search and gender filter are reset, and the list is
    // made once for both.
    searchQuery_.clear();
    emit searchQueryChanged();
    genderFilter_ = GenderFilter::all;
    emit genderFilterChanged();
    setZoomScale(1.0);
    setPanOffset({});
    // Only the order needs comparing, since the search text and gender filter have just been
    // reset. If the order changed during the load, the list is made again while the prepared
    // layout may still be used.
    if (firstView && firstView->settings.sortOrder == settings.sortOrder)
        setFilteredPeople(std::move(firstView->people));
    else
        refreshFilteredPeople();

    // The prepared focus is taken even when the list or layout no longer fits, because it does not
    // depend on those settings.
    const GrampsPerson* first = firstView ? firstView->focus : Navigation::startingPerson(*database);
    std::optional<TreeLayoutResult> layout;
    // Mode and depth both shape the layout: one prepared for 4 generations is ignored when the
    // window now asks for 6, and focusOn computes it instead.
    if (firstView && firstView->settings.viewMode == settings.viewMode &&
        firstView->settings.maxGenerations == settings.maxGenerations)
        layout = std::move(firstView->layout);
    if (first)
        focusOn(*first, true, std::move(layout));
    else
        setLayoutResult(TreeLayoutResult::empty());
    firstView.reset();
    DocumentLoader::releaseInBackground(std::move(retired));
}

void QuillometViewModel::refreshAnalysis(const GrampsDatabase& database)
{
    installAnalysis(TreeAnalysis::of(database));
}

void QuillometViewModel::installAnalysis(TreeAnalysis analysis)
{
    setAnalytics(std::move(analysis.statistics));
    setPlausibilityReport(std::move(analysis.report));
}

void QuillometViewModel::install(DatabasePtr database)
{
    if (!database)
        database = GrampsDatabase::empty();
    // The statistics, the report and the search index follow the edit: only the records it
    // changed are looked at again.
    const DatabasePtr before = database_ ? database_ : GrampsDatabase::empty();
    // One comparison of the two trees serves both the analysis and the index.
    const TreeChange change = TreeChange::between(*before, *database);
    TreeAnalysis previous;
    // The kept data can only be carried forward from the tree it describes. An expired or
    // different tree fails the comparison, and the update then starts without it.
    if (keptAnalysisTree_.lock() == before)
        previous.kept = std::move(keptAnalysis_);
    TreeAnalysis analysis = TreeAnalysis::update(std::move(previous), *before, *database, change);
    keptAnalysis_ = std::move(analysis.kept);
    keptAnalysisTree_ = database;
    installAnalysis(std::move(analysis));
    std::shared_ptr<const PersonSearchIndex> index;
    // Calling searchIndex() also settles a pending index, so searchIndex_ is set when the next
    // line reads it. Without a previous tree the index stays null and setDatabaseValue builds a
    // full one.
    if (database_ && searchIndex().database() == before)
        index = std::make_shared<const PersonSearchIndex>(*searchIndex_, database, change);
    setDatabaseValue(database, std::move(index));
    refreshFilteredPeople();

    // May return its own argument, which lives in the member about to be replaced; the callers
    // therefore copy the person before they hand it to a setter.
    const auto current = [&](const GrampsPerson& person) -> const GrampsPerson& {
        const GrampsPerson* found = database->person(person.handle);
        return found ? *found : person;
    };
    if (focusPerson_)
        setFocusPersonValue(GrampsPerson(current(*focusPerson_)));
    if (selectedPerson_)
        setSelectedPerson(GrampsPerson(current(*selectedPerson_)));
    if (editingPerson_)
        setEditingPerson(GrampsPerson(current(*editingPerson_)));
    // Keeps the length and order of the old history, so historyIndex_ still points at the same
    // visit.
    PersonHistory refreshed;
    refreshed.reserve(history_.size());
    for (const GrampsPerson& entry : history_)
        refreshed.push_back(current(entry));
    setHistory(std::move(refreshed));
    // Comes last because the layout is computed from the new tree and the refreshed focus.
    recalculateLayout(false);
}

// --- Person list --------------------------------------------------------------------------

void QuillometViewModel::refreshFilteredPeople()
{
    // Without a tree an empty list is still published, and searchIndex() is not asked to build an
    // index of nothing.
    if (!database_)
        setFilteredPeople(PersonRows());
    else
        setFilteredPeople(PersonList::filter(searchIndex(), searchQuery_.toStdString(), genderFilter_, sortOrder_));
}

void QuillometViewModel::setFilteredPeople(PersonRows people)
{
    filteredPeople_ = std::move(people);
    emit filteredPeopleChanged();
}

bool QuillometViewModel::isMissingData(const GrampsPerson& person) const
{
    return PersonList::isMissingData(person, missingDataFilter_, database_.get());
}

std::optional<QString> QuillometViewModel::missingReason(const GrampsPerson& person) const
{
    const auto reason = PersonList::missingReason(person, missingDataFilter_, database_.get());
    if (!reason)
        return std::nullopt;
    return QString::fromStdString(*reason);
}

// --- Navigation ---------------------------------------------------------------------------

void QuillometViewModel::setFocusPerson(const GrampsPerson& person, bool addToHistory)
{
    focusOn(person, addToHistory, std::nullopt);
}

void QuillometViewModel::focusOn(const GrampsPerson& person, bool addToHistory, std::optional<TreeLayoutResult> layout)
{
    // A copy: `person` may be one of the history entries that recording drops.
    const GrampsPerson focus = person;
    setFocusPersonValue(focus);
    setSelectedPerson(focus);
    if (addToHistory) {
        // The history and its index change together, so both are worked out on copies and then
        // published one after the other. With entries A, B, C and index 0, a visit to D leaves A,
        // D and index 1.
        PersonHistory history = history_;
        int index = historyIndex_;
        Navigation::recordVisit(history, index, focus);
        setHistory(std::move(history));
        setHistoryIndex(index);
    }
    if (layout)
        showLayout(std::move(*layout), true);
    else
        recalculateLayout(true);
}

void QuillometViewModel::goBack()
{
    // Stops at the oldest entry (0) and for an empty history (-1). From index 2 it shows entry 1;
    // the entries ahead stay, so goForward can return to them.
    if (historyIndex_ < 1)
        return;
    setHistoryIndex(historyIndex_ - 1);
    applyHistoryEntry();
}

void QuillometViewModel::goForward()
{
    if (!canGoForward())
        return;
    setHistoryIndex(historyIndex_ + 1);
    applyHistoryEntry();
}

void QuillometViewModel::applyHistoryEntry()
{
    // The size is cast to int because comparing -1 with an unsigned size would turn it into a huge
    // number.
    if (historyIndex_ < 0 || historyIndex_ >= static_cast<int>(history_.size()))
        return;
    const GrampsPerson& entry = history_[static_cast<std::size_t>(historyIndex_)];
    const GrampsPerson* current = database_ ? database_->person(entry.handle) : nullptr;
    // A copy, because slots run by the setters below could change the history or the tree that the
    // entry refers to.
    const GrampsPerson shown = current ? *current : entry;
    setFocusPersonValue(shown);
    setSelectedPerson(shown);
    recalculateLayout(true);
}

void QuillometViewModel::setViewMode(TreeViewMode mode)
{
    // An unchanged mode returns early, which saves the layout work and leaves the user's pan where
    // it is.
    if (mode == viewMode_)
        return;
    setViewModeValue(mode);
    recalculateLayout(true);
}

void QuillometViewModel::setMaxGenerations(int count)
{
    if (count == maxGenerations_)
        return;
    setMaxGenerationsValue(count);
    recalculateLayout(true);
}

void QuillometViewModel::recalculateLayout(bool recenter)
{
    // Without a tree or a focus the old layout is replaced by an empty one, and the pan stays even
    // when recentring was asked for.
    if (!database_ || !focusPerson_) {
        setLayoutResult(TreeLayoutResult::empty());
        return;
    }
    showLayout(TreeLayoutEngine::computeLayout(*database_, *focusPerson_, viewMode_, maxGenerations_), recenter);
}

void QuillometViewModel::showLayout(TreeLayoutResult layout, bool recenter)
{
    // Stored first, because centring works out the pan from the stored layout.
    setLayoutResult(std::move(layout));
    if (recenter)
        centerOnFocusPerson();
}

// --- Viewport -----------------------------------------------------------------------------

void QuillometViewModel::centerOnFocusPerson()
{
    setPanOffset(Navigation::centeredPan(layoutResult_, zoomScale_));
}

void QuillometViewModel::centerTree()
{
    // The canvas animates the change, whoever asked for it (its button, the toolbar, the menu).
    const double previousZoom = zoomScale_;
    // Both values are taken before the setters overwrite them; treeCentered passes them on as the
    // starting point.
    const LayoutSize previousPan = panOffset_;
    if (zoomScale_ < Navigation::comfortableZoomMinimum || zoomScale_ > Navigation::comfortableZoomMaximum)
        setZoomScale(1.0);
    // After any zoom reset, since the centred pan depends on the zoom. At a zoom of 3.0 it is
    // worked out for 1.0; at 2.0 the zoom stays.
    centerOnFocusPerson();
    emit treeCentered(previousZoom, previousPan);
}

// Steps multiply and divide by the same factor, so zoomOut undoes zoomIn, apart from rounding,
// unless a step ran into a limit.
void QuillometViewModel::zoomIn()
{
    setZoomScale(clampZoom(zoomScale_ * Navigation::zoomStep));
}

void QuillometViewModel::zoomOut()
{
    setZoomScale(clampZoom(zoomScale_ / Navigation::zoomStep));
}

// Sets the pan to zero instead of centring on the focus card, so the two can leave the view in
// different places.
void QuillometViewModel::resetZoom()
{
    setZoomScale(1.0);
    setPanOffset({});
}

void QuillometViewModel::zoomToFit(LayoutSize viewportSize)
{
    // Without a result neither the zoom nor the pan is touched. Otherwise the pan is zeroed, so an
    // earlier drag does not shift the fitted tree.
    const auto zoom = Navigation::fittedZoom(layoutResult_.boundingBox, viewportSize);
    if (!zoom)
        return;
    setZoomScale(*zoom);
    setPanOffset({});
}
