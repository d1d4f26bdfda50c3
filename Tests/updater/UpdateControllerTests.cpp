// The update controller with injected operations: launch step, checks, installation, the
// restart gate and cancellation, including results that arrive after they stopped mattering.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <QTest>
#include <gtest/gtest.h>

#include "state/UpdateDocumentRegistry.hpp"
#include "updater/UpdateController.hpp"
#include "updater/UpdateService.hpp"

namespace {

// A door an operation waits at until the test opens it (or its task is stopped).
class Gate {
public:
    // The gate stays open from then on, so a test may open it before the operation arrives, and
    // later passes don't wait.
    void open()
    {
        std::lock_guard guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    // Returns false when the stop token ended the wait.
    bool pass(std::stop_token stop)
    {
        std::unique_lock guard(lock_);
        // A stop request doesn't notify changed_, so the wait wakes every 5 ms to look at the
        // token. With an untimed wait a stopped task would hang until open().
        while (!open_) {
            if (stop.stop_requested())
                return false;
            changed_.wait_for(guard, std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
};

// The parse result is used without a test, so the address has to stay a valid one. Tests compare
// the version.
UpdateInfo release(const std::string& version)
{
    UpdateInfo info;
    info.version = version;
    info.downloadURL = *UpdateURL::parse("https://updates.quillomet.invalid/Quillomet.dmg");
    return info;
}

// qWaitFor keeps this thread's Qt events running while it waits, so queued results and timers can
// arrive; a plain sleep would hold them up. It gives up after five seconds.
bool waitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 5000);
}

// Injected operations with counters; each test sets what it needs.
struct Fake {
    // The counters are atomic because operations may run on another thread while the test reads
    // them.
    std::atomic<int> checks{0}, statusReads{0}, prepares{0}, starts{0}, cancels{0}, terminates{0};
    std::function<UpdateCheckResult()> checkResult = [] {
        return UpdateCheckResult{UpdateCheckResult::UpToDate{"2.1.0"}};
    };
    std::optional<UpdateInstallStatus> status;
    Gate checkGate, prepareGate, startGate;
    // The gates are off by default, so an operation runs straight through unless a test asks it to
    // wait.
    bool gateChecks = false, gatePrepare = false, gateStart = false;
    std::string prepareError, startError;
    bool restartAllowed = true;
    int gateAnswersAllowed = -1;  // how many times the gate still agrees (-1: always)

    // Each operation refers to this Fake, so it has to outlive the controller; the tests declare
    // it first. The settings are read when an operation runs, so a test can still change them
    // after the controller is made.
    UpdateController::Operations operations()
    {
        UpdateController::Operations o;
        o.check = [this](std::stop_token stop) {
            // Counting comes before the gate, here and in the other gated operations, so a test
            // can tell that an operation has begun while it is still held.
            ++checks;
            if (gateChecks && !checkGate.pass(stop))
                throw CancellationError();
            return checkResult();
        };
        o.readStatus = [this] {
            ++statusReads;
            return status;
        };
        o.prepare = [this](const UpdateInfo&, std::stop_token stop) {
            ++prepares;
            // An empty stop token never reports a stop, so this wait lasts until the test opens
            // the gate.
            if (gatePrepare)
                prepareGate.pass({});  // ignores the stop: reports after a cancel must not count
            // The error is thrown before the stop is looked at, so a cancelled preparation with
            // prepareError set still ends in a late failure.
            if (!prepareError.empty())
                throw UpdateError::preparationFailed(prepareError);
            if (stop.stop_requested())
                throw CancellationError();
        };
        o.startInstaller = [this](std::stop_token stop) {
            ++starts;
            if (gateStart && !startGate.pass(stop))
                throw CancellationError();
            if (!startError.empty())
                throw UpdateError::preparationFailed(startError);
        };
        o.cancelPreparation = [this] { ++cancels; };
        o.terminate = [this] { ++terminates; };
        o.canRestart = [this] {
            // With a count of 1 the first question lowers it to 0 and gets restartAllowed, and the
            // second gets false. With -1 neither branch applies and restartAllowed decides alone.
            if (gateAnswersAllowed == 0)
                return false;
            if (gateAnswersAllowed > 0)
                --gateAnswersAllowed;
            return restartAllowed;
        };
        return o;
    }
};

// A missing message becomes readable text, so a comparison fails with a clear report instead of
// reading an empty optional.
QString text(const std::optional<QString>& message)
{
    return message.value_or(QStringLiteral("(none)"));
}

TEST(UpdateController, LaunchStepRunsOnceAndShowsTheLastInstallation)
{
    Fake fake;
    fake.status = UpdateInstallStatus{false, "Quillomet update failed: x", "2.2.0"};
    // The gate holds the silent check back, so the stored status can be examined before a check
    // result arrives.
    fake.gateChecks = true;
    UpdateController controller(fake.operations());
    controller.handleLaunch();
    controller.handleLaunch();  // a second window
    // No event loop runs between the launch calls and these lines, so the status has to be in
    // place when handleLaunch() returns.
    EXPECT_EQ(fake.statusReads, 1);
    EXPECT_TRUE(controller.showSheet());
    EXPECT_TRUE(controller.failed());
    EXPECT_EQ(text(controller.message()), "Quillomet update failed: x");
    // The silent check finds nothing: the status stays.
    fake.checkGate.open();
    ASSERT_TRUE(waitFor([&] { return !controller.isChecking(); }));
    EXPECT_EQ(fake.checks, 1);
    EXPECT_EQ(text(controller.message()), "Quillomet update failed: x");
    EXPECT_TRUE(controller.failed());

    // With a newer release the offer replaces the status message.
    Fake second;
    second.status = fake.status;
    second.checkResult = [] { return UpdateCheckResult{UpdateCheckResult::Available{release("2.2.0")}}; };
    UpdateController offered(second.operations());
    offered.handleLaunch();
    // This wait relies on isChecking() being true as soon as handleLaunch() returns; otherwise it
    // would end before the result is there.
    ASSERT_TRUE(waitFor([&] { return !offered.isChecking(); }));
    EXPECT_FALSE(offered.message());
    EXPECT_FALSE(offered.failed());
    ASSERT_TRUE(offered.available());
    EXPECT_EQ(offered.available()->version, "2.2.0");
}

TEST(UpdateController, ChecksSilentAndShown)
{
    Fake fake;
    fake.checkResult = [] { return UpdateCheckResult{UpdateCheckResult::Failed{"no network"}}; };
    fake.gateChecks = true;
    UpdateController controller(fake.operations());
    // The closed gate keeps this silent check running when the next call comes. That second call
    // asks for a shown check, yet the sheet stays hidden below, so a refused call has no effect on
    // it.
    controller.check(true);
    controller.check(false);  // one check at a time
    fake.checkGate.open();
    ASSERT_TRUE(waitFor([&] { return !controller.isChecking(); }));
    EXPECT_EQ(fake.checks, 1);
    // A silent failure with the sheet hidden is noted without showing the sheet.
    EXPECT_FALSE(controller.showSheet());
    EXPECT_TRUE(controller.failed());
    EXPECT_EQ(text(controller.message()), "Update check failed: no network");

    fake.checkResult = [] { return UpdateCheckResult{UpdateCheckResult::UpToDate{"2.1.0"}}; };
    // The gate was left open, so this check and the next run through without being held. The
    // progress text has to appear before the call returns.
    controller.check(false);
    EXPECT_TRUE(controller.showSheet());
    EXPECT_EQ(text(controller.message()), QString::fromUtf8("Checking for updates\u2026"));
    ASSERT_TRUE(waitFor([&] { return !controller.isChecking(); }));
    EXPECT_FALSE(controller.failed());
    EXPECT_EQ(text(controller.message()), "Quillomet 2.1.0 is up to date.");
    // A silent check while the sheet is shown leaves its message alone.
    fake.checkResult = [] { return UpdateCheckResult{UpdateCheckResult::Failed{"later failure"}}; };
    controller.check(true);
    ASSERT_TRUE(waitFor([&] { return !controller.isChecking(); }));
    EXPECT_EQ(text(controller.message()), "Quillomet 2.1.0 is up to date.");
}

// A controller with an offer on the table.
struct Offered {
    // The controller is built before the body sets checkResult, which works because the operations
    // look at the Fake when they run. A checkResult set earlier by a test is replaced here. The
    // check is a shown one, so the sheet is open when the test goes on.
    explicit Offered(Fake& fake) : controller(fake.operations())
    {
        fake.checkResult = [] { return UpdateCheckResult{UpdateCheckResult::Available{release("2.2.0")}}; };
        controller.check(false);
        EXPECT_TRUE(waitFor([&] { return controller.available().has_value(); }));
    }
    UpdateController controller;
};

TEST(UpdateController, InstallRunsToTheQuit)
{
    Fake fake;
    // Holding the preparation gives the test time to see the preparing state and its message.
    fake.gatePrepare = true;
    Offered offered(fake);
    UpdateController& controller = offered.controller;
    controller.install();
    EXPECT_TRUE(controller.isPreparing());
    EXPECT_EQ(text(controller.message()), QString::fromUtf8("Downloading update\u2026"));
    controller.install();  // already preparing
    fake.prepareGate.open();
    ASSERT_TRUE(waitFor([&] { return fake.starts == 1; }));
    // starts goes up on entry to the operation, so the controller may still be preparing when the
    // first wait ends; this one covers the operation's return.
    ASSERT_TRUE(waitFor([&] { return !controller.isPreparing(); }));
    EXPECT_EQ(text(controller.message()), QString::fromUtf8("Restarting Quillomet\u2026"));
    EXPECT_FALSE(controller.showSheet());
    controller.install();  // during the wait before the quit
    ASSERT_TRUE(waitFor([&] { return fake.terminates == 1; }));
    // Three calls of install() led to one preparation: the second met a running one, the third the
    // pause before the quit.
    EXPECT_EQ(fake.prepares, 1);
    EXPECT_EQ(fake.cancels, 0);
}

TEST(UpdateController, FailuresAndRefusals)
{
    // This is the text for a refusal after preparation has begun; a refusal by install() itself
    // ends in "before installing an update".
    const QString unsaved = "Save or discard edits and close person editors in all windows before restarting.";
    // arrange changes the Fake before its controller exists, and starts tells how far the
    // installation got: 0 means the helper start was not reached.
    struct Case {
        const char* reason;
        std::function<void(Fake&)> arrange;
        QString message;
        int starts;
    };
    // In the third case the gate agrees once, when install() asks, and then refuses after the
    // preparation. That is why its starts is 0 although nothing in the preparation failed.
    const std::vector<Case> cases{
        {"preparation fails", [](Fake& f) { f.prepareError = "disk full"; },
         "Could not prepare the update installer: disk full", 0},
        {"helper does not acknowledge", [](Fake& f) { f.startError = "late"; },
         "Could not prepare the update installer: late", 1},
        {"edits appear before the helper starts", [](Fake& f) { f.gateAnswersAllowed = 1; }, unsaved, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // A new Fake for each case starts the counters at zero and drops the settings of the case
        // before.
        Fake fake;
        c.arrange(fake);
        Offered offered(fake);
        UpdateController& controller = offered.controller;
        controller.install();
        ASSERT_TRUE(waitFor([&] { return !controller.isPreparing(); }));
        EXPECT_EQ(fake.starts, c.starts);
        EXPECT_TRUE(controller.failed());
        EXPECT_TRUE(controller.showSheet());
        EXPECT_EQ(text(controller.message()), c.message);
        // Each of these failures must call cancelPreparation exactly once, wherever the
        // installation stopped, and must not quit the application.
        EXPECT_EQ(fake.cancels, 1);
        EXPECT_EQ(fake.terminates, 0);
        ASSERT_TRUE(controller.available());  // the offer stays for another try
    }

    // Refused before anything starts while a document is not ready.
    Fake refused;
    Offered before(refused);
    // The answer changes after the offer has been fetched, so it is install() that meets the
    // refusal. It has to refuse before it returns, as no events run before the checks.
    refused.restartAllowed = false;
    before.controller.install();
    EXPECT_FALSE(before.controller.isPreparing());
    EXPECT_EQ(text(before.controller.message()),
              "Save or discard edits and close person editors in all windows before installing an update.");
    EXPECT_EQ(refused.prepares, 0);

    // Refused after the helper acknowledged: a load starts during the wait before the quit.
    Fake late;
    // Holding the start makes the order certain: the helper phase is reached first, and its
    // acknowledgement comes when the test opens the gate.
    late.gateStart = true;
    Offered after(late);
    after.controller.install();
    ASSERT_TRUE(waitFor([&] { return late.starts == 1; }));
    late.startGate.open();
    ASSERT_TRUE(waitFor([&] { return !after.controller.isPreparing(); }));
    // Both earlier questions got a yes. The refusal can take effect only if the gate is asked once
    // more after the pause, right before the quit.
    late.restartAllowed = false;
    ASSERT_TRUE(waitFor([&] { return after.controller.failed(); }));
    EXPECT_EQ(text(after.controller.message()), unsaved);
    EXPECT_TRUE(after.controller.showSheet());
    EXPECT_EQ(late.cancels, 1);  // stops the waiting helper
    // Nothing signals that a quit will not come, so the test gives a pending one 300 ms to show
    // itself.
    QTest::qWait(300);
    EXPECT_EQ(late.terminates, 0);
}

TEST(UpdateController, CancelDropsLateResults)
{
    Fake fake;
    fake.gatePrepare = true;
    // The preparation ignores the stop and then throws this error, which must not replace the
    // message of the cancel.
    fake.prepareError = "arrives after the cancel";
    Offered offered(fake);
    UpdateController& controller = offered.controller;
    controller.install();
    // Waiting for the count makes sure the operation is under way before the cancel, so a late
    // result really does arrive.
    ASSERT_TRUE(waitFor([&] { return fake.prepares == 1; }));
    controller.cancel();
    EXPECT_EQ(fake.cancels, 1);
    fake.prepareGate.open();
    // A dropped result changes no state that could be waited for, so a fixed time lets the late
    // failure reach the controller.
    QTest::qWait(200);
    EXPECT_FALSE(controller.isPreparing());
    // A cancel takes the offer away, whereas a failed installation keeps it for another try.
    EXPECT_FALSE(controller.available());
    EXPECT_FALSE(controller.failed());
    EXPECT_EQ(text(controller.message()), "Cancelled");
    // The late failure must not run the clean-up a second time.
    EXPECT_EQ(fake.cancels, 1);
    EXPECT_EQ(fake.starts, 0);
}

TEST(UpdateController, RealGateRefusesWhileTheEditorIsOpen)
{
    Fake fake;
    UpdateController::Operations operations = fake.operations();
    operations.canRestart = {};  // the document registry's gate
    fake.checkResult = [] { return UpdateCheckResult{UpdateCheckResult::Available{release("2.2.0")}}; };
    UpdateController controller(operations);
    controller.check(false);
    ASSERT_TRUE(waitFor([&] { return controller.available().has_value(); }));
    bool editorShown = true;
    // The registry keeps this function outside the controller, and it refers to the local
    // editorShown. Changing the variable therefore changes the gate's next answer, and the
    // function is taken out again at the end so that it doesn't outlive the variable.
    UpdateDocumentRegistry::setPersonEditorVisibilityCheck([&] { return editorShown; });
    controller.install();
    EXPECT_EQ(text(controller.message()),
              "Save or discard edits and close person editors in all windows before installing an update.");
    EXPECT_EQ(fake.prepares, 0);
    editorShown = false;
    // The refusal kept the offer, so the same controller can install without a new check once the
    // editor is closed.
    controller.install();
    ASSERT_TRUE(waitFor([&] { return fake.terminates == 1; }));
    UpdateDocumentRegistry::setPersonEditorVisibilityCheck({});
}

}  // namespace
