// HandleTable, the table behind the record tables, against std::unordered_map on keys that look
// like Gramps handles: insertion, look-ups that hit and that miss, iteration, copy and erasure,
// each with the Unicode-aware Text::Hash/Text::Equal the record tables use and with std::hash.
// The figures go into the header comment of HandleTable.hpp.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/shared/HandleTable.hpp"
#include "model/shared/Text.hpp"

namespace {

// A record-sized value, so that copies and iteration move more than a word per element.
struct Payload {
    std::uint64_t words[4] = {};
};

using HandleTableText = HandleTable<std::string, Payload, Text::Hash, Text::Equal>;
using UnorderedMapText = std::unordered_map<std::string, Payload, Text::Hash, Text::Equal>;
using HandleTableStd = HandleTable<std::string, Payload, std::hash<std::string>, std::equal_to<std::string>>;
using UnorderedMapStd = std::unordered_map<std::string, Payload>;

// Keys as Gramps writes handles: "_" and 27 lower-case letters and digits, from a fixed seed.
// The first `count` keys are the ones inserted; the next `count` are absent ones for misses.
const std::vector<std::string>& keys(std::size_t count)
{
    static std::map<std::size_t, std::vector<std::string>> made;
    std::vector<std::string>& result = made[count];
    if (result.empty()) {
        std::mt19937_64 random(0x5eedULL + count);
        constexpr char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        result.reserve(2 * count);
        for (std::size_t i = 0; i < 2 * count; ++i) {
            std::string key = "_";
            for (int c = 0; c < 27; ++c)
                key.push_back(alphabet[random() % 36]);
            result.push_back(std::move(key));
        }
    }
    return result;
}

// Copies of the inserted keys in a shuffled order, so look-ups and erasures do not follow
// insertion; the copies lie in memory in their new order, so reading them costs no more than
// reading the absent keys does.
std::vector<std::string> shuffledPresent(std::size_t count)
{
    const std::vector<std::string>& all = keys(count);
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937_64(7));
    std::vector<std::string> shuffled;
    shuffled.reserve(count);
    for (std::size_t i : order)
        shuffled.push_back(all[i]);
    return shuffled;
}

template <class Table>
Table filled(std::size_t count)
{
    const std::vector<std::string>& all = keys(count);
    Table table;
    for (std::size_t i = 0; i < count; ++i)
        table.emplace(all[i], Payload{{i, i, i, i}});
    return table;
}

void perElement(benchmark::State& state, std::size_t count)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(count));
}

template <class Table>
void BM_Insert(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string>& all = keys(count);
    for (auto _ : state) {
        Table table;
        for (std::size_t i = 0; i < count; ++i)
            table.emplace(all[i], Payload{{i, i, i, i}});
        benchmark::DoNotOptimize(table.size());
        state.PauseTiming();
        table = Table();  // freeing is not part of inserting
        state.ResumeTiming();
    }
    perElement(state, count);
}

template <class Table>
void BM_FindHit(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const Table table = filled<Table>(count);
    const std::vector<std::string> order = shuffledPresent(count);
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (const std::string& key : order)
            sum += table.find(key)->second.words[0];
        benchmark::DoNotOptimize(sum);
    }
    perElement(state, count);
}

template <class Table>
void BM_FindMiss(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const Table table = filled<Table>(count);
    const std::vector<std::string>& all = keys(count);
    for (auto _ : state) {
        std::size_t found = 0;
        for (std::size_t i = count; i < 2 * count; ++i)
            found += table.find(all[i]) != table.end() ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    perElement(state, count);
}

template <class Table>
void BM_Iterate(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const Table table = filled<Table>(count);
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (const auto& element : table)
            sum += element.second.words[1] + element.first.size();
        benchmark::DoNotOptimize(sum);
    }
    perElement(state, count);
}

template <class Table>
void BM_Copy(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const Table table = filled<Table>(count);
    for (auto _ : state) {
        Table copy(table);
        benchmark::DoNotOptimize(copy.size());
        state.PauseTiming();
        copy = Table();
        state.ResumeTiming();
    }
    perElement(state, count);
}

// Every element erased by key, in an order apart from insertion.
template <class Table>
void BM_Erase(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const Table original = filled<Table>(count);
    const std::vector<std::string> order = shuffledPresent(count);
    for (auto _ : state) {
        state.PauseTiming();
        Table table(original);
        state.ResumeTiming();
        for (const std::string& key : order)
            table.erase(key);
        benchmark::DoNotOptimize(table.size());
    }
    perElement(state, count);
}

#define QUILLOMET_TABLE_BENCHMARKS(Table)                                                                              \
    BENCHMARK_TEMPLATE(BM_Insert, Table)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);                 \
    BENCHMARK_TEMPLATE(BM_FindHit, Table)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);                \
    BENCHMARK_TEMPLATE(BM_FindMiss, Table)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);               \
    BENCHMARK_TEMPLATE(BM_Iterate, Table)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);                \
    BENCHMARK_TEMPLATE(BM_Copy, Table)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);                   \
    BENCHMARK_TEMPLATE(BM_Erase, Table)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)

QUILLOMET_TABLE_BENCHMARKS(HandleTableText);
QUILLOMET_TABLE_BENCHMARKS(UnorderedMapText);
QUILLOMET_TABLE_BENCHMARKS(HandleTableStd);
QUILLOMET_TABLE_BENCHMARKS(UnorderedMapStd);

}  // namespace

BENCHMARK_MAIN();
