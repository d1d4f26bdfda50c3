// The preparation of an offered release: download, size and checksum, disk-image preflight,
// the helper copy and the install plan.
#include <sys/stat.h>
#include <unistd.h>

#include "updater/Crypto.hpp"
#include "updater/DiskImage.hpp"
#include "updater/DiskImageRoutines.hpp"
#include "updater/HttpTransfer.hpp"
#include "updater/UpdateFiles.hpp"
#include "updater/UpdateService.hpp"

namespace fs = std::filesystem;

namespace {

// Folds only A to Z and leaves other bytes alone, so the result does not depend on the locale. For
// 'Q' the offset from 'A' is 16, which gives 'q'.
std::string lowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Removes a path when the scope ends, unless told to keep it.
class RemovedAtEnd {
public:
    explicit RemovedAtEnd(fs::path path, bool recursive = false) : path_(std::move(path)), recursive_(recursive) {}
    ~RemovedAtEnd()
    {
        if (keep_)
            return;
        // The overloads with an error code report instead of throwing. A destructor that threw
        // here would end the program.
        std::error_code ignored;
        if (recursive_)
            fs::remove_all(path_, ignored);
        else
            fs::remove(path_, ignored);
    }
    void keep() { keep_ = true; }
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;

private:
    fs::path path_;
    bool recursive_;
    bool keep_ = false;
};

}  // namespace

bool UpdateService::isTrustedDownloadURL(const UpdateURL& url, const UpdateURL& feed)
{
    // An address without a scheme has an empty one here and is refused too.
    if (lowered(url.scheme) != "https")
        return false;
    // Two addresses without a host count as equal; a host on one side only does not.
    if (!url.host || !feed.host)
        return !url.host && !feed.host;
    // UpdateURL::parse has already cut off the user part and the port, so neither plays a part in
    // this comparison.
    return lowered(*url.host) == lowered(*feed.host);
}

// Tests whether a text can serve as a single path component. "1.4.2" passes; "../x" fails on the
// slash, and ".." fails because it would name the parent folder.
bool UpdateService::isSafeNamePart(std::string_view text)
{
    if (text.empty() || text == "." || text == "..")
        return false;
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and fall under 0x20.
        // As an unsigned value it passes.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

std::string UpdateService::osVersion()
{
    return SystemVersion::current();
}

fs::path UpdateService::updateDirectory(const UpdateInfo& info)
{
    // The folder depends on the release alone, so repeated runs for one release share it; prepare
    // adds a subfolder for each generation.
    const fs::path folder = UpdateFiles::updatesCacheFolder() / UpdateFiles::releaseFolderName(info);
    fs::create_directories(folder);
    return folder;
}

// Turns a signature failure into the update service's own error type; other exceptions pass
// through unchanged.
std::string UpdateService::installedTeam(const fs::path& bundle) const
{
    try {
        return CodeSignature::developerIDTeam(bundle, bundleIdentifier(), trustAnchor());
    } catch (const CodeSignature::Failure& failure) {
        throw UpdateError::invalidApplication("The installed app has no valid Developer ID signature: " +
                                              failure.message());
    }
}

// Returns normally only if the mounted application matches the feed entry and carries a signature
// by the installed app's team. Every other outcome is an exception.
void UpdateService::preflightDiskImage(const fs::path& image, const UpdateInfo& info, std::stop_token stopToken) const
{
    if (!mainBundle())
        throw UpdateError::invalidApplication(
            "The installed app has no valid Developer ID signature: Could not read code signature.");
    // Read before the image is attached, so a failure here leaves nothing mounted.
    const std::string team = installedTeam(*mainBundle());
    const MountedImage mounted = DiskImageRoutines::attach(image, stopToken);
    // Holds a reference to the mounted image and is declared after it, so it is destroyed first.
    // It also runs while an exception unwinds, when a second one escaping would end the program.
    struct Detach {
        const MountedImage& image;
        ~Detach()
        {
            try {
                DiskImageRoutines::detach(image);
            } catch (const std::exception&) {}
        }
    } detachAtEnd{mounted};
    const std::string identifier = bundleIdentifier();
    const fs::path application = DiskImageRoutines::findApplication(mounted.mountPoint, identifier);
    const ApplicationMetadata metadata = DiskImageRoutines::applicationMetadata(application);
    // These are exact text comparisons: "1.4" does not match "1.4.0", and a feed entry without a
    // build matches only build "0".
    if (metadata.identifier != identifier || metadata.version != info.version || metadata.build != info.buildOrZero())
        throw UpdateError::invalidApplication("Bundle identifier, version or build does not match the update feed.");
    try {
        CodeSignature::validateDeveloperID(application, identifier, team, trustAnchor());
    } catch (const CodeSignature::Failure& failure) {
        throw UpdateError::invalidApplication(failure.message());
    }
}

void UpdateService::prepare(const UpdateInfo& info, const std::function<void(UpdateStage)>& progress,
                            std::stop_token stopToken,
                            const std::function<void(std::int64_t, std::int64_t)>& downloaded)
{
    // The generation names this run's folder and temporary file, and checkPoint uses it to see
    // whether the run is still the current one.
    const std::string generation = installSchedule_.begin(stopToken);
    // The callback may be empty, and calling an empty std::function throws.
    const auto report = [&](UpdateStage stage) {
        if (progress)
            progress(stage);
    };
    // Called after the long steps. A stop request and a generation that is no longer current both
    // end the run as a cancellation.
    const auto checkPoint = [&] {
        if (stopToken.stop_requested() || !installSchedule_.isCurrent(generation))
            throw CancellationError();
    };
    report(UpdateStage::downloading);
    // Version and build become folder and file names.
    if (!info.supportsAutomaticInstallation() || !isSafeNamePart(info.version) || !isSafeNamePart(info.buildOrZero()))
        throw UpdateError::simple(UpdateErrorCode::invalidMetadata);
    // Both optionals hold a value here, because supportsAutomaticInstallation has just required
    // them.
    const std::int64_t expectedSize = *info.size;
    // The feed may write its digits in upper case, while the later comparison is byte for byte.
    const std::string expectedSHA256 = lowered(*info.sha256);
    const auto feed = UpdateURL::parse(feedURL());
    if (!feed)
        throw UpdateError::simple(UpdateErrorCode::invalidURL);
    if (!isTrustedDownloadURL(info.downloadURL, *feed))
        throw UpdateError::simple(UpdateErrorCode::invalidURL);
    if (info.minimumMacOS && compare(osVersion(), *info.minimumMacOS) == VersionOrder::ascending)
        throw UpdateError::incompatibleSystem(*info.minimumMacOS);
    if (mainBundle()) {
        // The closing slash keeps a sibling folder whose name merely begins the same from
        // matching; rfind from position 0 tests the start only.
        const std::string volumes = DiskImage::volumesFolder().string() + "/";
        if (mainBundle()->string().rfind(volumes, 0) == 0)
            throw UpdateError::simple(UpdateErrorCode::runningFromDiskImage);
    }

    const fs::path workFolder = updateDirectory(info) / generation;
    fs::create_directories(workFolder);
    // Armed until the last line of this method, so every exception in between removes the whole
    // folder.
    RemovedAtEnd workFolderUnlessPrepared(workFolder, true);
    const fs::path transferFile = workFolder / ("download-" + generation + ".tmp");
    const fs::path imageFile = workFolder / UpdateFiles::diskImageName(info);
    // After the rename below nothing is left under this name, and the removal does nothing.
    RemovedAtEnd transferAtEnd(transferFile);

    HttpResponse response;
    try {
        // One byte more than announced is enough to know the size is wrong.
        response = HttpTransfer::download(info.downloadURL.text, transferFile, downloadTimeout, expectedSize + 1,
                                          stopToken, [&](std::int64_t received, std::int64_t) {
                                              // The total handed on is the size from the feed, not
                                              // the transfer's own second argument.
                                              if (downloaded)
                                                  downloaded(received, expectedSize);
                                          });
    } catch (const HttpFailure& failure) {
        if (failure.code() == HttpFailureCode::tooLarge)
            throw UpdateError::sizeMismatch(expectedSize, failure.received());
        throw LocalNetworkHint::Failure(LocalNetworkHint::explain(failure, info.downloadURL));
    }
    checkPoint();
    // Redirects may have led to another host, so the address that finally answered must pass the
    // same test as the one requested.
    const auto finalURL = UpdateURL::parse(response.finalURL.empty() ? info.downloadURL.text : response.finalURL);
    if (response.status < 200 || response.status > 299 || !finalURL || !isTrustedDownloadURL(*finalURL, *feed))
        throw UpdateError::simple(UpdateErrorCode::unexpectedResponse);

    report(UpdateStage::verifying);
    // The download limit catches only files that are too long; this also catches short ones,
    // before the hash is computed.
    const auto actualSize = static_cast<std::int64_t>(fs::file_size(transferFile));
    if (actualSize != expectedSize)
        throw UpdateError::sizeMismatch(expectedSize, actualSize);
    if (Crypto::fileSHA256(transferFile, stopToken) != expectedSHA256)
        throw UpdateError::simple(UpdateErrorCode::checksumMismatch);
    checkPoint();
    std::error_code ignored;
    // Clears whatever holds the name. Only a file that passed both checks is renamed to the image
    // name.
    fs::remove_all(imageFile, ignored);
    fs::rename(transferFile, imageFile);
    try {
        preflightDiskImage(imageFile, info, stopToken);
    } catch (...) {
        // The bare throw below keeps the exception's type, so a cancellation stays one.
        fs::remove(imageFile, ignored);
        throw;
    }
    checkPoint();

    report(UpdateStage::preparingInstaller);
    // preflightDiskImage throws when there is no main bundle, so this dereference relies on that
    // call having come first.
    const fs::path target = fs::weakly_canonical(*mainBundle());
    const std::string team = installedTeam(target);
    const fs::path helper = target / helperPathInBundle;
    // access also succeeds for a directory that can be searched, hence the second test.
    if (::access(helper.c_str(), X_OK) != 0 || !fs::is_regular_file(helper))
        throw UpdateError::simple(UpdateErrorCode::missingHelper);
    const fs::path helperCopy = workFolder / UpdateFiles::helperFileName;
    const fs::path planFile = workFolder / UpdateFiles::planFileName;
    try {
        // copy_file fails if its destination exists.
        fs::remove_all(helperCopy, ignored);
        fs::copy_file(helper, helperCopy);
        fs::permissions(helperCopy, fs::perms(0755), fs::perm_options::replace);
        UpdateInstallPlan plan;
        plan.dmgPath = imageFile.string();
        plan.targetAppPath = target.string();
        plan.expectedBundleIdentifier = bundleIdentifier();
        plan.expectedTeamIdentifier = team;
        plan.expectedVersion = info.version;
        plan.expectedBuild = info.buildOrZero();
        plan.expectedSHA256 = expectedSHA256;
        plan.statusPath = statusPath().string();
        // The plan must be on disk before commit receives its path.
        UpdateFiles::writePrivateAtomically(planFile, plan.encode());
        installSchedule_.commit(generation, planFile, helperCopy, stopToken);
    } catch (const std::exception& error) {
        // Without this test a cancellation would be reported as a failed preparation.
        if (isCancellation(error))
            throw CancellationError();
        throw UpdateError::preparationFailed(error.what());
    }
    // Reached only after the commit; image, helper copy and plan now outlive this call.
    workFolderUnlessPrepared.keep();
}
