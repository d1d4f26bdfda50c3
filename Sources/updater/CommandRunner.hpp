#pragma once
// Runs one command-line tool to completion under a time limit and hands back its exit status
// and everything it wrote. The tool is started directly from an argument vector (never through
// a shell), with /dev/null as standard input, in a session of its own (no controlling terminal,
// so nothing can stop to ask a question there). Both output streams are drained while the tool
// runs, so it never blocks on a full pipe however much it writes.
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "model/shared/Error.hpp"

struct CommandResult {
    // The exit code after a normal exit, the signal number when a signal ended the process.
    std::int32_t status = 0;
    std::string standardOutput;
    std::string standardError;
};

namespace CommandRunner {

enum class FailureCode {
    timedOut,      // "<tool> did not finish in time."
    cancelled,     // the caller's stop token was triggered before or while the tool ran
    launchFailed,  // the tool could not be started (missing, not executable, ...)
    systemError,   // pipes or process bookkeeping failed
};
using Failure = TypedError<FailureCode>;

inline constexpr double defaultTimeout = 120.0;

// `executable` is an absolute path, taken as is (no search along PATH). A non-zero exit status
// is not an error: the caller decides what it means. Throws Failure. Blocks the calling thread;
// a stop request is noticed within one poll interval (20 ms), after which the tool is stopped
// (SIGTERM, then SIGKILL after a one-second grace period) before `cancelled` is thrown.
CommandResult run(const std::string& executable, const std::vector<std::string>& arguments,
                  double timeoutSeconds = defaultTimeout, std::stop_token stopToken = {});

}  // namespace CommandRunner
