#pragma once
// The records the updater exchanges with the update server, the updater helper and itself:
// the feed entry, the install plan and the install status, with their JSON forms; the
// update service's error type; and the outcome and stage values the update sheet receives.
// No behaviour beyond encoding, decoding and the one derived test.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "model/Records.hpp"
#include "model/shared/Error.hpp"

// An absolute or relative web address, checked for the characters an address may hold.
// Only the parts the updater compares are split out.
struct UpdateURL {
    std::string text;    // as given
    std::string scheme;  // empty when the address has none
    std::optional<std::string> host;
    std::string path;

    // None for an empty text or one with characters no address may hold (blanks, controls,
    // non-ASCII, a "%" without two hexadecimal digits).
    static std::optional<UpdateURL> parse(std::string_view text);
    bool operator==(const UpdateURL& other) const { return text == other.text; }
};

struct UpdateInfo {
    std::string version;
    std::optional<std::string> build;
    UpdateURL downloadURL;
    std::optional<std::string> releaseNotes;
    std::optional<std::string> publishedAt;
    std::optional<std::int64_t> size;
    std::optional<std::string> sha256;
    std::optional<std::string> minimumMacOS;

    // The JSON keys, in the order an encoded record writes them.
    enum class CodingKeys { version, build, size, sha256, downloadURL, releaseNotes, publishedAt, minimumMacOS };
    static std::string_view keyText(CodingKeys key);
    static std::optional<CodingKeys> codingKey(std::string_view text);

    // The build, or "0" where the feed gives none.
    std::string buildOrZero() const { return build.value_or("0"); }

    // A positive size and a checksum of exactly 64 ASCII hexadecimal digits.
    bool supportsAutomaticInstallation() const;

    // Throws KeyedDecodingError when the document breaks the feed rules.
    static UpdateInfo decode(std::string_view json);
    std::string encode() const;

    bool operator==(const UpdateInfo&) const = default;
};

struct UpdateInstallPlan {
    std::string dmgPath;
    std::string targetAppPath;
    std::string expectedBundleIdentifier;
    std::string expectedTeamIdentifier;
    std::string expectedVersion;
    std::string expectedBuild;
    std::string expectedSHA256;
    std::string statusPath;

    static UpdateInstallPlan decode(std::string_view json);  // throws KeyedDecodingError
    std::string encode() const;                              // compact, each "/" written as "\/"
    bool operator==(const UpdateInstallPlan&) const = default;
};

struct UpdateInstallStatus {
    bool succeeded = false;
    std::string message;
    std::string version;

    static UpdateInstallStatus decode(std::string_view json);  // throws KeyedDecodingError
    std::string encode() const;
    bool operator==(const UpdateInstallStatus&) const = default;
};

// Decoding fails with the records' KeyedDecodingError (model/Records.hpp); encoding fails only
// on text that is not UTF-8.
enum class UpdateRecordErrorCode { notEncodable };
using UpdateRecordError = TypedError<UpdateRecordErrorCode>;

struct UpdateCheckResult {
    struct UpToDate {
        std::string version;
        bool operator==(const UpToDate&) const = default;
    };
    struct Available {
        UpdateInfo info;
        bool operator==(const Available&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    std::variant<UpToDate, Available, Failed> value;
    bool operator==(const UpdateCheckResult&) const = default;
};

enum class UpdateStage { downloading, verifying, preparingInstaller, startingInstaller, restarting };
std::string_view rawValue(UpdateStage stage);
// The key of the stage's text in the updater's text table: "update.stage." + raw value.
std::string textKey(UpdateStage stage);

enum class UpdateErrorCode {
    incompatibleSystem,
    sizeMismatch,
    invalidDiskImage,
    invalidApplication,
    preparationFailed,
    invalidURL,
    unexpectedResponse,
    invalidMetadata,
    invalidFeedSignature,
    runningFromDiskImage,
    checksumMismatch,
    missingHelper,
};

// The update service's failures; message() is the text every caller shows as it stands.
class UpdateError : public TypedError<UpdateErrorCode> {
public:
    static UpdateError incompatibleSystem(std::string requiredVersion);
    static UpdateError sizeMismatch(std::int64_t expected, std::int64_t actual);
    static UpdateError invalidDiskImage(std::string detail);
    static UpdateError invalidApplication(std::string detail);
    static UpdateError preparationFailed(std::string detail);
    static UpdateError simple(UpdateErrorCode code);  // one of the seven cases without payload

    // The payload text: the required version or the detail; empty for the other cases.
    const std::string& detail() const noexcept { return detail_; }
    std::int64_t expectedSize() const noexcept { return expected_; }
    std::int64_t actualSize() const noexcept { return actual_; }

private:
    UpdateError(UpdateErrorCode code, std::string message, std::string detail = {}, std::int64_t expected = 0,
                std::int64_t actual = 0);
    std::string detail_;
    std::int64_t expected_ = 0;
    std::int64_t actual_ = 0;
};
