// What is kept beside a tree (statistics, plausibility report, search index) after one edit of
// a generated tree of 100k and of 1M people: computed anew, as a load does, against followed
// from the tree before the edit. The edit changes one person's birth date; the iterations
// alternate between the edit and its undo, so every one follows a real change.
#include <benchmark/benchmark.h>

#include <future>
#include <map>
#include <memory>
#include <string>

#include "SyntheticTree.hpp"
#include "analysis/PlausibilityChecker.hpp"
#include "analysis/PlausibilityCheckerKept.hpp"
#include "analysis/TreeAnalytics.hpp"
#include "editing/GrampsIdentityAllocator.hpp"
#include "editing/GrampsOperationPreview.hpp"
#include "editing/PersonDraft.hpp"
#include "model/TreeChange.hpp"
#include "state/PersonList.hpp"

namespace {

constexpr std::uint64_t treeSeed = 20240601;
constexpr int currentYear = 2025;

// A tree and the same tree with one person's birth date changed.
struct Trees {
    DatabasePtr before;
    DatabasePtr after;
};

const Trees& trees(std::size_t people)
{
    static std::map<std::size_t, Trees> made;
    auto found = made.find(people);
    if (found != made.end())
        return found->second;
    Trees t;
    t.before = SyntheticTree::makeBuilder({people, treeSeed}).build();
    GrampsDatabaseBuilder builder = t.before->makeBuilder();
    GrampsIdentityAllocator allocator(*t.before);
    const GrampsPerson& someone = *t.before->allPeople[t.before->allPeople.size() / 3];
    PersonEdit edit;
    edit.personHandle = someone.handle;
    edit.birthDateText = "12 MAR 1811";
    if (!DraftLookup::personEventToEdit(EventType::isBirth, someone, t.before->eventsByHandle))
        edit.birthEventToCreate = allocator.newRecord("E");
    GrampsOperationPreview::apply(TreeOperation(edit), builder);
    t.after = std::move(builder).build();
    return made.emplace(people, std::move(t)).first->second;
}

// The two trees in turn: the edit, then its undo.
struct Steps {
    const Trees& t;
    bool forward = true;
    const GrampsDatabase& from() const { return forward ? *t.before : *t.after; }
    const GrampsDatabase& to() const { return forward ? *t.after : *t.before; }
    const DatabasePtr& toPtr() const { return forward ? t.after : t.before; }
};

void BM_WholeStatisticsAndReport(benchmark::State& state)
{
    const Trees& t = trees(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(TreeAnalytics::compute(*t.after, currentYear));
        benchmark::DoNotOptimize(PlausibilityChecker::analyze(*t.after, PlausibilityThresholds{}, currentYear));
    }
}

void BM_WholeSearchIndex(benchmark::State& state)
{
    const Trees& t = trees(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(std::make_shared<const PersonSearchIndex>(t.after));
}

void BM_TreeChange(benchmark::State& state)
{
    const Trees& t = trees(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(TreeChange::between(*t.before, *t.after));
}

// The whole update after one edit, the difference of the trees given: statistics, report (made
// into the value the window shows) and search index.
void BM_FollowEdit(benchmark::State& state)
{
    const Trees& t = trees(static_cast<std::size_t>(state.range(0)));
    KeptTreeAnalytics statistics(*t.before, currentYear);
    KeptPlausibilityReport report(*t.before, PlausibilityThresholds{}, currentYear);
    auto index = std::make_shared<const PersonSearchIndex>(t.before);
    const TreeChange change = TreeChange::between(*t.before, *t.after);
    const TreeChange undo = TreeChange::between(*t.after, *t.before);
    Steps steps{t};
    for (auto _ : state) {
        const TreeChange& c = steps.forward ? change : undo;
        statistics.follow(steps.from(), steps.to(), c);
        report.follow(steps.from(), steps.to(), c);
        benchmark::DoNotOptimize(report.report());
        index = std::make_shared<const PersonSearchIndex>(*index, steps.toPtr(), c);
        steps.forward = !steps.forward;
    }
}

// The parts of the update one by one.
template <class Kept>
void followOnly(benchmark::State& state, Kept& kept, const Trees& t)
{
    const TreeChange change = TreeChange::between(*t.before, *t.after);
    const TreeChange undo = TreeChange::between(*t.after, *t.before);
    Steps steps{t};
    for (auto _ : state) {
        kept.follow(steps.from(), steps.to(), steps.forward ? change : undo);
        steps.forward = !steps.forward;
    }
}

void BM_FollowStatistics(benchmark::State& state)
{
    const Trees& t = trees(static_cast<std::size_t>(state.range(0)));
    KeptTreeAnalytics kept(*t.before, currentYear);
    followOnly(state, kept, t);
}

void BM_FollowReport(benchmark::State& state)
{
    const Trees& t = trees(static_cast<std::size_t>(state.range(0)));
    KeptPlausibilityReport kept(*t.before, PlausibilityThresholds{}, currentYear);
    followOnly(state, kept, t);
}

void BM_FollowSearchIndex(benchmark::State& state)
{
    const Trees& t = trees(static_cast<std::size_t>(state.range(0)));
    auto index = std::make_shared<const PersonSearchIndex>(t.before);
    const TreeChange change = TreeChange::between(*t.before, *t.after);
    const TreeChange undo = TreeChange::between(*t.after, *t.before);
    Steps steps{t};
    for (auto _ : state) {
        index = std::make_shared<const PersonSearchIndex>(*index, steps.toPtr(), steps.forward ? change : undo);
        steps.forward = !steps.forward;
    }
}

// What the first edit after a load costs: everything computed anew, with what following needs.
void BM_KeepFirst(benchmark::State& state)
{
    const Trees& t = trees(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(KeptTreeAnalytics(*t.after, currentYear));
        benchmark::DoNotOptimize(KeptPlausibilityReport(*t.after, PlausibilityThresholds{}, currentYear));
    }
}

// The first edit after a load, now that the load's worker keeps the state that follows edits:
// the kept state is made fresh for every iteration (not timed), then the edit is followed once.
// Before, this edit built the kept state itself (BM_KeepFirst).
void BM_FirstEditAfterLoad(benchmark::State& state)
{
    const Trees& t = trees(static_cast<std::size_t>(state.range(0)));
    const TreeChange change = TreeChange::between(*t.before, *t.after);
    for (auto _ : state) {
        state.PauseTiming();
        auto statistics = std::make_unique<KeptTreeAnalytics>(*t.before, currentYear);
        auto report = std::make_unique<KeptPlausibilityReport>(*t.before, PlausibilityThresholds{}, currentYear);
        state.ResumeTiming();
        statistics->follow(*t.before, *t.after, change);
        report->follow(*t.before, *t.after, change);
        benchmark::DoNotOptimize(statistics->data());
        benchmark::DoNotOptimize(report->report());
        state.PauseTiming();
        statistics.reset();
        report.reset();
        state.ResumeTiming();
    }
}

// What keeping each part costs at a load, beside its whole computation: the kept statistics
// against TreeAnalytics::compute, the kept report against PlausibilityChecker::analyze.
void BM_KeepStatistics(benchmark::State& state)
{
    const Trees& t = trees(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(KeptTreeAnalytics(*t.after, currentYear));
}

void BM_WholeStatistics(benchmark::State& state)
{
    const Trees& t = trees(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(TreeAnalytics::compute(*t.after, currentYear));
}

void BM_KeepReport(benchmark::State& state)
{
    const Trees& t = trees(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(KeptPlausibilityReport(*t.after, PlausibilityThresholds{}, currentYear));
}

void BM_WholeReport(benchmark::State& state)
{
    const Trees& t = trees(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(PlausibilityChecker::analyze(*t.after, PlausibilityThresholds{}, currentYear));
}

// Both kept parts made as an editable tree's load makes them: the statistics on a thread of
// their own while the report is made.
void BM_KeepAtLoad(benchmark::State& state)
{
    const Trees& t = trees(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::future<KeptTreeAnalytics> statistics =
            std::async(std::launch::async, [&] { return KeptTreeAnalytics(*t.after, currentYear); });
        benchmark::DoNotOptimize(KeptPlausibilityReport(*t.after, PlausibilityThresholds{}, currentYear));
        benchmark::DoNotOptimize(statistics.get());
    }
}

}  // namespace

BENCHMARK(BM_WholeStatisticsAndReport)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WholeSearchIndex)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TreeChange)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FollowEdit)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FollowStatistics)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FollowReport)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FollowSearchIndex)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_KeepFirst)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstEditAfterLoad)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_KeepStatistics)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WholeStatistics)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_KeepReport)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WholeReport)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_KeepAtLoad)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
