// Saving one edit into a Gramps XML file of 100k people, end to end: read, decompress, patch,
// safety check (two reads of the document and two consistency checks), compress, backup and
// atomic write. Goal: under 1.5 s, plain and gzip. The UTF-16 file shows what converting the
// text to UTF-8 for editing and back again adds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "BenchSupport.hpp"
#include "SyntheticTree.hpp"
#include "editing/GrampsWriter.hpp"
#include "model/GrampsParser.hpp"
#include "model/shared/Gzip.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPeople = 100000;

const std::string& treeXML()
{
    static const std::string xml = SyntheticTree::makeGrampsXML({kPeople, 20240601});
    return xml;
}

// The tree in UTF-16LE with a byte-order mark, as the XML declaration then says.
const std::string& treeXMLInUTF16()
{
    static const std::string bytes = [] {
        std::string xml = treeXML();
        const std::string declared = R"(encoding="UTF-8")";
        if (const auto at = xml.find(declared); at != std::string::npos)
            xml.replace(at, declared.size(), R"(encoding="UTF-16")");
        return BenchSupport::inUTF16LE(xml);
    }();
    return bytes;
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

enum class Form { plain, gzip, utf16 };

void saveOneEdit(benchmark::State& state, Form form)
{
    std::string folderName = (fs::temp_directory_path() / "quillomet-bench-save-XXXXXX").string();
    if (::mkdtemp(folderName.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path folder = folderName;
    const fs::path file = folder / "tree.gramps";
    const std::string original = form == Form::gzip    ? *Gzip::compress(treeXML())
                                 : form == Form::utf16 ? treeXMLInUTF16()
                                                       : treeXML();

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

void BM_SaveOneEditPlain(benchmark::State& state)
{
    saveOneEdit(state, Form::plain);
}
void BM_SaveOneEditGzip(benchmark::State& state)
{
    saveOneEdit(state, Form::gzip);
}
void BM_SaveOneEditUTF16(benchmark::State& state)
{
    saveOneEdit(state, Form::utf16);
}

BENCHMARK(BM_SaveOneEditPlain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveOneEditGzip)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveOneEditUTF16)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
