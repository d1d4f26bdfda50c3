// The sidebar's person list on a generated tree of one million people. Goal: a typed search
// (one keystroke: the view model's search-text write and the list rebuild it triggers) in
// under 100 ms. The search index on its own, on trees of 100,000 and 1,000,000 people: the
// time to build it, its search over a typed sequence, and the bytes it holds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "SyntheticTree.hpp"
#include "model/shared/Text.hpp"
#include "state/PersonList.hpp"
#include "state/QuillometSettings.hpp"
#include "state/QuillometViewModel.hpp"

namespace {

// The generated tree of this many people, made the first time it is asked for (benchmarks run
// one at a time).
const DatabasePtr& treeOf(std::size_t people)
{
    static std::map<std::size_t, DatabasePtr> trees;
    DatabasePtr& tree = trees[people];
    if (!tree)
        tree = SyntheticTree::makeBuilder({.people = people, .seed = 7}).build();
    return tree;
}

struct Fixture {
    DatabasePtr database;
    QTemporaryDir settingsDir;
    std::unique_ptr<QuillometSettings> settings;
    std::unique_ptr<QuillometViewModel> model;
    // What a user types: each query extends the one before by one character.
    std::vector<QString> keystrokes;
    double indexSeconds = 0.0;
};

std::vector<QString> typing(const std::string& word)
{
    std::vector<QString> result;
    // The prefixes of an ASCII word, then of a year.
    for (std::size_t n = 1; n <= word.size(); ++n)
        result.push_back(QString::fromStdString(word.substr(0, n)));
    for (const char* text : {"1", "18", "185", "1850"})
        result.push_back(QString::fromLatin1(text));
    return result;
}

Fixture& fixture()
{
    static Fixture* const value = [] {
        auto* f = new Fixture;
        f->database = treeOf(1'000'000);
        f->settings = std::make_unique<QuillometSettings>(
            std::make_unique<QSettings>(f->settingsDir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
        QuillometViewModelServices services;
        services.settings = f->settings.get();
        services.userDefaults =
            std::make_shared<QSettings>(f->settingsDir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        f->model = std::make_unique<QuillometViewModel>(false, services);

        const auto start = std::chrono::steady_clock::now();
        f->model->setDatabase(f->database);  // folds the search text of every person once
        f->indexSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        // A surname from the middle of the tree, as somebody would look it up.
        const GrampsPerson& sample = *f->database->allPeople[f->database->allPeople.size() / 2];
        std::string word = Text::lower(sample.surname);
        if (word.empty() || !Text::isAscii(word))
            word = "anna";
        if (word.size() > 6)
            word.resize(6);
        f->keystrokes = typing(word);
        return f;
    }();
    return *value;
}

void typedSearch(benchmark::State& state, PersonSortOrder order)
{
    Fixture& f = fixture();
    QuillometViewModel& model = *f.model;
    model.setSortOrder(order);
    model.setSearchQuery(QString());
    // The first sort by name or identifier ranks the whole tree once; not part of a keystroke.
    model.setSearchQuery(QStringLiteral("x"));
    std::size_t next = 0;
    double slowest = 0.0;
    std::size_t slowestShown = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        model.setSearchQuery(f.keystrokes[next]);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (ms > slowest) {
            slowest = ms;
            slowestShown = model.filteredPeople().size();
        }
        next = (next + 1) % f.keystrokes.size();
    }
    state.counters["people"] = static_cast<double>(f.database->allPeople.size());
    state.counters["slowestMs"] = slowest;
    state.counters["slowestShown"] = static_cast<double>(slowestShown);
    state.counters["indexSeconds"] = f.indexSeconds;
}

void BM_TypedSearchSurnameOrder(benchmark::State& state)
{
    typedSearch(state, PersonSortOrder::surname);
}
void BM_TypedSearchBirthYearOrder(benchmark::State& state)
{
    typedSearch(state, PersonSortOrder::birthYear);
}
void BM_TypedSearchIdentifierOrder(benchmark::State& state)
{
    typedSearch(state, PersonSortOrder::id);
}

// The whole list (an empty search), as after a load or clearing the search field.
void BM_WholeList(benchmark::State& state)
{
    Fixture& f = fixture();
    QuillometViewModel& model = *f.model;
    model.setSortOrder(PersonSortOrder::surname);
    bool toggle = false;
    for (auto _ : state) {
        // Alternate between two texts that both show everybody.
        model.setSearchQuery(toggle ? QStringLiteral(" ") : QString());
        toggle = !toggle;
    }
    state.counters["shown"] = static_cast<double>(model.filteredPeople().size());
}

// Building the index of a whole tree, as a worker does after a load; indexBytes is what the
// index holds afterwards.
void BM_IndexBuild(benchmark::State& state)
{
    const DatabasePtr& database = treeOf(static_cast<std::size_t>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const PersonSearchIndex index(database);
        bytes = index.memoryBytes();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["people"] = static_cast<double>(database->allPeople.size());
    state.counters["indexBytes"] = static_cast<double>(bytes);
    state.counters["bytesPerPerson"] = static_cast<double>(bytes) / static_cast<double>(database->allPeople.size());
}

// The index's search alone, one iteration the whole typed sequence: the prefixes of a surname,
// of a year and of a place name.
void BM_IndexSearch(benchmark::State& state)
{
    const DatabasePtr& database = treeOf(static_cast<std::size_t>(state.range(0)));
    const PersonSearchIndex index(database);
    const GrampsPerson& sample = *database->allPeople[database->allPeople.size() / 2];
    std::vector<std::string> queries;
    for (const std::string& word : {Text::lower(sample.surname), std::string("1850"),
                                    sample.birthPlace ? Text::lower(*sample.birthPlace) : std::string("berg")}) {
        for (std::size_t n = 1; n <= std::min<std::size_t>(word.size(), 6); ++n)
            queries.push_back(Text::foldForSearch(word.substr(0, n)));
    }
    std::size_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (const std::string& query : queries)
            matches += index.matching(query).size();
        benchmark::DoNotOptimize(matches);
    }
    state.counters["people"] = static_cast<double>(database->allPeople.size());
    state.counters["queries"] = static_cast<double>(queries.size());
    state.counters["matches"] = static_cast<double>(matches);
}

BENCHMARK(BM_IndexBuild)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_IndexSearch)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Enough iterations that every keystroke of the sequence is timed several times.
BENCHMARK(BM_TypedSearchSurnameOrder)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_TypedSearchBirthYearOrder)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_TypedSearchIdentifierOrder)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_WholeList)->Unit(benchmark::kMillisecond);

}  // namespace
