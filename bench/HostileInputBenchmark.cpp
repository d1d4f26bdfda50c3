// Hostile-input benchmark: how fast, and in how much memory and temporary disk, damaged or
// hostile compressed files are refused.
//
//   CutDownload   the first 4.2 MB of a gzip-compressed Gramps XML tree of about 58 MB
//                 (an interrupted download), imported as .gramps
//   GzipBomb      3 MB of gzip that inflates to 3 GB, imported as .gramps
//   ZipBomb       a 3 MB ZIP archive whose one entry inflates to 3 GB, imported as .zip
//   ZipBombLying  the same with a listing that claims 4 KB
// Reported per benchmark: peak_MB (resident high-water mark above the process before it) and
// disk_MB (the most the temporary folder held, sampled every 5 ms). Goal: each fails in under
// 2 s with under 500 MB of memory and of disk.
//
// Peak memory is only honest in a fresh process; run one benchmark per process, e.g.
//   bench_hostile --benchmark_filter='^GzipBomb$'
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "BenchSupport.hpp"
#include "HostileInput.hpp"
#include "SyntheticTree.hpp"
#include "model/GenealogyImporter.hpp"
#include "model/shared/Error.hpp"
#include "model/shared/Gzip.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

double megabytes(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

std::uint64_t folderBytes(const fs::path& folder)
{
    std::uint64_t total = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError))
            total += it->file_size(sizeError);
    }
    return total;
}

// A private TMPDIR whose size is sampled while it exists.
class DiskSampler {
public:
    DiskSampler()
    {
        std::string pattern = (fs::temp_directory_path() / "quillomet-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            folder_ = pattern;
        ::setenv("TMPDIR", folder_.c_str(), 1);
        sampler_ = std::thread([this] {
            while (!stop_) {
                peak_ = std::max<std::uint64_t>(peak_, folderBytes(folder_));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~DiskSampler()
    {
        stop_ = true;
        sampler_.join();
        ::unsetenv("TMPDIR");
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::uint64_t peak() const { return peak_; }

private:
    fs::path folder_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> peak_{0};
    std::thread sampler_;
};

void refusal(benchmark::State& state, const std::string& bytes, const char* name)
{
    double peakUse = 0;
    double disk = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        const std::size_t before = BenchSupport::currentResidentBytes();
        const bool peakReset = BenchSupport::resetPeakResident();
        DiskSampler sampler;
        state.ResumeTiming();
        bool refused = false;
        try {
            GenealogyImporter::importData(bytes, name);
        } catch (const QuillometError&) {
            refused = true;
        }
        state.PauseTiming();
        const std::size_t peak = BenchSupport::peakResidentBytes();
        if (peakReset && peak >= before)
            peakUse = std::max(peakUse, static_cast<double>(peak - before));
        disk = std::max(disk, static_cast<double>(sampler.peak()));
        state.ResumeTiming();
        if (!refused) {
            state.SkipWithError("the input was accepted");
            break;
        }
    }
    state.counters["peak_MB"] = megabytes(peakUse);
    state.counters["disk_MB"] = megabytes(disk);
    state.counters["file_MB"] = megabytes(static_cast<double>(bytes.size()));
}

void BM_CutDownload(benchmark::State& state)
{
    static const std::string cut = [] {
        std::string xml = SyntheticTree::makeGrampsXML({60'000, 1});
        std::string compressed = Gzip::compress(xml).value_or(std::string());
        compressed.resize(std::min<std::size_t>(compressed.size(), 4'200'000));
        return compressed;
    }();
    refusal(state, cut, "tree.gramps");
}

void BM_GzipBomb(benchmark::State& state)
{
    static const std::string bomb = HostileInput::gzipBomb(3072 * kMiB);
    refusal(state, bomb, "tree.gramps");
}

void BM_ZipBomb(benchmark::State& state)
{
    static const std::string bomb = HostileInput::zipBomb(3072 * kMiB, "tree.gramps");
    refusal(state, bomb, "tree.zip");
}

void BM_ZipBombLying(benchmark::State& state)
{
    static const std::string bomb = HostileInput::zipBomb(3072 * kMiB, "tree.gramps", 4096);
    refusal(state, bomb, "tree.zip");
}

}  // namespace

BENCHMARK(BM_CutDownload)->Name("CutDownload")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GzipBomb)->Name("GzipBomb")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ZipBomb)->Name("ZipBomb")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ZipBombLying)->Name("ZipBombLying")->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
