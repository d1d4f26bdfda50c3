/*
 * Runs real system tools through CommandRunner and checks what comes back. A tool that ends by
 * itself yields a CommandResult whatever its status, while one that cannot start, exceeds its
 * limit or is cancelled ends in a CommandRunner::Failure with a matching code. Timing is asserted
 * with wide margins, and two tests compare the number of open descriptors before and after their
 * runs.
 */
#include "updater/CommandRunner.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Needs the Linux proc file system. The iterator's own descriptor is counted too, but equally in
// each call, so two counts can be compared.
std::size_t openDescriptorCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Based on the steady clock, so setting the system time during a test does not distort the result.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct RunCase {
    const char* name;
    std::string executable;
    std::vector<std::string> arguments;
    // The exit code, or the signal's number when a signal ended the tool: exit 3 gives 3 and kill
    // -9 gives 9.
    std::int32_t status;
    std::string standardOutput;
    std::string standardError;
};

TEST(CommandRunner, ReturnsStatusAndBothStreamsVerbatim)
{
    const std::vector<RunCase> cases = {
        {"status and both streams", "/bin/sh", {"-c", "printf out; printf err >&2; exit 3"}, 3, "out", "err"},
        {"non-zero exit is no error",
         "/bin/sh",
         {"-c", "echo 'unzip: cannot find' >&2; exit 1"},
         1,
         "",
         "unzip: cannot find\n"},
        // Every argument arrives as one word, untouched: no shell sees it.
        {"arguments are not interpreted",
         "/usr/bin/printf",
         {"[%s]\n", "two words", "; touch /tmp/quillomet-should-not-exist", "$(id) `id` $HOME", "*", "", "'\"\\"},
         0,
         "[two words]\n[; touch /tmp/quillomet-should-not-exist]\n[$(id) `id` $HOME]\n[*]\n[]\n['\"\\]\n",
         ""},
        {"standard input is empty", "/bin/cat", {}, 0, "", ""},
        {"status of a killing signal", "/bin/sh", {"-c", "kill -9 $$"}, 9, "", ""},
    };
    const std::size_t descriptorsBefore = openDescriptorCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // /bin/cat returns promptly only if its input is already at its end; an input left open
        // would hold it until the 20 seconds are over and raise a failure.
        const CommandResult result = CommandRunner::run(c.executable, c.arguments, 20);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.standardOutput, c.standardOutput);
        EXPECT_EQ(result.standardError, c.standardError);
    }
    EXPECT_FALSE(fs::exists("/tmp/quillomet-should-not-exist"));
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore) << "a run leaked a file descriptor";
}

TEST(CommandRunner, LargeOutputOnBothStreamsDoesNotStallTheTool)
{
    // Far more than a pipe holds, on both streams at once, written in an order that would
    // deadlock a runner that reads one stream to its end before the other.
    const CommandResult result = CommandRunner::run(
        "/bin/sh", {"-c", "head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero; echo done >&2"}, 60);
    EXPECT_EQ(result.status, 0);
    // The bytes are all zero, so the full size also shows that output is not cut at the first NUL.
    EXPECT_EQ(result.standardOutput.size(), 2000000u);
    // 3000000 zero bytes plus "done" and its newline, 5 bytes, make 3000005.
    EXPECT_EQ(result.standardError.size(), 3000005u);
    EXPECT_EQ(result.standardError.substr(3000000), "done\n");
}

TEST(CommandRunner, TimeLimitStopsTheToolAndNamesIt)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        double timeout;
        // Lower bound for the whole run. The tool that ignores SIGTERM takes 0.1 seconds plus the
        // one second before SIGKILL, about 1.1, so 1.0 would be missed if the first signal had
        // ended it.
        double minimumSeconds;
    };
    // exec puts sleep in the shell's place, so the signal reaches sleep itself. Without it the
    // shell could end and leave a sleep that still holds the output pipes open.
    const std::vector<Case> cases = {
        {"time limit zero stops at the first check", {"-c", "exec sleep 30"}, 0, 0},
        {"short limit", {"-c", "exec sleep 30"}, 0.2, 0.2},
        // SIGTERM is ignored (and stays ignored across exec): only SIGKILL, a second later, ends it.
        {"tool that ignores SIGTERM", {"-c", "trap '' TERM; exec sleep 30"}, 0.1, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        try {
            CommandRunner::run("/bin/sh", c.arguments, c.timeout);
            ADD_FAILURE() << "no error";
        } catch (const CommandRunner::Failure& failure) {
            EXPECT_EQ(failure.code(), CommandRunner::FailureCode::timedOut);
            EXPECT_STREQ(failure.what(), "sh did not finish in time.");
        }
        const double elapsed = secondsSince(start);
        EXPECT_GE(elapsed, c.minimumSeconds);
        // Ten seconds lies far above the slowest expected case and far below the 30 of sleep, so a
        // slow machine passes and a tool left running does not.
        EXPECT_LT(elapsed, 10.0) << "the tool was not stopped";
    }
}

TEST(CommandRunner, StopRequestEndsTheRunAsCancelled)
{
    // The process id keeps test processes running side by side from sharing a marker. Removing a
    // file that does not exist is no error, so the next line works with or without a leftover.
    const fs::path marker = fs::temp_directory_path() / ("quillomet-runner-marker-" + std::to_string(::getpid()));
    fs::remove(marker);
    {
        std::stop_source source;
        source.request_stop();
        EXPECT_THROW(
            {
                try {
                    CommandRunner::run("/usr/bin/touch", {marker.string()}, 20, source.get_token());
                } catch (const CommandRunner::Failure& failure) {
                    EXPECT_EQ(failure.code(), CommandRunner::FailureCode::cancelled);
                    // Thrown again because EXPECT_THROW must see the failure; the inner catch only
                    // looks at its code.
                    throw;
                }
            },
            CommandRunner::Failure);
        EXPECT_FALSE(fs::exists(marker)) << "a cancelled run must not start the tool";
    }
    {
        std::stop_source source;
        // Declared after source, so its destructor joins the thread before source is destroyed and
        // the captured reference stays valid.
        std::jthread canceller([&source] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            source.request_stop();
        });
        const auto start = Clock::now();
        try {
            CommandRunner::run("/bin/sleep", {"30"}, 60, source.get_token());
            ADD_FAILURE() << "no error";
        } catch (const CommandRunner::Failure& failure) {
            EXPECT_EQ(failure.code(), CommandRunner::FailureCode::cancelled);
        }
        // Both the 30 seconds of sleep and the limit of 60 are longer, so an end this early comes
        // from the stop request.
        EXPECT_LT(secondsSince(start), 10.0);
    }
}

TEST(CommandRunner, ToolThatCannotBeStartedIsALaunchFailure)
{
    const fs::path notExecutable = fs::temp_directory_path() / ("quillomet-runner-plain-" + std::to_string(::getpid()));
    std::ofstream(notExecutable) << "#!/bin/sh\necho hi\n";
    // The content would run as a script; only the missing execute permission makes the start fail.
    fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);

    struct Case {
        std::string executable;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"/nonexistent/quillomet-tool", "quillomet-tool could not be started (No such file or directory)."},
        {notExecutable.string(), notExecutable.filename().string() + " could not be started (Permission denied)."},
    };
    // A failed start has to close its pipes as well, so the count is compared across both cases.
    const std::size_t descriptorsBefore = openDescriptorCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        try {
            CommandRunner::run(c.executable, {"x"});
            ADD_FAILURE() << "no error";
        } catch (const CommandRunner::Failure& failure) {
            EXPECT_EQ(failure.code(), CommandRunner::FailureCode::launchFailed);
            EXPECT_EQ(failure.message(), c.message);
        }
    }
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
    fs::remove(notExecutable);
}

}  // namespace
