// Building a database from a filled builder, as after every load and every edit.
// Goal: one million people built in under two seconds on one core.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include <malloc.h>

#include "BenchSupport.hpp"
#include "SyntheticTree.hpp"
#include "model/GrampsDatabase.hpp"

namespace {

constexpr std::uint64_t treeSeed = 20240601;

// Hands freed heap pages back to the system and restarts the peak, so that the peak measured
// next is what the build itself makes resident rather than memory the generator left behind.
std::size_t startMeasuringResident()
{
    malloc_trim(0);
    BenchSupport::resetPeakResident();
    return BenchSupport::currentResidentBytes();
}

void reportMemory(benchmark::State& state, std::size_t people, std::size_t residentBefore)
{
    const std::size_t peak = BenchSupport::peakResidentBytes();
    const double perPerson = static_cast<double>(people);
    // Whole process at its peak (the builders, the database and the build's scratch data), and
    // the part of it that the first build added.
    state.counters["peakBytesPerPerson"] = static_cast<double>(peak) / perPerson;
    state.counters["buildBytesPerPerson"] =
        static_cast<double>(peak > residentBefore ? peak - residentBefore : 0) / perPerson;
    state.counters["people"] = perPerson;
}

// The lvalue form: the database copies every record out of the builder.
void BM_BuildCopying(benchmark::State& state)
{
    const auto people = static_cast<std::size_t>(state.range(0));
    const GrampsDatabaseBuilder builder = SyntheticTree::makeBuilder({people, treeSeed});
    const std::size_t residentBefore = startMeasuringResident();
    for (auto _ : state) {
        DatabasePtr database = builder.build();
        benchmark::DoNotOptimize(database.get());
        state.PauseTiming();
        database.reset();
        state.ResumeTiming();
    }
    reportMemory(state, people, residentBefore);
}

// The rvalue form, as the readers and the edit replay use it: the records move into the database.
void BM_BuildMoving(benchmark::State& state)
{
    const auto people = static_cast<std::size_t>(state.range(0));
    const GrampsDatabaseBuilder original = SyntheticTree::makeBuilder({people, treeSeed});
    std::size_t residentBefore = 0;
    bool first = true;
    for (auto _ : state) {
        state.PauseTiming();
        GrampsDatabaseBuilder builder = BenchSupport::unsharedCopy(original);
        if (first)
            residentBefore = startMeasuringResident();
        first = false;
        state.ResumeTiming();
        DatabasePtr database = std::move(builder).build();
        benchmark::DoNotOptimize(database.get());
        state.PauseTiming();
        database.reset();
        state.ResumeTiming();
    }
    reportMemory(state, people, residentBefore);
}

}  // namespace

BENCHMARK(BM_BuildCopying)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildMoving)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
