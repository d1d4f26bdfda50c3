// One edit in a window showing a generated tree of 100k (and 1M) people, end to end: from the
// editing operation until the new tree, its person list, its layout, its statistics and its
// plausibility report are installed. Goals: under 100 ms at 100k people, under 1 s at 1M.
//
// The edit log makes each new version from the one before, sharing every record the edit left
// alone; the steps of a full build are also timed one by one, so the cost of each part is
// visible.
//
// Pass --benchmark_filter to run a part: the 1M-person runs of the edit log need about 3 GB,
// those of the window (BM_Perform*/1000000) about 9 GB and a few minutes to set up.
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "SyntheticTree.hpp"
#include "analysis/PlausibilityChecker.hpp"
#include "analysis/TreeAnalytics.hpp"
#include "editing/GrampsOperationPreview.hpp"
#include "editing/PersonDraft.hpp"
#include "editing/TreeEditRules.hpp"
#include "state/PersonList.hpp"
#include "state/QuillometSettings.hpp"
#include "state/QuillometViewModel.hpp"
#include "state/TreeEditLog.hpp"
#include "state/TreeLayoutEngine.hpp"

namespace {

constexpr std::size_t treeSize = 100'000;
constexpr std::uint64_t treeSeed = 20240601;
constexpr int currentYear = 2025;

struct Fixture {
    DatabasePtr loaded;
    QTemporaryDir settingsDir;
    std::unique_ptr<QuillometSettings> settings;
    std::unique_ptr<QuillometViewModel> model;
};

Fixture& fixture(std::size_t people = treeSize)
{
    static std::map<std::size_t, Fixture*> made;
    Fixture*& value = made[people];
    if (!value) {
        auto* f = new Fixture;
        f->loaded = SyntheticTree::makeBuilder({people, treeSeed}).build();
        f->settings = std::make_unique<QuillometSettings>(
            std::make_unique<QSettings>(f->settingsDir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
        QuillometViewModelServices services;
        services.settings = f->settings.get();
        services.userDefaults =
            std::make_shared<QSettings>(f->settingsDir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        f->model = std::make_unique<QuillometViewModel>(false, services);
        f->model->setDatabase(f->loaded);
        value = f;
    }
    return *value;
}

// A person to edit in iteration i, spread over the tree.
const GrampsPerson& someone(const QuillometViewModel& model, std::size_t i)
{
    const auto& people = model.database()->allPeople;
    return *people[(i * 7919) % people.size()];
}

// The edit a user makes in the person editor: a changed birth place and note, and with
// `newBirthYear` a changed birth date too, which the birth-year estimates follow.
void editOnce(QuillometViewModel& model, std::size_t i, bool newBirthYear = false)
{
    const GrampsPerson person = someone(model, i);
    PersonDraft draft = model.draft(person);
    draft.birthPlace = "Place " + std::to_string(i);
    draft.noteText = "Note " + std::to_string(i);
    if (newBirthYear)
        draft.birthDateText = std::to_string(1700 + i % 300);
    model.applyDraft(draft, person);
}

// A child and a family with a parent that lists it, spread over the tree like someone().
struct ChildLink {
    std::string child;
    std::string family;
    std::string parent;
};

ChildLink someChildLink(const GrampsDatabase& tree, std::size_t i)
{
    const auto& people = tree.allPeople;
    for (std::size_t step = 0; step < people.size(); ++step) {
        const GrampsPerson& person = *people[(i * 7919 + step) % people.size()];
        for (const RecordText& handle : person.childOfFamilyHandles) {
            const GrampsFamily* family = tree.family(handle);
            if (family && (family->fatherHandle || family->motherHandle))
                return {person.handle, family->handle,
                        family->fatherHandle ? *family->fatherHandle : *family->motherHandle};
        }
    }
    return {};
}

// A family edit in the window: in even rounds a child is taken from its parents' family, in
// odd rounds given back to the parent.
void familyEditOnce(QuillometViewModel& model, std::size_t i, ChildLink& link)
{
    const GrampsDatabase& tree = *model.database();
    if (i % 2 == 0) {
        link = someChildLink(tree, i / 2);
        model.removeChild(*tree.person(link.child), *tree.family(link.family));
    } else {
        model.addChild(*tree.person(link.child), *tree.person(link.parent));
    }
}

// The statistics and plausibility report that the window computes for every new tree.
void analyse(const GrampsDatabase& database)
{
    benchmark::DoNotOptimize(TreeAnalytics::compute(database, currentYear));
    benchmark::DoNotOptimize(PlausibilityChecker::analyze(database, PlausibilityThresholds(), currentYear));
}

// A perform on a log that already holds edits: the usual case while a user works. The window
// follows it with the person list, the layout, the statistics and the plausibility report.
void performEdits(benchmark::State& state, const std::function<void(QuillometViewModel&, std::size_t)>& edit)
{
    Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    QuillometViewModel& model = *f.model;
    model.discardPendingEdits();
    edit(model, 0);
    std::size_t i = 1;
    for (auto _ : state) {
        // A user looks at the result before the next edit; by then the replaced tree is freed.
        state.PauseTiming();
        QuillometViewModel::waitForBackgroundEditWork(-1);
        state.ResumeTiming();
        edit(model, i++);
    }
    state.counters["people"] = static_cast<double>(model.database()->peopleByHandle.size());
    state.counters["logLength"] = static_cast<double>(model.operations().size());
}

void BM_Perform(benchmark::State& state)
{
    performEdits(state, [](QuillometViewModel& model, std::size_t i) { editOnce(model, i); });
}

void BM_PerformBirthYear(benchmark::State& state)
{
    performEdits(state, [](QuillometViewModel& model, std::size_t i) { editOnce(model, i, true); });
}

// Family edits (a child taken from a family and given back), which change the links the
// birth-year estimates follow.
void BM_PerformFamily(benchmark::State& state)
{
    ChildLink link;
    performEdits(state, [&](QuillometViewModel& model, std::size_t i) { familyEditOnce(model, i, link); });
}

// The same perform, followed by the statistics and the plausibility report of the new tree.
void BM_PerformWithStatisticsAndReport(benchmark::State& state)
{
    Fixture& f = fixture();
    QuillometViewModel& model = *f.model;
    model.discardPendingEdits();
    editOnce(model, 0);
    std::size_t i = 1;
    for (auto _ : state) {
        state.PauseTiming();
        QuillometViewModel::waitForBackgroundEditWork(-1);
        state.ResumeTiming();
        editOnce(model, i++);
        analyse(*model.database());
    }
}

// The first edit after a load.
void BM_FirstPerform(benchmark::State& state)
{
    Fixture& f = fixture();
    QuillometViewModel& model = *f.model;
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model.discardPendingEdits();
        QuillometViewModel::waitForBackgroundEditWork(-1);
        state.ResumeTiming();
        editOnce(model, i++);
    }
}

// Undo steps back to the version the log kept; the window then installs it.
void BM_UndoAfterTenEdits(benchmark::State& state)
{
    Fixture& f = fixture();
    QuillometViewModel& model = *f.model;
    model.discardPendingEdits();
    for (std::size_t i = 0; i < 10; ++i)
        editOnce(model, i);
    for (auto _ : state) {
        model.undo();
        state.PauseTiming();
        model.redo();
        QuillometViewModel::waitForBackgroundEditWork(-1);
        state.ResumeTiming();
    }
}

// --- The steps of a perform, one by one, on the loaded tree ------------------------------

void BM_StepApplyOneOperation(benchmark::State& state)
{
    Fixture& f = fixture();
    GrampsDatabaseBuilder builder = f.loaded->makeBuilder();
    GrampsIdentityAllocator allocator(*f.loaded);
    std::size_t i = 0;
    for (auto _ : state) {
        PersonEdit edit;
        edit.personHandle = f.loaded->allPeople[(i * 7919) % f.loaded->allPeople.size()]->handle;
        edit.birthPlace = "Place " + std::to_string(i++);
        edit.birthEventToCreate = allocator.newRecord("E");
        GrampsOperationPreview::apply(TreeOperation(edit), builder);
    }
}

// Copying a builder (its tables share their blocks with the original).
void BM_StepCopyBuilder(benchmark::State& state)
{
    Fixture& f = fixture();
    const GrampsDatabaseBuilder builder = f.loaded->makeBuilder();
    for (auto _ : state) {
        auto copy = std::make_unique<GrampsDatabaseBuilder>(builder);
        benchmark::DoNotOptimize(copy.get());
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
}

void BM_StepBuildCopy(benchmark::State& state)
{
    Fixture& f = fixture();
    const GrampsDatabaseBuilder builder = f.loaded->makeBuilder();
    for (auto _ : state) {
        state.PauseTiming();
        GrampsDatabaseBuilder copy = builder;
        state.ResumeTiming();
        DatabasePtr built = std::move(copy).build();
        benchmark::DoNotOptimize(built.get());
        state.PauseTiming();
        built.reset();
        state.ResumeTiming();
    }
}

// Releasing the tree that an edit replaces.
void BM_StepReleaseTree(benchmark::State& state)
{
    Fixture& f = fixture();
    const GrampsDatabaseBuilder builder = f.loaded->makeBuilder();
    for (auto _ : state) {
        state.PauseTiming();
        DatabasePtr built = builder.build();
        state.ResumeTiming();
        built.reset();
    }
}

void BM_StepSearchIndex(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(std::make_shared<const PersonSearchIndex>(f.loaded));
}

void BM_StepPersonList(benchmark::State& state)
{
    Fixture& f = fixture();
    const PersonSearchIndex index(f.loaded);
    for (auto _ : state)
        benchmark::DoNotOptimize(PersonList::filter(index, "", GenderFilter::all, PersonSortOrder::surname));
}

void BM_StepLayout(benchmark::State& state)
{
    Fixture& f = fixture();
    QuillometViewModel& model = *f.model;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            TreeLayoutEngine::computeLayout(*f.loaded, *model.focusPerson(), model.viewMode(), model.maxGenerations()));
}

void BM_StepStatistics(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(TreeAnalytics::compute(*f.loaded, currentYear));
}

void BM_StepPlausibilityReport(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(PlausibilityChecker::analyze(*f.loaded, PlausibilityThresholds(), currentYear));
}

// --- The edit log alone, on trees of 100k and 1M people -----------------------------------
// From an operation until the new version of the tree is made (or, for undo, is current);
// what the window derives from the tree afterwards is timed above.

const DatabasePtr& loadedTree(std::size_t people)
{
    static std::map<std::size_t, DatabasePtr> trees;
    DatabasePtr& tree = trees[people];
    if (!tree)
        tree = SyntheticTree::makeBuilder({people, treeSeed}).build();
    return tree;
}

// The edit of editOnce, made as the view model makes it; with `newBirthYear` the birth date
// changes too, and with it the birth-year estimates.
PersonEdit birthPlaceAndNoteEdit(const GrampsDatabase& tree, std::size_t i, GrampsIdentityAllocator& allocator,
                                 bool newBirthYear = false)
{
    const GrampsPerson& person = *tree.allPeople[(i * 7919) % tree.allPeople.size()];
    PersonEdit edit;
    edit.personHandle = person.handle;
    edit.birthPlace = "Place " + std::to_string(i);
    edit.noteText = "Note " + std::to_string(i);
    if (newBirthYear)
        edit.birthDateText = std::to_string(1700 + i % 300);
    if (!DraftLookup::personEventToEdit(EventType::isBirth, person, tree.eventsByHandle))
        edit.birthEventToCreate = allocator.newRecord("E");
    if (!DraftLookup::firstNote(person, tree.notesByHandle))
        edit.noteToCreate = allocator.newRecord("N");
    return edit;
}

// An edit log on a loaded tree, applying the edit of editOnce.
struct LogOnTree {
    explicit LogOnTree(const DatabasePtr& base) : allocator(*base), shown(base) { log.reset(base); }

    void edit(std::size_t i, bool newBirthYear = false)
    {
        log.append(birthPlaceAndNoteEdit(*shown, i, allocator, newBirthYear));
        shown = log.replay();
    }

    TreeEditLog log;
    GrampsIdentityAllocator allocator;
    DatabasePtr shown;
};

// Edits on a log that already holds one, as in BM_Perform: the first edit after a load may
// gather what later edits reuse.
void BM_LogEdit(benchmark::State& state)
{
    LogOnTree tree(loadedTree(static_cast<std::size_t>(state.range(0))));
    tree.edit(0);
    std::size_t i = 1;
    for (auto _ : state)
        tree.edit(i++);
}

void BM_LogEditBirthYear(benchmark::State& state)
{
    LogOnTree tree(loadedTree(static_cast<std::size_t>(state.range(0))));
    tree.edit(0, true);
    std::size_t i = 1;
    for (auto _ : state)
        tree.edit(i++, true);
}

// The family edits of BM_PerformFamily on the edit log alone.
void BM_LogEditFamily(benchmark::State& state)
{
    LogOnTree tree(loadedTree(static_cast<std::size_t>(state.range(0))));
    ChildLink link;
    const auto editOnce = [&](std::size_t i) {
        if (i % 2 == 0) {
            link = someChildLink(*tree.shown, i / 2);
            tree.log.append(TreeOps::RemoveChild{link.family, link.child});
        } else {
            const TreeEditOutcome outcome = TreeEditRules::validateAddChild(link.parent, link.child, *tree.shown);
            std::optional<std::string> family;
            std::optional<GrampsNewRecord> toCreate;
            if (outcome.family())
                family = outcome.family()->handle;
            else
                toCreate = tree.allocator.newRecord("F");
            tree.log.append(TreeOps::AddChild{link.parent, link.child, family, toCreate});
        }
        tree.shown = tree.log.replay();
    };
    editOnce(0);
    std::size_t i = 1;
    for (auto _ : state)
        editOnce(i++);
}

// A family edit made right after an undo: the version it is made from is not the one the
// last edit made.
void BM_LogEditFamilyAfterUndo(benchmark::State& state)
{
    LogOnTree tree(loadedTree(static_cast<std::size_t>(state.range(0))));
    const auto removeChild = [&](std::size_t i) {
        const ChildLink link = someChildLink(*tree.shown, i);
        tree.log.append(TreeOps::RemoveChild{link.family, link.child});
        tree.shown = tree.log.replay();
    };
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        removeChild(i++);
        tree.log.undo();
        tree.shown = tree.log.replay();
        state.ResumeTiming();
        removeChild(i++);
    }
}

// The first edit after a load that changes a birth date, on a tree just loaded (a loaded tree
// hands what it kept for edits to the first version made from it).
void BM_LogFirstEditBirthYear(benchmark::State& state)
{
    const auto people = static_cast<std::size_t>(state.range(0));
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = std::make_unique<LogOnTree>(SyntheticTree::makeBuilder({people, treeSeed}).build());
        state.ResumeTiming();
        tree->edit(i++, true);
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
}

void BM_LogUndoAfterTenEdits(benchmark::State& state)
{
    LogOnTree tree(loadedTree(static_cast<std::size_t>(state.range(0))));
    for (std::size_t i = 0; i < 10; ++i)
        tree.edit(i);
    for (auto _ : state) {
        tree.log.undo();
        benchmark::DoNotOptimize(tree.log.replay().get());
        state.PauseTiming();
        tree.log.redo();
        tree.log.replay();
        state.ResumeTiming();
    }
}

// Releasing a version an edit made, once nothing else holds it.
void BM_LogReleaseVersion(benchmark::State& state)
{
    const DatabasePtr& base = loadedTree(static_cast<std::size_t>(state.range(0)));
    GrampsIdentityAllocator allocator(*base);
    std::size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TreeEditLog log;
        log.reset(base);
        log.append(birthPlaceAndNoteEdit(*base, i++, allocator));
        DatabasePtr version = log.replay();
        log.reset(nullptr);
        state.ResumeTiming();
        version.reset();
    }
}

}  // namespace

BENCHMARK(BM_Perform)->Unit(benchmark::kMillisecond)->Iterations(20)->Arg(treeSize)->Arg(1'000'000);
BENCHMARK(BM_PerformBirthYear)->Unit(benchmark::kMillisecond)->Iterations(20)->Arg(treeSize)->Arg(1'000'000);
BENCHMARK(BM_PerformFamily)->Unit(benchmark::kMillisecond)->Iterations(20)->Arg(treeSize)->Arg(1'000'000);
BENCHMARK(BM_PerformWithStatisticsAndReport)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FirstPerform)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_UndoAfterTenEdits)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StepApplyOneOperation)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_StepCopyBuilder)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StepBuildCopy)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StepReleaseTree)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StepSearchIndex)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StepPersonList)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StepLayout)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StepStatistics)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StepPlausibilityReport)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LogEdit)->Unit(benchmark::kMillisecond)->Iterations(20)->Arg(100'000)->Arg(1'000'000);
BENCHMARK(BM_LogEditBirthYear)->Unit(benchmark::kMillisecond)->Iterations(10)->Arg(100'000)->Arg(1'000'000);
BENCHMARK(BM_LogEditFamily)->Unit(benchmark::kMillisecond)->Iterations(10)->Arg(100'000)->Arg(1'000'000);
BENCHMARK(BM_LogEditFamilyAfterUndo)->Unit(benchmark::kMillisecond)->Iterations(10)->Arg(100'000)->Arg(1'000'000);
BENCHMARK(BM_LogFirstEditBirthYear)->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(100'000)->Arg(1'000'000);
BENCHMARK(BM_LogUndoAfterTenEdits)->Unit(benchmark::kMillisecond)->Iterations(10)->Arg(100'000)->Arg(1'000'000);
BENCHMARK(BM_LogReleaseVersion)->Unit(benchmark::kMillisecond)->Iterations(10)->Arg(100'000)->Arg(1'000'000);
