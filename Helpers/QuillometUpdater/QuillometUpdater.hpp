#pragma once
// The updater helper. Given an install plan that the application prepared and verified, it
// acknowledges its start, waits for the application to quit, verifies the disk image and both
// applications again, swaps the new bundle in (keeping the old one as a hidden backup beside
// it), writes the install status and starts the application again. A failure after the plan
// was read puts the previous bundle back where it can, writes a failed status and starts the
// application again once the old process has ended.
//
// The bundle swap is one atomic exchange of two names, so a crash at any moment leaves either
// the old or the new bundle complete at the install path. Signatures are checked against the
// same trust anchor the application uses: its user-defaults setting, else the project's anchor.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/shared/Error.hpp"
#include "updater/DiskImageRoutines.hpp"
#include "updater/UpdateRecords.hpp"

using InstallPlan = UpdateInstallPlan;
using InstallStatus = UpdateInstallStatus;

enum class InstallerErrorCode {
    invalidDiskImage,
    invalidApplication,
    installationFailed,
    invalidArguments,
    parentStillRunning,
    checksumMismatch,
};

class InstallerError : public TypedError<InstallerErrorCode> {
public:
    static InstallerError invalidDiskImage(const std::string& detail);
    static InstallerError invalidApplication(const std::string& detail);
    static InstallerError installationFailed(const std::string& detail);
    static InstallerError simple(InstallerErrorCode code);  // the three cases without payload

private:
    using TypedError::TypedError;
};

namespace QuillometUpdater {

struct Arguments {
    std::string plan;
    pid_t parentPid = 0;
    std::optional<std::string> readyFile;
};

// The command line without the program name; throws InstallerError invalidArguments.
Arguments parseArguments(const std::vector<std::string>& arguments);

// The whole run; returns the exit status.
int main(const std::vector<std::string>& arguments);

// Whether the process still exists (a process that has ended but is not yet reaped counts as
// ended).
bool isRunning(pid_t pid);
// Returns when the process has ended; throws parentStillRunning after `seconds`.
void waitForExit(pid_t pid, double seconds = 60);

// Verifies and replaces the bundle; returns the backup's path.
std::filesystem::path install(const InstallPlan& plan, const std::string& trustAnchor);
MountedImage attach(const std::filesystem::path& image);
void detach(const MountedImage& image);
void launch(const std::filesystem::path& application);
void rollback(const std::filesystem::path& target, const std::optional<std::filesystem::path>& backup);
std::string sha256(const std::filesystem::path& file);

// Puts `replacement` at `target` and the old `target` at `backup` (which must not exist).
// Throws InstallerError installationFailed; on failure `target` still holds the old bundle.
void replaceKeepingBackup(const std::filesystem::path& target, const std::filesystem::path& replacement,
                          const std::filesystem::path& backup);

}  // namespace QuillometUpdater
