// Printing and the PDF export of a layout at the 4000-card limit: 40 lines of descent of 100
// generations, all cards on one page. Goal: the PDF of the whole layout (drawn and encoded in
// memory) in under 1 s. Also timed: the same tree fitted onto one printed sheet and tiled over
// sheets at 100 %, both sent to a PDF printer.
#include <benchmark/benchmark.h>

#include <memory>

#include <QApplication>
#include <QPrinter>
#include <QSettings>
#include <QTemporaryDir>

#include "SyntheticTree.hpp"
#include "publishing/PrintManager.hpp"
#include "publishing/TreePagePainter.hpp"
#include "state/QuillometSettings.hpp"
#include "state/QuillometViewModel.hpp"

namespace {

struct Scene {
    QTemporaryDir directory;
    std::unique_ptr<QuillometSettings> settings;
    std::unique_ptr<QuillometViewModel> model;
};

Scene& wideScene()
{
    static const std::unique_ptr<Scene> scene = [] {
        auto made = std::make_unique<Scene>();
        made->settings = std::make_unique<QuillometSettings>(std::make_unique<QSettings>(
            made->directory.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
        QuillometViewModelServices services;
        services.settings = made->settings.get();
        services.userDefaults =
            std::make_shared<QSettings>(made->directory.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        made->model = std::make_unique<QuillometViewModel>(false, services);
        DatabasePtr database = SyntheticTree::linesOfDescent(40, 100);
        const GrampsPerson focus = *database->person("_root");
        made->model->setDatabase(std::move(database));
        made->model->setMaxGenerations(0);
        made->model->setViewMode(TreeViewMode::descendants);
        made->model->setFocusPerson(focus, false);
        return made;
    }();
    return *scene;
}

// From the window's state to the finished PDF bytes, as the export does before writing.
void BM_PDFOfFullLayout(benchmark::State& state)
{
    Scene& scene = wideScene();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::optional<TreePicture> picture = TreePicture::capture(*scene.model, *scene.settings);
        bytes = static_cast<std::size_t>(PrintManager::renderPDF(*picture).size());
    }
    state.counters["cards"] = static_cast<double>(scene.model->layoutResult().nodes.size());
    state.counters["pdfBytes"] = static_cast<double>(bytes);
}

void print(benchmark::State& state, const char* scaleMode)
{
    Scene& scene = wideScene();
    scene.settings->setPrintScaleMode(QString::fromLatin1(scaleMode));
    int pages = 0;
    for (auto _ : state) {
        const std::optional<TreePicture> picture = TreePicture::capture(*scene.model, *scene.settings);
        QPrinter printer(QPrinter::HighResolution);
        const PrintLayout::PageGeometry geometry = PrintManager::preparePrinter(printer, *picture);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(scene.directory.filePath(QStringLiteral("print.pdf")));
        pages = PrintManager::printPages(printer, *picture, geometry);
    }
    state.counters["pages"] = pages;
}

void BM_PrintFittedToOneSheet(benchmark::State& state) { print(state, "Fit to Page"); }
void BM_PrintTiledAtFullSize(benchmark::State& state) { print(state, "Actual Size"); }

BENCHMARK(BM_PDFOfFullLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintFittedToOneSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintTiledAtFullSize)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
