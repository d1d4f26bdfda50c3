// The plausibility check and the tree statistics, as a window runs them on every installed
// database. Goal: both together on 100k people in under 150 ms and on 1M people in under
// 1.5 s, with one name shared by 5000 people among them (a duplicate group that a pair-by-pair
// walk would need 12.5 million comparisons for).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "BenchSupport.hpp"
#include "SyntheticTree.hpp"
#include "analysis/DuplicateDetection.hpp"
#include "analysis/PlausibilityChecker.hpp"
#include "analysis/TreeAnalytics.hpp"
#include "model/shared/Parallel.hpp"

namespace {

constexpr std::uint64_t treeSeed = 20240601;
constexpr int currentYear = 2024;
constexpr int sharedNameCount = 5000;

// 5000 people called Johann Schmidt: four in five born between 1500 and 1999, the others
// undated, half of those with one of 40 birth places. Unrelated to each other.
void addSharedNameGroup(GrampsDatabaseBuilder& builder)
{
    std::uint64_t state = 0x5EED;
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    };
    for (int i = 0; i < sharedNameCount; ++i) {
        const std::string number = std::to_string(i);
        GrampsPerson person;
        person.id = "IJS" + number;
        person.handle = "_js" + number;
        person.gender = Gender::male;
        person.firstName = "Johann";
        person.surname = "Schmidt";
        GrampsEvent birth;
        birth.id = "EJS" + number;
        birth.handle = "_jsb" + number;
        birth.type = "Birth";
        if (next() % 5 != 0) {
            birth.date = GrampsDate::fromValue(std::to_string(1500 + next() % 500));
        } else if (next() % 2 == 0) {
            const std::string placeHandle = "_jsp" + std::to_string(next() % 40);
            if (!builder.placesByHandle.contains(placeHandle))
                builder.placesByHandle.emplace(placeHandle,
                                               GrampsPlace{placeHandle, placeHandle, "Ort " + placeHandle, "City"});
            birth.placeHandle = placeHandle;
        }
        person.eventHandles.push_back(birth.handle);
        builder.eventsByHandle.emplace(birth.handle, std::move(birth));
        builder.peopleByHandle.emplace(person.handle, std::move(person));
    }
}

const GrampsDatabase& database(std::int64_t people)
{
    static std::map<std::int64_t, DatabasePtr> cache;
    DatabasePtr& slot = cache[people];
    if (!slot) {
        GrampsDatabaseBuilder builder = SyntheticTree::makeBuilder({static_cast<std::size_t>(people), treeSeed});
        addSharedNameGroup(builder);
        slot = std::move(builder).build();
    }
    return *slot;
}

void BM_CheckAndStatistics(benchmark::State& state)
{
    const GrampsDatabase& db = database(state.range(0));
    std::size_t findings = 0;
    for (auto _ : state) {
        const PlausibilityReport report = PlausibilityChecker::analyze(db, PlausibilityThresholds{}, currentYear);
        const TreeAnalyticsData data = TreeAnalytics::compute(db, currentYear);
        findings = report.issues().size();
        benchmark::DoNotOptimize(data.totalPeople);
    }
    state.counters["people"] = static_cast<double>(db.allPeople.size());
    state.counters["findings"] = static_cast<double>(findings);
}

void BM_CheckOnly(benchmark::State& state)
{
    const GrampsDatabase& db = database(state.range(0));
    std::size_t duplicates = 0;
    for (auto _ : state) {
        const PlausibilityReport report = PlausibilityChecker::analyze(db, PlausibilityThresholds{}, currentYear);
        duplicates = static_cast<std::size_t>(report.count(PlausibilityRule::possibleDuplicate));
    }
    state.counters["duplicates"] = static_cast<double>(duplicates);
}

// The bytes the heap has handed out and not had back.
double heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// The memory of one check, started with the freed heap handed back (so its time, which then
// includes faulting the memory in, is not that of BM_CheckOnly): report_MB is what the report
// holds on to, peak_MB how far the process's resident memory rose while it was made.
void BM_CheckMemory(benchmark::State& state)
{
    const GrampsDatabase& db = database(state.range(0));
    std::size_t findings = 0;
    double reportBytes = 0;
    double peakBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        const double before = heapInUse();
        const double residentBefore = static_cast<double>(BenchSupport::currentResidentBytes());
        const bool measured = BenchSupport::resetPeakResident();
        state.ResumeTiming();
        const PlausibilityReport report = PlausibilityChecker::analyze(db, PlausibilityThresholds{}, currentYear);
        state.PauseTiming();
        reportBytes = heapInUse() - before;
        if (measured)
            peakBytes = static_cast<double>(BenchSupport::peakResidentBytes()) - residentBefore;
        findings = report.issues().size();
        state.ResumeTiming();
    }
    state.counters["findings"] = static_cast<double>(findings);
    state.counters["report_MB"] = reportBytes / (1024.0 * 1024.0);
    state.counters["peak_MB"] = peakBytes / (1024.0 * 1024.0);
}

// The duplicate rule alone, cut into as many pieces as the whole check cuts it.
void BM_DuplicatesOnly(benchmark::State& state)
{
    const GrampsDatabase& db = database(state.range(0));
    const std::size_t parts = Parallel::partsFor(db.allPeople.size() + db.familiesByHandle.size());
    std::size_t duplicates = 0;
    for (auto _ : state) {
        const auto pieces = DuplicateDetection::findDuplicates(db, PlausibilityThresholds{}, parts);
        duplicates = 0;
        for (const auto& piece : pieces)
            duplicates += piece.size();
    }
    state.counters["duplicates"] = static_cast<double>(duplicates);
}

void BM_StatisticsOnly(benchmark::State& state)
{
    const GrampsDatabase& db = database(state.range(0));
    for (auto _ : state) {
        const TreeAnalyticsData data = TreeAnalytics::compute(db, currentYear);
        benchmark::DoNotOptimize(data.totalPeople);
    }
}

}  // namespace

// Both run on all cores: the CPU column is that of the whole process, the time is wall time.
#define ALL_CORES(name)                                                                                                \
    BENCHMARK(name)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()
ALL_CORES(BM_CheckAndStatistics);
ALL_CORES(BM_CheckOnly);
ALL_CORES(BM_CheckMemory)->Iterations(1);
ALL_CORES(BM_DuplicatesOnly);
ALL_CORES(BM_StatisticsOnly);

BENCHMARK_MAIN();
