// Generating the website page of a large tree, as the export window does in the background.
// Goal: the page of 100,000 people in under one second (wall time). The CPU column counts every
// thread of the process, so it shows the work done whatever share of the machine it got.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "SyntheticTree.hpp"
#include "model/GrampsDatabase.hpp"
#include "publishing/HTMLExportManager.hpp"

namespace {

constexpr std::uint64_t treeSeed = 20240601;

HTMLExportConfig settings(PrivacyMode mode)
{
    HTMLExportConfig::Fields fields;
    fields.title = "Family Tree";
    fields.subtitle = "Interactive family tree";
    fields.footerText = "Made with Quillomet";
    fields.generationsPerView = 4;
    fields.includeSearch = true;
    fields.privacyMode = mode;
    return HTMLExportConfig(std::move(fields));
}

void BM_GenerateHTML(benchmark::State& state)
{
    const auto people = static_cast<std::size_t>(state.range(0));
    const auto mode = static_cast<PrivacyMode>(state.range(1));
    const DatabasePtr database = SyntheticTree::makeBuilder({people, treeSeed}).build();
    const HTMLExportConfig config = settings(mode);
    const HTMLExportManager::ExportMoment moment{2026, "17 Dec 2026, 09:00"};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string page =
            HTMLExportManager::generateHTML(*database, *database->allPeople.front(), config, moment);
        bytes = page.size();
        benchmark::DoNotOptimize(page.data());
    }
    state.counters["people"] = static_cast<double>(people);
    state.counters["pageBytes"] = static_cast<double>(bytes);
    state.SetLabel(toRawValue(mode));
}

}  // namespace

BENCHMARK(BM_GenerateHTML)
    ->ArgsProduct({{10'000, 100'000},
                   {static_cast<int>(PrivacyMode::includeEveryone), static_cast<int>(PrivacyMode::anonymizeLiving)}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

BENCHMARK_MAIN();
