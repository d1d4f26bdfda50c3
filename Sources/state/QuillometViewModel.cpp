#include "state/QuillometViewModel.hpp"

#include <algorithm>
#include <exception>
#include <new>
#include <thread>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QThreadPool>

#include "model/GenealogyImporter.hpp"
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

QString quoted(const QString& name)
{
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

// The whole file, or a FileReadError with a message for the window's alert.
QByteArray readWholeFile(const QString& path)
{
    const QFileInfo info(path);
    const std::string name = quoted(info.fileName()).toStdString();
    if (!info.exists())
        throw FileReadError(FileReadErrorCode::noSuchFile,
                            "The file " + name + " couldn\u2019t be opened because there is no such file.");
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        if (!info.isDir() && !info.isReadable())
            throw FileReadError(FileReadErrorCode::notReadable,
                                "The file " + name +
                                    " couldn\u2019t be opened because you don\u2019t have permission to view it.");
        throw FileReadError(FileReadErrorCode::readFailed, "The file " + name + " couldn\u2019t be opened.");
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileReadError(FileReadErrorCode::readFailed, "The file " + name + " couldn\u2019t be read.");
    return bytes;
}

}  // namespace

// What a load hands back to the main thread: the tree with its search index, or the text of
// the failure.
struct QuillometViewModel::LoadOutcome {
    DatabasePtr database;
    std::shared_ptr<const PersonSearchIndex> index;
    QString error;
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
    return DataFileInfo::make(currentFileURL_, database_.get());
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
            const QByteArray bytes = readWholeFile(absolutePath);
            const std::string name = QFileInfo(absolutePath).fileName().toStdString();
            DatabasePtr database =
                importer(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), name);
            if (cancelled->load())
                return;
            if (!database)
                database = GrampsDatabase::empty();
            // Folding the search text of a big tree takes a while; do it here, not on the
            // main thread.
            outcome.index = std::make_shared<const PersonSearchIndex>(database);
            outcome.database = std::move(database);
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
    currentFileURL_ = path;
    emit currentFileURLChanged();
    showDatabase(std::move(outcome.database), std::move(outcome.index));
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

void QuillometViewModel::setDatabase(DatabasePtr database)
{
    showDatabase(std::move(database), nullptr);
}

void QuillometViewModel::showDatabase(DatabasePtr database,
                                      std::shared_ptr<const PersonSearchIndex> index)
{
    if (!database)
        database = GrampsDatabase::empty();
    setDatabaseValue(database, std::move(index));
    loadedDatabase_ = database;
    // The edit log (operations and identifier allocator) starts afresh here once it exists.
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
    // The tree statistics and the plausibility report of the new tree are computed here once
    // those components exist.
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

void QuillometViewModel::install(DatabasePtr database)
{
    if (!database)
        database = GrampsDatabase::empty();
    setDatabaseValue(database, nullptr);
    // The tree statistics and the plausibility report follow here once those components exist.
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
    // The canvas animates the change of zoom and pan that follows.
    if (zoomScale_ < Navigation::comfortableZoomMinimum || zoomScale_ > Navigation::comfortableZoomMaximum)
        setZoomScale(1.0);
    centerOnFocusPerson();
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
