#pragma once
// The application's update service: what the running application is (version, build, bundle),
// the signed feed check, the preparation of an offered release (download, verification,
// disk-image preflight, helper copy and install plan), the start of the updater helper and the
// status the helper leaves for the next launch. Plain C++; blocking calls take a stop token and
// run on a worker thread of the caller's choosing.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "updater/CodeSignature.hpp"
#include "updater/UpdateRecords.hpp"

// The error a cancelled or superseded operation ends with.
class CancellationError : public QuillometError {
public:
    CancellationError() : QuillometError("cancelled") {}
};
// Whether an error means "cancelled" (ours, the command runner's or a transfer's).
bool isCancellation(const std::exception& error);

// The three-way result of a version comparison, seen from the first version.
enum class VersionOrder { ascending = -1, same = 0, descending = 1 };

namespace FeedSignature {
// Whether `signature` (Base64 text, white space around it ignored) is a valid Ed25519 signature
// of the exact feed bytes for one of the Base64 public keys.
bool isValid(std::string_view feed, std::string_view signature, const std::vector<std::string>& publicKeys);
}  // namespace FeedSignature

namespace LocalNetworkHint {
// A transfer failure with its explained message.
class Failure : public QuillometError {
public:
    explicit Failure(std::string message) : QuillometError(std::move(message)) {}
};
// The message for a transfer failure: advice about the local network when the network could not
// be reached and the address's host is private, else the failure's own description.
std::string explain(const std::exception& error, const UpdateURL& url);
// Whether the host resolves to a private (10/8, 172.16/12, 192.168/16, fc00::/7) or link-local
// (169.254/16, fe80::/10) address. Loopback is not private.
bool isPrivate(const std::string& host);
}  // namespace LocalNetworkHint

// Ties a prepared plan to the preparation that made it. Thread-safe.
class UpdateInstallSchedule {
public:
    struct Scheduled {
        std::filesystem::path plan;
        std::filesystem::path helper;
    };
    UpdateInstallSchedule();
    // A new generation; forgets any prepared plan. Throws CancellationError when stopped.
    std::string begin(std::stop_token stopToken = {});
    // Keeps the plan when the generation is still current; else throws CancellationError.
    void commit(const std::string& generation, const std::filesystem::path& plan, const std::filesystem::path& helper,
                std::stop_token stopToken = {});
    bool isCurrent(const std::string& generation) const;
    // Takes the prepared plan out (a plan starts at most once).
    std::optional<Scheduled> take();
    // A new generation with nothing prepared: running preparations become stale.
    void reset();

private:
    mutable std::mutex lock_;
    std::string generation_;
    std::optional<Scheduled> scheduled_;
};

// What the service reads about its surroundings; the shared service uses the user defaults
// file and the bundle the program runs from.
struct UpdateEnvironment {
    std::function<std::optional<std::string>(std::string_view key)> settings;
    std::optional<std::filesystem::path> mainBundle;  // none when not running from a bundle
};

class UpdateService {
public:
    static constexpr std::string_view builtInFeedURL =
        "https://updates.quillomet.invalid/updates/Quillomet/appcast.json";
    // User-defaults keys: the feed address and the feed's Ed25519 public key (Base64).
    static constexpr std::string_view feedSettingKey = "quillomet_update_feed";
    static constexpr std::string_view feedKeySettingKey = "quillomet_update_feed_key";
    // The project's release key, the default of the feed key setting.
    static constexpr std::string_view projectFeedKey = CodeSignature::projectTrustAnchor;
    static constexpr std::string_view helperPathInBundle = "Contents/Helpers/QuillometUpdater";
    static constexpr double feedTimeout = 15;
    static constexpr double downloadTimeout = 300;

    // The one service of the process.
    static UpdateService& shared();
    explicit UpdateService(UpdateEnvironment environment);

    // The bundle's short version / build; outside a bundle the build's own, "0.0.0" / "0" when
    // none is declared.
    const std::string& currentVersion() const { return currentVersion_; }
    const std::string& currentBuild() const { return currentBuild_; }
    // A declared fact, or the fallback when it is missing or empty.
    static std::string declaredOr(std::optional<std::string_view> declared, std::string_view fallback);

    // Settings, read anew on every use.
    std::string feedURL() const;
    std::vector<std::string> feedKeys() const;
    std::string trustAnchor() const;

    const std::optional<std::filesystem::path>& mainBundle() const { return environment_.mainBundle; }
    // The main bundle's identifier, or the built-in one.
    std::string bundleIdentifier() const;
    // The bundle folder around Contents/MacOS/<program>, when the program runs from one.
    static std::optional<std::filesystem::path> bundleContaining(const std::filesystem::path& executable);

    // Never throws: a failure is the result's message.
    UpdateCheckResult check(std::stop_token stopToken = {}) const;
    static VersionOrder compare(std::string_view first, std::string_view second);

    // Downloads and verifies the release and prepares the helper and the plan; afterwards the
    // install schedule holds them. Throws UpdateError, LocalNetworkHint::Failure,
    // CancellationError, or the file system's or tools' errors.
    // `downloaded` gets the bytes received so far of the image's expected size.
    void prepare(const UpdateInfo& info, const std::function<void(UpdateStage)>& progress,
                 std::stop_token stopToken = {},
                 const std::function<void(std::int64_t received, std::int64_t expected)>& downloaded = {});
    // Starts the prepared helper and returns once it has acknowledged. Throws.
    void startScheduledInstaller(std::stop_token stopToken = {});
    // Forgets the prepared plan, makes a running preparation stale, stops a started helper.
    void cancel();
    // The status the helper left, once: deleted after it decoded.
    std::optional<UpdateInstallStatus> consumeStatus() const;
    static std::filesystem::path statusPath();

    UpdateInstallSchedule& installSchedule() { return installSchedule_; }

    // Routines of the preparation.
    static bool isTrustedDownloadURL(const UpdateURL& url, const UpdateURL& feed);
    // Whether a version or build may become part of a file name.
    static bool isSafeNamePart(std::string_view text);
    static std::string osVersion();
    static std::filesystem::path updateDirectory(const UpdateInfo& info);
    void preflightDiskImage(const std::filesystem::path& image, const UpdateInfo& info,
                            std::stop_token stopToken) const;
    std::string installedTeam(const std::filesystem::path& bundle) const;

    UpdateService(const UpdateService&) = delete;
    UpdateService& operator=(const UpdateService&) = delete;

private:
    std::optional<std::string> setting(std::string_view key) const;

    UpdateEnvironment environment_;
    std::string currentVersion_;
    std::string currentBuild_;
    UpdateInstallSchedule installSchedule_;
    std::mutex helperLock_;
    std::optional<pid_t> activeHelper_;
};
