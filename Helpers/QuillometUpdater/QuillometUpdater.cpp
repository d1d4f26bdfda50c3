/*
 * Carries out one application update as a chain of steps that throw on failure, with main turning
 * errors into an exit status. main decodes the plan and hands it to install, which checks the
 * image, mounts it, copies the new bundle beside the target and swaps it in. The backup path that
 * install returns goes to rollback if the relaunch fails and is deleted once it succeeds. Errors
 * of other modules are turned into InstallerError, because the handlers that trigger a rollback
 * catch that type.
 */
#include "QuillometUpdater.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "updater/CodeSignature.hpp"
#include "updater/CommandRunner.hpp"
#include "updater/Crypto.hpp"
#include "updater/SystemTools.hpp"
#include "updater/UpdateFiles.hpp"
#include "updater/UserDefaultsFile.hpp"

namespace fs = std::filesystem;

InstallerError InstallerError::invalidDiskImage(const std::string& detail)
{
    return InstallerError(InstallerErrorCode::invalidDiskImage, "The update DMG is invalid: " + detail);
}
InstallerError InstallerError::invalidApplication(const std::string& detail)
{
    return InstallerError(InstallerErrorCode::invalidApplication, "The update application is invalid: " + detail);
}
InstallerError InstallerError::installationFailed(const std::string& detail)
{
    return InstallerError(InstallerErrorCode::installationFailed, "The application could not be replaced: " + detail);
}
// Expects one of the codes that carry no detail. The default branch answers checksumMismatch for
// whatever else arrives, so a new code needs its own case.
InstallerError InstallerError::simple(InstallerErrorCode code)
{
    switch (code) {
    case InstallerErrorCode::invalidArguments:
        return InstallerError(code, "The updater received invalid arguments.");
    case InstallerErrorCode::parentStillRunning:
        return InstallerError(code, "Quillomet did not terminate in time.");
    default:
        return InstallerError(InstallerErrorCode::checksumMismatch,
                              "The downloaded DMG no longer matches its verified SHA-256 checksum.");
    }
}

namespace QuillometUpdater {
namespace {

constexpr std::string_view programName = "QuillometUpdater";

// A signed 32-bit decimal number: an optional sign, then only digits.
std::optional<long long> parseInt32(const std::string& text)
{
    std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    long long value = 0;
    for (std::size_t k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9')
            return std::nullopt;
        value = value * 10 + (text[k] - '0');
        // Stopping inside the loop keeps long inputs from overflowing value, yet lets -2147483648
        // through; the check after the sign is applied then refuses the positive 2147483648.
        if (value > 2147483648LL)
            return std::nullopt;
    }
    if (text[0] == '-')
        value = -value;
    if (value > 2147483647LL)
        return std::nullopt;
    return value;
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("The install plan " + path.string() + " could not be read.");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Both names exchanged in one step; false when the file system cannot do that.
bool exchange(const fs::path& a, const fs::path& b)
{
    if (::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    // These codes mean that the kernel or file system lacks the exchange, and callers then fall
    // back to plain renames. Other errors are thrown.
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)
        return false;
    throw fs::filesystem_error("exchange failed", a, b, std::error_code(errno, std::generic_category()));
}

// A name for the same place that does not exist yet.
fs::path asideName(const fs::path& path)
{
    return path.parent_path() / (".quillomet-aside-" + Crypto::makeUUID() + path.extension().string());
}

void removeQuietly(const fs::path& path)
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// UpdateError is translated because install rolls back on InstallerError; unreadable facts found
// after the swap have to arrive there as that type.
ApplicationMetadata metadata(const fs::path& bundle)
{
    try {
        return DiskImageRoutines::applicationMetadata(bundle);
    } catch (const UpdateError& error) {
        throw InstallerError::invalidApplication(error.detail());
    }
}

fs::path findApplication(const fs::path& mountPoint, const std::string& identifier)
{
    try {
        return DiskImageRoutines::findApplication(mountPoint, identifier);
    } catch (const UpdateError& error) {
        throw InstallerError::invalidApplication(error.detail());
    }
}

void checkSignature(const fs::path& bundle, const InstallPlan& plan, const std::string& anchor)
{
    try {
        CodeSignature::validateDeveloperID(bundle, plan.expectedBundleIdentifier, plan.expectedTeamIdentifier, anchor);
    } catch (const CodeSignature::Failure& failure) {
        throw InstallerError::invalidApplication(failure.message());
    }
}

// The new application's facts and signature, in the order the plan lists them.
void checkNewApplication(const fs::path& bundle, const InstallPlan& plan, const std::string& anchor)
{
    // install runs this on the application in the image, on the staged copy and on the bundle in
    // its final place. The first mismatch throws, and the signature comes last.
    const ApplicationMetadata facts = metadata(bundle);
    if (facts.identifier != plan.expectedBundleIdentifier)
        throw InstallerError::invalidApplication("Bundle identifier does not match.");
    if (facts.version != plan.expectedVersion)
        throw InstallerError::invalidApplication("Version does not match the update feed.");
    if (facts.build != plan.expectedBuild)
        throw InstallerError::invalidApplication("Build number does not match the update feed.");
    checkSignature(bundle, plan, anchor);
}

// The last call decides what is reported: install records a failure just before the swap, and main
// later overwrites it with the outcome.
void writeStatus(const InstallPlan& plan, bool succeeded, const std::string& message)
{
    try {
        const fs::path path = plan.statusPath;
        std::error_code ignored;
        fs::create_directories(path.parent_path(), ignored);
        UpdateFiles::writePrivateAtomically(path, InstallStatus{succeeded, message, plan.expectedVersion}.encode());
    } catch (const std::exception&) {
        // the run goes on without a status
    }
}

std::string trustAnchorSetting()
{
    try {
        if (auto anchor = UserDefaultsFile::text(CodeSignature::trustAnchorSettingKey))
            return *anchor;
    } catch (const std::exception&) {}
    return std::string(CodeSignature::projectTrustAnchor);
}

int fail(const std::string& message)
{
    std::cerr << programName << ": " << message << std::endl;
    return 1;
}

}  // namespace

Arguments parseArguments(const std::vector<std::string>& arguments)
{
    // The outer optional is empty when the option is absent, the inner one when the option stands
    // last without a value. With "--plan p --plan q" the first match wins and gives p.
    const auto valueOf = [&](std::string_view option) -> std::optional<std::optional<std::string>> {
        for (std::size_t i = 0; i < arguments.size(); ++i)
            if (arguments[i] == option)
                return i + 1 < arguments.size() ? std::optional<std::string>(arguments[i + 1]) : std::nullopt;
        return std::nullopt;  // option absent
    };
    const auto invalid = [] { return InstallerError::simple(InstallerErrorCode::invalidArguments); };
    Arguments result;
    const auto plan = valueOf("--plan");
    if (!plan || !*plan)
        throw invalid();
    result.plan = **plan;
    const auto pid = valueOf("--parent-pid");
    if (!pid || !*pid)
        throw invalid();
    const auto number = parseInt32(**pid);
    // kill reads 0 and negative numbers as process groups, and 1 is the init process, so the
    // smallest accepted parent is 2.
    if (!number || *number < 2)
        throw invalid();
    result.parentPid = static_cast<pid_t>(*number);
    if (const auto ready = valueOf("--ready-file"); ready && *ready)
        result.readyFile = **ready;
    return result;
}

bool isRunning(pid_t pid)
{
    // Signal 0 delivers nothing and just tests for the process. EPERM means that it exists but may
    // not be signalled, so it counts as running.
    if (::kill(pid, 0) != 0 && errno != EPERM)
        return false;
    // A process that has ended but is not yet reaped by its parent is gone for our purposes.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (stat && std::getline(stat, line)) {
        // The state letter follows the program name in parentheses, and that name may itself hold
        // a closing one, so the search runs from the end. In "812 (a) b) Z 1" this finds the state
        // Z.
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X'))
            return false;
    }
    return true;
}

void waitForExit(pid_t pid, double seconds)
{
    // The steady clock ignores changes to the system time. The process is tested before the
    // deadline, so a limit of 0 still succeeds if it has ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (isRunning(pid)) {
        if (std::chrono::steady_clock::now() >= deadline)
            throw InstallerError::simple(InstallerErrorCode::parentStillRunning);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

std::string sha256(const fs::path& file)
{
    return Crypto::fileSHA256(file);
}

MountedImage attach(const fs::path& image)
{
    const CommandResult result =
        CommandRunner::run(SystemTools::diskImageTool(), DiskImageRoutines::attachArguments(image));
    // A zero status without a mount point in the output falls through to the same error as a
    // failed mount.
    if (result.status == 0)
        if (auto mounted = DiskImageRoutines::mountedImage(result.standardOutput))
            return *mounted;
    throw InstallerError::invalidDiskImage(SystemTools::outputText(result.standardError, "Could not mount image."));
}

void detach(const MountedImage& image)
{
    const CommandResult result =
        CommandRunner::run(SystemTools::diskImageTool(), DiskImageRoutines::detachArguments(image));
    if (result.status != 0)
        throw InstallerError::invalidDiskImage(
            SystemTools::outputText(result.standardError, "Could not detach image."));
}

void launch(const fs::path& application)
{
    const CommandResult result = CommandRunner::run(SystemTools::launcher(), {"-n", application.string()});
    if (result.status != 0)
        throw InstallerError::installationFailed(
            SystemTools::outputText(result.standardError, "Could not relaunch Quillomet."));
}

void replaceKeepingBackup(const fs::path& target, const fs::path& replacement, const fs::path& backup)
{
    try {
        if (exchange(target, replacement)) {
            // The new bundle is in place; the old one now carries the replacement's name.
            fs::rename(replacement, backup);
            return;
        }
        // Without an exchange the old bundle must leave its name first, since a rename does not
        // replace a folder that has contents.
        fs::rename(target, backup);
        try {
            fs::rename(replacement, target);
        } catch (...) {
            std::error_code ignored;
            fs::rename(backup, target, ignored);  // the old bundle goes back first
            throw;
        }
    } catch (const fs::filesystem_error& error) {
        throw InstallerError::installationFailed(error.code().message());
    }
}

void rollback(const fs::path& target, const std::optional<fs::path>& backup)
{
    std::error_code error;
    // With nothing to restore, the caller goes on with its own error. symlink_status looks at the
    // name itself, so a dangling link still counts as present.
    if (!backup || !fs::exists(fs::symlink_status(*backup, error)))
        return;
    try {
        if (fs::exists(fs::symlink_status(target, error))) {
            if (exchange(target, *backup)) {
                removeQuietly(*backup);  // now the failed new bundle
                return;
            }
            // The failed bundle is parked under a fresh name rather than deleted first, so it can
            // return to target if the backup cannot be moved in.
            const fs::path aside = asideName(target);
            fs::rename(target, aside);
            try {
                fs::rename(*backup, target);
            } catch (...) {
                std::error_code ignored;
                fs::rename(aside, target, ignored);
                throw;
            }
            removeQuietly(aside);
            return;
        }
        fs::rename(*backup, target);
    } catch (const fs::filesystem_error& failure) {
        throw InstallerError::installationFailed("The new app did not launch and restoring the previous app failed: " +
                                                 failure.code().message());
    }
}

fs::path install(const InstallPlan& plan, const std::string& trustAnchor)
{
    const fs::path target = fs::path(plan.targetAppPath).lexically_normal();
    const fs::path image = fs::path(plan.dmgPath).lexically_normal();
    std::error_code error;
    // The comparison ignores case, so Quillomet.APP passes. A target written with a trailing slash
    // has an empty file name, hence no extension, and is refused.
    std::string extension = target.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!fs::exists(target, error) || extension != ".app" || !fs::exists(image, error))
        throw InstallerError::simple(InstallerErrorCode::invalidArguments);
    // Lowering the plan's digest makes its letter case irrelevant. A mismatch ends the run before
    // the disk-image tool opens the file.
    std::string expected = plan.expectedSHA256;
    for (char& c : expected)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (sha256(image) != expected)
        throw InstallerError::simple(InstallerErrorCode::checksumMismatch);
    // The installed application must match the plan's identifier and team. Its version and build
    // are not compared, since they may differ from the update's.
    if (metadata(target).identifier != plan.expectedBundleIdentifier)
        throw InstallerError::invalidApplication("Bundle identifier does not match.");
    checkSignature(target, plan, trustAnchor);

    const MountedImage mounted = attach(image);
    // Detaches on return and on exceptions alike. mounted is declared earlier and so outlives the
    // reference; a destructor must not throw, so a failed detach is dropped.
    struct DetachAtEnd {
        const MountedImage& image;
        ~DetachAtEnd()
        {
            try {
                detach(image);
            } catch (const std::exception&) {}
        }
    } detachAtEnd{mounted};
    const fs::path application = findApplication(mounted.mountPoint, plan.expectedBundleIdentifier);
    checkNewApplication(application, plan, trustAnchor);

    // Both names lie in the target's folder, so swapping and renaming stay within one file system.
    // The shared UUID shows which two belong together.
    const std::string uuid = Crypto::makeUUID();
    const fs::path staging = target.parent_path() / (".quillomet-update-" + uuid + ".app");
    const fs::path backup = target.parent_path() / (".quillomet-backup-" + uuid + ".app");
    // Set up before the copy starts, so a half-finished copy is removed too. After a successful
    // swap the staging name is gone and nothing is deleted.
    struct RemoveAtEnd {
        fs::path path;
        ~RemoveAtEnd() { removeQuietly(path); }
    } stagingAtEnd{staging};
    const CommandResult copy = CommandRunner::run(SystemTools::copyTool(), {application.string(), staging.string()});
    if (copy.status != 0)
        throw InstallerError::installationFailed(SystemTools::outputText(copy.standardError, "ditto failed."));
    // The copy is what gets installed, so passing the check inside the image is not enough.
    checkNewApplication(staging, plan, trustAnchor);

    // Should this run be stopped from here on, the next launch learns that it did not finish.
    writeStatus(plan, false, "Quillomet update failed: The updater stopped before the installation was finished.");
    replaceKeepingBackup(target, staging, backup);
    try {
        checkNewApplication(target, plan, trustAnchor);
    } catch (const InstallerError&) {
        rollback(target, backup);
        throw;
    }
    return backup;
}

int main(const std::vector<std::string>& commandLine)
{
    Arguments arguments;
    InstallPlan plan;
    try {
        arguments = parseArguments(commandLine);
        plan = InstallPlan::decode(readAll(arguments.plan));
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    ::setsid();
    const fs::path target = fs::path(plan.targetAppPath).lexically_normal();
    std::optional<fs::path> backup;
    try {
        if (arguments.readyFile)
            UpdateFiles::writePrivateAtomically(*arguments.readyFile, "ready");
        waitForExit(arguments.parentPid);
        backup = install(plan, trustAnchorSetting());
        // Success is written before the launch so that the new instance can find it. If the launch
        // fails, the outer handler overwrites it.
        writeStatus(plan, true,
                    "Quillomet was updated successfully to version " + plan.expectedVersion + " (build " +
                        plan.expectedBuild + ").");
        try {
            launch(target);
        } catch (const InstallerError&) {
            // The old bundle must be back at target before the error moves on, because the outer
            // handler starts whatever stands there.
            rollback(target, backup);
            throw;
        }
    } catch (const std::exception& error) {
        writeStatus(plan, false, "Quillomet update failed: " + std::string(error.what()));
        // Never a second copy beside the one that still runs.
        if (!isRunning(arguments.parentPid)) {
            try {
                launch(target);
            } catch (const std::exception&) {}
        }
        return fail(error.what());
    }
    // install has returned, so backup holds a path. These deletions belong to the success path;
    // after a failure the image and the plan stay on disk.
    removeQuietly(*backup);
    removeQuietly(plan.dmgPath);
    removeQuietly(arguments.plan);
    return 0;
}

}  // namespace QuillometUpdater
