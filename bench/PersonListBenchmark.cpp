// The sidebar's person list on a generated tree of one million people. Goal: a typed search
// (one keystroke: the view model's search-text write and the list rebuild it triggers) in
// under 100 ms.
#include <benchmark/benchmark.h>

#include <chrono>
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
        f->database = SyntheticTree::makeBuilder({.people = 1'000'000, .seed = 7}).build();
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

// Enough iterations that every keystroke of the sequence is timed several times.
BENCHMARK(BM_TypedSearchSurnameOrder)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_TypedSearchBirthYearOrder)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_TypedSearchIdentifierOrder)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_WholeList)->Unit(benchmark::kMillisecond);

}  // namespace
