// Repaint of the tree canvas with a layout at the 4000-card limit, rendered offscreen into an
// image. Goal: one full repaint (grid, edges, cards, zoom bar and minimap) in under 16 ms, at
// zoom 1.0 and at the minimum zoom.
//
// Two scenes: a generated family tree of 1,000,000 people laid out around a person whose
// relatives fill the card limit (as tall as real trees are, so a screen shows a part of it),
// and a "wide" tree of 40 lines of 100 generations whose whole layout fits into a
// 6144 × 800 canvas at the minimum zoom: all 4000 cards on screen at once.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>

#include "SyntheticTree.hpp"
#include "canvas/TreeCanvasView.hpp"
#include "state/QuillometSettings.hpp"
#include "state/QuillometViewModel.hpp"
#include "state/TreeLayoutEngine.hpp"

namespace {

struct Scene {
    QTemporaryDir directory;
    std::unique_ptr<QuillometSettings> settings;
    std::unique_ptr<QuillometViewModel> model;
    std::unique_ptr<TreeCanvasView> canvas;
    QImage image;
};

std::unique_ptr<Scene> makeScene(DatabasePtr database, const GrampsPerson& focus, TreeViewMode mode, QSize size)
{
    auto scene = std::make_unique<Scene>();
    scene->settings = std::make_unique<QuillometSettings>(
        std::make_unique<QSettings>(scene->directory.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
    QuillometViewModelServices services;
    services.settings = scene->settings.get();
    services.userDefaults =
        std::make_shared<QSettings>(scene->directory.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    scene->model = std::make_unique<QuillometViewModel>(false, services);
    scene->model->setDatabase(std::move(database));
    scene->model->setMaxGenerations(0);
    scene->model->setViewMode(mode);
    scene->model->setFocusPerson(focus, false);
    scene->canvas = std::make_unique<TreeCanvasView>(scene->model.get());
    scene->canvas->resize(size);
    scene->image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    return scene;
}

// A focus person of the generated tree whose layout reaches the card limit (or, failing that,
// the largest one found), in the first of the two modes that gets there.
struct FullLayout {
    const GrampsPerson* person = nullptr;
    TreeViewMode mode = TreeViewMode::hourglass;
};

FullLayout fullLayout(const GrampsDatabase& database)
{
    const std::size_t count = database.allPeople.size();
    FullLayout best;
    std::size_t bestNodes = 0;
    for (TreeViewMode mode : {TreeViewMode::descendants, TreeViewMode::hourglass}) {
        for (std::size_t i = 0; i < count; i += count / 1000 + 1) {
            const GrampsPerson& person = *database.allPeople[i];
            const TreeLayoutResult layout = TreeLayoutEngine::computeLayout(database, person, mode, 0);
            if (layout.isTruncated)
                return {&person, mode};
            if (layout.nodes.size() > bestNodes) {
                bestNodes = layout.nodes.size();
                best = {&person, mode};
            }
        }
    }
    return best;
}

Scene& familyScene()
{
    static const std::unique_ptr<Scene> scene = [] {
        DatabasePtr database = SyntheticTree::makeBuilder({.people = 1'000'000, .seed = 7}).build();
        const FullLayout full = fullLayout(*database);
        const GrampsPerson focus = *full.person;
        return makeScene(std::move(database), focus, full.mode, QSize(1920, 1080));
    }();
    return *scene;
}

// 40 lines of descent from one person, each 100 generations long.
Scene& wideScene()
{
    static const std::unique_ptr<Scene> scene = [] {
        DatabasePtr database = SyntheticTree::linesOfDescent(40, 100);
        const GrampsPerson focus = *database->person("_root");
        return makeScene(std::move(database), focus, TreeViewMode::descendants, QSize(6144, 800));
    }();
    return *scene;
}

int cardsOnScreen(const TreeCanvasView& canvas)
{
    int count = 0;
    const QRectF bounds(canvas.rect());
    const auto& nodes = canvas.viewModel()->layoutResult().nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        count += bounds.intersects(canvas.cardRect(static_cast<int>(i))) ? 1 : 0;
    return count;
}

void repaint(benchmark::State& state, Scene& scene, double zoom, bool fit, bool coldCaches)
{
    QuillometViewModel& model = *scene.model;
    model.setZoomScale(zoom);
    if (fit)
        model.setPanOffset({});
    else
        model.centerOnFocusPerson();
    scene.canvas->render(&scene.image);  // warm the caches once
    for (auto _ : state) {
        if (coldCaches) {
            // A change of the missing-data marking drops every prepared card.
            model.setMissingDataFilter(MissingDataFilter::none);
        }
        scene.canvas->render(&scene.image);
        benchmark::DoNotOptimize(scene.image.constBits());
    }
    state.counters["cards"] = static_cast<double>(model.layoutResult().nodes.size());
    state.counters["onScreen"] = cardsOnScreen(*scene.canvas);
}

void BM_FamilyTreeZoom1(benchmark::State& state)
{
    repaint(state, familyScene(), 1.0, false, false);
}
void BM_FamilyTreeMinimumZoom(benchmark::State& state)
{
    repaint(state, familyScene(), 0.2, false, false);
}
void BM_AllCardsOnScreenZoom1(benchmark::State& state)
{
    repaint(state, wideScene(), 1.0, false, false);
}
void BM_AllCardsOnScreenMinimumZoom(benchmark::State& state)
{
    repaint(state, wideScene(), 0.2, true, false);
}
// The first repaint after a relayout, when every visible card's texts are laid out anew.
void BM_AllCardsOnScreenMinimumZoomFirstPaint(benchmark::State& state)
{
    repaint(state, wideScene(), 0.2, true, true);
}

BENCHMARK(BM_FamilyTreeZoom1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FamilyTreeMinimumZoom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllCardsOnScreenZoom1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllCardsOnScreenMinimumZoom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllCardsOnScreenMinimumZoomFirstPaint)->Unit(benchmark::kMillisecond);

}  // namespace
