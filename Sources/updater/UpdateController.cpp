/*
 * Runs the update flow as a chain of short steps: blocking work runs on detached threads, and its
 * results come back to the controller's thread as queued calls through a shared relay. An
 * installation goes from install() through runPreparation, afterPrepare, afterStart and
 * afterRestartWait to the terminate operation; a failing step leaves the chain through fail().
 * Results carry the number of the run that started them and are dropped once that number is no
 * longer current, so cancel() need not wait for a thread. The restart gate is asked at the start,
 * after the preparation and again just before the quit.
 */
#include "updater/UpdateController.hpp"

#include <algorithm>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "state/UpdateDocumentRegistry.hpp"
#include "updater/UpdateService.hpp"
#include "updater/UpdateStrings.hpp"

namespace {

QString text(std::string_view key)
{
    return QString::fromStdString(UpdateStrings::text(key));
}

}  // namespace

// How a step on a worker thread ended.
struct UpdateController::Outcome {
    bool succeeded = false;
    bool cancelled = false;
    QString message;
};

// Hands work from worker threads to the controller's thread while the controller lives.
class UpdateController::ProgressRelay {
public:
    explicit ProgressRelay(UpdateController* controller) : controller_(controller) {}
    void post(std::function<void(UpdateController&)> work)
    {
        // The lock is held until the call is queued, so detach() in the controller's destructor
        // cannot slip in between the null check and invokeMethod.
        std::lock_guard guard(lock_);
        if (!controller_)
            return;
        UpdateController* controller = controller_;
        // The controller is also the context object, so Qt discards a call still in the queue when
        // the controller is destroyed.
        QMetaObject::invokeMethod(
            controller, [controller, work = std::move(work)] { work(*controller); }, Qt::QueuedConnection);
    }
    void detach()
    {
        std::lock_guard guard(lock_);
        controller_ = nullptr;
    }

private:
    std::mutex lock_;
    UpdateController* controller_;
};

namespace {

std::function<void()>& quitHandler()
{
    static std::function<void()> handler;
    return handler;
}

}  // namespace

void UpdateController::setQuitHandler(std::function<void()> quit)
{
    quitHandler() = std::move(quit);
}

UpdateController& UpdateController::shared()
{
    // The application owns the instance as its child. QPointer turns null when that child is
    // deleted, so a later call makes a new one instead of returning a dangling reference.
    static QPointer<UpdateController> instance;
    if (!instance)
        instance = new UpdateController({}, QCoreApplication::instance());
    return *instance;
}

UpdateController::UpdateController(Operations operations, QObject* parent)
    : QObject(parent), operations_(std::move(operations)), progress_(std::make_shared<ProgressRelay>(this))
{
    // Only empty operations are filled, so a caller can replace a single one. An empty prepare
    // stays empty here: runPreparation handles it, because the service's version needs progress
    // callbacks tied to the run.
    if (!operations_.startInstaller)
        operations_.startInstaller = [](std::stop_token stop) {
            UpdateService::shared().startScheduledInstaller(stop);
        };
    if (!operations_.check)
        operations_.check = [](std::stop_token stop) { return UpdateService::shared().check(stop); };
    if (!operations_.readStatus)
        operations_.readStatus = [] { return UpdateService::shared().consumeStatus(); };
    if (!operations_.cancelPreparation)
        operations_.cancelPreparation = [] { UpdateService::shared().cancel(); };
    if (!operations_.terminate)
        operations_.terminate = [] {
            // The handler is looked up when the quit happens, so setQuitHandler also takes effect
            // on a controller that already exists.
            if (quitHandler())
                quitHandler()();
            else
                QCoreApplication::quit();
        };
    if (!operations_.canRestart)
        operations_.canRestart = [] { return UpdateDocumentRegistry::canRestart(); };
}

UpdateController::~UpdateController()
{
    // Detaching comes first, so a worker that finishes from here on posts nothing. The stop
    // requests do not wait for the threads; these share ownership of the relay, which therefore
    // outlives the controller.
    progress_->detach();
    if (preparationTask_)
        preparationTask_->request_stop();
    if (checkTask_)
        checkTask_->request_stop();
}

void UpdateController::setShowSheet(bool show)
{
    if (showSheet_ == show)
        return;
    showSheet_ = show;
    emit changed();
}

void UpdateController::handleLaunch()
{
    if (didHandleLaunch_)
        return;
    didHandleLaunch_ = true;
    // The old status is shown before the check starts, because a silent check that finds no update
    // leaves the message of an open sheet alone.
    if (const auto status = operations_.readStatus()) {
        message_ = QString::fromStdString(status->message);
        failed_ = !status->succeeded;
        showSheet_ = true;
        emit changed();
    }
    check(true);
}

void UpdateController::check(bool silent)
{
    if (isChecking_ || isPreparing_)
        return;
    isChecking_ = true;
    if (!silent) {
        message_ = text("update.checking");
        showSheet_ = true;
    }
    emit changed();
    // The source of an earlier check can still be here after that check ended. Each check gets a
    // fresh one, since a stop request cannot be taken back.
    if (checkTask_)
        checkTask_->request_stop();
    checkTask_ = std::make_unique<std::stop_source>();
    const quint64 identity = ++checkIdentity_;
    const std::stop_token stop = checkTask_->get_token();
    // Copied, so that the worker thread does not touch the controller, which may be gone by then.
    auto operation = operations_.check;
    std::thread([relay = progress_, operation, stop, identity, silent] {
        UpdateCheckResult result;
        // An exception that leaves a thread's function ends the process, so it becomes a Failed
        // result instead.
        try {
            result = operation(stop);
        } catch (const std::exception& error) {
            result = {UpdateCheckResult::Failed{error.what()}};
        }
        relay->post([result = std::move(result), identity, silent, stop](UpdateController& self) {
            // Both tests are needed: install() stops a check without raising checkIdentity_, while
            // the number catches a result that a newer check has overtaken. isChecking_ stays
            // untouched here, as it may already describe that newer check.
            if (stop.stop_requested() || identity != self.checkIdentity_)
                return;
            self.isChecking_ = false;
            if (const auto* offer = std::get_if<UpdateCheckResult::Available>(&result.value)) {
                self.available_ = offer->info;
                self.failed_ = false;
                self.message_.reset();
                self.showSheet_ = true;
            } else {
                self.available_.reset();
                // With the sheet open, a silent check without an offer keeps what is shown. With
                // the sheet closed, the message is stored but the sheet stays closed.
                if (!(silent && self.showSheet_)) {
                    if (const auto* current = std::get_if<UpdateCheckResult::UpToDate>(&result.value)) {
                        self.failed_ = false;
                        self.message_ = QString::fromStdString(
                            UpdateStrings::format(UpdateStrings::text("update.current"), current->version));
                    } else if (const auto* failure = std::get_if<UpdateCheckResult::Failed>(&result.value)) {
                        self.failed_ = true;
                        self.message_ =
                            text("update.failed") + QStringLiteral(": ") + QString::fromStdString(failure->message);
                    }
                }
            }
            emit self.changed();
        });
    }).detach();
}

void UpdateController::install()
{
    // preparationID_ outlasts isPreparing_: it stays set during the short wait before the restart,
    // so a second installation is refused then too.
    if (!available_ || isPreparing_ || preparationID_)
        return;
    if (!operations_.canRestart()) {
        failed_ = true;
        message_ = QString::fromLatin1(refusedBeforeInstalling);
        emit changed();
        return;
    }
    // A check still running could replace or clear the offer being installed; the stop request
    // makes its late result drop out.
    if (checkTask_)
        checkTask_->request_stop();
    checkTask_.reset();
    isChecking_ = false;
    isPreparing_ = true;
    failed_ = false;
    message_ = text("update.stage.downloading");
    const quint64 identity = ++nextIdentity_;
    preparationID_ = identity;
    emit changed();
    runPreparation(identity);
}

namespace {

template <class Step>
UpdateController::Outcome outcomeOf(Step&& step, std::stop_token stop)
{
    UpdateController::Outcome outcome;
    try {
        step();
        outcome.succeeded = true;
    } catch (const std::exception& error) {
        outcome.cancelled = isCancellation(error);
        outcome.message = QString::fromStdString(error.what());
    }
    // A stop request outweighs how the step ended, so a step that completed just after being
    // stopped still counts as cancelled.
    if (stop.stop_requested()) {
        outcome.succeeded = false;
        outcome.cancelled = true;
    }
    return outcome;
}

}  // namespace

void UpdateController::runStep(quint64 identity, std::function<void(std::stop_token)> step,
                               void (UpdateController::*then)(quint64, const Outcome&))
{
    // preparationTask_ must exist here. Preparing and starting the installer share this one
    // source, so a single stop request reaches whichever step is running.
    const std::stop_token stop = preparationTask_->get_token();
    std::thread([relay = progress_, step = std::move(step), stop, identity, then] {
        const Outcome outcome = outcomeOf([&] { step(stop); }, stop);
        relay->post([identity, outcome, then](UpdateController& self) { (self.*then)(identity, outcome); });
    }).detach();
}

void UpdateController::runPreparation(quint64 identity)
{
    preparationTask_ = std::make_unique<std::stop_source>();
    // Copied because cancel() clears available_ while the worker may still be using the release.
    const UpdateInfo release = *available_;
    auto prepare = operations_.prepare;
    runStep(
        identity,
        [relay = progress_, prepare, release, identity](std::stop_token stop) {
            if (prepare) {
                prepare(release, stop);
                return;
            }
            // Starts outside 0 to 100 so that the first report, even 0, is posted. The progress
            // callback refers to this local, so it must not run after prepare has returned.
            int shownPercent = -1;
            UpdateService::shared().prepare(
                release,
                [relay, identity](UpdateStage stage) {
                    relay->post([stage, identity](UpdateController& self) {
                        if (!self.isCurrent(identity))
                            return;
                        self.message_ = text(textKey(stage));
                        if (stage != UpdateStage::downloading)
                            self.downloadProgress_.reset();
                        emit self.changed();
                    });
                },
                stop,
                [&shownPercent, relay, identity](std::int64_t received, std::int64_t expected) {
                    // 1,500,000 of 4,000,000 bytes gives 37, shown as 0.37. An unknown total (zero
                    // or less) counts as 0 percent.
                    const int percent = expected > 0 ? static_cast<int>(received * 100 / expected) : 0;
                    if (percent == shownPercent)
                        return;  // one report per percent
                    shownPercent = percent;
                    relay->post([percent, identity](UpdateController& self) {
                        // The message doubles as the mark of the download stage: a percentage
                        // handled after another stage is shown must not bring the progress back.
                        if (!self.isCurrent(identity) || self.message_ != text("update.stage.downloading"))
                            return;
                        self.downloadProgress_ = std::min(percent, 100) / 100.0;
                        emit self.changed();
                    });
                });
        },
        &UpdateController::afterPrepare);
}

void UpdateController::afterPrepare(quint64 identity, const Outcome& outcome)
{
    // No isCurrent test is needed before this call, as fail() makes its own and ignores outdated
    // runs.
    if (!outcome.succeeded)
        return fail(identity, outcome);
    if (!isCurrent(identity))
        return;
    message_ = text("update.stage.startingInstaller");
    emit changed();
    // Edits may have begun during the download, so the gate is asked before the helper starts. On
    // refusal, fail() also withdraws the prepared installation.
    if (!operations_.canRestart())
        return fail(identity, Outcome{false, false, QString::fromLatin1(UpdateRestartError::unsavedChanges)});
    runStep(identity, operations_.startInstaller, &UpdateController::afterStart);
}

void UpdateController::afterStart(quint64 identity, const Outcome& outcome)
{
    if (!outcome.succeeded)
        return fail(identity, outcome);
    if (!isCurrent(identity))
        return;
    message_ = text("update.stage.restarting");
    downloadProgress_.reset();
    isPreparing_ = false;
    showSheet_ = false;
    emit changed();
    // The wait returns to the event loop, so the sheet can close and cancel() can still come in.
    // Passing this as the context drops the call if the controller is destroyed first.
    QTimer::singleShot(200, this, [this, identity] { afterRestartWait(identity); });
}

void UpdateController::afterRestartWait(quint64 identity)
{
    if (!isCurrent(identity))
        return;
    if (preparationTask_ && preparationTask_->stop_requested())
        return fail(identity, Outcome{false, true, {}});
    if (!operations_.canRestart())
        return fail(identity, Outcome{false, false, QString::fromLatin1(UpdateRestartError::unsavedChanges)});
    // Cleared before the quit request: if the quit handler returns and the program goes on, a
    // leftover preparationID_ would block every later install().
    preparationTask_.reset();
    preparationID_.reset();
    operations_.terminate();
}

void UpdateController::fail(quint64 identity, const Outcome& outcome)
{
    if (!isCurrent(identity))
        return;
    // Must be read before the task is reset below, or a stop request would be lost and the
    // cancellation reported as a failure.
    const bool cancelled = outcome.cancelled || (preparationTask_ && preparationTask_->stop_requested());
    preparationTask_.reset();
    preparationID_.reset();
    isPreparing_ = false;
    downloadProgress_.reset();
    // Called for real failures too, so that no scheduled installation or started helper outlives
    // the failed run.
    operations_.cancelPreparation();
    if (!cancelled) {
        failed_ = true;
        message_ = outcome.message;
        showSheet_ = true;
    } else {
        failed_ = false;
        message_ = text("cancelled");
    }
    emit changed();
}

void UpdateController::cancel()
{
    // Without the number, outcomes and progress calls already queued fail isCurrent() and change
    // nothing, even if the worker runs on for a while.
    preparationID_.reset();
    if (preparationTask_)
        preparationTask_->request_stop();
    preparationTask_.reset();
    operations_.cancelPreparation();
    isPreparing_ = false;
    downloadProgress_.reset();
    available_.reset();
    failed_ = false;
    message_ = text("cancelled");
    emit changed();
}
