// Load benchmark: how fast and in how much memory a family-tree file becomes a database.
//
// Inputs are synthetic trees (SyntheticTree, seed 1) of 10 000, 100 000 and 1 000 000 people,
// as GEDCOM, Gramps XML and gzip-compressed Gramps XML, generated in memory before timing; the
// GEDCOM file also in UTF-16LE with a byte-order mark (Parse only), for the cost of decoding.
// For each format and size:
//   Import/<format>/<people>  the whole load as the program does it: the file's bytes handed over to
//                             GenealogyImporter::importTakingBytes
//   Parse/<format>/<people>   the reader alone: decoding (or inflating) and parsing into a builder
//   ParseConcurrently/<format>/<people>   the Gramps XML reader on several threads, as the write
//                             safety check reads a file (Gramps formats only; not a load goal)
//   Build/<format>/<people>   GrampsDatabaseBuilder::build() of those parsed records
// Reported: bytes_per_second (of the file as loaded), time_per_person, file_MB; for Import also
// peak_MB (the load's resident high-water mark above the process before it, the file's bytes
// counted in), db_MB (what the finished database keeps resident) and goal_ratio =
// peak / (2.5 × file + database), which should stay below 1.
// Goals for a GEDCOM file, all cores used: 100k people load in under 0.3 s, 1M people in under
// 3 s with a peak below 1 GB. The readers use several threads, so the CPU column shows only the
// calling thread's share; the real time is the figure to compare.
//
// Peak memory is only honest in a fresh process, so run each benchmark in its own:
//   bench_load --each                         every benchmark, each in a child process
//   bench_load --each --people=10000,100000   only these sizes
//   bench_load --benchmark_filter='^Import/gedcom/100000$'   a single one, in this process
// Other --benchmark_* flags are passed on to the child processes. Use a Release build
// (-DCMAKE_BUILD_TYPE=Release); the 1M-person Gramps XML file is about 1.1 GB and its load
// needs several GB of memory.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BenchSupport.hpp"
#include "SyntheticTree.hpp"
#include "model/GEDCOMParser.hpp"
#include "model/GenealogyImporter.hpp"
#include "model/GrampsParser.hpp"
#include "model/shared/Gzip.hpp"

extern char** environ;

namespace {

enum class Format { gedcom, gedcomUTF16, gramps, grampsGz };

constexpr std::uint64_t seed = 1;

const char* formatName(Format format)
{
    switch (format) {
    case Format::gedcom:
        return "gedcom";
    case Format::gedcomUTF16:
        return "gedcom-utf16";
    case Format::gramps:
        return "gramps";
    case Format::grampsGz:
        return "gramps.gz";
    }
    return "";
}

const char* fileName(Format format)
{
    return format == Format::gedcom || format == Format::gedcomUTF16 ? "synthetic.ged" : "synthetic.gramps";
}

// The file of the benchmark that runs; only one is held at a time.
const std::string& input(Format format, std::size_t people)
{
    static std::optional<std::pair<Format, std::size_t>> key;
    static std::string bytes;
    if (key != std::make_pair(format, people)) {
        bytes.clear();
        bytes.shrink_to_fit();
        const SyntheticTree::Options options{people, seed};
        bytes = format == Format::gedcom || format == Format::gedcomUTF16 ? SyntheticTree::makeGEDCOM(options)
                                                                          : SyntheticTree::makeGrampsXML(options);
        if (format == Format::gedcomUTF16)
            bytes = BenchSupport::inUTF16LE(bytes);
        if (format == Format::grampsGz)
            bytes = Gzip::compress(bytes).value_or(std::string());  // empty: the import fails
        key = std::make_pair(format, people);
    }
    return bytes;
}

GrampsDatabaseBuilder parse(Format format, std::string_view bytes)
{
    if (format == Format::gedcom || format == Format::gedcomUTF16)
        return GEDCOMParser::parseBuilder(bytes);
    return GrampsParser::parseBuilder(bytes, "synthetic");
}

double megabytes(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

// Counters every benchmark reports.
void report(benchmark::State& state, std::size_t fileBytes, std::size_t people)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes));
    state.counters["time_per_person"] = benchmark::Counter(
        static_cast<double>(people), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["file_MB"] = megabytes(static_cast<double>(fileBytes));
}

// Gives freed memory back to the system, so resident sizes show what is still in use.
void settle()
{
    malloc_trim(0);
}

// A reader that throws ends the benchmark with the reader's message instead of the process.
template <class Body>
bool guarded(benchmark::State& state, Body&& body)
{
    try {
        body();
        return true;
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return false;
    }
}

void importBenchmark(benchmark::State& state, Format format, std::size_t people)
{
    const std::string& bytes = input(format, people);
    double peakUse = 0;
    double database = 0;
    for (auto _ : state) {
        state.PauseTiming();
        settle();
        const std::size_t before = BenchSupport::currentResidentBytes();
        // The file's bytes as the program's loader reads them: resident before the load, part of
        // what it needs, and handed over to the importer.
        std::string file = bytes;
        const bool peakReset = BenchSupport::resetPeakResident();
        state.ResumeTiming();
        DatabasePtr db;
        if (!guarded(state,
                     [&] { db = GenealogyImporter::importTakingBytes(std::move(file), fileName(format)); }))
            break;
        state.PauseTiming();
        const std::size_t peak = BenchSupport::peakResidentBytes();
        settle();
        const std::size_t after = BenchSupport::currentResidentBytes();
        if (peakReset && peak >= before)
            peakUse = std::max(peakUse, static_cast<double>(peak - before));
        database = std::max(database, after > before ? static_cast<double>(after - before) : 0.0);
        const bool complete = db->peopleByHandle.size() == people;
        db.reset();
        state.ResumeTiming();
        if (!complete) {
            state.SkipWithError("the import lost people");
            break;
        }
    }
    report(state, bytes.size(), people);
    state.counters["db_MB"] = megabytes(database);
    if (peakUse > 0) {
        state.counters["peak_MB"] = megabytes(peakUse);
        state.counters["goal_ratio"] = peakUse / (2.5 * static_cast<double>(bytes.size()) + database);
    }
}

void parseBenchmark(benchmark::State& state, Format format, std::size_t people)
{
    const std::string& bytes = input(format, people);
    for (auto _ : state) {
        GrampsDatabaseBuilder builder;
        if (!guarded(state, [&] { builder = parse(format, bytes); }))
            break;
        state.PauseTiming();
        const bool complete = builder.peopleByHandle.size() == people;
        builder = GrampsDatabaseBuilder();
        state.ResumeTiming();
        if (!complete) {
            state.SkipWithError("the reader lost people");
            break;
        }
    }
    report(state, bytes.size(), people);
}

void parseConcurrentlyBenchmark(benchmark::State& state, Format format, std::size_t people)
{
    const std::string& bytes = input(format, people);
    for (auto _ : state) {
        GrampsDatabaseBuilder builder;
        if (!guarded(state, [&] { builder = GrampsParser::parseBuilderConcurrently(bytes, "synthetic"); }))
            break;
        state.PauseTiming();
        const bool complete = builder.peopleByHandle.size() == people;
        builder = GrampsDatabaseBuilder();
        state.ResumeTiming();
        if (!complete) {
            state.SkipWithError("the reader lost people");
            break;
        }
    }
    report(state, bytes.size(), people);
}

void buildBenchmark(benchmark::State& state, Format format, std::size_t people)
{
    const std::string& bytes = input(format, people);
    GrampsDatabaseBuilder parsed;
    if (!guarded(state, [&] { parsed = parse(format, bytes); }))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        GrampsDatabaseBuilder builder = BenchSupport::unsharedCopy(parsed);
        state.ResumeTiming();
        DatabasePtr db = std::move(builder).build();
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    report(state, bytes.size(), people);
}

std::vector<std::size_t> parseSizes(std::string_view list)
{
    std::vector<std::size_t> sizes;
    while (!list.empty()) {
        const auto comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        std::size_t value = 0;
        const auto result = std::from_chars(item.data(), item.data() + item.size(), value);
        if (result.ec != std::errc() || result.ptr != item.data() + item.size() || value == 0)
            return {};
        sizes.push_back(value);
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return sizes;
}

std::vector<std::string> registerAll(const std::vector<std::size_t>& sizes)
{
    std::vector<std::string> names;
    for (const std::size_t people : sizes) {
        // Fewer rounds for big files: one load of a million people takes seconds.
        const benchmark::IterationCount rounds = people <= 10000 ? 10 : people <= 100000 ? 3 : 1;
        for (const Format format : {Format::gedcom, Format::gedcomUTF16, Format::gramps, Format::grampsGz}) {
            const std::string suffix = std::string("/") + formatName(format) + "/" + std::to_string(people);
            auto add = [&](const std::string& name, void (*function)(benchmark::State&, Format, std::size_t)) {
                benchmark::RegisterBenchmark(name.c_str(), function, format, people)
                    ->Iterations(rounds)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
                names.push_back(name);
            };
            if (format == Format::gedcomUTF16) {
                add("Parse" + suffix, parseBenchmark);
                continue;
            }
            add("Import" + suffix, importBenchmark);
            add("Parse" + suffix, parseBenchmark);
            if (format != Format::gedcom)
                add("ParseConcurrently" + suffix, parseConcurrentlyBenchmark);
            add("Build" + suffix, buildBenchmark);
        }
    }
    return names;
}

std::string filterPattern(const std::string& name)
{
    std::string pattern = "^";
    for (char c : name) {
        if (c == '.')
            pattern += '\\';
        pattern += c;
    }
    return pattern + "(/|$)";  // the library appends "/iterations:N/real_time"
}

// Runs each benchmark in a child process of this same program (no shell involved).
int runEachInOwnProcess(const char* self, const std::vector<std::string>& names, const std::vector<std::string>& passOn)
{
    int failures = 0;
    for (const std::string& name : names) {
        std::vector<std::string> args{self, "--benchmark_filter=" + filterPattern(name)};
        args.insert(args.end(), passOn.begin(), passOn.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::fflush(stdout);
        pid_t pid = 0;
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) {
            std::fprintf(stderr, "bench_load: cannot start a child process for %s\n", name.c_str());
            return 1;
        }
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::size_t> sizes{10000, 100000, 1000000};
    bool each = false;
    std::vector<char*> remaining{argv[0]};
    std::vector<std::string> passOn;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--each") {
            each = true;
        } else if (arg.rfind("--people=", 0) == 0) {
            sizes = parseSizes(arg.substr(9));
            if (sizes.empty()) {
                std::fprintf(stderr, "bench_load: --people= needs a comma-separated list of numbers\n");
                return 2;
            }
            passOn.emplace_back(arg);
        } else {
            remaining.push_back(argv[i]);
            if (arg.rfind("--benchmark_filter", 0) != 0)
                passOn.emplace_back(arg);
        }
    }
    const std::vector<std::string> names = registerAll(sizes);
    int count = static_cast<int>(remaining.size());
    benchmark::Initialize(&count, remaining.data());
    if (benchmark::ReportUnrecognizedArguments(count, remaining.data()))
        return 2;
    if (each)
        return runEachInOwnProcess(argv[0], names, passOn);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
