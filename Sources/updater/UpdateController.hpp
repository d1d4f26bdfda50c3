#pragma once
// The one object through which the user interface drives the updater: it holds what the update
// sheet shows, starts feed checks and installations on worker threads, drops the results of a
// check or preparation that was cancelled or superseded, and finally asks the application to
// quit so the updater helper can replace it. Main thread only; the operations it is given run
// on worker threads (except readStatus, cancelPreparation and terminate).
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include <QObject>
#include <QString>

#include "updater/UpdateRecords.hpp"

// The refusal of a restart while edits are unsaved, a file loads or the person editor is open.
namespace UpdateRestartError {
inline constexpr const char* unsavedChanges =
    "Save or discard edits and close person editors in all windows before restarting.";
}

class UpdateController final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* refusedBeforeInstalling =
        "Save or discard edits and close person editors in all windows before installing an update.";

    struct Operations {
        // None: the update service prepares, reporting its progress stages.
        std::function<void(const UpdateInfo&, std::stop_token)> prepare;
        std::function<void(std::stop_token)> startInstaller;
        std::function<UpdateCheckResult(std::stop_token)> check;
        std::function<std::optional<UpdateInstallStatus>()> readStatus;
        std::function<void()> cancelPreparation;
        std::function<void()> terminate;
        // Whether a restart may happen now (the document registry's gate).
        std::function<bool()> canRestart;
    };

    // The controller of the process, over the shared update service; created on first use.
    static UpdateController& shared();
    // Operations left empty use the shared update service and the application.
    explicit UpdateController(Operations operations = {}, QObject* parent = nullptr);
    ~UpdateController() override;

    // The launch step: shows the status the last installation left, then checks silently. Acts
    // once per controller.
    void handleLaunch();
    // Starts a feed check unless one runs or an installation is being prepared. A silent check
    // leaves the sheet alone unless it finds an update.
    void check(bool silent);
    // Installs the offered release behind the restart gate.
    void install();
    // Stops a preparation, drops the offer and reports "Cancelled".
    void cancel();

    const std::optional<UpdateInfo>& available() const { return available_; }
    const std::optional<QString>& message() const { return message_; }
    bool isChecking() const { return isChecking_; }
    bool isPreparing() const { return isPreparing_; }
    bool failed() const { return failed_; }
    bool showSheet() const { return showSheet_; }
    // The share of the image downloaded so far (0 to 1) while the download runs.
    const std::optional<double>& downloadProgress() const { return downloadProgress_; }
    void setShowSheet(bool show);

signals:
    // Any of the published properties changed.
    void changed();

public:
    // The application's quit request, which the default terminate operation calls (the shell
    // installs its own, which asks every document first). Without one the event loop just ends.
    static void setQuitHandler(std::function<void()> quit);

    struct Outcome;
    class ProgressRelay;

private:
    // Runs a step of the preparation on a worker thread; its outcome goes to `then` on the
    // controller's thread.
    void runStep(quint64 identity, std::function<void(std::stop_token)> step,
                 void (UpdateController::*then)(quint64, const Outcome&));
    void runPreparation(quint64 identity);
    void afterPrepare(quint64 identity, const Outcome& outcome);
    void afterStart(quint64 identity, const Outcome& outcome);
    void afterRestartWait(quint64 identity);
    void fail(quint64 identity, const Outcome& outcome);
    bool isCurrent(quint64 identity) const { return preparationID_ && *preparationID_ == identity; }

    Operations operations_;
    std::shared_ptr<ProgressRelay> progress_;
    std::optional<UpdateInfo> available_;
    std::optional<QString> message_;
    bool isChecking_ = false;
    bool isPreparing_ = false;
    bool failed_ = false;
    bool showSheet_ = false;
    bool didHandleLaunch_ = false;
    std::optional<double> downloadProgress_;
    std::optional<quint64> preparationID_;
    quint64 nextIdentity_ = 0;
    std::unique_ptr<std::stop_source> preparationTask_;
    std::unique_ptr<std::stop_source> checkTask_;
    quint64 checkIdentity_ = 0;
};
