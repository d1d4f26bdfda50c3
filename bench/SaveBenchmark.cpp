// Saving one edit into a Gramps XML file of 100k people, end to end: read, decompress, patch,
// safety check (two reads of the document and two consistency checks), compress, backup and
// atomic write. Goal: under 1.5 s, plain and gzip.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "SyntheticTree.hpp"
#include "editing/GrampsWriter.hpp"
#include "model/GrampsParser.hpp"
#include "model/Gzip.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPeople = 100000;

const std::string& treeXML()
{
    static const std::string xml = SyntheticTree::makeGrampsXML({kPeople, 20240601});
    return xml;
}

// A person in the middle of the file.
const std::string& someHandle()
{
    static const std::string handle = [] {
        const DatabasePtr database = GrampsParser::parse(treeXML(), "Family Tree");
        return database->allPeople[database->allPeople.size() / 2]->handle;
    }();
    return handle;
}

void writeFile(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void saveOneEdit(benchmark::State& state, bool compressed)
{
    std::string folderName = (fs::temp_directory_path() / "quillomet-bench-save-XXXXXX").string();
    if (::mkdtemp(folderName.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path folder = folderName;
    const fs::path file = folder / "tree.gramps";
    const std::string original = compressed ? *Gzip::compress(treeXML()) : treeXML();

    GrampsWriter::SaveEnvironment environment;
    environment.fallbackBackupFolder = folder / "Backups";
    environment.backupTime = [] { return std::string("20240101-000000"); };

    PersonEdit edit;
    edit.personHandle = someHandle();
    edit.firstName = "Benchmark";
    const std::vector<TreeOperation> operations{edit};

    for (auto _ : state) {
        state.PauseTiming();
        writeFile(file, original);
        fs::remove(folder / "tree.gramps.backup-20240101-000000");
        state.ResumeTiming();

        const GrampsWriter::SaveOutcome outcome = GrampsWriter::save(operations, file, environment);
        benchmark::DoNotOptimize(outcome);
    }
    state.counters["bytes"] = static_cast<double>(original.size());
    std::error_code error;
    fs::remove_all(folder, error);
}

void BM_SaveOneEditPlain(benchmark::State& state) { saveOneEdit(state, false); }
void BM_SaveOneEditGzip(benchmark::State& state) { saveOneEdit(state, true); }

BENCHMARK(BM_SaveOneEditPlain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveOneEditGzip)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
