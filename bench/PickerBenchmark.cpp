// The person editor's relative picker on a generated 100k-person tree. Goals: the sheet opens
// (candidates for the slot computed, the first rows listed) in under 100 ms, and one character
// typed into its search field updates the list in under 30 ms.
//
// The edited person is a founder with a large family below them, so that the loop test has
// the most to exclude; the candidate finder alone is timed too, and so is the first opening
// on a tree, which makes the tree's search texts.
#include <benchmark/benchmark.h>

#include <memory>

#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>

#include "SyntheticTree.hpp"
#include "editor/EditorSheets.hpp"
#include "editor/RelativeCandidates.hpp"
#include "state/QuillometSettings.hpp"
#include "state/QuillometViewModel.hpp"

namespace {

constexpr std::size_t treeSize = 100'000;
constexpr std::uint64_t treeSeed = 20240601;

struct Fixture {
    QTemporaryDir settingsDir;
    std::unique_ptr<QuillometSettings> settings;
    std::unique_ptr<QuillometViewModel> model;
    std::size_t descendants = 0;
};

// The person with the most children among the first thousand in name order, and how many
// people descend from them.
const GrampsPerson* busyPerson(const GrampsDatabase& database, std::size_t& descendants)
{
    const GrampsPerson* best = database.allPeople.front();
    std::size_t bestCount = 0;
    for (std::size_t i = 0; i < 1000 && i < database.allPeople.size(); ++i) {
        const GrampsPerson* person = database.allPeople[i];
        std::size_t count = 0;
        std::vector<const GrampsPerson*> pending{person};
        HandleSet seen;
        while (!pending.empty()) {
            const GrampsPerson* current = pending.back();
            pending.pop_back();
            for (const GrampsPerson* child : database.children(*current)) {
                if (seen.insert(child->handle).second) {
                    ++count;
                    pending.push_back(child);
                }
            }
        }
        if (count > bestCount) {
            best = person;
            bestCount = count;
        }
    }
    descendants = bestCount;
    return best;
}

Fixture& fixture()
{
    static Fixture* const value = [] {
        auto* f = new Fixture;
        f->settings = std::make_unique<QuillometSettings>(
            std::make_unique<QSettings>(f->settingsDir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
        QuillometViewModelServices services;
        services.settings = f->settings.get();
        services.userDefaults =
            std::make_shared<QSettings>(f->settingsDir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        f->model = std::make_unique<QuillometViewModel>(false, services);
        f->model->setDatabase(SyntheticTree::makeBuilder({treeSize, treeSeed}).build());
        f->model->setEditingPerson(*busyPerson(*f->model->database(), f->descendants));
        return f;
    }();
    return *value;
}

RelationshipSlot slotOf(const benchmark::State& state)
{
    return allRelationshipSlots[static_cast<std::size_t>(state.range(0))];
}

void BM_OpenPicker(benchmark::State& state)
{
    Fixture& f = fixture();
    std::size_t candidates = 0;
    for (auto _ : state) {
        PersonPickerSheet sheet(*f.model, slotOf(state));
        candidates = sheet.candidates().size();
    }
    state.SetLabel(rawValue(slotOf(state)));
    state.counters["candidates"] = static_cast<double>(candidates);
    state.counters["descendants"] = static_cast<double>(f.descendants);
}

void BM_CandidateFinderOnly(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        RelativeCandidateFinder finder(f.model->database(), f.model->editingPerson()->handle, slotOf(state));
        benchmark::DoNotOptimize(finder.candidates(""));
    }
    state.SetLabel(rawValue(slotOf(state)));
}

// The first opening after the tree changed (every applied edit makes a new tree): the search
// texts of the tree are made then. Two trees alternate, so every opening meets a new one.
void BM_FirstOpeningOnATree(benchmark::State& state)
{
    Fixture& f = fixture();
    static const DatabasePtr other = f.model->database()->makeBuilder().build();
    const std::string edited = f.model->editingPerson()->handle;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        RelativeCandidateFinder finder(flip ? other : f.model->database(), edited, RelationshipSlot::spouse);
        benchmark::DoNotOptimize(finder.candidates(""));
    }
}

// Alternately types and deletes the third character of a search: one keystroke per iteration.
void BM_TypeOneCharacter(benchmark::State& state)
{
    Fixture& f = fixture();
    PersonPickerSheet sheet(*f.model, RelationshipSlot::spouse);
    sheet.searchField()->setText(QStringLiteral("ma"));
    bool longer = false;
    for (auto _ : state) {
        longer = !longer;
        sheet.searchField()->setText(longer ? QStringLiteral("mar") : QStringLiteral("ma"));
    }
    state.counters["listed"] = static_cast<double>(sheet.candidates().size());
}

BENCHMARK(BM_OpenPicker)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CandidateFinderOnly)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstOpeningOnATree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeOneCharacter)->Unit(benchmark::kMillisecond);

}  // namespace
