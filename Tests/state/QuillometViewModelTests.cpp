// A document window's view model: loading in the background, installing trees, remembering
// and restoring the last file, the file information and the update registry.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <latch>
#include <thread>

#include <sys/stat.h>

#include <QFileInfo>
#include <QSignalSpy>

#include "../model/ZipTestSupport.hpp"
#include "ViewModelTestSupport.hpp"
#include "model/GenealogyImporter.hpp"
#include "model/shared/Gzip.hpp"
#include "state/UpdateDocumentRegistry.hpp"

using namespace TestTrees;

namespace {

using Importer = std::function<DatabasePtr(std::string_view, std::string_view)>;

// People are numbered from 0 in every field: handle h0, ID I0, surname S0. With the small counts
// used here, surname order is therefore also index order, and h0 is the first by name. The title
// is what tells the tests which import ended up in a window.
DatabasePtr titled(const std::string& title, int people = 1)
{
    std::vector<PersonSpec> specs;
    for (int i = 0; i < people; ++i)
        specs.push_back({"h" + std::to_string(i), "I" + std::to_string(i), "P", "S" + std::to_string(i)});
    return tree(specs, {}, std::nullopt, title);
}

std::string shownTitle(const QuillometViewModel& model)
{
    return model.database() ? model.database()->title : "(none)";
}

// Reads the settings store and not the model, so a test sees what has really been written. A
// missing key also comes back as an empty string; tests that care about the difference ask
// contains() instead.
QString rememberedFile(TemporarySettings& temp)
{
    return temp.userDefaults().value(QLatin1String(QuillometViewModel::lastOpenedFileKey)).toString();
}

// Holds imports until released.
struct Gate {
    // A latch works once: after it has reached zero it stays open, and any import that comes to
    // hold() later passes straight through.
    std::latch release{1};
    // Counts arrivals and is not lowered when an import leaves, so it tells how many imports have
    // reached the gate so far, not how many are blocked now.
    std::atomic<int> waiting{0};
    // Called from inside an importer. The arrival is counted before the wait starts, since
    // afterwards the thread is blocked and could not report that it has arrived.
    void hold()
    {
        ++waiting;
        release.wait();
    }
    // Tests open the gate themselves and OpenAtExit opens it again at the end, while counting a
    // latch down below zero is undefined behaviour; hence the check. Check and count are two
    // separate steps, so open the gate from one thread only.
    void open()
    {
        if (!release.try_wait())
            release.count_down();
    }
    // Polls for up to 500 x 10 ms, about five seconds, and then gives up with false, so a load
    // that does not reach the importer fails the test instead of hanging it. The event loop does
    // not run during the wait.
    bool waitUntilHeld(int count = 1)
    {
        for (int i = 0; i < 500 && waiting.load() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Reads the counter again after the loop, so an import that arrived during the last sleep
        // still counts.
        return waiting.load() >= count;
    }
};

// Opens the gate when a test ends, however it ends, so that no import stays blocked.
struct OpenAtExit {
    // Shared with the importer lambdas, which hold their own copies: a worker still inside hold()
    // keeps the gate alive even when the test's own variable is gone.
    std::shared_ptr<Gate> gate;
    // A failed ASSERT returns from the test early, and this still runs. The gate must open before
    // the wait, or blocked imports would use up the whole five seconds. Tests declare the opener
    // after the temporary settings and before the models: destruction goes in reverse, so the
    // models go first, then the loads finish, and the settings go last.
    ~OpenAtExit()
    {
        gate->open();
        QuillometViewModel::waitForBackgroundLoads(5000);
    }
};

// For tests that expect nothing to happen and so have no condition to wait for: first the workers
// finish, then their queued results get a chance to be delivered. The ASSERT leaves only this
// helper, not the calling test, which goes on with its own checks.
void drainLoads()
{
    ASSERT_TRUE(QuillometViewModel::waitForBackgroundLoads(5000));
    // Several passes, so that events posted by a handler during one pass are handled in a later
    // one.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

}  // namespace

// The first load is held inside its importer while the second one runs to its end; then the first
// is released and its outcome arrives too late. Both a late tree and a late error must be dropped
// without a signal.
TEST(QuillometViewModel, OnlyTheLatestOfOverlappingLoadsApplies)
{
    for (const bool firstFails : {false, true}) {
        SCOPED_TRACE(firstFails ? "first load fails late" : "first load succeeds late");
        TemporarySettings temp;
        auto gate = std::make_shared<Gate>();
        const OpenAtExit opener{gate};
        const Importer importer = [gate, firstFails](std::string_view, std::string_view name) -> DatabasePtr {
            if (name == "first.ged") {
                // Only first.ged waits here. The second load has to finish while this thread is
                // blocked, so the two cannot share one worker.
                gate->hold();
                if (firstFails)
                    throw GenealogyImporter::ImportError(GenealogyImporter::ImportErrorCode::unsupportedFormat,
                                                         "first failed");
                return titled("First");
            }
            return titled("Second");
        };
        QuillometViewModel model(false, temp.services(importer));
        const QString first = temp.writeFile(QStringLiteral("first.ged"));
        const QString second = temp.writeFile(QStringLiteral("second.ged"));

        model.loadFile(first, true);
        // The first load must already be inside its importer before the second starts. Otherwise
        // it might be overtaken before it has produced anything, and the late result under test
        // would not occur.
        ASSERT_TRUE(gate->waitUntilHeld());
        model.loadFile(second, true);
        ASSERT_TRUE(processEventsUntil([&] { return !model.isLoading(); }));
        EXPECT_EQ(shownTitle(model), "Second");

        // Created after "Second" is installed, so that the spies count only what the released
        // first load causes. The expected number for both is 0.
        QSignalSpy trees(&model, &QuillometViewModel::databaseChanged);
        QSignalSpy errors(&model, &QuillometViewModel::errorMessageChanged);
        gate->open();
        drainLoads();
        EXPECT_EQ(trees.count(), 0);
        EXPECT_EQ(errors.count(), 0);
        EXPECT_EQ(shownTitle(model), "Second");
        EXPECT_EQ(model.currentFilePath(), second);
        EXPECT_EQ(model.errorMessage(), std::nullopt);
        // Both loads asked to be remembered, so a late first load that still wrote its path would
        // show here.
        EXPECT_EQ(rememberedFile(temp), second);
        EXPECT_FALSE(model.isLoading());
    }
}

// One good load sets the state that has to survive, then five kinds of failure run against the
// same window one after another. Each must end with its own message and leave tree, current path
// and remembered file as they were.
TEST(QuillometViewModel, AFailedLoadKeepsTheTreeAndShowsWhy)
{
    TemporarySettings temp;
    // Two names get a fixed outcome; other files go on to the real importer, which is how
    // empty.ged comes to fail with the program's own text.
    const Importer importer = [](std::string_view bytes, std::string_view name) -> DatabasePtr {
        if (name == "good.ged")
            return titled("Good", 3);
        if (name == "refused.ged")
            throw GenealogyImporter::ImportError(GenealogyImporter::ImportErrorCode::unsupportedFormat,
                                                 "The file is not a family tree.");
        return GenealogyImporter::importData(bytes, name);
    };
    QuillometViewModel model(false, temp.services(importer));
    const QString good = temp.writeFile(QStringLiteral("good.ged"));
    model.loadFile(good, true);
    ASSERT_TRUE(processEventsUntil([&] { return !model.isLoading(); }));
    const DatabasePtr shown = model.database();
    ASSERT_EQ(shownTitle(model), "Good");

    // The real importer's own text for an empty file.
    std::string emptyFileText;
    // The text is fetched from the importer instead of being spelled out, so the test follows a
    // change of wording.
    try {
        GenealogyImporter::importData("", "empty.ged");
    } catch (const QuillometError& error) {
        emptyFileText = error.message();
    }
    // If the importer accepted empty data, the text would still be empty; the test stops here
    // before comparing against it.
    ASSERT_FALSE(emptyFileText.empty());

    struct Case {
        QString path;
        std::string expected;
    };
    // Building the table already writes refused.ged and empty.ged. The other three entries only
    // name a path: missing.ged stays absent, and the pipe and the link are created just below.
    const std::vector<Case> cases = {
        {temp.writeFile(QStringLiteral("refused.ged")), "The file is not a family tree."},
        {temp.writeFile(QStringLiteral("empty.ged"), QByteArray()), emptyFileText},
        {temp.path(QStringLiteral("missing.ged")),
         "The file \u201Cmissing.ged\u201D couldn\u2019t be opened because there is no such file."},
        // Neither waited on nor read without end.
        {temp.path(QStringLiteral("pipe.ged")),
         "The file \u201Cpipe.ged\u201D couldn\u2019t be opened because it is not a regular file."},
        {temp.path(QStringLiteral("zero.ged")),
         "The file \u201Czero.ged\u201D couldn\u2019t be opened because it is not a regular file."},
    };
    // An ordinary blocking open of a pipe for reading waits until someone writes to it, and nobody
    // does here. The link to /dev/zero stands for a source without an end; its message must name
    // the link, zero.ged, not the device behind it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(temp.path(QStringLiteral("pipe.ged"))).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), temp.path(QStringLiteral("zero.ged"))));
    for (const Case& c : cases) {
        // Set anew for each case, so that the check after loadFile can tell a cleared message from
        // one that was not there.
        model.setErrorMessage(QStringLiteral("an older alert"));
        model.loadFile(c.path, true);
        // Holds for the missing file as well: the failure is reported by the running load later,
        // not from within loadFile.
        EXPECT_TRUE(model.isLoading());
        EXPECT_EQ(model.errorMessage(), std::nullopt);  // cleared when the load starts
        ASSERT_TRUE(processEventsUntil([&] { return !model.isLoading(); }));
        EXPECT_EQ(model.errorMessage(), QString::fromStdString(c.expected)) << c.path.toStdString();
        EXPECT_EQ(model.database(), shown);
        // The failed loads were started with the remember flag set, yet neither the window's path
        // nor the stored one may move away from good.ged.
        EXPECT_EQ(model.currentFilePath(), good);
        EXPECT_EQ(rememberedFile(temp), good);
    }
}

TEST(QuillometViewModel, LoadsRealFiles)
{
    struct Case {
        const char* file;
        std::size_t people;
    };
    for (const Case& c : std::vector<Case>{{"gramps/data.gramps", 60}, {"gedcom/gramps-sample.ged", 42}}) {
        SCOPED_TRACE(c.file);
        TemporarySettings temp;
        QuillometViewModel model(false, temp.services());
        const QString path = QStringLiteral(QUILLOMET_TESTDATA "/") + QLatin1String(c.file);
        // The statistics and the report come with the tree (made on the load's worker): they
        // already describe it when the tree is announced.
        std::vector<std::int64_t> announced;
        // Runs while the signal is being sent, so it records the figures as a listener would see
        // them. If the signal never came, the vector would stay empty and the comparison at the
        // end would fail.
        QObject::connect(&model, &QuillometViewModel::databaseChanged, [&] {
            announced = {model.plausibilityReport().checkedPeople(), model.analytics().totalPeople};
        });
        model.loadFile(path, true);
        ASSERT_TRUE(processEventsUntil([&] { return !model.isLoading(); }));
        // The message after << is evaluated only when the assertion fails, that is, when there is
        // an error text; the optional is not dereferenced on success.
        ASSERT_EQ(model.errorMessage(), std::nullopt) << model.errorMessage()->toStdString();
        const DatabasePtr db = model.database();
        ASSERT_TRUE(db);
        EXPECT_EQ(model.filteredPeople().size(), c.people);
        ASSERT_TRUE(model.focusPerson());
        // The home handle may be absent or may name nobody in the tree. In both cases home is null
        // and the first entry of allPeople is the expected focus.
        const GrampsPerson* home = db->homePersonHandle ? db->person(*db->homePersonHandle) : nullptr;
        EXPECT_EQ(model.focusPerson()->handle, (home ? home : db->allPeople.front())->handle);
        EXPECT_FALSE(model.layoutResult().nodes.empty());

        const DataFileInfo info = model.fileInfo();
        EXPECT_EQ(info.fileName, QFileInfo(path).fileName());
        EXPECT_EQ(info.fileFormat, QString::fromStdString(db->fileFormat));
        EXPECT_EQ(info.fileSizeBytes, QFileInfo(path).size());
        EXPECT_TRUE(info.fileModifiedDate.has_value());
        EXPECT_EQ(info.totalIndividuals, static_cast<int>(c.people));
        EXPECT_EQ(info.totalFamilies, static_cast<int>(db->familiesByHandle.size()));

        // The statistics and the plausibility report describe the tree just installed.
        EXPECT_EQ(model.analytics().totalPeople, static_cast<std::int64_t>(c.people));
        EXPECT_EQ(model.analytics().totalFamilies, static_cast<std::int64_t>(db->familiesByHandle.size()));
        EXPECT_EQ(model.plausibilityReport().checkedPeople(), static_cast<std::int64_t>(c.people));
        const auto people = static_cast<std::int64_t>(c.people);
        EXPECT_EQ(announced, (std::vector<std::int64_t>{people, people}));
    }
}

// A tree read out of an archive shows, but cannot be edited: there is no .gramps file to write
// it back into. The same tree opened as the extracted file can.
TEST(QuillometViewModel, TreesFromArchivesAreNotEditable)
{
    // Opened in binary mode because the bytes are packed and written out again and must not change
    // on the way.
    std::ifstream in(QUILLOMET_TESTDATA "/gramps/data.gramps", std::ios::binary);
    const std::string gramps{std::istreambuf_iterator<char>(in), {}};
    const std::string zip = ZipTestSupport::makeZip({{"data.gramps", gramps}});
    struct Case {
        const char* name;
        std::string bytes;
        bool editable;
    };
    // The contents decide, not the name: zip bytes named .gramps are still refused for editing,
    // while a gzip-compressed tree counts as the file itself and stays editable.
    for (const Case& c : std::vector<Case>{{"tree.zip", zip, false},
                                           {"tree.gedz", zip, false},
                                           {"zip-named.gramps", zip, false},
                                           {"data.gramps", gramps, true},
                                           {"data.gramps.gz", *Gzip::compress(gramps), true}}) {
        SCOPED_TRACE(c.name);
        TemporarySettings temp;
        QuillometViewModel model(false, temp.services());
        model.loadFile(temp.writeFile(QString::fromUtf8(c.name), QByteArray::fromStdString(c.bytes)), false);
        ASSERT_TRUE(processEventsUntil([&] { return !model.isLoading(); }));
        ASSERT_EQ(model.errorMessage(), std::nullopt);
        // Each variant must yield the same 60 people, so that a difference in editing can only
        // come from the container.
        ASSERT_EQ(model.database()->peopleByHandle.size(), 60u);
        EXPECT_EQ(model.canEditPeople(), c.editable);
        if (c.editable) {
            EXPECT_EQ(model.editingUnavailableReason(), std::nullopt);
        } else {
            EXPECT_EQ(model.editingUnavailableReason(),
                      QStringLiteral("A tree opened from an archive can't be edited in place. Extract the archive "
                                     "and open the .gramps file inside it to edit the tree."));
        }
    }
}

TEST(QuillometViewModel, FocusesTheHomePersonOrTheFirstByName)
{
    // Deliberately listed against name order: Zander, Miller, Adams. Focusing "a" therefore shows
    // that the fallback takes the first by name and not the first in the input.
    const std::vector<PersonSpec> people = {
        {"z", "I1", "Zoe", "Zander"},
        {"m", "I2", "Max", "Miller"},
        {"a", "I3", "Ada", "Adams"},
    };
    struct Case {
        std::vector<PersonSpec> people;
        std::optional<std::string> home;
        std::optional<std::string> expectedFocus;
    };
    // A known home person wins; an unknown handle and no handle both fall back to Adams; an empty
    // tree has nobody to focus, even though it names a home person.
    const std::vector<Case> cases = {
        {people, "m", "m"},
        {people, "nobody", "a"},
        {people, std::nullopt, "a"},
        {{}, "m", std::nullopt},
    };
    for (const Case& c : cases) {
        TemporarySettings temp;
        QuillometViewModel model(false, temp.services());
        model.setDatabase(tree(c.people, {}, c.home));
        if (!c.expectedFocus) {
            EXPECT_FALSE(model.focusPerson());
            EXPECT_FALSE(model.selectedPerson());
            EXPECT_TRUE(model.history().empty());
            // The index is a position in the history, so an empty history has -1 and a history
            // with one entry has 0.
            EXPECT_EQ(model.historyIndex(), -1);
            EXPECT_EQ(model.layoutResult(), TreeLayoutResult::empty());
            continue;
        }
        ASSERT_TRUE(model.focusPerson());
        EXPECT_EQ(model.focusPerson()->handle, *c.expectedFocus);
        EXPECT_EQ(model.selectedPerson()->handle, *c.expectedFocus);
        ASSERT_EQ(model.history().size(), 1u);
        EXPECT_EQ(model.history().front().handle, *c.expectedFocus);
        EXPECT_EQ(model.historyIndex(), 0);
        // There are no families in these trees, so the layout holds the focused person alone.
        EXPECT_EQ(model.layoutResult().nodes.size(), 1u);
    }
}

// Settings of how the user looks at trees survive a new tree, while whatever refers to the old
// tree's people or narrows its list goes back to the start. The search, the filters and the zoom
// are first moved away from their reset values, or the checks would prove nothing.
TEST(QuillometViewModel, ANewTreeResetsTheWorkingStateOnly)
{
    TemporarySettings temp;
    QuillometViewModel model(false, temp.services());
    model.setDatabase(titled("Old", 4));
    // Adds a second history entry after I0, which the old tree put there when it was installed.
    // The new tree must leave a history with its own I0 only.
    model.setFocusPerson(*model.database()->person("h2"), true);
    model.setSortOrder(PersonSortOrder::birthYear);
    model.setViewMode(TreeViewMode::descendants);
    model.setMaxGenerations(4);
    model.setInspectorTab(InspectorTab::file);
    model.setInspectorVisible(false);
    model.setMinimapVisible(false);
    model.setLastSaveSummary(QStringLiteral("1 change saved"));
    model.setSearchQuery(QStringLiteral("s1"));
    model.setGenderFilter(GenderFilter::female);
    model.setMissingDataFilter(MissingDataFilter::parents);
    model.setZoomScale(2.4);
    // The new tree has an h1 too. The person being edited is dropped all the same and not looked
    // up again by handle, unlike with install().
    model.setEditingPerson(*model.database()->person("h1"));

    model.setDatabase(titled("New", 2));
    EXPECT_EQ(model.sortOrder(), PersonSortOrder::birthYear);
    EXPECT_EQ(model.viewMode(), TreeViewMode::descendants);
    EXPECT_EQ(model.maxGenerations(), 4);
    EXPECT_EQ(model.inspectorTab(), InspectorTab::file);
    EXPECT_FALSE(model.isInspectorVisible());
    EXPECT_FALSE(model.isMinimapVisible());
    EXPECT_EQ(model.lastSaveSummary(), QStringLiteral("1 change saved"));

    EXPECT_EQ(model.searchQuery(), QString());
    EXPECT_EQ(model.genderFilter(), GenderFilter::all);
    EXPECT_EQ(model.missingDataFilter(), MissingDataFilter::none);
    EXPECT_EQ(model.editingPerson(), std::nullopt);
    EXPECT_EQ(model.operationIndex(), 0);
    EXPECT_DOUBLE_EQ(model.zoomScale(), 1.0);
    // The pan is worked out from the new layout at scale 1.0, not merely set to zero.
    EXPECT_EQ(model.panOffset(), Navigation::centeredPan(model.layoutResult(), 1.0));
    EXPECT_EQ(ids(model.history()), (std::vector<std::string>{"I0"}));
    EXPECT_EQ(ids(model.filteredPeople()), (std::vector<std::string>{"I0", "I1"}));
}

TEST(QuillometViewModel, RemembersTheFileOnlyWhenAsked)
{
    TemporarySettings temp;
    const Importer importer = [](std::string_view, std::string_view) { return titled("T"); };
    QuillometViewModel model(false, temp.services(importer));
    const QString a = temp.writeFile(QStringLiteral("a.ged"));
    const QString b = temp.writeFile(QStringLiteral("b.ged"));

    model.loadFile(a, false);
    ASSERT_TRUE(processEventsUntil([&] { return !model.isLoading(); }));
    // Asks for the key itself, because rememberedFile() would give the same empty string for a
    // missing key and for a stored empty path.
    EXPECT_FALSE(temp.userDefaults().contains(QLatin1String(QuillometViewModel::lastOpenedFileKey)));

    model.loadFile(b, true);
    ASSERT_TRUE(processEventsUntil([&] { return !model.isLoading(); }));
    EXPECT_EQ(rememberedFile(temp), b);

    // Opening a.ged without the flag moves the window to it but leaves b.ged, the last file opened
    // with the flag, as the one to restore.
    model.loadFile(a, false);
    ASSERT_TRUE(processEventsUntil([&] { return !model.isLoading(); }));
    EXPECT_EQ(model.currentFilePath(), a);
    EXPECT_EQ(rememberedFile(temp), b);
}

TEST(QuillometViewModel, RestoresTheLastFileOrForgetsItSilently)
{
    struct Case {
        const char* name;
        // A function and not a value, because the path depends on the temporary folder, which is
        // created afresh for each case.
        std::function<QVariant(TemporarySettings&)> stored;  // invalid: no key
        bool loads;
    };
    // "empty text" and "no key" differ: a QVariant holding an empty string is still valid, so the
    // key gets written, while a default QVariant is invalid and leaves the settings untouched.
    const std::vector<Case> cases = {
        {"existing file", [](TemporarySettings& t) { return QVariant(t.writeFile(QStringLiteral("tree.ged"))); }, true},
        {"deleted file", [](TemporarySettings& t) { return QVariant(t.path(QStringLiteral("gone.ged"))); }, false},
        {"relative path", [](TemporarySettings&) { return QVariant(QStringLiteral("tree.ged")); }, false},
        {"empty text", [](TemporarySettings&) { return QVariant(QString()); }, false},
        {"no key", [](TemporarySettings&) { return QVariant(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporarySettings temp;
        const QVariant stored = c.stored(temp);
        if (stored.isValid())
            temp.userDefaults().setValue(QLatin1String(QuillometViewModel::lastOpenedFileKey), stored);
        // Atomic because the importer runs on a worker while the test reads the count on its own
        // thread.
        std::atomic<int> imports{0};
        const Importer importer = [&imports](std::string_view, std::string_view) {
            ++imports;
            return titled("Restored");
        };

        QuillometViewModel model(true, temp.services(importer));
        // The true passed to the constructor asks for the restore. Whether there is something to
        // load is settled before the constructor returns: a usable path is already loading here,
        // the others are not.
        EXPECT_EQ(model.isLoading(), c.loads);
        ASSERT_TRUE(processEventsUntil([&] { return !model.isLoading(); }));
        EXPECT_EQ(model.errorMessage(), std::nullopt);
        if (c.loads) {
            EXPECT_EQ(shownTitle(model), "Restored");
            EXPECT_EQ(model.currentFilePath(), stored.toString());
            EXPECT_EQ(rememberedFile(temp), stored.toString());
        } else {
            // An unusable entry is dropped before any importer runs, and the key is removed too,
            // so the next start does not try it again. No error is shown for it.
            EXPECT_EQ(imports.load(), 0);
            EXPECT_FALSE(model.database());
            EXPECT_FALSE(temp.userDefaults().contains(QLatin1String(QuillometViewModel::lastOpenedFileKey)));
        }
    }
}

TEST(QuillometViewModel, DeclinedLeaveQuestionStartsNothing)
{
    TemporarySettings temp;
    // Captured by reference below, so the test can change the answer between two loads of the same
    // window.
    bool mayLeave = true;
    std::atomic<int> imports{0};
    const Importer importer = [&imports](std::string_view, std::string_view name) {
        ++imports;
        return titled(std::string(name));
    };
    QuillometViewModel model(false, temp.services(importer, [&](QuillometViewModel&) { return mayLeave; }));
    const QString a = temp.writeFile(QStringLiteral("a.ged"));
    const QString b = temp.writeFile(QStringLiteral("b.ged"));

    model.loadFile(a, true);
    mayLeave = false;
    model.loadFile(b, true);  // declined: the running load goes on
    EXPECT_TRUE(model.isLoading());
    ASSERT_TRUE(processEventsUntil([&] { return !model.isLoading(); }));
    EXPECT_EQ(shownTitle(model), "a.ged");

    // A load that starts clears the message, so a text that survives shows that the declined one
    // did not even begin.
    model.setErrorMessage(QStringLiteral("kept"));
    model.loadFile(b, true);
    EXPECT_FALSE(model.isLoading());
    // Gives a load started by mistake the time to reach the importer and be counted; the total
    // must stay at 1, the load of a.ged.
    drainLoads();
    EXPECT_EQ(imports.load(), 1);
    EXPECT_EQ(shownTitle(model), "a.ged");
    EXPECT_EQ(model.errorMessage(), QStringLiteral("kept"));
}

TEST(QuillometViewModel, CancelledOrOrphanedLoadsApplyNothing)
{
    TemporarySettings temp;
    auto gate = std::make_shared<Gate>();
    const OpenAtExit opener{gate};
    const Importer importer = [gate](std::string_view, std::string_view) {
        gate->hold();
        return titled("Late");
    };
    const QString file = temp.writeFile(QStringLiteral("late.ged"));

    QuillometViewModel model(false, temp.services(importer));
    // Held by pointer so that it can be destroyed in the middle of the test while its load is
    // still running.
    auto closing = std::make_unique<QuillometViewModel>(false, temp.services(importer));
    model.loadFile(file, true);
    closing->loadFile(file, true);
    // Both imports must have begun; otherwise a load dropped before its importer ran would pass
    // the test without a late result.
    ASSERT_TRUE(gate->waitUntilHeld(2));
    // The gate is still closed here, so the destructor must return without waiting for its load.
    // The import later finishes for a window that no longer exists.
    closing.reset();  // a window closed while its file loads
    // Takes effect at once for the window, although the worker stays blocked in the importer until
    // the gate opens.
    model.cancelLoading();
    EXPECT_FALSE(model.isLoading());

    gate->open();
    drainLoads();
    EXPECT_FALSE(model.database());
    EXPECT_EQ(model.currentFilePath(), std::nullopt);
    EXPECT_FALSE(temp.userDefaults().contains(QLatin1String(QuillometViewModel::lastOpenedFileKey)));
}

// Unlike setDatabase, install() swaps in a changed version of the same tree: zoom, pan, history
// and focus stay, and the people held by the window are replaced by their new records, matched by
// handle.
TEST(QuillometViewModel, InstallKeepsTheViewAndReResolvesPeople)
{
    TemporarySettings temp;
    QuillometViewModel model(false, temp.services());
    model.setDatabase(tree({{"a", "I1", "Ann", "A"}, {"b", "I2", "Ben", "B"}, {"c", "I3", "Cid", "C"}}));
    // Leads to a focus that differs from the history position. Installing the tree gives [A];
    // focusing B with recording gives [A, B] at index 1; going back gives index 0; focusing B
    // again without recording changes the focus only.
    model.setFocusPerson(*model.database()->person("b"), true);
    model.goBack();
    model.setFocusPerson(*model.database()->person("b"), false);  // history [A, B] at A
    model.setSelectedPerson(*model.database()->person("c"));
    model.setEditingPerson(*model.database()->person("c"));
    model.setZoomScale(1.6);

    // The rebuilt tree renames C and no longer holds B.
    GrampsDatabaseBuilder rebuilt = model.database()->makeBuilder();
    rebuilt.peopleByHandle.erase("b");
    rebuilt.peopleByHandle["c"].firstName = "Cyd";
    const DatabasePtr next = rebuilt.build();
    // An arbitrary offset, set last before install(), so that a recentred view would be noticed.
    model.setPanOffset({12.0, 34.0});
    model.install(next);

    EXPECT_EQ(model.database(), next);
    EXPECT_EQ(model.focusPerson()->firstName, "Ben");  // gone: the old copy stays
    EXPECT_EQ(model.selectedPerson()->firstName, "Cyd");
    EXPECT_EQ(model.editingPerson()->firstName, "Cyd");
    EXPECT_EQ(ids(model.history()), (std::vector<std::string>{"I1", "I2"}));
    EXPECT_EQ(model.history()[1].firstName, "Ben");
    EXPECT_EQ(model.historyIndex(), 0);
    EXPECT_DOUBLE_EQ(model.zoomScale(), 1.6);
    EXPECT_EQ(model.panOffset(), (LayoutSize{12.0, 34.0}));
    ASSERT_EQ(model.layoutResult().nodes.size(), 1u);
    // The layout is still drawn around B, from the old copy, although the new tree has no such
    // person. The people list below comes from the new tree and leaves B out.
    EXPECT_EQ(model.layoutResult().nodes.front().person.handle, "b");
    EXPECT_EQ(ids(model.filteredPeople()), (std::vector<std::string>{"I1", "I3"}));
}

TEST(QuillometViewModel, FileInformation)
{
    TemporarySettings temp;
    QuillometViewModel model(false, temp.services([](std::string_view, std::string_view) {
        // The importer ignores the bytes it gets, so the file's contents matter only for the size,
        // while format, encoding, software and counts come from this tree.
        GrampsDatabaseBuilder b = builder({{"a", "I1", "Ann", "A"}, {"b", "I2", "Ben", "B"}}, {{"f", "a", {}, {"b"}}});
        b.fileFormat = "GEDCOM 5.5.1";
        b.characterEncoding = "ANSEL";
        b.sourceSoftware = "Gramps";
        return b.build();
    }));

    // Without a file and a tree the information consists of placeholders, and the optional fields
    // stay empty.
    const DataFileInfo fresh = model.fileInfo();
    EXPECT_EQ(fresh.fileName, QStringLiteral("Genealogy Database"));
    EXPECT_EQ(fresh.fileFormat, QStringLiteral("Genealogy File (.FILE)"));
    EXPECT_EQ(fresh.fileSizeBytes, 0);
    EXPECT_EQ(fresh.fileSizeFormatted, QStringLiteral("Zero KB"));
    EXPECT_EQ(fresh.characterEncoding, QStringLiteral("UTF-8"));
    EXPECT_EQ(fresh.filePath, std::nullopt);
    EXPECT_EQ(fresh.sourceSoftware, std::nullopt);
    EXPECT_EQ(fresh.totalIndividuals + fresh.totalFamilies + fresh.totalEvents + fresh.totalPlaces + fresh.totalNotes,
              0);

    // 2500 bytes are 2.5 KB in steps of 1000, shown as 3 KB after rounding up.
    const QString path = temp.writeFile(QStringLiteral("family.ged"), QByteArray(2500, 'x'));
    model.loadFile(path, true);
    ASSERT_TRUE(processEventsUntil([&] { return !model.isLoading(); }));
    const DataFileInfo loaded = model.fileInfo();
    EXPECT_EQ(loaded.fileName, QStringLiteral("family.ged"));
    EXPECT_EQ(loaded.fileFormat, QStringLiteral("GEDCOM 5.5.1"));
    EXPECT_EQ(loaded.filePath, path);
    EXPECT_EQ(loaded.fileSizeBytes, 2500);
    EXPECT_EQ(loaded.fileSizeFormatted, QStringLiteral("3 KB"));
    EXPECT_TRUE(loaded.fileModifiedDate.has_value());
    EXPECT_EQ(loaded.characterEncoding, QStringLiteral("ANSEL"));
    EXPECT_EQ(loaded.sourceSoftware, QStringLiteral("Gramps"));
    EXPECT_EQ(loaded.totalIndividuals, 2);
    EXPECT_EQ(loaded.totalFamilies, 1);

    // Size and dates are looked up on disk at each call, so they vanish with the file. The name
    // comes from the path and the counts from the tree, so both remain.
    ASSERT_TRUE(QFile::remove(path));
    const DataFileInfo gone = model.fileInfo();
    EXPECT_EQ(gone.fileName, QStringLiteral("family.ged"));
    EXPECT_EQ(gone.fileSizeBytes, 0);
    EXPECT_EQ(gone.fileCreatedDate, std::nullopt);
    EXPECT_EQ(gone.fileModifiedDate, std::nullopt);
    EXPECT_EQ(gone.totalIndividuals, 2);
}

TEST(DataFileInfo, ByteCountsReadLikeAFileBrowser)
{
    // Units step by 1000. KB are whole numbers, MB have up to one decimal and GB up to two, with
    // trailing zeros dropped: 1234567 gives 1.2 MB, 2000000 gives 2 MB. Rounding can lead into the
    // next unit: 999499 is 999.499 and stays 999 KB, but 999500 rounds to 1000 KB and is shown as
    // 1 MB.
    const std::vector<std::pair<qint64, const char*>> cases = {
        {0, "Zero KB"},    {1, "1 byte"},         {532, "532 bytes"},      {999, "999 bytes"},      {1000, "1 KB"},
        {1499, "1 KB"},    {2500, "3 KB"},        {999499, "999 KB"},      {999500, "1 MB"},        {1234567, "1.2 MB"},
        {2000000, "2 MB"}, {16400000, "16.4 MB"}, {1234567890, "1.23 GB"}, {5000000000000, "5 TB"},
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(DataFileInfo::formatByteCount(bytes), QString::fromUtf8(expected)) << bytes;
}

// A window joins the registry when constructed and leaves it when destroyed. A restart is possible
// only while no registered window is loading and no person editor is shown; the test goes through
// these states one by one.
TEST(QuillometViewModel, JoinsTheUpdateRegistry)
{
    TemporarySettings temp;
    temp.settings().setDefaultTreeGenerations(7);
    auto gate = std::make_shared<Gate>();
    const OpenAtExit opener{gate};
    const Importer importer = [gate](std::string_view, std::string_view) {
        gate->hold();
        return titled("T");
    };
    auto kept = std::make_unique<QuillometViewModel>(false, temp.services(importer));
    EXPECT_EQ(kept->maxGenerations(), 7);
    temp.settings().setDefaultTreeGenerations(3);  // reaches only windows opened later
    EXPECT_EQ(kept->maxGenerations(), 7);
    // Outlives the window it points to. After the block it is only compared with the registry's
    // entries, not followed.
    QuillometViewModel* released = nullptr;
    {
        auto other = std::make_unique<QuillometViewModel>(false, temp.services(importer));
        EXPECT_EQ(other->maxGenerations(), 3);
        released = other.get();
        const auto documents = UpdateDocumentRegistry::documents();
        // Counting the window, instead of the whole list, reveals a double entry and does not
        // depend on which other windows are registered.
        EXPECT_EQ(std::count(documents.begin(), documents.end(), kept.get()), 1);
        EXPECT_EQ(std::count(documents.begin(), documents.end(), released), 1);
    }
    const auto afterRelease = UpdateDocumentRegistry::documents();
    EXPECT_EQ(std::count(afterRelease.begin(), afterRelease.end(), released), 0);
    EXPECT_TRUE(UpdateDocumentRegistry::canRestart());

    // The gate keeps the import blocked, so the window is certain to be loading when the next line
    // asks.
    kept->loadFile(temp.writeFile(QStringLiteral("t.ged")), true);
    EXPECT_FALSE(UpdateDocumentRegistry::canRestart());  // a file is loading
    gate->open();
    ASSERT_TRUE(processEventsUntil([&] { return !kept->isLoading(); }));
    EXPECT_TRUE(UpdateDocumentRegistry::canRestart());

    bool editorShown = true;
    // The check is stored for the whole process and refers to a local variable, so it is asked
    // afresh on each call: changing editorShown is enough to change the answer.
    UpdateDocumentRegistry::setPersonEditorVisibilityCheck([&] { return editorShown; });
    EXPECT_FALSE(UpdateDocumentRegistry::canRestart());
    editorShown = false;
    EXPECT_TRUE(UpdateDocumentRegistry::canRestart());
    // Has to be taken out before the test ends, or the registry would keep a function that refers
    // to a variable that is gone.
    UpdateDocumentRegistry::setPersonEditorVisibilityCheck({});

    // Removes a window that is still alive. Its destructor runs afterwards, when it is no longer
    // in the list.
    UpdateDocumentRegistry::remove(kept.get());
    const auto afterRemove = UpdateDocumentRegistry::documents();
    EXPECT_EQ(std::count(afterRemove.begin(), afterRemove.end(), kept.get()), 0);
}
