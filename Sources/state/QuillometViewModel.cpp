#include "state/QuillometViewModel.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <span>
#include <thread>

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QThreadPool>

#include "analysis/PlausibilityChecker.hpp"
#include "analysis/TreeAnalytics.hpp"
#include "editing/FileWriteAccess.hpp"
#include "editing/GrampsDateLiteral.hpp"
#include "editing/GrampsOperationPreview.hpp"
#include "editing/TreeEditRules.hpp"
#include "model/GenealogyImporter.hpp"
#include "model/RegularFile.hpp"
#include "model/Text.hpp"
#include "state/QuillometSettings.hpp"
#include "state/TreeLayoutEngine.hpp"
#include "state/UpdateDocumentRegistry.hpp"

namespace {

// Imports run here rather than in the global pool: an import that nobody waits for any more
// still occupies its thread until it ends, and must not hold up the next load.
QThreadPool& loadPool()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(8, QThread::idealThreadCount()));
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

// The edit log's background work: copying a rebuilt tree into the builder for the next edit,
// and releasing the trees that edits replace. Kept apart from the loads so neither waits
// behind the other.
QThreadPool& editPool()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

QString quoted(const QString& name)
{
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

// The whole file, or a FileReadError with a message for the window's alert. Only a regular
// file is read: a pipe or a device in its place is refused instead of waited on or read
// without end.
std::string readWholeFile(const QString& path)
{
    const std::string name = quoted(QFileInfo(path).fileName()).toStdString();
    std::string bytes;
    RegularFile::Status status;
    const std::error_code error = RegularFile::read(QFile::encodeName(path).toStdString(), bytes, status);
    if (!error)
        return bytes;
    if (error == RegularFile::notRegularFile())
        throw FileReadError(FileReadErrorCode::notRegularFile,
                            "The file " + name + " couldn\u2019t be opened because it is not a regular file.");
    if (error == std::errc::no_such_file_or_directory)
        throw FileReadError(FileReadErrorCode::noSuchFile, QuillometViewModel::noSuchFileMessage(path).toStdString());
    if (error == std::errc::permission_denied)
        throw FileReadError(FileReadErrorCode::notReadable,
                            "The file " + name +
                                " couldn\u2019t be opened because you don\u2019t have permission to view it.");
    throw FileReadError(FileReadErrorCode::readFailed, "The file " + name + " couldn\u2019t be read.");
}

}  // namespace

// What a load hands back to the main thread: the tree with its search index, or the text of
// the failure.
struct QuillometViewModel::LoadOutcome {
    DatabasePtr database;
    std::shared_ptr<const PersonSearchIndex> index;
    std::optional<WriteRefusal> writeRefusal;  // why the file could not be saved
    // The statistics and the plausibility report of `database`, made on the load's worker.
    std::optional<TreeAnalysis> analysis;
    QString error;
    bool fromArchive = false;  // read out of a ZIP archive: nothing to write back to
};

// A builder being made on a worker thread; `position` operations of the log are applied in it.
struct QuillometViewModel::ReplayBuilder {
    std::size_t position = 0;
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    std::optional<GrampsDatabaseBuilder> builder;  // none when making it failed
};

QuillometViewModel::QuillometViewModel(bool restoreLastFile, QuillometViewModelServices services,
                                       QObject* parent)
    : QObject(parent), services_(std::move(services)), loadGeneration_(QUuid::createUuid())
{
    if (!services_.importer) {
        services_.importer = [](std::string_view bytes, std::string_view filename) {
            return GenealogyImporter::importData(bytes, filename);
        };
    }
    if (!services_.writer) {
        services_.writer = [](std::span<const TreeOperation> operations, const std::filesystem::path& file) {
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
        services_.userDefaults = std::make_shared<QSettings>(
            QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quillomet"), QStringLiteral("Quillomet"));
    }

    // A later change of the setting does not reach windows that are already open.
    maxGenerations_ = services_.settings->defaultTreeGenerations();
    UpdateDocumentRegistry::add(this);
    if (restoreLastFile)
        reopenLastFile();
}

QuillometViewModel::~QuillometViewModel()
{
    // A load still running finds the view model gone and drops its result; the registry
    // forgets destroyed view models by itself.
    if (loadTask_)
        loadTask_->store(true);
}

// --- Plain property writes ----------------------------------------------------------------

void QuillometViewModel::setSelectedPerson(OptionalPerson person)
{
    selectedPerson_ = std::move(person);
    emit selectedPersonChanged();
}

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
    auto previous = std::make_shared<PlausibilityReport>(std::exchange(plausibilityReport_, std::move(report)));
    emit plausibilityReportChanged();
    // Freeing millions of findings takes seconds: a worker does it, not the window.
    if (previous->issues().size() > 10'000)
        loadPool().start([previous = std::move(previous)]() mutable { previous.reset(); });
}

void QuillometViewModel::setDatabaseValue(DatabasePtr database,
                                          std::shared_ptr<const PersonSearchIndex> index)
{
    if (!index || index->database() != database)
        index = std::make_shared<const PersonSearchIndex>(database);
    // The index first: observers of the tree may read the list, which the index feeds.
    searchIndex_ = std::move(index);
    database_ = std::move(database);
    emit databaseChanged();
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

void QuillometViewModel::setOperationIndex(int index)
{
    operationIndex_ = index;
    emit operationIndexChanged();
}

void QuillometViewModel::setOperations(OperationLog operations)
{
    operations_ = std::move(operations);
    emit operationsChanged();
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
    if (path.isEmpty() || !QFileInfo(path).isAbsolute() || !QFileInfo::exists(path)) {
        defaults.remove(QLatin1String(lastOpenedFileKey));
        return;
    }
    // A path is never stale, so the load may remember it again.
    loadFile(path, true);
}

QString QuillometViewModel::noSuchFileMessage(const QString& path)
{
    return QStringLiteral("The file ") + quoted(QFileInfo(path).fileName()) +
           QStringLiteral(" couldn\u2019t be opened because there is no such file.");
}

void QuillometViewModel::loadFile(const QString& path, bool rememberFile)
{
    if (!services_.confirmLeaving(*this))
        return;
    cancelLoading();
    const QUuid token = loadGeneration_;
    setLoading(true);
    setErrorMessage(std::nullopt);

    // Linux has no sandbox scope to enter around the read; the path is all the access needed.
    const QString absolutePath = QFileInfo(path).absoluteFilePath();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    loadTask_ = cancelled;
    QPointer<QuillometViewModel> self(this);
    auto importer = services_.importer;

    loadPool().start([self, token, absolutePath, rememberFile, cancelled, importer] {
        LoadOutcome outcome;
        try {
            if (cancelled->load())
                return;
            const std::string bytes = readWholeFile(absolutePath);
            const std::string name = QFileInfo(absolutePath).fileName().toStdString();
            outcome.fromArchive = GenealogyImporter::isArchive(bytes, name);
            DatabasePtr database = importer(bytes, name);
            if (cancelled->load())
                return;
            if (!database)
                database = GrampsDatabase::empty();
            // Folding the search text of a big tree takes a while; do it here, not on the
            // main thread.
            outcome.index = std::make_shared<const PersonSearchIndex>(database);
            // So are the statistics and the check of a big tree: the window installs them
            // with the tree and never waits for them.
            outcome.analysis = analyze(*database);
            if (cancelled->load())
                return;
            outcome.database = std::move(database);
            outcome.writeRefusal = FileWriteAccess::check(QFile::encodeName(absolutePath).toStdString());
        } catch (const QuillometError& error) {
            outcome.error = QString::fromStdString(error.message());
        } catch (const std::bad_alloc&) {
            outcome.error = QStringLiteral("There is not enough memory to open the file ") +
                            quoted(QFileInfo(absolutePath).fileName()) + QLatin1Char('.');
        } catch (const std::exception& error) {
            outcome.error = QString::fromUtf8(error.what());
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [self, token, absolutePath, rememberFile, outcome = std::move(outcome)]() mutable {
                if (!self || self->loadGeneration_ != token)
                    return;  // closed, cancelled or overtaken by a newer load
                self->finishLoad(absolutePath, rememberFile, std::move(outcome));
            },
            Qt::QueuedConnection);
    });
}

void QuillometViewModel::finishLoad(const QString& path, bool rememberFile, LoadOutcome outcome)
{
    loadTask_.reset();
    if (!outcome.database) {
        setErrorMessage(outcome.error);
        setLoading(false);
        return;
    }
    currentFilePath_ = path;
    writeRefusal_ = outcome.writeRefusal;
    readFromArchive_ = outcome.fromArchive;
    emit currentFilePathChanged();
    showDatabase(std::move(outcome.database), std::move(outcome.index), std::move(outcome.analysis));
    setLoading(false);
    if (rememberFile)
        services_.userDefaults->setValue(QLatin1String(lastOpenedFileKey), path);
}

void QuillometViewModel::cancelLoading()
{
    loadGeneration_ = QUuid::createUuid();
    if (loadTask_)
        loadTask_->store(true);
    loadTask_.reset();
    setLoading(false);
}

bool QuillometViewModel::waitForBackgroundLoads(int msecs)
{
    return loadPool().waitForDone(msecs);
}

bool QuillometViewModel::waitForBackgroundEditWork(int msecs)
{
    return editPool().waitForDone(msecs);
}

void QuillometViewModel::setDatabase(DatabasePtr database)
{
    showDatabase(std::move(database), nullptr, std::nullopt);
}

void QuillometViewModel::showDatabase(DatabasePtr database,
                                      std::shared_ptr<const PersonSearchIndex> index,
                                      std::optional<TreeAnalysis> analysis)
{
    if (!database)
        database = GrampsDatabase::empty();
    // The tree's statistics and report are in place when the tree is announced.
    if (analysis)
        installAnalysis(std::move(*analysis));
    else
        refreshAnalysis(*database);
    setDatabaseValue(database, std::move(index));
    loadedDatabase_ = database;
    allocator_ = GrampsIdentityAllocator(*database);
    dropReplayBuilder();
    setOperations({});
    setOperationIndex(0);
    setEditingPerson(std::nullopt);
    setHistory({});
    setHistoryIndex(-1);
    setSelectedPerson(std::nullopt);
    setFocusPersonValue(std::nullopt);
    setMissingDataFilter(MissingDataFilter::none);
    setSearchQuery(QString());
    setGenderFilter(GenderFilter::all);
    setZoomScale(1.0);
    setPanOffset({});
    refreshFilteredPeople();

    const GrampsPerson* first = nullptr;
    if (database->homePersonHandle)
        first = database->person(*database->homePersonHandle);
    if (!first && !database->allPeople.empty())
        first = database->allPeople.front();
    if (first)
        setFocusPerson(*first, true);
    else
        setLayoutResult(TreeLayoutResult::empty());
}

QuillometViewModel::TreeAnalysis QuillometViewModel::analyze(const GrampsDatabase& database)
{
    const int currentYear = QDate::currentDate().year();
    return {TreeAnalytics::compute(database, currentYear),
            PlausibilityChecker::analyze(database, PlausibilityThresholds{}, currentYear)};
}

void QuillometViewModel::refreshAnalysis(const GrampsDatabase& database)
{
    installAnalysis(analyze(database));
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
    refreshAnalysis(*database);
    setDatabaseValue(database, nullptr);
    refreshFilteredPeople();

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
    PersonHistory refreshed;
    refreshed.reserve(history_.size());
    for (const GrampsPerson& entry : history_)
        refreshed.push_back(current(entry));
    setHistory(std::move(refreshed));
    recalculateLayout(false);
}

// --- Person list --------------------------------------------------------------------------

void QuillometViewModel::refreshFilteredPeople()
{
    if (!database_ || !searchIndex_)
        filteredPeople_ = PersonRows();
    else
        filteredPeople_ = PersonList::filter(*searchIndex_, searchQuery_.toStdString(), genderFilter_, sortOrder_);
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
    // A copy: `person` may be one of the history entries that recording drops.
    const GrampsPerson focus = person;
    setFocusPersonValue(focus);
    setSelectedPerson(focus);
    if (addToHistory) {
        PersonHistory history = history_;
        int index = historyIndex_;
        Navigation::recordVisit(history, index, focus);
        setHistory(std::move(history));
        setHistoryIndex(index);
    }
    recalculateLayout(true);
}

void QuillometViewModel::goBack()
{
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
    if (historyIndex_ < 0 || historyIndex_ >= static_cast<int>(history_.size()))
        return;
    const GrampsPerson& entry = history_[static_cast<std::size_t>(historyIndex_)];
    const GrampsPerson* current = database_ ? database_->person(entry.handle) : nullptr;
    const GrampsPerson shown = current ? *current : entry;
    setFocusPersonValue(shown);
    setSelectedPerson(shown);
    recalculateLayout(true);
}

void QuillometViewModel::setViewMode(TreeViewMode mode)
{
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
    if (!database_ || !focusPerson_) {
        setLayoutResult(TreeLayoutResult::empty());
        return;
    }
    setLayoutResult(TreeLayoutEngine::computeLayout(*database_, *focusPerson_, viewMode_, maxGenerations_));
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
    const LayoutSize previousPan = panOffset_;
    if (zoomScale_ < Navigation::comfortableZoomMinimum || zoomScale_ > Navigation::comfortableZoomMaximum)
        setZoomScale(1.0);
    centerOnFocusPerson();
    emit treeCentered(previousZoom, previousPan);
}

void QuillometViewModel::zoomIn()
{
    setZoomScale(clampZoom(zoomScale_ * Navigation::zoomStep));
}

void QuillometViewModel::zoomOut()
{
    setZoomScale(clampZoom(zoomScale_ / Navigation::zoomStep));
}

void QuillometViewModel::resetZoom()
{
    setZoomScale(1.0);
    setPanOffset({});
}

void QuillometViewModel::zoomToFit(LayoutSize viewportSize)
{
    const auto zoom = Navigation::fittedZoom(layoutResult_.boundingBox, viewportSize);
    if (!zoom)
        return;
    setZoomScale(*zoom);
    setPanOffset({});
}

// --- Edit log -----------------------------------------------------------------------------

QuillometViewModel::OperationLog QuillometViewModel::appliedOperations() const
{
    return OperationLog(operations_.begin(), operations_.begin() + operationIndex_);
}

QuillometViewModel::OptionalText QuillometViewModel::undoTitle() const
{
    if (operationIndex_ < 1)
        return std::nullopt;
    return QString::fromStdString(TreeOps::summary(operations_[static_cast<std::size_t>(operationIndex_ - 1)]));
}

QuillometViewModel::OptionalText QuillometViewModel::redoTitle() const
{
    if (operationIndex_ >= static_cast<int>(operations_.size()))
        return std::nullopt;
    return QString::fromStdString(TreeOps::summary(operations_[static_cast<std::size_t>(operationIndex_)]));
}

bool QuillometViewModel::perform(TreeOperation operation)
{
    if (isLoading_)
        return false;
    const auto applied = static_cast<std::size_t>(operationIndex_);
    // A kept builder past the cursor holds operations that the cut below removes.
    if (replayBuilder_ && replayBuilder_->position > applied)
        dropReplayBuilder();
    operations_.erase(operations_.begin() + static_cast<std::ptrdiff_t>(applied), operations_.end());
    operations_.push_back(std::move(operation));
    emit operationsChanged();
    setOperationIndex(static_cast<int>(operations_.size()));
    rebuild();
    return true;
}

void QuillometViewModel::undo()
{
    if (isLoading_ || operationIndex_ < 1)
        return;
    dropReplayBuilder();
    setOperationIndex(operationIndex_ - 1);
    rebuild();
}

void QuillometViewModel::redo()
{
    if (isLoading_ || operationIndex_ >= static_cast<int>(operations_.size()))
        return;
    dropReplayBuilder();
    setOperationIndex(operationIndex_ + 1);
    rebuild();
}

void QuillometViewModel::discardPendingEdits()
{
    if (operations_.empty())
        return;
    dropReplayBuilder();
    setOperations({});
    setOperationIndex(0);
    rebuild();
}

void QuillometViewModel::rebuild()
{
    if (!loadedDatabase_)
        return;
    const auto applied = static_cast<std::size_t>(operationIndex_);
    DatabasePtr rebuilt;
    if (applied == 0) {
        // Nothing to replay: the loaded tree is exactly what a replay of nothing would build.
        dropReplayBuilder();
        rebuilt = loadedDatabase_;
    } else {
        auto [builder, position] = takeReplayBuilder(applied);
        // Only the operations the builder lacks: after a perform, just the new one.
        GrampsOperationPreview::apply(std::span<const TreeOperation>(operations_).subspan(position, applied - position),
                                      builder);
        rebuilt = std::move(builder).build();
    }
    DatabasePtr replaced = database_;
    install(rebuilt);

    // The rest runs on a worker while the user looks at the result, not competing with the
    // install for memory: the builder for the next edit, a copy of the tree now shown, and
    // freeing the tree it replaced (a big tree takes a while to free; this is usually its
    // last user).
    if (applied > 0) {
        auto next = std::make_shared<ReplayBuilder>();
        next->position = applied;
        replayBuilder_ = next;
        editPool().start([next, tree = std::move(rebuilt)] {
            std::optional<GrampsDatabaseBuilder> copy;
            try {
                copy = tree->makeBuilder();
            } catch (const std::bad_alloc&) {
                // The next rebuild starts from the loaded tree instead.
            }
            const std::lock_guard lock(next->mutex);
            next->builder = std::move(copy);
            next->done = true;
            next->ready.notify_all();
        });
    }
    if (replaced)
        editPool().start([replaced = std::move(replaced)]() mutable { replaced.reset(); });
}

std::pair<GrampsDatabaseBuilder, std::size_t> QuillometViewModel::takeReplayBuilder(std::size_t applied)
{
    const std::shared_ptr<ReplayBuilder> kept = std::move(replayBuilder_);
    replayBuilder_.reset();
    if (kept && kept->position <= applied) {
        std::unique_lock lock(kept->mutex);
        kept->ready.wait(lock, [&] { return kept->done; });
        if (kept->builder)
            return {std::move(*kept->builder), kept->position};
    }
    return {loadedDatabase_->makeBuilder(), 0};
}

void QuillometViewModel::dropReplayBuilder()
{
    // A copy still being made finishes on its worker and is thrown away there.
    replayBuilder_.reset();
}

bool QuillometViewModel::hasPendingChanges(std::string_view handle) const
{
    // Bounded by the log too: a save empties the log just before it resets the index, and
    // views may ask in between.
    const std::size_t applied = std::min(static_cast<std::size_t>(std::max(operationIndex_, 0)), operations_.size());
    for (std::size_t i = 0; i < applied; ++i) {
        for (const std::string& affected : TreeOps::affectedHandles(operations_[i])) {
            if (Text::equal(affected, handle))
                return true;
        }
    }
    return false;
}

// --- Saving -------------------------------------------------------------------------------

QString QuillometViewModel::backupFolder()
{
    // The generic data location is $XDG_DATA_HOME, or ~/.local/share when that is unset.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Quillomet/Backups");
}

namespace {

// "3 changes saved to tree.gramps. Backup: tree.gramps.backup-20240101-120000"
QString saveSummary(const GrampsWriter::SaveOutcome& outcome, const QString& path)
{
    QString text = QString::number(outcome.appliedOperations) + QStringLiteral(" change");
    if (outcome.appliedOperations != 1)
        text += QLatin1Char('s');
    text += QStringLiteral(" saved to ") + QFileInfo(path).fileName() + QStringLiteral(". ");
    if (!outcome.backupPath)
        return text + QStringLiteral("No backup could be written.");
    text += QStringLiteral("Backup: ") + QFile::decodeName(outcome.backupPath->filename().c_str());
    // A backup that went elsewhere than beside the file says where, so it can be found.
    const std::filesystem::path folder = outcome.backupPath->parent_path();
    if (folder != std::filesystem::path(QFile::encodeName(QFileInfo(path).absolutePath()).toStdString()))
        text += QStringLiteral(" in ") + QFile::decodeName(folder.c_str());
    return text;
}

// The text of an exception for the window's alert.
QString failureText(const std::exception_ptr& failure, const QString& fileName)
{
    try {
        std::rethrow_exception(failure);
    } catch (const QuillometError& error) {
        return QString::fromStdString(error.message());
    } catch (const std::bad_alloc&) {
        return QStringLiteral("There is not enough memory to save the file ") + quoted(fileName) + QLatin1Char('.');
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}

}  // namespace

bool QuillometViewModel::savePendingEdits()
{
    if (operationIndex_ < 1)
        return true;
    if (!currentFilePath_)
        return false;
    // The file may have been made read-only since it was opened.
    writeRefusal_ = FileWriteAccess::check(QFile::encodeName(*currentFilePath_).toStdString());
    if (!canEditPeople()) {
        setErrorMessage(editingUnavailableReason());
        return false;
    }
    const QString path = *currentFilePath_;
    const QString fileName = QFileInfo(path).fileName();
    const OperationLog operations = appliedOperations();

    GrampsWriter::SaveOutcome outcome;
    try {
        outcome = services_.writer(operations, std::filesystem::path(QFile::encodeName(path).toStdString()));
    } catch (...) {
        // Nothing was written: the log, the cursor and the tree stay.
        setErrorMessage(failureText(std::current_exception(), fileName));
        return false;
    }

    // From here on the file holds the edits, whatever happens to the reading below.
    DatabasePtr reread;
    std::exception_ptr readFailure;
    try {
        const std::string bytes = readWholeFile(path);
        reread = services_.importer(bytes, fileName.toStdString());
        if (!reread)
            reread = GrampsDatabase::empty();
    } catch (...) {
        readFailure = std::current_exception();
    }

    dropReplayBuilder();
    if (readFailure) {
        // The tree shown is the loaded tree with exactly the operations just written, so it
        // becomes the base of further edits. The allocator stays: it has handed out the
        // identities the file now holds and never hands them out again.
        loadedDatabase_ = database_;
        setOperations({});
        setOperationIndex(0);
        setErrorMessage(QStringLiteral("The changes were saved to ") + quoted(fileName) +
                        QStringLiteral(", but the file could not be read back: ") +
                        failureText(readFailure, fileName));
        return false;
    }

    const auto handleOf = [](const OptionalPerson& person) -> std::optional<std::string> {
        if (!person)
            return std::nullopt;
        return person->handle;
    };
    const std::optional<std::string> focusHandle = handleOf(focusPerson_);
    const std::optional<std::string> selectionHandle = handleOf(selectedPerson_);
    const std::optional<std::string> editingHandle = handleOf(editingPerson_);

    loadedDatabase_ = reread;
    allocator_ = GrampsIdentityAllocator(*reread);
    setOperations({});
    setOperationIndex(0);
    install(reread);

    const auto personIn = [&](const std::optional<std::string>& handle) -> OptionalPerson {
        if (!handle)
            return std::nullopt;
        if (const GrampsPerson* found = reread->person(*handle))
            return *found;
        return std::nullopt;
    };
    OptionalPerson focus = personIn(focusHandle);
    if (!focus && !reread->allPeople.empty())
        focus = *reread->allPeople.front();
    setFocusPersonValue(std::move(focus));
    setSelectedPerson(personIn(selectionHandle));
    setEditingPerson(personIn(editingHandle));
    recalculateLayout(false);

    setLastSaveSummary(saveSummary(outcome, path));
    return true;
}

bool QuillometViewModel::canEditPeople() const
{
    return !editingUnavailableReason();
}

QuillometViewModel::OptionalText QuillometViewModel::editingUnavailableReason() const
{
    // Checked first, as canEditPeople does: a reason is given exactly when editing is refused,
    // so the message set by a refused edit is never empty.
    if (isLoading_)
        return QStringLiteral("The file is still loading. Try again when it has finished.");
    if (!database_)
        return QStringLiteral("Open a family tree first.");
    if (!currentFilePath_)
        return QStringLiteral("This tree was not opened from a file, so there is nothing to write back to.");
    if (database_->fileFormat.find("Gramps XML") == std::string::npos)
        return QStringLiteral("Only Gramps XML files (.gramps) can be edited. GEDCOM files are read-only in Quillomet.");
    if (readFromArchive_)
        return QStringLiteral("A tree opened from an archive can't be edited in place. Extract the archive and open "
                              "the .gramps file inside it to edit the tree.");
    return writeAccessReason();
}

QuillometViewModel::OptionalText QuillometViewModel::writeAccessReason() const
{
    if (!writeRefusal_)
        return std::nullopt;
    return QStringLiteral("This file cannot be edited because ") +
           QString::fromStdString(FileWriteAccess::reason(*writeRefusal_)) + QLatin1Char('.');
}

// --- Editing operations -------------------------------------------------------------------

std::optional<std::string> QuillometViewModel::createPerson(const std::string& firstName, const std::string& surname,
                                                            Gender gender)
{
    if (!canEditPeople()) {
        setErrorMessage(editingUnavailableReason());
        return std::nullopt;
    }
    GrampsNewRecord record = allocator_.newRecord("I");
    std::string handle = record.handle;
    perform(TreeOps::CreatePerson{std::move(record), firstName, surname, gender});
    return handle;
}

namespace {

// The refusal of a link rule as the window's error text; none when the link is allowed.
std::optional<QString> refusalText(const TreeEditOutcome& outcome)
{
    if (const TreeEditRefusal* refusal = outcome.refusal())
        return QString::fromStdString(refusal->errorDescription());
    return std::nullopt;
}

}  // namespace

void QuillometViewModel::setParent(const GrampsPerson& parent, ParentRole role, const GrampsPerson& child)
{
    if (!database_)
        return;
    const TreeEditOutcome outcome = TreeEditRules::validateSetParent(child.handle, parent.handle, role, *database_);
    if (auto refusal = refusalText(outcome)) {
        setErrorMessage(std::move(refusal));
        return;
    }
    // With an existing family, the replay and the writer find the child's family themselves.
    std::optional<GrampsNewRecord> familyToCreate;
    if (!outcome.family())
        familyToCreate = allocator_.newRecord("F");
    perform(TreeOps::SetParent{child.handle, parent.handle, role, std::move(familyToCreate)});
}

void QuillometViewModel::addSpouse(const GrampsPerson& spouse, const GrampsPerson& person)
{
    if (!database_)
        return;
    const TreeEditOutcome outcome = TreeEditRules::validateAddSpouse(person.handle, spouse.handle, *database_);
    if (auto refusal = refusalText(outcome)) {
        setErrorMessage(std::move(refusal));
        return;
    }
    // The family the rules chose travels with the operation, so the spouse lands in exactly
    // that family's free slot when the operation is replayed and written.
    std::optional<GrampsNewRecord> familyToCreate;
    std::optional<std::string> familyHandle;
    if (const GrampsFamily* family = outcome.family())
        familyHandle = family->handle;
    else
        familyToCreate = allocator_.newRecord("F");
    perform(TreeOps::AddSpouse{person.handle, spouse.handle, std::move(familyToCreate), std::move(familyHandle)});
}

void QuillometViewModel::addChild(const GrampsPerson& child, const GrampsPerson& parent)
{
    if (!database_)
        return;
    const TreeEditOutcome outcome = TreeEditRules::validateAddChild(parent.handle, child.handle, *database_);
    if (auto refusal = refusalText(outcome)) {
        setErrorMessage(std::move(refusal));
        return;
    }
    std::optional<std::string> familyHandle;
    std::optional<GrampsNewRecord> familyToCreate;
    if (const GrampsFamily* family = outcome.family())
        familyHandle = family->handle;
    else
        familyToCreate = allocator_.newRecord("F");
    perform(TreeOps::AddChild{parent.handle, child.handle, std::move(familyHandle), std::move(familyToCreate)});
}

void QuillometViewModel::removeParent(const GrampsPerson& parent, const GrampsPerson& child)
{
    perform(TreeOps::RemoveParent{child.handle, parent.handle});
}

void QuillometViewModel::removeSpouse(const GrampsPerson& spouse, const GrampsFamily& family)
{
    perform(TreeOps::RemoveSpouse{family.handle, spouse.handle});
}

void QuillometViewModel::removeChild(const GrampsPerson& child, const GrampsFamily& family)
{
    perform(TreeOps::RemoveChild{family.handle, child.handle});
}

void QuillometViewModel::deletePerson(const GrampsPerson& person)
{
    if (!database_)
        return;
    const GrampsPerson* record = database_->person(person.handle);
    if (!record)
        return;
    const std::string handle = record->handle;
    // Nothing was deleted while a file loads, so focus, editor and history stay as they are.
    if (!perform(TreeOps::DeletePerson{handle, record->fullName()}))
        return;

    // install kept the old copies of the deleted person: the handle is gone from the tree.
    const auto isDeleted = [&](const GrampsPerson& p) { return Text::equal(p.handle, handle); };
    const bool focusDeleted = focusPerson_ && isDeleted(*focusPerson_);
    const bool editingDeleted = editingPerson_ && isDeleted(*editingPerson_);
    if (focusDeleted || editingDeleted) {
        OptionalPerson fallback;
        if (database_ && !database_->allPeople.empty())
            fallback = *database_->allPeople.front();
        if (editingDeleted)
            setEditingPerson(fallback);
        if (focusDeleted && fallback) {
            setFocusPersonValue(*fallback);
            setSelectedPerson(*fallback);
            recalculateLayout(true);
        }
    }

    // The entry that was current stays current: entries removed before it move it forward.
    PersonHistory history;
    history.reserve(history_.size());
    int index = historyIndex_;
    for (std::size_t i = 0; i < history_.size(); ++i) {
        if (!isDeleted(history_[i]))
            history.push_back(history_[i]);
        else if (static_cast<int>(i) < historyIndex_)
            --index;
    }
    index = std::min(index, static_cast<int>(history.size()) - 1);
    setHistory(std::move(history));
    setHistoryIndex(index);
}

std::optional<DeletionImpact> QuillometViewModel::deletionImpact(const GrampsPerson& person) const
{
    if (!database_)
        return std::nullopt;
    const GrampsPerson* record = database_->person(person.handle);
    if (!record)
        return std::nullopt;
    return DeletionImpact::compute(*record, *database_);
}

PersonDraft QuillometViewModel::draft(const GrampsPerson& person) const
{
    if (database_) {
        if (const GrampsPerson* record = database_->person(person.handle))
            return PersonDraft::fromPerson(*record, *database_);
    }
    return PersonDraft();
}

bool QuillometViewModel::hasEvent(const GrampsPerson& person, bool (*isKind)(std::string_view type)) const
{
    return database_ && DraftLookup::personEventToEdit(isKind, person, database_->eventsByHandle) != nullptr;
}

void QuillometViewModel::applyDraft(const PersonDraft& changed, const GrampsPerson& person)
{
    PersonEdit edit = changed.edit(draft(person), person.handle);
    if (edit.isEmpty())
        return;
    if (refuseImpossibleDate({&edit.birthDateText, &edit.deathDateText}))
        return;
    // New records only where the replay and the writer find nothing to change: the same
    // event words and the same "first note that resolves" as theirs, so an edit of a person
    // whose birth is typed "Geburt" changes that event instead of adding a second one.
    const GrampsPerson* current = database_ ? database_->person(person.handle) : nullptr;
    if ((edit.birthDateText || edit.birthPlace) && !(current && hasEvent(*current, EventType::isBirth)))
        edit.birthEventToCreate = allocator_.newRecord("E");
    if ((edit.deathDateText || edit.deathPlace) && !(current && hasEvent(*current, EventType::isDeath)))
        edit.deathEventToCreate = allocator_.newRecord("E");
    if (edit.noteText && !(current && DraftLookup::firstNote(*current, database_->notesByHandle)))
        edit.noteToCreate = allocator_.newRecord("N");
    perform(std::move(edit));
}

bool QuillometViewModel::refuseImpossibleDate(std::initializer_list<const std::optional<std::string>*> typedDates)
{
    for (const std::optional<std::string>* typed : typedDates) {
        if (!*typed)
            continue;
        if (std::optional<std::string> refusal = GrampsDateLiteral::refusal(**typed)) {
            setErrorMessage(QString::fromStdString(*refusal));
            return true;
        }
    }
    return false;
}

FamilyDraft QuillometViewModel::marriageDraft(const GrampsFamily& family) const
{
    return database_ ? FamilyDraft::fromFamily(family, *database_) : FamilyDraft();
}

void QuillometViewModel::applyMarriageDraft(const FamilyDraft& changed, const GrampsFamily& family)
{
    FamilyEdit edit = changed.edit(marriageDraft(family), family.handle);
    if (edit.isEmpty())
        return;
    if (refuseImpossibleDate({&edit.marriageDateText}))
        return;
    bool hasMarriage = false;
    if (database_) {
        for (const std::string& eventHandle : family.eventHandles) {
            const GrampsEvent* event = database_->event(eventHandle);
            if (event && EventType::isMarriage(event->type)) {
                hasMarriage = true;
                break;
            }
        }
    }
    if (!hasMarriage)
        edit.eventToCreate = allocator_.newRecord("E");
    perform(std::move(edit));
}

std::optional<GrampsFamily> QuillometViewModel::childFamily(const GrampsPerson& person) const
{
    if (!database_)
        return std::nullopt;
    for (const std::string& handle : person.childOfFamilyHandles) {
        if (const GrampsFamily* family = database_->family(handle))
            return *family;
    }
    return std::nullopt;
}
