// The export run of the website export form: from the Export button to the written file.
//
// The page is built on a worker thread from values taken when the run starts (the tree, the
// focus person and a copy of the configuration) and written there too, beside the target and
// renamed over it; the form's state changes on the main thread only. The run does not depend
// on its form: when the form is gone before the run ends (the export window was shown again
// for another document), the file is still written and the browser still opened, and nothing
// touches a newer form.
#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include "app/ModalPrompter.hpp"
#include "publishing/FileSaving.hpp"
#include "publishing/HTMLExportManager.hpp"
#include "publishing/HTMLExportTexts.hpp"
#include "publishing/HTMLExportView.hpp"
#include "state/QuillometSettings.hpp"

struct HTMLExportView::Run {
    QString path;
    DatabasePtr database;
    GrampsPerson focus;
    HTMLExportConfig config;
    int people = 0;
    std::string page;
    QPointer<QuillometSettings> settings;
    std::function<void(const QString&)> openInBrowser;
};

namespace {

// Runs `step` on the main thread, unless the program is ending.
template <class Step>
void onMainThread(Step step)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(step), Qt::QueuedConnection);
}

}  // namespace

void HTMLExportView::exportHTML()
{
    if (!document_.database || !document_.focusPerson || isExporting_)
        return;
    // The tree and the focus person of this moment are the ones exported.
    const DatabasePtr database = document_.database;
    const GrampsPerson focus = *document_.focusPerson;

    SaveChoice choice;
    choice.title = QString::fromUtf8(HTMLExportTexts::dialogTitle);
    choice.prompt = QString::fromUtf8(HTMLExportTexts::dialogPrompt);
    choice.suggestedName = QString::fromStdString(HTMLExportTexts::suggestedFileName(focus.fullName()));
    choice.nameFilters = {QStringLiteral("Web pages (*.html)")};
    choice.defaultSuffix = QStringLiteral("html");
    const std::optional<QString> path = ModalPrompter::current().chooseSaveFile(window(), choice);
    if (!path || path->isEmpty())
        return;
    startRun(*path, database, focus);
}

void HTMLExportView::startRun(const QString& path, DatabasePtr database, const GrampsPerson& focus)
{
    const int people = static_cast<int>(database->allPeople.size());
    auto run = std::make_shared<Run>(
        Run{path, std::move(database), focus, config_, people, std::string(), settings_, actions_.openInBrowser});

    isExporting_ = true;
    errorMessage_.reset();
    showProgress(0, 0, QString::fromUtf8(HTMLExportTexts::collecting), false);

    QThreadPool::globalInstance()->start([view = QPointer<HTMLExportView>(this), run] {
        run->page = HTMLExportManager::generateHTML(*run->database, run->focus, run->config);
        onMainThread([view, run] { finishGeneration(view, run); });
    });
}

void HTMLExportView::finishGeneration(QPointer<HTMLExportView> view, std::shared_ptr<Run> run)
{
    if (view)
        view->showProgress(80, run->people, QString::fromUtf8(HTMLExportTexts::writing), false);
    QThreadPool::globalInstance()->start([view, run] {
        std::optional<QString> failure = FileSaving::writeWhole(run->path, run->page);
        run->page = std::string();
        onMainThread([view, run, failure = std::move(failure)] { finishWrite(view, run, failure); });
    });
}

void HTMLExportView::finishWrite(QPointer<HTMLExportView> view, std::shared_ptr<Run> run,
                                 std::optional<QString> failure)
{
    if (failure) {
        if (view) {
            view->errorMessage_ = QString::fromUtf8(HTMLExportTexts::saveFailedPrefix) + *failure;
            view->isExporting_ = false;
            view->refresh();
            emit view->changed();
        }
        return;
    }
    if (view) {
        view->exportedFilePath_ = run->path;
        view->showProgress(100, run->people, view->exportSummary(run->config), true);
    }
    if (run->settings && run->settings->autoOpenBrowser() && run->openInBrowser)
        run->openInBrowser(run->path);
    QTimer::singleShot(closeDelayMilliseconds, QCoreApplication::instance(), [view] {
        if (view)
            view->runCloseAction();
    });
}

void HTMLExportView::showProgress(int percent, int persons, const QString& status, bool complete)
{
    odometerPercent_ = percent;
    odometerPersons_ = persons;
    odometerStatus_ = status;
    odometerComplete_ = complete;
    refresh();
    emit changed();
}

QString HTMLExportView::exportSummary(const HTMLExportConfig& config) const
{
    return QString::fromStdString(HTMLExportTexts::exportSummary(config.privacyMode, document_.possiblyLivingCount));
}
