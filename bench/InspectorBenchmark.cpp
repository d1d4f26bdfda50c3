// The inspector's Check tab on large reports, and a window loading large trees.
//
// Goals: with 100k findings, opening the Check tab and a click on a severity chip each take
// under 100 ms (until the page is on screen); loading a 100k-person tree takes no longer with
// the inspector shown than without; while a 1M-person tree loads, the window answers within
// 100 ms at all times (the longest gap between two turns of its event loop is reported as
// `longest_stall_ms`), also in a whole document window that replaces the 1M-person tree it
// shows; closing a document window that shows a 1M-person tree takes under 50 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "BenchSupport.hpp"
#include "SyntheticTree.hpp"
#include "analysis/PlausibilityPanel.hpp"
#include "app/InspectorColumn.hpp"
#include "app/MainWindow.hpp"
#include "state/QuillometSettings.hpp"
#include "state/QuillometViewModel.hpp"

namespace {

constexpr std::uint64_t treeSeed = 20240601;

struct Window {
    QTemporaryDir settingsDir;
    std::unique_ptr<QuillometSettings> settings;
    std::unique_ptr<QuillometViewModel> model;

    Window() : Window(nullptr) {}
    // The view model goes to `owner` when given (a document window takes it over).
    explicit Window(std::unique_ptr<QuillometViewModel>* owner)
    {
        settings = std::make_unique<QuillometSettings>(
            std::make_unique<QSettings>(settingsDir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
        QuillometViewModelServices services;
        services.settings = settings.get();
        services.userDefaults =
            std::make_shared<QSettings>(settingsDir.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        model = std::make_unique<QuillometViewModel>(false, services);
        if (owner)
            *owner = std::move(model);
    }
};

// 100k findings of every rule, over the people of a small tree.
PlausibilityReport largeReport(const GrampsDatabase& database, std::size_t count)
{
    std::vector<PlausibilityIssue> issues;
    issues.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const PlausibilityRule rule = allPlausibilityRules[i % allPlausibilityRules.size()];
        const GrampsPerson& a = *database.allPeople[i % database.allPeople.size()];
        const GrampsPerson& b = *database.allPeople[(i * 7 + 3) % database.allPeople.size()];
        issues.emplace_back(rule, "Two records named " + a.fullName() + ", born " + std::to_string(1700 + i % 300),
                            "born " + std::to_string(1700 + i % 300) + " and " + std::to_string(1701 + i % 300) +
                                ", both in the same parish",
                            std::vector<std::string>{a.handle, b.handle});
    }
    sortIntoReportOrder(issues);
    return PlausibilityReport(std::move(issues), static_cast<std::int64_t>(database.allPeople.size()), 1, 0);
}

// Runs the event loop until nothing is pending, then draws the page as the screen would.
void settle(QWidget& page)
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    benchmark::DoNotOptimize(page.grab());
}

struct CheckTab {
    Window window;
    std::unique_ptr<PlausibilityView> view;

    CheckTab()
    {
        window.model->setDatabase(SyntheticTree::makeBuilder({2000, treeSeed}).build());
        window.model->setPlausibilityReport(largeReport(*window.model->database(), 100'000));
        view = std::make_unique<PlausibilityView>(window.model.get(), nullptr);
        view->resize(340, 900);
    }
};

CheckTab& checkTab()
{
    static CheckTab* const tab = new CheckTab;
    return *tab;
}

void BM_CheckTabOpen(benchmark::State& state)
{
    CheckTab& tab = checkTab();
    for (auto _ : state) {
        tab.view->hide();
        tab.view->tabShown();
        tab.view->show();
        settle(*tab.view);
    }
}

void BM_CheckTabChipClick(benchmark::State& state)
{
    CheckTab& tab = checkTab();
    tab.view->show();
    settle(*tab.view);
    for (auto _ : state) {
        auto* chip = tab.view->findChild<QAbstractButton*>(QStringLiteral("severityChip.info"));
        chip->click();
        settle(*tab.view);
    }
}

std::string treeFile(const QTemporaryDir& dir, std::size_t people)
{
    static std::map<std::size_t, std::string> files;
    std::string& path = files[people];
    if (path.empty()) {
        path = dir.filePath(QStringLiteral("tree-%1.ged").arg(people)).toStdString();
        std::ofstream(path, std::ios::binary) << SyntheticTree::makeGEDCOM({people, treeSeed});
    }
    return path;
}

QTemporaryDir& fileDir()
{
    static QTemporaryDir* const dir = new QTemporaryDir;
    return *dir;
}

// Measures the longest time the event loop does not turn (a 5 ms timer that notes the gaps
// between its beats) while it is made to run.
class StallProbe {
public:
    StallProbe()
    {
        clock_.start();
        beat_.setInterval(5);
        QObject::connect(&beat_, &QTimer::timeout, [this] { note(); });
        beat_.start();
    }
    // Runs the event loop until `done` holds; then once more, and draws `window` if given.
    template <class Predicate>
    void runUntil(Predicate done, QWidget* window)
    {
        while (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        if (window)
            benchmark::DoNotOptimize(window->grab());
        note();
    }
    double longestMilliseconds() const { return longest_; }

private:
    void note()
    {
        const qint64 now = clock_.elapsed();
        longest_ = std::max(longest_, static_cast<double>(now - last_));
        last_ = now;
    }

    QElapsedTimer clock_;
    qint64 last_ = 0;
    double longest_ = 0;
    QTimer beat_;
};

// Loads a file into a window, the inspector shown on `tab` or absent, and reports the longest
// time the event loop did not turn meanwhile.
void load(benchmark::State& state, std::size_t people, std::optional<InspectorTab> tab)
{
    const QString path = QString::fromStdString(treeFile(fileDir(), people));
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Window window;
        std::unique_ptr<InspectorColumn> inspector;
        if (tab) {
            window.model->setInspectorTab(*tab);
            inspector = std::make_unique<InspectorColumn>(*window.model);
            inspector->resize(320, 900);
            inspector->show();
        }
        QCoreApplication::processEvents();
        state.ResumeTiming();

        StallProbe probe;
        window.model->loadFile(path, false);
        probe.runUntil([&] { return !window.model->isLoading(); }, inspector.get());
        longest = std::max(longest, probe.longestMilliseconds());

        state.PauseTiming();
        if (!window.model->database() || window.model->database()->allPeople.size() < people)
            state.SkipWithError("the tree did not load");
        inspector.reset();
        window.model.reset();
        QuillometViewModel::waitForBackgroundLoads(60000);
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["peak_rss_mb"] = static_cast<double>(BenchSupport::peakResidentBytes()) / (1024.0 * 1024.0);
}

// A document window (list, canvas, inspector on the Check tab) showing a tree of `people`
// loads the same file again: the new tree is installed in every pane and the old one let go.
// Reports the longest stall of the window; the time is the whole load until the window is
// drawn with the new tree.
void reloadInWindow(benchmark::State& state, std::size_t people)
{
    const QString path = QString::fromStdString(treeFile(fileDir(), people));
    std::unique_ptr<QuillometViewModel> model;
    Window settings(&model);
    QuillometViewModel& viewModel = *model;
    viewModel.setInspectorTab(InspectorTab::plausibility);
    MainWindow window(std::move(model), MainWindow::Origin::openedForFile);
    window.resize(1400, 900);
    window.show();
    const auto loaded = [&] {
        while (viewModel.isLoading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    viewModel.loadFile(path, false);
    loaded();

    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QCoreApplication::processEvents();
        QuillometViewModel::waitForBackgroundLoads(60000);
        const GrampsDatabase* previous = viewModel.database().get();
        state.ResumeTiming();

        StallProbe probe;
        viewModel.loadFile(path, false);
        probe.runUntil([&] { return !viewModel.isLoading(); }, &window);
        longest = std::max(longest, probe.longestMilliseconds());

        state.PauseTiming();
        if (!viewModel.database() || viewModel.database().get() == previous ||
            viewModel.database()->allPeople.size() < people)
            state.SkipWithError("the tree did not load");
        state.ResumeTiming();
    }
    QuillometViewModel::waitForBackgroundLoads(60000);
    state.counters["longest_stall_ms"] = longest;
    state.counters["peak_rss_mb"] = static_cast<double>(BenchSupport::peakResidentBytes()) / (1024.0 * 1024.0);
}

// A document window showing a 1M-person tree is closed; the time is what closing it takes on
// the main thread (the tree is freed on a worker).
void BM_Close1MWindow(benchmark::State& state)
{
    const QString path = QString::fromStdString(treeFile(fileDir(), 1'000'000));
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<QuillometViewModel> model;
        Window settings(&model);
        QuillometViewModel& viewModel = *model;
        auto window = std::make_unique<MainWindow>(std::move(model), MainWindow::Origin::openedForFile);
        window->resize(1400, 900);
        window->show();
        viewModel.loadFile(path, false);
        while (viewModel.isLoading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        QuillometViewModel::waitForBackgroundLoads(60000);
        if (!viewModel.database() || viewModel.database()->allPeople.size() < 1'000'000)
            state.SkipWithError("the tree did not load");
        state.ResumeTiming();

        window.reset();

        state.PauseTiming();
        QuillometViewModel::waitForBackgroundLoads(60000);
        QuillometViewModel::waitForBackgroundEditWork(60000);
        state.ResumeTiming();
    }
}

void BM_Load100kWithoutInspector(benchmark::State& state)
{
    load(state, 100'000, std::nullopt);
}
void BM_Load100kWithStatistics(benchmark::State& state)
{
    load(state, 100'000, InspectorTab::tree);
}
void BM_Load100kWithCheckTab(benchmark::State& state)
{
    load(state, 100'000, InspectorTab::plausibility);
}
void BM_Load1MWithCheckTab(benchmark::State& state)
{
    load(state, 1'000'000, InspectorTab::plausibility);
}
void BM_Reload100kInWindow(benchmark::State& state)
{
    reloadInWindow(state, 100'000);
}
void BM_Reload1MInWindow(benchmark::State& state)
{
    reloadInWindow(state, 1'000'000);
}

}  // namespace

BENCHMARK(BM_CheckTabOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckTabChipClick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load100kWithoutInspector)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Load100kWithStatistics)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Load100kWithCheckTab)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Load1MWithCheckTab)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Reload100kInWindow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Reload1MInWindow)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Close1MWindow)->Unit(benchmark::kMillisecond)->Iterations(3);
