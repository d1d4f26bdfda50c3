// Replaying tree operations on a 100k-person tree. After each edit the window rebuilds the
// shown tree; a builder kept at the log position needs one operation applied, so one
// operation must cost next to nothing next to the build itself (goal for a whole perform:
// under 150 ms on 100k people). The plain path (builder of the loaded tree + the whole log)
// is measured too.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SyntheticTree.hpp"
#include "editing/GrampsIdentityAllocator.hpp"
#include "editing/GrampsOperationPreview.hpp"
#include "editing/TreeOperation.hpp"

namespace {

constexpr std::uint64_t treeSeed = 20240601;

struct Fixture {
    DatabasePtr loaded;
    std::vector<const GrampsPerson*> people;  // name order, as the window lists them
    GrampsIdentityAllocator allocator;

    explicit Fixture(std::size_t count)
        : loaded(SyntheticTree::makeBuilder({count, treeSeed}).build()), people(loaded->allPeople), allocator(*loaded)
    {}

    // A mixed log of edits, links and deletions, as a session of a user would make it.
    std::vector<TreeOperation> session(std::size_t length)
    {
        std::vector<TreeOperation> log;
        for (std::size_t i = 0; i < length; ++i) {
            const GrampsPerson& a = *people[(i * 7919) % people.size()];
            const GrampsPerson& b = *people[(i * 104729 + 13) % people.size()];
            switch (i % 6) {
            case 0: {
                PersonEdit edit;
                edit.personHandle = a.handle;
                edit.birthPlace = "  Place " + std::to_string(i) + " ";
                edit.birthDateText = "about 3.4.1901";
                edit.birthEventToCreate = allocator.newRecord("E");
                log.emplace_back(edit);
                break;
            }
            case 1:
                log.emplace_back(TreeOps::AddChild{a.handle, b.handle, std::nullopt, allocator.newRecord("F")});
                break;
            case 2:
                log.emplace_back(TreeOps::AddSpouse{a.handle, b.handle, allocator.newRecord("F"), std::nullopt});
                break;
            case 3:
                log.emplace_back(TreeOps::CreatePerson{allocator.newRecord("I"), "New", "Person", Gender::female});
                break;
            case 4:
                log.emplace_back(TreeOps::RemoveParent{a.handle, b.handle});
                break;
            default:
                log.emplace_back(TreeOps::DeletePerson{a.handle, a.fullName()});
                break;
            }
        }
        return log;
    }
};

Fixture& fixture()
{
    static Fixture shared(100'000);
    return shared;
}

// One operation applied to a builder that already holds the earlier ones. The builder is
// restored outside the timing.
void BM_ApplyOneOperation(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::vector<TreeOperation> log = f.session(60);
    const TreeOperation& operation = log[static_cast<std::size_t>(state.range(0))];
    const GrampsDatabaseBuilder original = f.loaded->makeBuilder();
    GrampsDatabaseBuilder builder = original;
    for (auto _ : state) {
        GrampsOperationPreview::apply(operation, builder);
        benchmark::ClobberMemory();
        state.PauseTiming();
        builder = original;
        state.ResumeTiming();
    }
    state.SetLabel(TreeOps::summary(operation));
}

// The plain rebuild: builder of the loaded tree, the whole log replayed.
void BM_ReplayWholeLog(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::vector<TreeOperation> log = f.session(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        GrampsDatabaseBuilder builder = f.loaded->makeBuilder();
        GrampsOperationPreview::apply(log, builder);
        benchmark::DoNotOptimize(builder.peopleByHandle.size());
    }
}

}  // namespace

// One operation of each kind in the session: birth edit with a new place, add child, add
// spouse, create, remove parent, delete.
BENCHMARK(BM_ApplyOneOperation)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ReplayWholeLog)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
