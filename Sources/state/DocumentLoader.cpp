#include "state/DocumentLoader.hpp"

#include <algorithm>
#include <new>
#include <utility>

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "analysis/PlausibilityChecker.hpp"
#include "model/GenealogyImporter.hpp"
#include "model/shared/Parallel.hpp"
#include "model/shared/RegularFile.hpp"
#include "state/Navigation.hpp"
#include "state/TreeLayoutEngine.hpp"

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

constexpr int trimDelayMilliseconds = 1000;

// Hands the heaps' free pages back to the system.
void giveBackFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

TreeAnalysis TreeAnalysis::of(const GrampsDatabase& database)
{
    const int currentYear = QDate::currentDate().year();
    return {TreeAnalytics::compute(database, currentYear),
            PlausibilityChecker::analyze(database, PlausibilityThresholds{}, currentYear)};
}

void FirstView::listFrom(const PersonSearchIndex& index)
{
    people = PersonList::filter(index, std::string_view(), GenderFilter::all, settings.sortOrder);
}

void FirstView::layOut(const GrampsDatabase& database)
{
    focus = Navigation::startingPerson(database);
    layout = focus ? TreeLayoutEngine::computeLayout(database, *focus, settings.viewMode, settings.maxGenerations)
                   : TreeLayoutResult::empty();
}

DocumentLoader::~DocumentLoader()
{
    // A load still running finds its flag set and drops its outcome.
    cancel();
}

void DocumentLoader::start(const QString& absolutePath, Importer importer, FirstView::Settings settings, Finish finish)
{
    cancel();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    running_ = cancelled;

    loadPool().start(
        [this, cancelled, absolutePath, settings, importer = std::move(importer), finish = std::move(finish)] {
            Outcome outcome;
            std::promise<std::shared_ptr<const PersonSearchIndex>> indexPromise;
            DatabasePtr indexed;  // the tree whose index is still to be made
            bool large = false;   // a tree big enough for several threads
            try {
                if (cancelled->load())
                    return;
                std::string bytes = readWholeFile(absolutePath);
                const std::string name = QFileInfo(absolutePath).fileName().toStdString();
                outcome.fromArchive = GenealogyImporter::isArchive(bytes, name);
                DatabasePtr database = importer(std::move(bytes), name);
                if (cancelled->load())
                    return;
                if (!database)
                    database = GrampsDatabase::empty();
                // Folding the search text of a big tree takes a while; do it on a worker, not on
                // the main thread. So are the statistics and the check of a big tree, its person
                // list and its first layout: the window installs them with the tree and never
                // waits for them. A tree the window may edit gets its analysis in the form that
                // follows edits, so the first edit does not build that on the main thread; it
                // costs the load about four times the plain analysis, which a read-only tree never
                // needs. Only a tree the window may edit creates records; another one's
                // identities are gathered (on the main thread) only if it ever does. The list,
                // the analysis, and the identities with the first layout do not depend on one
                // another: they are made side by side. The list in surname order is the tree's
                // own order; in another order it reads the search index, made first. Otherwise
                // the index is made after the outcome has been sent, so that the analysis has the
                // processors to itself.
                outcome.writeRefusal = FileWriteAccess::check(QFile::encodeName(absolutePath).toStdString());
                const bool editable = database->fileFormat.find("Gramps XML") != std::string::npos &&
                                      !outcome.fromArchive && !outcome.writeRefusal;
                // No later version of a tree the window does not edit needs the family links its
                // birth-year estimates were walked over.
                if (!editable)
                    database->releaseBirthYearLinks();
                large = Parallel::partsFor(database->peopleByHandle.size()) > 1;
                constexpr std::size_t parts = 3;
                FirstView firstView;
                firstView.settings = settings;
                std::shared_ptr<const PersonSearchIndex> index;
                Parallel::forEachIndex(
                    parts,
                    [&](std::size_t part) {
                        if (part == 0) {
                            if (settings.sortOrder == PersonSortOrder::surname) {
                                firstView.people = PersonList::wholeTree(database);
                            } else {
                                index = std::make_shared<const PersonSearchIndex>(database);
                                firstView.listFrom(*index);
                            }
                        } else if (part == 1) {
                            outcome.analysis = editable ? TreeAnalysis::keptOf(*database) : TreeAnalysis::of(*database);
                        } else {
                            if (editable)
                                outcome.allocator = GrampsIdentityAllocator(*database);
                            firstView.layOut(*database);
                        }
                    },
                    large ? parts : 1);
                if (cancelled->load())
                    return;
                // The check of a big tree frees about as much as it keeps. Handed back now, while
                // nothing else allocates, that memory does not stack up under what the search
                // index and the window take next.
                if (large)
                    giveBackFreedMemory();
                if (index)
                    indexPromise.set_value(std::move(index));
                else
                    indexed = database;
                outcome.index = indexPromise.get_future().share();
                outcome.firstView = std::move(firstView);
                outcome.database = std::move(database);
            } catch (...) {
                indexed = nullptr;
                outcome.error = failureText(std::current_exception(),
                                            QStringLiteral("There is not enough memory to open the file ") +
                                                quoted(QFileInfo(absolutePath).fileName()) + QLatin1Char('.'));
            }
            // What the import and the steps after it freed lies in the heaps of the threads that
            // made it; a big tree's is handed back to the system a while after the window shows
            // the tree (earlier, the heaps' locks would hold up installing and drawing it).
            QCoreApplication* app = QCoreApplication::instance();
            if (!app)
                return;
            QMetaObject::invokeMethod(
                app,
                [this, cancelled, finish, large, outcome = std::move(outcome)]() mutable {
                    // Set when the loader was destroyed, cancelled or overtaken by a newer load;
                    // while it is clear, the loader still exists and this is its running load. A
                    // dropped tree is freed by a worker, not here.
                    if (cancelled->load()) {
                        releaseInBackground(std::make_shared<const Outcome>(std::move(outcome)));
                        return;
                    }
                    running_.reset();
                    finish(std::move(outcome));
                    if (large) {
                        QTimer::singleShot(trimDelayMilliseconds, QCoreApplication::instance(),
                                           [] { loadPool().start([] { giveBackFreedMemory(); }); });
                    }
                },
                Qt::QueuedConnection);
            // An outcome dropped on its way needs no index.
            if (indexed && !cancelled->load()) {
                try {
                    indexPromise.set_value(std::make_shared<const PersonSearchIndex>(std::move(indexed)));
                } catch (...) {
                    // Whoever waits for it makes it again (and meets the failure there).
                    indexPromise.set_exception(std::current_exception());
                }
            }
        });
}

void DocumentLoader::cancel()
{
    if (running_)
        running_->store(true);
    running_.reset();
}

bool DocumentLoader::waitForLoads(int msecs)
{
    return loadPool().waitForDone(msecs);
}

void DocumentLoader::releaseInBackground(std::shared_ptr<const void> garbage)
{
    loadPool().start([garbage = std::move(garbage)]() mutable { garbage.reset(); });
}

std::string DocumentLoader::readWholeFile(const QString& path)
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
        throw FileReadError(FileReadErrorCode::noSuchFile, noSuchFileMessage(path).toStdString());
    if (error == std::errc::permission_denied)
        throw FileReadError(FileReadErrorCode::notReadable,
                            "The file " + name +
                                " couldn\u2019t be opened because you don\u2019t have permission to view it.");
    throw FileReadError(FileReadErrorCode::readFailed, "The file " + name + " couldn\u2019t be read.");
}

QString DocumentLoader::noSuchFileMessage(const QString& path)
{
    return QStringLiteral("The file ") + quoted(QFileInfo(path).fileName()) +
           QStringLiteral(" couldn\u2019t be opened because there is no such file.");
}

QString DocumentLoader::quoted(const QString& fileName)
{
    return QStringLiteral("\u201C") + fileName + QStringLiteral("\u201D");
}

QString DocumentLoader::failureText(const std::exception_ptr& failure, const QString& outOfMemory)
{
    try {
        std::rethrow_exception(failure);
    } catch (const QuillometError& error) {
        return QString::fromStdString(error.message());
    } catch (const std::bad_alloc&) {
        return outOfMemory;
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}
