#pragma once
// Reads a family-tree file into a tree for one document window, off the main thread. A load
// reads the whole file (a regular file only), imports it, and prepares on the same worker what
// the window would otherwise compute on the main thread: the search index, the statistics and
// plausibility report, the first person list and layout, the identity allocator of its edits,
// and whether the file may be written back. Its outcome comes back to the main thread through the event loop.
// The search index is needed only by the first search, change of order or edit, so unless the
// first list reads it, the worker makes it once the outcome is on its way: the outcome holds its
// future.
//
// Only the latest load of a loader counts: starting another load, cancelling, or destroying the
// loader invalidates the one running. An invalidated load's outcome is dropped whenever it
// arrives, and its worker stops at its next check. Every member is called on the main thread;
// loads run in a pool of the process, apart from other background work, so that an abandoned
// import that is still running never holds up the next load.
#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

#include "analysis/PlausibilityCheckerKept.hpp"
#include "analysis/PlausibilityModel.hpp"
#include "analysis/TreeAnalytics.hpp"
#include "editing/FileWriteAccess.hpp"
#include "editing/GrampsIdentityAllocator.hpp"
#include "model/GrampsDatabase.hpp"
#include "model/TreeChange.hpp"
#include "model/shared/Error.hpp"
#include "state/PersonList.hpp"
#include "state/TreeLayout.hpp"

// A search index that may still be in the making on another thread; get() waits for it.
using PendingSearchIndex = std::shared_future<std::shared_ptr<const PersonSearchIndex>>;

// Why a file could not be read before it reached the importer.
enum class FileReadErrorCode { noSuchFile, notReadable, notRegularFile, readFailed };
using FileReadError = TypedError<FileReadErrorCode>;

// What keeps a tree's statistics and report current across its edits.
struct TreeAnalysisKept {
    int currentYear = 0;  // the calendar year both were made for
    KeptTreeAnalytics statistics;
    KeptPlausibilityReport report;
};

// The statistics and the plausibility report of one tree.
struct TreeAnalysis {
    TreeAnalyticsData statistics;
    PlausibilityReport report;
    // What update() needs to follow the next edit; none from of().
    std::shared_ptr<TreeAnalysisKept> kept = nullptr;

    // Both for the current calendar year; costs time in proportion to the tree.
    static TreeAnalysis of(const GrampsDatabase& database);
    // The same, with what update() needs to follow the next edit; costs more than of(), so a
    // load makes it on its worker and the first edit after it is as quick as any other.
    static TreeAnalysis keptOf(const GrampsDatabase& database);
    // The analysis of `after`, from `previous`, the analysis of `before`, and `change`,
    // TreeChange::between(before, after). Takes over what `previous` kept and costs time in
    // proportion to the change; without anything kept (the first edit after a load) it analyses
    // `after` as a whole and keeps what the next edit needs.
    static TreeAnalysis update(TreeAnalysis previous, const GrampsDatabase& before, const GrampsDatabase& after,
                               const TreeChange& change);
};

// What a window shows first of a freshly loaded tree, given the list order and the layout
// settings it keeps across loads: the whole tree as its list (no search, every gender) and the
// layout around the starting person.
struct FirstView {
    struct Settings {
        PersonSortOrder sortOrder = PersonSortOrder::surname;
        TreeViewMode viewMode = TreeViewMode::ancestors;
        int maxGenerations = 0;

        bool operator==(const Settings&) const = default;
    };

    Settings settings;
    PersonRows people;
    const GrampsPerson* focus = nullptr;  // a record of the tree; none for a tree without people
    TreeLayoutResult layout;              // around focus; empty without one

    // Its two halves, which do not depend on each other and may run side by side, each costing
    // time in proportion to the tree, on any thread: the list of the index's tree (in surname
    // order PersonList::wholeTree, which needs no index), and the focus with its layout.
    void listFrom(const PersonSearchIndex& index);
    void layOut(const GrampsDatabase& database);
};

class DocumentLoader {
public:
    // What a load hands back: the tree with what was prepared for it, or why there is none.
    struct Outcome {
        DatabasePtr database;                              // none when the load failed
        PendingSearchIndex index;                          // of database
        std::optional<WriteRefusal> writeRefusal;          // why the file could not be saved
        std::optional<TreeAnalysis> analysis;              // of database
        std::optional<FirstView> firstView;                // of database, for the settings the load was given
        std::optional<GrampsIdentityAllocator> allocator;  // seeded from database; none unless editable
        QString error;                                     // when the load failed: the text for the window's alert
        bool fromArchive = false;                          // read out of a ZIP archive: nothing to write back to
    };
    // Turns a file's whole bytes and its name into a tree; runs on the worker. A failure is
    // thrown (a QuillometError carries the user's message); null stands for an empty tree. The
    // bytes are the importer's: it may free them as soon as it has read them.
    using Importer = std::function<DatabasePtr(std::string&& bytes, std::string_view filename)>;
    using Finish = std::function<void(Outcome outcome)>;

    DocumentLoader() = default;
    ~DocumentLoader();
    DocumentLoader(const DocumentLoader&) = delete;
    DocumentLoader& operator=(const DocumentLoader&) = delete;

    // Invalidates the running load, then loads the file at `absolutePath` with `importer` on a
    // worker and prepares its first view for `settings`. `finish` is called once on the main
    // thread with the outcome, failures included, unless the load is invalidated before;
    // without a QCoreApplication it is never called.
    void start(const QString& absolutePath, Importer importer, FirstView::Settings settings, Finish finish);
    // Invalidates the running load, if there is one.
    void cancel();

    // Waits up to `msecs` milliseconds until no load of the process runs, invalidated ones
    // included; true when none is left. Their outcomes still arrive through the event loop.
    static bool waitForLoads(int msecs);
    // Lets a load worker drop `garbage`, for the owner of something that takes long to free (a
    // big report, a replaced tree), so that the main thread does not. The worker frees it only
    // when it holds the last reference; whoever drops the last one frees it.
    static void releaseInBackground(std::shared_ptr<const void> garbage);

    // The whole of the file at `path`. Only a regular file is read: a pipe or a device in its
    // place is refused instead of waited on or read without end. Throws FileReadError with the
    // text for the window's alert.
    static std::string readWholeFile(const QString& path);
    // "The file “name” couldn’t be opened because there is no such file."
    static QString noSuchFileMessage(const QString& path);
    // A file name as the window's alerts quote it: “tree.gramps”.
    static QString quoted(const QString& fileName);
    // The text of a caught failure for the window's alert: a QuillometError's message,
    // `outOfMemory` for std::bad_alloc, what() of any other std::exception. Anything else
    // thrown is thrown again.
    static QString failureText(const std::exception_ptr& failure, const QString& outOfMemory);

private:
    // The running load's cancellation flag, shared with its worker; none while no load runs.
    std::shared_ptr<std::atomic<bool>> running_;
};
