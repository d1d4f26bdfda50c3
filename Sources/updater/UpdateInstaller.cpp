// The hand-over to the updater helper: the install schedule, the helper's start and its
// acknowledgement, cancellation, and the status the helper leaves for the next launch.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "updater/Crypto.hpp"
#include "updater/SystemTools.hpp"
#include "updater/UpdateFiles.hpp"
#include "updater/UpdateService.hpp"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Returns nothing when the file cannot be opened or read; an empty file gives an empty string.
std::optional<std::string> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return text.str();
}

// Whether our child is still running; reaps it when it has ended.
bool childRunning(pid_t pid)
{
    int status = 0;
    // waitpid gives 0 while the child runs, its pid once when it has ended, and -1 after that.
    // After a false result the number may belong to another process and must not be signalled.
    const pid_t result = ::waitpid(pid, &status, WNOHANG);
    return result == 0;
}

// Sleeps in short slices so a stop request ends the wait early.
void sleepUnlessStopped(std::chrono::milliseconds duration, std::stop_token stopToken)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        if (stopToken.stop_requested())
            throw CancellationError();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

pid_t spawnHelper(const fs::path& helper, const std::vector<std::string>& arguments, int logFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in the order added. Closing everything from 3 up must come
    // last, since it also closes the log descriptor that the two dup2 actions copy.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, logFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, logFd, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Blocked and ignored signals carry over into a new program. The empty mask and the default
    // actions ensure that the SIGTERM sent on cancellation is neither blocked nor ignored when the
    // helper starts.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> argv{helper.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of argv, so argv must be complete before they are taken:
    // growing it could move the strings.
    std::vector<char*> pointers;
    for (std::string& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, helper.c_str(), &actions, &attributes, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number instead of setting errno.
    if (error != 0)
        throw UpdateError::preparationFailed("The installer could not be started: " +
                                             std::string(std::strerror(error)));
    return pid;
}

}  // namespace

// ---- Install schedule ----

UpdateInstallSchedule::UpdateInstallSchedule() : generation_(Crypto::makeUUID()) {}

std::string UpdateInstallSchedule::begin(std::stop_token stopToken)
{
    if (stopToken.stop_requested())
        throw CancellationError();
    std::lock_guard guard(lock_);
    // A new generation makes the commit of an earlier, still running preparation fail.
    generation_ = Crypto::makeUUID();
    scheduled_.reset();
    return generation_;
}

void UpdateInstallSchedule::commit(const std::string& generation, const fs::path& plan, const fs::path& helper,
                                   std::stop_token stopToken)
{
    std::lock_guard guard(lock_);
    // Test and store share one lock, so no begin() or reset() can come between them and a
    // cancelled preparation cannot schedule its plan.
    if (stopToken.stop_requested() || generation != generation_)
        throw CancellationError();
    scheduled_ = Scheduled{plan, helper};
}

bool UpdateInstallSchedule::isCurrent(const std::string& generation) const
{
    std::lock_guard guard(lock_);
    return generation == generation_;
}

std::optional<UpdateInstallSchedule::Scheduled> UpdateInstallSchedule::take()
{
    std::lock_guard guard(lock_);
    // A moved-from optional still holds a value, so without the reset below a second take() would
    // return emptied paths.
    auto taken = std::move(scheduled_);
    scheduled_.reset();
    return taken;
}

void UpdateInstallSchedule::reset()
{
    std::lock_guard guard(lock_);
    // Dropping the plan alone would not do: a preparation still running could commit afterwards.
    generation_ = Crypto::makeUUID();
    scheduled_.reset();
}

// ---- Helper start ----

void UpdateService::startScheduledInstaller(std::stop_token stopToken)
{
    // Taking the plan empties the schedule, so a prepared installation is started at most once;
    // after a failure here it has to be prepared again.
    const auto scheduled = installSchedule_.take();
    if (!scheduled)
        throw UpdateError::preparationFailed("No prepared installer.");
    if (stopToken.stop_requested())
        throw CancellationError();
    const fs::path folder = scheduled->plan.parent_path();
    // A new name for each start, so that a ready file left by an earlier helper is not taken for
    // this one's.
    const fs::path readyFile = folder / ("ready-" + Crypto::makeUUID());
    const fs::path logFile = folder / UpdateFiles::logFileName;
    // Runs on success as well as on an exception. Closing the log here does not affect the helper,
    // which writes through its own copies.
    struct Cleanup {
        fs::path readyFile;
        int logFd = -1;
        ~Cleanup()
        {
            std::error_code ignored;
            fs::remove(readyFile, ignored);
            if (logFd >= 0)
                ::close(logFd);
        }
    } cleanup{readyFile};
    // Truncated so that the text read back on failure comes from this start alone; O_NOFOLLOW
    // refuses a symbolic link in place of the log file.
    cleanup.logFd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (cleanup.logFd < 0)
        throw UpdateError::preparationFailed("Could not open " + logFile.string() + ": " + std::strerror(errno));

    const pid_t helper = spawnHelper(scheduled->helper,
                                     {"--plan", scheduled->plan.string(), "--parent-pid", std::to_string(::getpid()),
                                      "--ready-file", readyFile.string()},
                                     cleanup.logFd);
    {
        // Recorded before the wait begins, so cancel() on another thread can reach the helper
        // during it.
        std::lock_guard guard(helperLock_);
        activeHelper_ = helper;
    }
    try {
        // 200 rounds of 50 ms give the helper about ten seconds to report.
        for (int round = 0; round < 200; ++round) {
            if (stopToken.stop_requested())
                throw CancellationError();
            // Tested before the ready file, so a helper that has already exited counts as failed
            // even if it wrote one. Its log, where readable as UTF-8, becomes the error message.
            if (!childRunning(helper)) {
                const auto log = readFile(logFile);
                if (log && SystemTools::isValidUTF8(*log))
                    throw UpdateError::preparationFailed(*log);
                throw UpdateError::preparationFailed("Installer exited before it was ready.");
            }
            // The content is compared, not just the file's existence, so a half-written file only
            // means another round. On success activeHelper_ stays set, and cancel() can still end
            // the helper until this program quits.
            if (const auto ready = readFile(readyFile); ready && *ready == "ready")
                return;
            sleepUnlessStopped(std::chrono::milliseconds(50), stopToken);
        }
        throw UpdateError::preparationFailed("The installer did not acknowledge startup. Log: " + logFile.string());
    } catch (...) {
        if (childRunning(helper))
            ::kill(helper, SIGTERM);
        std::lock_guard guard(helperLock_);
        // cancel() may have cleared the entry and a later start may have set its own, so only this
        // helper's entry is removed.
        if (activeHelper_ == helper)
            activeHelper_.reset();
        throw;
    }
}

void UpdateService::cancel()
{
    // The schedule goes first, so nothing new can be taken from it while the helper is being
    // stopped. Calling this with nothing scheduled or running is allowed.
    installSchedule_.reset();
    std::lock_guard guard(helperLock_);
    if (activeHelper_ && childRunning(*activeHelper_))
        ::kill(*activeHelper_, SIGTERM);
    activeHelper_.reset();
}

// ---- Install status ----

fs::path UpdateService::statusPath()
{
    return UpdateFiles::statusFilePath();
}

std::optional<UpdateInstallStatus> UpdateService::consumeStatus() const
{
    // A missing folder or file, or text that does not decode, yields no status rather than an
    // exception, so the launch goes on.
    fs::path path;
    try {
        path = statusPath();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const auto text = readFile(path);
    if (!text)
        return std::nullopt;
    UpdateInstallStatus status;
    try {
        status = UpdateInstallStatus::decode(*text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Removed only once decoded, so that the next launch does not report the same installation
    // again.
    std::error_code ignored;
    fs::remove(path, ignored);
    return status;
}
