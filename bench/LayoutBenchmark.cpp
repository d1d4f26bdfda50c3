// Layout of a tree large enough to fill the node cap, on a generated tree of one million
// people. Goal: a full layout of the 4000-card limit in under 20 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "SyntheticTree.hpp"
#include "state/TreeLayoutEngine.hpp"

namespace {

struct Fixture {
    DatabasePtr database;
    const GrampsPerson* focus[3] = {nullptr, nullptr, nullptr};  // by TreeViewMode
};

// Of a spread sample of people, the first whose layout reaches the node cap in `mode`, or
// failing that the one with the largest layout.
const GrampsPerson* findFullLayout(const GrampsDatabase& db, TreeViewMode mode)
{
    const std::size_t count = db.allPeople.size();
    const std::size_t step = count > 4000 ? count / 4000 : 1;
    const GrampsPerson* best = nullptr;
    std::size_t bestNodes = 0;
    for (std::size_t i = 0; i < count; i += step) {
        const GrampsPerson& person = *db.allPeople[i];
        const TreeLayoutResult result = TreeLayoutEngine::computeLayout(db, person, mode, 0);
        if (result.isTruncated)
            return &person;
        if (result.nodes.size() > bestNodes) {
            bestNodes = result.nodes.size();
            best = &person;
        }
    }
    return best;
}

const Fixture& fixture()
{
    static const Fixture value = [] {
        Fixture f;
        f.database = SyntheticTree::makeBuilder({.people = 1'000'000, .seed = 7}).build();
        for (TreeViewMode mode : allTreeViewModes)
            f.focus[static_cast<int>(mode)] = findFullLayout(*f.database, mode);
        return f;
    }();
    return value;
}

void layout(benchmark::State& state, TreeViewMode mode)
{
    const Fixture& f = fixture();
    const GrampsPerson* focus = f.focus[static_cast<int>(mode)];
    if (!focus) {
        state.SkipWithError("no person in the generated tree");
        return;
    }
    std::size_t nodes = 0;
    bool truncated = false;
    for (auto _ : state) {
        TreeLayoutResult result = TreeLayoutEngine::computeLayout(*f.database, *focus, mode, 0);
        nodes = result.nodes.size();
        truncated = result.isTruncated;
        benchmark::DoNotOptimize(result);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["truncated"] = truncated ? 1 : 0;
}

void BM_LayoutAncestors(benchmark::State& state)
{
    layout(state, TreeViewMode::ancestors);
}
void BM_LayoutDescendants(benchmark::State& state)
{
    layout(state, TreeViewMode::descendants);
}
void BM_LayoutHourglass(benchmark::State& state)
{
    layout(state, TreeViewMode::hourglass);
}

BENCHMARK(BM_LayoutAncestors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutDescendants)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutHourglass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
