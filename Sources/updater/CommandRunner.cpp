/*
 * Runs a tool to its end and collects its standard output and error, under a time limit and a stop
 * token. After spawning, run alternates Child::poll with drain, because a tool that writes more
 * than a pipe can hold would block until someone reads. On time-out or stop it sends SIGTERM,
 * keeps draining for a grace period, then sends SIGKILL. Pipes, spawn attributes and the child
 * belong to objects whose destructors clean up when an exception leaves run. A non-zero exit
 * status is returned in the result, not thrown.
 */
#include "updater/CommandRunner.hpp"
#include "model/shared/Format.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

extern char** environ;

namespace CommandRunner {
namespace {

using Clock = std::chrono::steady_clock;
// Bounds how late a stop request or the tool's exit is noticed, since neither of them wakes the
// wait for output.
constexpr auto pollInterval = std::chrono::milliseconds(20);
constexpr auto gracePeriod = std::chrono::seconds(1);

std::string toolName(const std::string& executable)
{
    // "/usr/bin/tar" gives "tar"; a name without a slash is kept whole.
    const auto slash = executable.find_last_of('/');
    return slash == std::string::npos ? executable : executable.substr(slash + 1);
}

// The error number is passed in, so errno is read before building the message can change it.
Failure systemFailure(const std::string& tool, const char* what, int error)
{
    return Failure(FailureCode::systemError,
                   "Could not run " + tool + ": " + what + " (" + Format::systemErrorText(error) + ").");
}

// Owns one descriptor, with -1 meaning none. It can be moved into a new object but not assigned,
// so an open descriptor is never overwritten.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    // The source is set to -1, or both destructors would close the same number.
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    ~FileDescriptor() { reset(); }
    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
};

Pipe makePipe(const std::string& tool)
{
    int fds[2];
    // Close-on-exec keeps these ends out of any program started meanwhile; the copies made by dup2
    // for the tool do not inherit the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw systemFailure(tool, "no pipe", errno);
    Pipe result{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
    // Only the read end becomes non-blocking, which the read loops depend on. The tool's write end
    // keeps ordinary blocking writes.
    const int flags = ::fcntl(fds[0], F_GETFL);
    if (flags < 0 || ::fcntl(fds[0], F_SETFL, flags | O_NONBLOCK) != 0)
        throw systemFailure(tool, "pipe setup failed", errno);
    return result;
}

// A started child that has not been waited for yet. Whatever way the run ends, the child is
// reaped: a run that is left by an exception kills it first, so no zombie or stray tool remains.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child()
    {
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            waitBlocking();
        }
    }

    pid_t pid() const { return pid_; }

    // True once the child has ended; `status()` is then valid.
    bool poll()
    {
        if (reaped_)
            return true;
        for (;;) {
            const pid_t result = ::waitpid(pid_, &waitStatus_, WNOHANG);
            if (result == pid_) {
                reaped_ = true;
                return true;
            }
            // Zero means the child is still running.
            if (result == 0)
                return false;
            if (errno == EINTR)
                continue;
            // The child can no longer be waited for (someone else reaped it): treat it as gone.
            lost_ = true;
            reaped_ = true;
            return true;
        }
    }

    void waitBlocking()
    {
        while (!reaped_) {
            const pid_t result = ::waitpid(pid_, &waitStatus_, 0);
            if (result == pid_) {
                reaped_ = true;
            } else if (result < 0 && errno != EINTR) {
                lost_ = true;
                reaped_ = true;
            }
        }
    }

    // True when waitpid failed, for instance because SIGCHLD is ignored and the system reaped the
    // child itself. status() then holds no real result, so run checks this first.
    bool lost() const { return lost_; }

    // An exit code and a signal number share one range: exit code 9 and death by SIGKILL both give
    // 9.
    std::int32_t status() const
    {
        if (WIFEXITED(waitStatus_))
            return WEXITSTATUS(waitStatus_);
        if (WIFSIGNALED(waitStatus_))
            return WTERMSIG(waitStatus_);
        return waitStatus_;
    }

private:
    pid_t pid_;
    int waitStatus_ = 0;
    bool reaped_ = false;
    bool lost_ = false;
};

// Drains the open output pipes into their strings. Waits at most `wait` for data to arrive;
// a pipe at its end is closed. Returns when something was read or the wait is over.
void drain(FileDescriptor* fds[2], std::string* sinks[2], std::chrono::milliseconds wait, const std::string& tool)
{
    pollfd entries[2];
    // Maps a poll entry back to its stream. Once standard output is closed, entry 0 is standard
    // error and indexOf[0] is 1.
    int indexOf[2];
    nfds_t count = 0;
    for (int i = 0; i < 2; ++i) {
        if (!fds[i]->isOpen())
            continue;
        entries[count] = pollfd{fds[i]->get(), POLLIN, 0};
        indexOf[count] = i;
        ++count;
    }
    if (count == 0) {
        // Both streams are closed (the tool is normally just exiting); check back soon.
        std::this_thread::sleep_for(std::min(wait, std::chrono::milliseconds(1)));
        return;
    }
    const int ready = ::poll(entries, count, static_cast<int>(wait.count()));
    if (ready < 0) {
        // An interrupted wait counts as finished; the caller's loop checks the child and the
        // deadline and comes back.
        if (errno == EINTR)
            return;
        throw systemFailure(tool, "waiting for output failed", errno);
    }
    char buffer[65536];
    for (nfds_t k = 0; k < count; ++k) {
        // Any event counts, not just POLLIN: a hang-up without data must reach read, which returns
        // 0 and closes the pipe. Otherwise poll would return at once every time.
        if (entries[k].revents == 0)
            continue;
        const int i = indexOf[k];
        // Reads until the pipe is empty or at its end; being non-blocking, read then reports
        // EAGAIN instead of waiting.
        for (;;) {
            const ssize_t n = ::read(fds[i]->get(), buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0) {
                fds[i]->reset();
            } else if (errno == EINTR) {
                continue;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                throw systemFailure(tool, "reading output failed", errno);
            }
            break;
        }
    }
}

void drainRemaining(FileDescriptor* fds[2], std::string* sinks[2], const std::string& tool)
{
    // The tool has exited, so what it wrote is already in the pipes. Anything a process it left
    // behind still holds open is not waited for.
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
        while (fds[i]->isOpen()) {
            const ssize_t n = ::read(fds[i]->get(), buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                throw systemFailure(tool, "reading output failed", errno);
            } else {
                // Reached at the end of the stream and also when the pipe is merely empty; closing
                // it ends the loop in both cases.
                fds[i]->reset();
            }
        }
    }
}

// Pairs each init with its destroy, also when an exception passes.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

Clock::time_point deadlineAfter(double seconds)
{
    const auto now = Clock::now();
    // Written as a negation because every comparison with NaN is false.
    if (!(seconds > 0))
        return now;  // zero, negative and NaN: stop at the first check
    // One year. Without the cap, a huge or infinite value would overflow the clock's integer
    // count: 1e12 seconds is 1e21 nanoseconds, beyond the 9.2e18 that 64 bits hold.
    constexpr double longest = 365.0 * 24 * 3600;
    const auto span = std::chrono::duration<double>(std::min(seconds, longest));
    return now + std::chrono::duration_cast<Clock::duration>(span);
}

}  // namespace

CommandResult run(const std::string& executable, const std::vector<std::string>& arguments, double timeoutSeconds,
                  std::stop_token stopToken)
{
    const std::string tool = toolName(executable);
    const auto cancelled = [] { return Failure(FailureCode::cancelled, "The operation was cancelled."); };
    if (stopToken.stop_requested())
        throw cancelled();

    Pipe out = makePipe(tool);
    Pipe err = makePipe(tool);

    // Holds the executable, the arguments and a closing null, hence size plus two. The pointers
    // borrow from the caller's strings, which outlive the spawn.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int spawnError = 0;
    {
        SpawnSetup setup;
        // A tool that tries to read input gets end of file at once instead of waiting.
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&setup.actions, out.writeEnd.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&setup.actions, err.writeEnd.get(), STDERR_FILENO);
        // The tool starts with default signal handling and nothing blocked, whatever the
        // application has set up for itself, and without a controlling terminal.
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&setup.attributes, &none);
        sigset_t all;
        sigfillset(&all);
        // The handling of these two signals cannot be changed, so they are left out of the set.
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        posix_spawnattr_setsigdefault(&setup.attributes, &all);
        // The mask and default set above take effect only through these flags.
        posix_spawnattr_setflags(&setup.attributes,
                                 POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
        // Returns the error number itself rather than setting errno, and does not search PATH.
        spawnError = ::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    }
    // While the parent holds a write end open, reading would never reach the end of the stream.
    out.writeEnd.reset();
    err.writeEnd.reset();
    if (spawnError != 0)
        throw Failure(FailureCode::launchFailed,
                      tool + " could not be started (" + Format::systemErrorText(spawnError) + ").");

    // Must come after the check above: a failed spawn can leave pid at -1, and the destructor's
    // kill would then signal every process the user may signal.
    Child child(pid);
    CommandResult result;
    FileDescriptor* fds[2] = {&out.readEnd, &err.readEnd};
    std::string* sinks[2] = {&result.standardOutput, &result.standardError};
    const auto deadline = deadlineAfter(timeoutSeconds);

    bool stopped = false;
    // The child is polled before the deadline is looked at, so a tool that has already ended
    // succeeds even if time has just run out.
    while (!child.poll()) {
        const auto now = Clock::now();
        if (stopToken.stop_requested() || now >= deadline) {
            stopped = true;
            break;
        }
        // Rounded up: 0.4 ms left becomes 1 ms, where rounding down would give 0 and spin until
        // the deadline.
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        drain(fds, sinks, std::min<std::chrono::milliseconds>(pollInterval, remaining), tool);
    }

    if (stopped) {
        ::kill(pid, SIGTERM);
        const auto graceEnd = Clock::now() + gracePeriod;
        // Draining goes on so that a tool blocked on a full pipe can still shut down.
        while (!child.poll() && Clock::now() < graceEnd)
            drain(fds, sinks, pollInterval, tool);
        // The poll just before shows the child is not yet reaped, so its pid cannot belong to
        // another process.
        if (!child.poll())
            ::kill(pid, SIGKILL);
        child.waitBlocking();
        // A stop request wins over the time-out, even one that arrives during the grace period.
        if (stopToken.stop_requested())
            throw cancelled();
        throw Failure(FailureCode::timedOut, tool + " did not finish in time.");
    }

    if (child.lost())
        throw systemFailure(tool, "its exit status is unavailable", ECHILD);
    // Picks up output written between the last drain and the exit.
    drainRemaining(fds, sinks, tool);
    result.status = child.status();
    return result;
}

}  // namespace CommandRunner
