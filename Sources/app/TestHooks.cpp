/*
 * Plays a script of steps against the running program from a timer in the event loop. The script
 * is split into lines, a prompter that answers dialogs by itself is installed, and a runner then
 * tries the current step on each tick until it reports done. Whole-program and window-state steps
 * are handled first, and what remains goes on to the code that acts on a window's widgets. The
 * runner and the installed prompter are one shared pair: steps queue save paths for later dialogs
 * and look through the alerts answered so far. A failed step stops the timer, which is also how
 * the loop learns of the failure.
 */
#include "app/TestHooks.hpp"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QLineEdit>
#include <QPixmap>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include "app/MainWindow.hpp"
#include "app/ModalPrompter.hpp"
#include "app/PersonEditorWindowController.hpp"
#include "app/QuillometApp.hpp"
#include "publishing/HTMLExportWindowController.hpp"
#include "state/QuillometViewModel.hpp"
#include "updater/UpdateController.hpp"
#include "updater/UpdateService.hpp"

namespace TestHooks {

namespace {

// This is the limit for one step, not for the script, because the clock restarts after each
// finished step.
constexpr int stepTimeoutMilliseconds = 120000;
constexpr int pollMilliseconds = 50;

void say(const QString& line)
{
    const QByteArray text = "quillomet-test: " + line.toUtf8() + "\n";
    std::fputs(text.constData(), stdout);
    // Flushed line by line, so a reader at the other end of a pipe sees progress at once and a
    // sudden exit loses nothing already said.
    std::fflush(stdout);
    const QString logPath = qEnvironmentVariable("QUILLOMET_TEST_LOG");
    if (logPath.isEmpty())
        return;
    // Opened in append mode and closed again for each line, so lines that another process writes
    // to the same file are kept.
    QFile log(logPath);
    if (log.open(QIODevice::Append))
        log.write(text);
}

// Answers every alert with its default button and says what it was; no file is chosen to open,
// and a file to write only where the script named one.
class AnsweringPrompter final : public ModalPrompter {
public:
    // First in, first out: each save dialog uses up one path, and with none left it is answered
    // with no path.
    std::deque<QString> savePaths;
    QStringList alertsShown;  // as said, for steps that wait for an alert

    int ask(QWidget*, const ModalAlert& alert) override
    {
        // Line breaks in the informative text become spaces, so it does not split the log line and
        // a wait-alert text can match across them.
        const QString line = QStringLiteral("alert ") + alert.title + QStringLiteral(" | ") + alert.message +
                             QStringLiteral(" | ") +
                             QString(alert.informativeText).replace(QLatin1Char('\n'), QLatin1Char(' '));
        say(line);
        // The list only grows, so a wait-alert step also matches an alert that was answered before
        // the step began.
        alertsShown.append(line);
        // The answer is a button index: 0 for the first button, or -1 when the alert has none.
        return alert.buttons.empty() ? -1 : 0;
    }
    std::optional<QString> chooseFile(QWidget*, const FileChoice&) override { return std::nullopt; }
    std::optional<QString> chooseSaveFile(QWidget*, const SaveChoice& choice) override
    {
        say(QStringLiteral("save dialog ") + choice.title + QStringLiteral(" | ") + choice.suggestedName);
        if (savePaths.empty())
            return std::nullopt;
        const QString path = savePaths.front();
        savePaths.pop_front();
        return path;
    }
};

// Lives as a child of the application object and runs its steps from timer ticks on that object's
// thread, so steps touch widgets directly and need no locking.
class ScriptRunner final : public QObject {
public:
    ScriptRunner(QuillometApp& app, QStringList steps, std::shared_ptr<AnsweringPrompter> prompter)
        : QObject(&app), app_(app), steps_(std::move(steps)), prompter_(std::move(prompter))
    {
        timer_.setInterval(pollMilliseconds);
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        // The first tick needs a running event loop, so no step runs inside the constructor. The
        // clock starts here too, so the first step's time includes the rest of the program's
        // start.
        timer_.start();
        clock_.start();
    }

private:
    MainWindow* window(const QString& number) const
    {
        bool ok = false;
        const int index = number.toInt(&ok);
        const std::vector<MainWindow*> windows = app_.windows();
        // Numbers start at 1: with two windows "2" gives index 1, while "0", "3" and "x" give
        // null, which the caller treats as not there yet.
        if (!ok || index < 1 || index > static_cast<int>(windows.size()))
            return nullptr;
        return windows[static_cast<std::size_t>(index - 1)];
    }

    void fail(const QString& why)
    {
        // Stopping the timer marks the failure for tick(). The exit call merely asks the event
        // loop to end and returns, so callers must still return by themselves.
        timer_.stop();
        say(QStringLiteral("FAILED ") + why);
        QCoreApplication::exit(3);
    }

    // Runs the current step; true when it is done and the next may start.
    bool run(const QStringList& words)
    {
        // tick() skips blank lines, so there is at least one word here. Returning false without
        // calling fail() means "not yet", and the same step is tried again on the next tick.
        const QString& verb = words.front();
        if (verb == QLatin1String("print")) {
            say(words.mid(1).join(QLatin1Char(' ')));
            return true;
        }
        if (verb == QLatin1String("wait-alert") && words.size() >= 2) {
            // Saving and other work finish on a worker: their alert can come well after the click.
            const QString text = words.mid(1).join(QLatin1Char(' '));
            // The match is case-sensitive and on part of the line. The words were split at spaces
            // and joined with single ones, so double spaces in the script do not count.
            return std::any_of(prompter_->alertsShown.cbegin(), prompter_->alertsShown.cend(),
                               [&](const QString& line) { return line.contains(text); });
        }
        const UpdateController& updater = UpdateController::shared();
        if (verb == QLatin1String("wait-update-idle") && words.size() == 1)
            return !updater.isChecking() && !updater.isPreparing();
        if (verb == QLatin1String("report-update") && words.size() == 1) {
            const UpdateService& service = UpdateService::shared();
            // Passing the values in one arg() call fills the places in a single pass, so a "%1"
            // inside a message is printed as it is.
            say(QStringLiteral("update installed=%1 (%2) available=%3 failed=%4 message=%5")
                    .arg(QString::fromStdString(service.currentVersion()),
                         QString::fromStdString(service.currentBuild()),
                         updater.available() ? QString::fromStdString(updater.available()->version)
                                             : QStringLiteral("-"),
                         QString::number(updater.failed() ? 1 : 0), updater.message().value_or(QStringLiteral("-"))));
            return true;
        }
        if (verb == QLatin1String("quit") && words.size() == 1) {
            say(QStringLiteral("quitting"));
            app_.requestQuit();
            return true;
        }
        if (verb == QLatin1String("screenshot-update") && words.size() == 2) {
            // The sheet is found by object name among the top-level widgets, so the step needs no
            // window number. While it is hidden or absent the step waits.
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->objectName() == QLatin1String("updateSheet") && top->isVisible()) {
                    QApplication::processEvents();
                    say(QStringLiteral("screenshot ") + words[1]);
                    return top->grab().save(words[1], "PNG");
                }
            }
            return false;
        }
        if (verb == QLatin1String("save-as") && words.size() == 2) {
            // This only queues the path, so the step must come before the one that opens the save
            // dialog.
            prompter_->savePaths.push_back(words[1]);
            return true;
        }
        // "export" and "editor" are looked for before the second word is read as a window number,
        // which they would fail as.
        if (words.size() >= 2 && words[1] == QLatin1String("export")) {
            QWidget* exporter = HTMLExportWindowController::shared().window();
            // Tested before the visibility check below, which would otherwise make this step wait
            // for the very window it expects to be gone. It also passes if the window has not been
            // opened yet.
            if (verb == QLatin1String("wait-closed") && words.size() == 2)
                return !exporter->isVisible();
            if (words.size() < 3 || !exporter->isVisible())
                return false;  // waits for the export window to open
            return runOn(*exporter, words);
        }
        // At least this many, so an extra window does not hold up the script.
        if (verb == QLatin1String("wait-windows") && words.size() == 2)
            return static_cast<int>(app_.windows().size()) >= words[1].toInt();
        if (words.size() >= 3 && words[1] == QLatin1String("editor")) {
            QWidget* editor = PersonEditorWindowController::shared().window();
            if (!editor->isVisible())
                return false;  // waits for the editor to open
            return runOn(*editor, words);
        }
        MainWindow* target = words.size() >= 2 ? window(words[1]) : nullptr;
        if (!target)
            return false;  // waits (until the step times out) for the window to exist
        QuillometViewModel& model = target->viewModel();
        // A tree that is present while a load still runs does not count as loaded.
        if (verb == QLatin1String("wait-loaded") && words.size() == 2)
            return model.database() && !model.isLoading();
        if (verb == QLatin1String("activate") && words.size() == 2) {
            if (QApplication::activeWindow() == target)
                return true;
            // The window system may activate the window later, so the step asks, reports not done
            // and checks again on the next tick.
            target->raise();
            target->activateWindow();
            return false;
        }
        if (verb == QLatin1String("report") && words.size() == 2) {
            const QString file = model.currentFilePath() ? QFileInfo(*model.currentFilePath()).fileName() : QString();
            const qsizetype people =
                model.database() ? static_cast<qsizetype>(model.database()->peopleByHandle.size()) : 0;
            say(QStringLiteral("report window=%1 file=%2 people=%3 mode=%4 focus=%5 title=%6")
                    .arg(words[1], file, QString::number(people), QString::fromUtf8(toRawValue(model.viewMode())),
                         model.focusPerson() ? QString::fromStdString(model.focusPerson()->id) : QStringLiteral("-"),
                         target->windowTitle()));
            return true;
        }
        return runOn(*target, words);
    }

    // The steps that act on any window's widgets.
    bool runOn(QWidget& target, const QStringList& words)
    {
        // A hidden, disabled or missing widget is waited for, while a mistake that waiting cannot
        // cure calls fail() at once.
        const QString& verb = words.front();
        if (verb == QLatin1String("click") && words.size() == 3) {
            auto* button = target.findChild<QAbstractButton*>(words[2]);
            if (!button || !button->isVisible() || !button->isEnabled())
                return false;
            // The click's handlers run inside this call, so alerts they raise directly are logged
            // before the "clicked" line.
            QTest::mouseClick(button, Qt::LeftButton);
            say(QStringLiteral("clicked ") + words[2]);
            return true;
        }
        if (verb == QLatin1String("key") && words.size() == 3) {
            // The keys go to the child that holds the window's focus, or to the window itself when
            // no child does.
            QWidget* receiver = target.focusWidget() ? target.focusWidget() : &target;
            // Logged before the keys are sent, because they may close the window and take the
            // receiver with it.
            say(QStringLiteral("key ") + words[2] + QStringLiteral(" to ") + receiver->objectName());
            QTest::keySequence(receiver, QKeySequence(words[2]));
            return true;
        }
        if (verb == QLatin1String("type") && words.size() >= 4) {
            auto* field = target.findChild<QLineEdit*>(words[2]);
            if (!field || !field->isVisible() || !field->isEnabled())
                return false;
            field->setFocus();
            // With the old text selected, the first typed character replaces it.
            field->selectAll();
            // Keys are sent one by one, so the field reacts as it does to a user. For "type 1 NAME
            // Anna Maria" the words from index 3 on give "Anna Maria".
            QTest::keyClicks(field, words.mid(3).join(QLatin1Char(' ')));
            say(QStringLiteral("typed into ") + words[2]);
            return true;
        }
        if (verb == QLatin1String("screenshot") && words.size() == 3) {
            const QString path = words[2];
            // An absolute path keeps the result independent of the working directory.
            if (!QFileInfo(path).isAbsolute() || !path.endsWith(QLatin1String(".png"))) {
                fail(QStringLiteral("screenshot needs an absolute .png path"));
                return false;
            }
            // Let pending layout and painting settle first.
            QApplication::processEvents();
            if (!target.grab().save(path, "PNG")) {
                fail(QStringLiteral("could not write ") + path);
                return false;
            }
            say(QStringLiteral("screenshot ") + path);
            return true;
        }
        // Reached for an unknown verb and for a known one with the wrong number of words, such as
        // "click 1" while window 1 is open.
        fail(QStringLiteral("unknown step: ") + words.join(QLatin1Char(' ')));
        return false;
    }

    void tick()
    {
        if (running_)
            return;  // a step may spin the event loop
        running_ = true;
        // Steps that finish at once run in the same tick: three prints in a row need no wait
        // between them. The loop leaves at the first step that must wait.
        while (next_ < steps_.size()) {
            const QStringList words = steps_[next_].split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.isEmpty() || words.front().startsWith(QLatin1Char('#'))) {
                ++next_;
                continue;
            }
            const bool done = run(words);
            // Checked before the result, since a false from a failed step would otherwise look
            // like one still waiting.
            if (!timer_.isActive())
                break;  // failed
            if (!done) {
                // Time is checked only after an unsuccessful try, so one long call that ends with
                // true passes even beyond the limit.
                if (clock_.elapsed() > stepTimeoutMilliseconds)
                    fail(QStringLiteral("timed out: ") + steps_[next_]);
                break;
            }
            ++next_;
            clock_.restart();
        }
        if (next_ >= steps_.size() && timer_.isActive()) {
            timer_.stop();
            // Only the script ends here; the program keeps running unless a step asked it to quit.
            say(QStringLiteral("script done"));
        }
        running_ = false;
    }

    QuillometApp& app_;
    QStringList steps_;
    // The same object that is installed as the program's prompter, which is how queued paths reach
    // the dialogs.
    std::shared_ptr<AnsweringPrompter> prompter_;
    // Index of the step being tried; it moves on only when that step is done or the line is blank
    // or a comment.
    qsizetype next_ = 0;
    QTimer timer_;
    QElapsedTimer clock_;
    bool running_ = false;
};

}  // namespace

void startFromEnvironment(QuillometApp& app)
{
    const QString path = qEnvironmentVariable("QUILLOMET_TEST_SCRIPT");
    if (path.isEmpty())
        return;
    QFile file(path);
    // Text mode turns Windows line ends into "\n", so no carriage return clings to a step's last
    // word.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        say(QStringLiteral("FAILED cannot read the script ") + path);
        // Deferred because an exit request made before the event loop runs would have no effect.
        QTimer::singleShot(0, [] { QCoreApplication::exit(3); });
        return;
    }
    const QStringList steps = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    auto prompter = std::make_shared<AnsweringPrompter>();
    ModalPrompter::install(prompter);
    new ScriptRunner(app, steps, prompter);  // owned by the application object
}

}  // namespace TestHooks
