// Installing a loaded tree: what the load's worker prepared (the first list and layout) shows
// exactly what the window would compute itself, and the trees shown before are freed on a
// worker, never on the main thread.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "ViewModelTestSupport.hpp"
#include "support/TreeSketch.hpp"

using namespace TestTrees;

namespace {

// Three generations with the home person in the middle; identifiers, birth years and names
// each put the people in another order.
DatabasePtr family()
{
    // The data makes the orders tell apart. By birth year Greta (1899) comes before Gustav (1901),
    // by surname Alm before Berg, and I10 sorts before I2 as text but after it as a number. Maja
    // has no birth year and f3 has no father, so both gaps pass through the list and the layout.
    return tree(
        {
            {"gf", "I10", "Gustav", "Berg", Gender::male, year(1901)},
            {"gm", "I2", "Greta", "Alm", Gender::female, year(1899)},
            {"fa", "I7", "Frans", "Berg", Gender::male, year(1930)},
            {"mo", "I30", "Maja", "Dahl", Gender::female},
            {"me", "I4", "Ebba", "Berg", Gender::female, year(1960)},
            {"si", "I11", "Sten", "Berg", Gender::male, year(1958)},
            {"ch", "I1", "Carl", "Ek", Gender::male, year(1990)},
        },
        {
            {"f1", "gf", "gm", {"fa"}},
            {"f2", "fa", "mo", {"me", "si"}},
            {"f3", std::nullopt, "me", {"ch"}},
        },
        "me");
}

// What the list order and the layout depend on, kept together so that a test can give two windows
// the same values.
struct ViewSettings {
    PersonSortOrder sortOrder;
    TreeViewMode viewMode;
    int maxGenerations;
};

// Works on a window with or without a tree, and also while a load is running.
void apply(QuillometViewModel& model, const ViewSettings& settings)
{
    model.setSortOrder(settings.sortOrder);
    model.setViewMode(settings.viewMode);
    model.setMaxGenerations(settings.maxGenerations);
}

// Which thread dropped the last reference to a tracked tree.
struct Freed {
    // Guards `thread`, which a worker may write while the test reads it.
    std::mutex mutex;
    // Empty until a tracked tree is freed. A later free overwrites it, so a test that follows one
    // particular free resets it first.
    std::optional<std::thread::id> thread;
};

// `database`, wrapped so that the thread dropping its last reference is recorded in `freed`.
DatabasePtr tracked(DatabasePtr database, std::shared_ptr<Freed> freed)
{
    struct Holder {
        DatabasePtr database;
        std::shared_ptr<Freed> freed;
    };
    // The deleter runs on whichever thread drops the last reference, so the current thread's id is
    // the answer sought. The tree is destroyed with the lock still held, so a reader who sees the
    // id also finds the tree gone. Callers keep their own reference to `freed`, which lets the
    // mutex outlive the holder.
    auto holder = std::shared_ptr<Holder>(new Holder{std::move(database), std::move(freed)}, [](Holder* held) {
        const std::lock_guard lock(held->freed->mutex);
        held->freed->thread = std::this_thread::get_id();
        delete held;
    });
    // The aliasing constructor: the result points at the tree but shares the holder's reference
    // count. Copies and weak pointers made from it therefore count towards the holder, and the
    // last copy to go runs the deleter above.
    return DatabasePtr(holder, holder->database.get());
}

}  // namespace

// Compares a window that loaded the tree with a second one that was handed the same tree through
// setDatabase and so had no worker's results to use.
TEST(LoadInstall, ALoadShowsWhatTheWindowWouldComputeForItsCurrentSettings)
{
    const DatabasePtr loaded = family();
    struct Case {
        const char* reason;
        ViewSettings atStart;
        // Empty when the settings stay as they were at the start.
        std::optional<ViewSettings> changedWhileLoading;
    };
    // The last two cases each make one half of the prepared result stale: the first changes only
    // the order, the second only the view mode and depth.
    const std::vector<Case> cases = {
        {"default settings", {PersonSortOrder::surname, TreeViewMode::ancestors, 0}, std::nullopt},
        {"kept order and depth", {PersonSortOrder::birthYear, TreeViewMode::descendants, 2}, std::nullopt},
        {"identifier order, both ways", {PersonSortOrder::id, TreeViewMode::hourglass, 1}, std::nullopt},
        {"order changed while loading",
         {PersonSortOrder::surname, TreeViewMode::ancestors, 0},
         ViewSettings{PersonSortOrder::id, TreeViewMode::ancestors, 0}},
        {"layout changed while loading",
         {PersonSortOrder::birthYear, TreeViewMode::ancestors, 0},
         ViewSettings{PersonSortOrder::birthYear, TreeViewMode::hourglass, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        TemporarySettings temp;
        QuillometViewModel model(false, temp.services([&](std::string_view, std::string_view) { return loaded; }));
        apply(model, c.atStart);
        // A search and a filter from before the load must not survive it. Only Ebba is both a Berg
        // and female, so a leftover would cut the list of seven down to one.
        model.setSearchQuery(QStringLiteral("berg"));
        model.setGenderFilter(GenderFilter::female);
        model.loadFile(temp.writeFile(QStringLiteral("family.ged")), false);
        // The worker was given the settings of the start; the window has others by the end.
        if (c.changedWhileLoading)
            apply(model, *c.changedWhileLoading);
        ASSERT_TRUE(processEventsUntil([&] { return !model.isLoading(); }));
        ASSERT_EQ(model.database(), loaded);

        // Settings of its own, so that neither window can read what the other stored.
        TemporarySettings referenceSettings;
        QuillometViewModel reference(false, referenceSettings.services());
        // The reference gets the settings in force at the end. For "order changed while loading"
        // that is the identifier order, not the surname order the load began with.
        apply(reference, c.changedWhileLoading.value_or(c.atStart));
        reference.setDatabase(loaded);

        EXPECT_EQ(ids(model.filteredPeople()), ids(reference.filteredPeople()));
        EXPECT_EQ(model.filteredPeople().database(), loaded);
        ASSERT_TRUE(model.focusPerson());
        EXPECT_EQ(model.focusPerson()->handle, "me");
        EXPECT_EQ(model.selectedPerson(), model.focusPerson());
        // `ids` gives identifiers, not handles: I4 is the person with the handle "me".
        EXPECT_EQ(ids(model.history()), (std::vector<std::string>{"I4"}));
        EXPECT_EQ(model.layoutResult(), reference.layoutResult());
        // Two empty layouts would also be equal, so this makes sure the comparison above had
        // something to compare.
        EXPECT_GT(model.layoutResult().nodes.size(), 1u);
        EXPECT_EQ(model.panOffset(), reference.panOffset());
        EXPECT_EQ(model.searchQuery(), QString());
        EXPECT_EQ(model.genderFilter(), GenderFilter::all);
    }
}

// The searches follow the load at once, with no wait for background work, so the answers must be
// right whether or not the index is ready.
TEST(LoadInstall, SearchesAndEditsRightAfterALoadFindWhatTheWindowWouldFind)
{
    // The search index of a load may still be in the making when the tree is shown.
    struct Case {
        const char* reason;
        PersonSortOrder sortOrder;
        const char* file;
        // Needs a Gramps file, as only such a tree is edited here.
        bool edit;
    };
    const std::vector<Case> cases = {
        {"surname order", PersonSortOrder::surname, "family.ged", false},
        {"birth-year order", PersonSortOrder::birthYear, "family.ged", false},
        {"an edit first", PersonSortOrder::surname, "family.gramps", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        TemporarySettings temp;
        QuillometViewModel model(false, temp.services([](std::string_view, std::string_view) { return family(); }));
        model.setSortOrder(c.sortOrder);
        model.loadFile(temp.writeFile(QString::fromLatin1(c.file)), false);
        ASSERT_TRUE(processEventsUntil([&] { return !model.isLoading(); }));
        ASSERT_TRUE(model.database());

        TemporarySettings referenceSettings;
        QuillometViewModel reference(false, referenceSettings.services());
        reference.setSortOrder(c.sortOrder);
        reference.setDatabase(model.database());
        // The edit gives the window a new tree. The reference receives that tree whole, so its
        // answers don't come from updating an earlier index.
        if (c.edit) {
            ASSERT_TRUE(model.createPerson("Nils", "Berg", Gender::male));
            reference.setDatabase(model.database());
        }
        // "berg" is a surname, "I1" begins I1, I10 and I11, "19" stands in every birth year given
        // except 1899, and "zzz" stands nowhere. The queries run in turn on the same two windows,
        // so each search also starts from the one before.
        for (const char* query : {"berg", "I1", "19", "zzz", ""}) {
            model.setSearchQuery(QString::fromLatin1(query));
            reference.setSearchQuery(QString::fromLatin1(query));
            EXPECT_EQ(ids(model.filteredPeople()), ids(reference.filteredPeople())) << query;
        }
    }
}

// The family links of the birth-year estimates serve only the later versions of an edited
// tree; a tree the window does not edit lets them go, its estimates unchanged.
TEST(LoadInstall, OnlyATreeTheWindowMayEditKeepsTheLinksOfItsEstimates)
{
    for (const bool gedcom : {true, false}) {
        SCOPED_TRACE(gedcom ? "GEDCOM" : "Gramps XML");
        // Parents with birth dates, their child without one.
        TreeSketch sketch;
        // Ebba has no birth date, so her estimate has to come through the family, from parents
        // born in 1930 and 1932.
        sketch.person("fa", "Frans", "Berg", 1930).person("mo", "Maja", "Dahl", 1932).person("me", "Ebba", "Berg");
        sketch.family("f1", "fa", "mo", {"me"});
        if (gedcom)
            sketch.format("GEDCOM (.ged)");
        // Built apart from the tree that gets loaded, so it keeps the estimate as it was before
        // any links were let go.
        const DatabasePtr fresh = sketch.build();
        // Without an estimate here, the last comparison could pass with both sides missing.
        ASSERT_TRUE(fresh->estimatedBirthYear(*fresh->person("me")));
        TemporarySettings temp;
        QuillometViewModel model(false,
                                 temp.services([&](std::string_view, std::string_view) { return sketch.build(); }));
        model.loadFile(temp.writeFile(QString::fromLatin1(gedcom ? "family.ged" : "family.gramps")), false);
        ASSERT_TRUE(processEventsUntil([&] { return !model.isLoading(); }));
        ASSERT_TRUE(model.database());
        // One check for both formats: no bytes may remain for GEDCOM, and some must remain for
        // Gramps XML.
        EXPECT_EQ(model.database()->birthYearLinksBytes() == 0, gedcom);
        EXPECT_EQ(model.database()->estimatedBirthYear(*model.database()->person("me")),
                  fresh->estimatedBirthYear(*fresh->person("me")));
    }
}

TEST(LoadInstall, ATreeWithoutPeopleLoadsWithAnEmptyListAndLayout)
{
    TemporarySettings temp;
    QuillometViewModel model(false, temp.services([](std::string_view, std::string_view) { return tree({}); }));
    // Starts from a filled window, so the empty tree has to clear a list, a focus person, a
    // history and a layout that were really there.
    model.setDatabase(family());
    model.loadFile(temp.writeFile(QStringLiteral("empty.ged")), false);
    ASSERT_TRUE(processEventsUntil([&] { return !model.isLoading(); }));
    ASSERT_TRUE(model.database());
    EXPECT_TRUE(model.filteredPeople().empty());
    EXPECT_FALSE(model.focusPerson());
    EXPECT_TRUE(model.history().empty());
    EXPECT_EQ(model.layoutResult(), TreeLayoutResult::empty());
}

TEST(LoadInstall, TheTreeShownBeforeIsFreedOffTheMainThread)
{
    auto freed = std::make_shared<Freed>();
    // Each load gets a newly built tree with its own holder, all reporting to the same `freed`.
    const auto trackedTree = [freed] { return tracked(family(), freed); };

    struct Case {
        const char* reason;
        bool edited;  // an edit makes the tree shown differ from the one read
    };
    for (const Case& c : {Case{"as read", false}, Case{"after an edit", true}}) {
        SCOPED_TRACE(c.reason);
        TemporarySettings temp;
        QuillometViewModel model(false,
                                 temp.services([&](std::string_view, std::string_view) { return trackedTree(); }));
        const QString path = temp.writeFile(QStringLiteral("family.gramps"));
        model.loadFile(path, false);
        ASSERT_TRUE(processEventsUntil([&] { return !model.isLoading(); }));
        // A weak pointer, since a strong one held here would keep the tree alive and make this
        // thread its last owner.
        std::weak_ptr<const GrampsDatabase> first = model.database();
        if (c.edited) {
            ASSERT_TRUE(model.createPerson("Nils", "Berg", Gender::male));
            ASSERT_EQ(model.operationIndex(), 1);
            // Only the tree that was read is tracked. After the edit the window shows another one,
            // and the test follows the release of the tree read.
            ASSERT_NE(model.database(), first.lock());
        }
        {
            // Forgets frees recorded so far, such as that of the previous case's window, so that
            // the id read below comes from the second load.
            const std::lock_guard lock(freed->mutex);
            freed->thread.reset();
        }

        model.loadFile(path, false);
        ASSERT_TRUE(processEventsUntil([&] { return !model.isLoading(); }));
        ASSERT_NE(model.database(), first.lock());
        // Both kinds of background work must have ended before the result is read, or a free still
        // under way would look like a tree kept alive.
        ASSERT_TRUE(QuillometViewModel::waitForBackgroundLoads(5000));
        ASSERT_TRUE(QuillometViewModel::waitForBackgroundEditWork(5000));
        EXPECT_TRUE(first.expired());
        const std::lock_guard lock(freed->mutex);
        // Tells a tree that was never freed from one freed on the wrong thread, and guards the
        // dereference below.
        ASSERT_TRUE(freed->thread);
        EXPECT_NE(*freed->thread, std::this_thread::get_id());
    }
}

TEST(LoadInstall, ClosingTheWindowFreesItsTreesOffTheMainThread)
{
    struct Case {
        const char* reason;
        const char* file;
        bool edited;
    };
    for (const Case& c : {Case{"read-only file", "family.ged", false}, Case{"as read", "family.gramps", false},
                          Case{"after an edit", "family.gramps", true}}) {
        SCOPED_TRACE(c.reason);
        auto freed = std::make_shared<Freed>();
        // Both outlive the window in the inner scope. They name the same tree unless the case
        // edits, when `shown` is the edited tree, which is not tracked and is checked only for
        // having expired.
        std::weak_ptr<const GrampsDatabase> read;
        std::weak_ptr<const GrampsDatabase> shown;
        {
            TemporarySettings temp;
            QuillometViewModel model(
                false, temp.services([&](std::string_view, std::string_view) { return tracked(family(), freed); }));
            model.loadFile(temp.writeFile(QString::fromLatin1(c.file)), false);
            ASSERT_TRUE(processEventsUntil([&] { return !model.isLoading(); }));
            ASSERT_TRUE(model.database());
            read = model.database();
            if (c.edited) {
                ASSERT_TRUE(model.createPerson("Nils", "Berg", Gender::male));
                ASSERT_NE(model.database(), read.lock());
            }
            shown = model.database();
        }
        // The waits are static, so they still work after the window is destroyed, when its trees
        // may yet be on their way out.
        ASSERT_TRUE(QuillometViewModel::waitForBackgroundLoads(5000));
        ASSERT_TRUE(QuillometViewModel::waitForBackgroundEditWork(5000));
        EXPECT_TRUE(read.expired());
        EXPECT_TRUE(shown.expired());
        const std::lock_guard lock(freed->mutex);
        ASSERT_TRUE(freed->thread);
        EXPECT_NE(*freed->thread, std::this_thread::get_id());
    }
}
