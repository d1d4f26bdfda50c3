// Printing and the PDF export of a layout at the 4000-card limit: 40 lines of descent of 100
// generations, all cards on one page. Goal: the PDF of the whole layout (drawn and encoded in
// memory) in under 1 s. Also timed: the same tree fitted onto one printed sheet and tiled over
// sheets at 100 %, both sent to a PDF printer.
//
// And the website export of a 100,000-person tree through the export form, from the Export
// button to the page written on disk and the finished progress display. Goal: under 2 s.
#include <benchmark/benchmark.h>

#include <memory>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPrinter>
#include <QSettings>
#include <QTemporaryDir>

#include "SyntheticTree.hpp"
#include "app/ModalPrompter.hpp"
#include "publishing/HTMLExportView.hpp"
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

// A window's view model on throw-away settings, showing `database`.
std::unique_ptr<Scene> makeScene(DatabasePtr database)
{
    auto made = std::make_unique<Scene>();
    made->settings = std::make_unique<QuillometSettings>(
        std::make_unique<QSettings>(made->directory.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
    QuillometViewModelServices services;
    services.settings = made->settings.get();
    services.userDefaults =
        std::make_shared<QSettings>(made->directory.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    made->model = std::make_unique<QuillometViewModel>(false, services);
    made->model->setDatabase(std::move(database));
    return made;
}

Scene& wideScene()
{
    static const std::unique_ptr<Scene> scene = [] {
        DatabasePtr database = SyntheticTree::linesOfDescent(40, 100);
        const GrampsPerson focus = *database->person("_root");
        auto made = makeScene(std::move(database));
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

void BM_PrintFittedToOneSheet(benchmark::State& state)
{
    print(state, "Fit to Page");
}
void BM_PrintTiledAtFullSize(benchmark::State& state)
{
    print(state, "Actual Size");
}

// Answers every save dialog with one path.
class FixedPathPrompter final : public ModalPrompter {
public:
    explicit FixedPathPrompter(QString path) : path_(std::move(path)) {}
    int ask(QWidget*, const ModalAlert&) override { return 0; }
    std::optional<QString> chooseFile(QWidget*, const FileChoice&) override { return std::nullopt; }
    std::optional<QString> chooseSaveFile(QWidget*, const SaveChoice&) override { return path_; }

private:
    QString path_;
};

void BM_WebsiteExportThroughTheForm(benchmark::State& state)
{
    static const std::unique_ptr<Scene> scene =
        makeScene(SyntheticTree::makeBuilder({static_cast<std::size_t>(state.range(0)), 20240601}).build());
    scene->settings->setAutoOpenBrowser(false);
    const QString path = scene->directory.filePath(QStringLiteral("site.html"));
    const auto previous = ModalPrompter::install(std::make_shared<FixedPathPrompter>(path));
    double built = 0;
    double written = 0;
    for (auto _ : state) {
        // A fresh form, as every showing of the window makes; its close pause is not timed.
        state.PauseTiming();
        HTMLExportView form(
            *scene->model, [] {}, *scene->settings, HTMLExportView::DesktopActions{});
        state.ResumeTiming();
        // The main thread sleeps in its event loop until the run reports its end; the moments of
        // 80 % (page built) and 100 % (page written) split the time.
        QEventLoop loop;
        QElapsedTimer clock;
        QObject::connect(&form, &HTMLExportView::changed, &loop, [&] {
            if (form.odometerPercent() == 80 && !form.odometerComplete())
                built += static_cast<double>(clock.elapsed());
            if (form.odometerComplete() || !form.isExporting()) {
                written += static_cast<double>(clock.elapsed());
                loop.quit();
            }
        });
        clock.start();
        form.exportHTML();
        if (form.isExporting())
            loop.exec();
        if (!form.odometerComplete())
            state.SkipWithError("the export failed");
    }
    ModalPrompter::install(previous);
    state.counters["builtMs"] = benchmark::Counter(built, benchmark::Counter::kAvgIterations);
    state.counters["writtenMs"] = benchmark::Counter(written, benchmark::Counter::kAvgIterations);
    state.counters["people"] = static_cast<double>(state.range(0));
    state.counters["pageBytes"] = static_cast<double>(QFileInfo(path).size());
}

BENCHMARK(BM_PDFOfFullLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintFittedToOneSheet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintTiledAtFullSize)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WebsiteExportThroughTheForm)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
