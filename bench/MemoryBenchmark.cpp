// Memory benchmark: where the memory of a GEDCOM load goes, phase by phase and table by table.
//
// The input is the synthetic tree of bench_load (SyntheticTree, seed 1) as GEDCOM, generated in
// memory before measuring. One benchmark, run once:
//   Memory/gedcom/<people>         GEDCOMParser::parseBuilder, then GrampsDatabaseBuilder::build()
//   Memory/gedcom-taken/<people>   the same with a copy of the bytes handed over, as the program
//                                  loads a file (GEDCOMParser::parseBuilderTakingBytes), which frees
//                                  the text while it reads; the copy is resident before the load
// Reported (MB): file_MB; parse_peak_MB and build_peak_MB, the resident high-water mark of each
// phase above the process before the load, the file's bytes counted in (the load's peak is the
// larger of the two); builder_MB and db_MB, what the parsed builder and the finished database keep
// resident; and for each table of the database <table>_table_MB (its element blocks and index)
// and <table>_heap_MB (what its records allocate: texts longer than a RecordText holds in place,
// lists), with derived_* for the people with parents, the birth-year estimates and the name
// order together, and graph_MB for the family links the database keeps for the birth-year
// estimates of later versions. Goal for 1M people: a peak below 1 GB.
//
//   bench_memory                      1 000 000 people
//   bench_memory --people=100000      another size
//   bench_memory --taken              the bytes handed over
// Peak memory is only honest in a fresh process: run one size per process, in a Release build.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BenchSupport.hpp"
#include "SyntheticTree.hpp"
#include "model/GEDCOMParser.hpp"

namespace {

double megabytes(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

// A record text's heap block, with the allocator's header, in 16-byte steps; a block shared by
// several texts is counted for each of them.
std::size_t heapOfBlock(std::size_t bytes)
{
    return bytes == 0 ? 0 : (bytes + 8 + 15) & ~std::size_t{15};
}

std::size_t heapOf(const RecordText& text)
{
    return heapOfBlock(text.heapBytes());
}

std::size_t heapOf(const CompactOptional<RecordText>& text)
{
    return text ? heapOf(*text) : 0;
}

std::size_t heapOf(const CompactOptional<GrampsDate>& date)
{
    return date ? heapOfBlock(date->textHeapBytes()) : 0;
}

template <class T>
std::size_t vectorBytes(const std::vector<T>& values)
{
    return values.capacity() == 0 ? 0 : (values.capacity() * sizeof(T) + 8 + 15) & ~std::size_t{15};
}

template <class T>
std::size_t listBytes(const CompactList<T>& values)
{
    return heapOfBlock(values.blockBytes());
}

std::size_t heapOf(const CompactList<RecordText>& texts)
{
    std::size_t bytes = listBytes(texts);
    for (const RecordText& text : texts)
        bytes += heapOf(text);
    return bytes;
}

std::size_t heapOf(const GrampsPerson& p)
{
    std::size_t bytes = heapOf(p.id) + heapOf(p.handle) + heapOf(p.firstName) + heapOf(p.surname) +
                        heapOf(p.eventHandles) + heapOf(p.childOfFamilyHandles) + heapOf(p.parentInFamilyHandles) +
                        heapOf(p.noteHandles) + listBytes(p.otherRoles) + heapOf(p.birthDate) + heapOf(p.birthPlace) +
                        heapOf(p.deathDate) + heapOf(p.deathPlace);
    for (const EventParticipation& role : p.otherRoles)
        bytes += heapOf(role.eventHandle) + heapOf(role.role);
    return bytes;
}

std::size_t heapOf(const GrampsFamily& f)
{
    return heapOf(f.id) + heapOf(f.handle) + heapOf(f.relationship) + heapOf(f.fatherHandle) + heapOf(f.motherHandle) +
           heapOf(f.childHandles) + heapOf(f.eventHandles);
}

std::size_t heapOf(const GrampsEvent& e)
{
    return heapOf(e.id) + heapOf(e.handle) + heapOf(e.type) + heapOf(e.date) + heapOf(e.placeHandle) +
           heapOf(e.description);
}

std::size_t heapOf(const GrampsPlace& p)
{
    return heapOf(p.id) + heapOf(p.handle) + heapOf(p.name) + heapOf(p.type);
}

std::size_t heapOf(const GrampsNote& n)
{
    return heapOf(n.id) + heapOf(n.handle) + heapOf(n.type) + heapOf(n.text);
}

// Reports <name>_table_MB and <name>_heap_MB of a record table (keys counted in).
template <class Table>
void reportTable(benchmark::State& state, const std::string& name, const Table& table)
{
    std::size_t heap = 0;
    for (const auto& [key, record] : table)
        heap += heapOf(key) + heapOf(record);
    state.counters[name + "_table_MB"] = megabytes(static_cast<double>(table.allocatedBytes()));
    state.counters[name + "_heap_MB"] = megabytes(static_cast<double>(heap));
}

void reportDerived(benchmark::State& state, const GrampsDatabase& db)
{
    std::size_t heap = vectorBytes(db.allPeople);
    for (const RecordText& handle : db.handlesWithParents)
        heap += heapOf(handle);
    for (const auto& [handle, year] : db.estimatedBirthYearByHandle)
        heap += heapOf(handle);
    const std::size_t tables = db.handlesWithParents.allocatedBytes() + db.estimatedBirthYearByHandle.allocatedBytes();
    state.counters["derived_table_MB"] = megabytes(static_cast<double>(tables));
    state.counters["derived_heap_MB"] = megabytes(static_cast<double>(heap));
}

// The resident high-water mark since `before`, with the file's bytes, or nothing where the
// system cannot reset the mark.
struct Phase {
    std::size_t before = 0;
    std::size_t fileBytes = 0;
    bool measured = false;

    void start()
    {
        malloc_trim(0);
        measured = BenchSupport::resetPeakResident();
    }
    double peak() const
    {
        const std::size_t peak = BenchSupport::peakResidentBytes();
        return measured && peak >= before ? megabytes(static_cast<double>(peak - before + fileBytes)) : 0;
    }
    double resident() const
    {
        malloc_trim(0);
        const std::size_t now = BenchSupport::currentResidentBytes();
        return now > before ? megabytes(static_cast<double>(now - before)) : 0;
    }
};

void memoryBenchmark(benchmark::State& state, std::size_t people, bool taken)
{
    const std::string bytes = SyntheticTree::makeGEDCOM(SyntheticTree::Options{people, 1});
    for (auto _ : state) {
        malloc_trim(0);
        Phase phase{BenchSupport::currentResidentBytes(), bytes.size()};
        std::string file;
        if (taken) {
            // The copy is resident, and so counted, for as long as the reader keeps it.
            file = bytes;
            phase.fileBytes = 0;
        }
        phase.start();
        GrampsDatabaseBuilder builder =
            taken ? GEDCOMParser::parseBuilderTakingBytes(std::move(file)) : GEDCOMParser::parseBuilder(bytes);
        state.counters["parse_peak_MB"] = phase.peak();
        state.counters["builder_MB"] = phase.resident();
        phase.start();
        const DatabasePtr db = std::move(builder).build();
        state.counters["build_peak_MB"] = phase.peak();
        state.counters["db_MB"] = phase.resident();
        state.PauseTiming();
        if (db->peopleByHandle.size() != people) {
            state.SkipWithError("the load lost people");
            break;
        }
        reportTable(state, "people", db->peopleByHandle);
        reportTable(state, "families", db->familiesByHandle);
        reportTable(state, "events", db->eventsByHandle);
        reportTable(state, "places", db->placesByHandle);
        reportTable(state, "notes", db->notesByHandle);
        reportDerived(state, *db);
        state.counters["graph_MB"] = megabytes(static_cast<double>(db->birthYearLinksBytes()));
        state.ResumeTiming();
    }
    state.counters["file_MB"] = megabytes(static_cast<double>(bytes.size()));
}

std::optional<std::size_t> parsePeople(std::string_view text)
{
    std::size_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value == 0)
        return std::nullopt;
    return value;
}

}  // namespace

int main(int argc, char** argv)
{
    std::size_t people = 1000000;
    bool taken = false;
    std::vector<char*> remaining{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.rfind("--people=", 0) == 0) {
            const std::optional<std::size_t> parsed = parsePeople(arg.substr(9));
            if (!parsed) {
                std::fprintf(stderr, "bench_memory: --people= needs a positive number\n");
                return 2;
            }
            people = *parsed;
        } else if (arg == "--taken") {
            taken = true;
        } else {
            remaining.push_back(argv[i]);
        }
    }
    const std::string name = std::string(taken ? "Memory/gedcom-taken/" : "Memory/gedcom/") + std::to_string(people);
    benchmark::RegisterBenchmark(name.c_str(), memoryBenchmark, people, taken)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    int count = static_cast<int>(remaining.size());
    benchmark::Initialize(&count, remaining.data());
    if (benchmark::ReportUnrecognizedArguments(count, remaining.data()))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
