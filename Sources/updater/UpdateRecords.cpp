/*
 * Turns the feed entry, install plan and install status into JSON text and back, splits web
 * addresses into parts, and builds the update errors with their messages. Decoding passes through
 * parseObject and then reads field by field, so a bad field ends it by exception and no
 * half-filled record is returned. Encoding fills an ordered object, whose keys come out in the
 * order of assignment, and finishes in dumpEscapingSolidus. No state is kept between calls.
 */
#include "updater/UpdateRecords.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <cmath>
#include <limits>

#include "model/KeyedCoding.hpp"
#include "model/shared/Format.hpp"

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using KeyedCoding::optionalString;
using KeyedCoding::requiredBool;

std::string requiredText(const Json& object, const char* key)
{
    return KeyedCoding::requiredString(object, key);
}
std::optional<std::string> optionalText(const Json& object, const char* key)
{
    return optionalString(object, key);
}

// Text that is no JSON object fails as the records' own decoding does.
Json parseObject(std::string_view text)
{
    // With exceptions off, broken text yields a discarded value, which is turned into the decoding
    // error callers expect. Valid JSON such as [1] gets past this and is refused by requireObject.
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        throw KeyedDecodingError(KeyedDecodingErrorCode::typeMismatch,
                                 "The data couldn’t be read because it isn’t in the correct format.");
    KeyedCoding::requireObject(value);
    return value;
}

// Gives nothing when find returns no value. Otherwise the value must be a whole number that fits
// 64 signed bits; a quoted "12" fails.
std::optional<std::int64_t> optionalInteger(const Json& object, const char* key)
{
    const Json* value = KeyedCoding::find(object, key);
    if (!value)
        return std::nullopt;
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    // This test must come first, because is_number_integer is true for unsigned values as well.
    // 9223372036854775808 would otherwise be converted to a negative number; here it fails the
    // limit and drops to the failure at the end.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(largest))
            return static_cast<std::int64_t>(number);
    } else if (value->is_number_integer()) {
        return value->get<std::int64_t>();
    } else if (value->is_number_float()) {
        // 12.0 or 1.2e1 name a whole number; 1.5 does not.
        const double number = value->get<double>();
        // The upper bound is exclusive: 2^63 is exact as a double but one more than the largest
        // 64-bit integer, and converting it would be undefined. The lower bound, -2^63, still
        // fits. NaN and infinities fail these comparisons.
        if (std::trunc(number) == number && number >= -9223372036854775808.0 && number < 9223372036854775808.0)
            return static_cast<std::int64_t>(number);
    }
    // Reached by other JSON types, fractions and numbers out of range. No value follows, so this
    // call has to throw.
    KeyedCoding::fail(KeyedDecodingErrorCode::typeMismatch, key);
}

// Compact, keys in the given order, and every solidus escaped, as the other program's encoder
// writes it. A "/" can only stand inside a string in JSON text, so replacing all is exact.
std::string dumpEscapingSolidus(const OrderedJson& value)
{
    std::string text;
    try {
        // dump throws on text that is not valid UTF-8; the handler keeps the library's exception
        // type from reaching callers.
        text = value.dump();
    } catch (const nlohmann::json::exception&) {
        throw UpdateRecordError(UpdateRecordErrorCode::notEncodable, "The record holds text that is not UTF-8.");
    }
    std::string out;
    out.reserve(text.size() + 16);
    for (const char c : text) {
        // The text a/b is written as a\/b. JSON readers take both forms as the same string, so
        // decoding gives back the original.
        if (c == '/')
            out += '\\';
        out += c;
    }
    return out;
}

// Compares ranges directly, so locale and negative char values do not matter. It serves both the
// "%" escapes in addresses and the checksum test.
bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "%" is absent from the list because parse handles it, with its two digits, before asking here.
bool isAddressCharacter(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Serves the lookups in both directions. The encode and decode methods spell the same names out
// themselves, so a changed key must be changed there too.
constexpr std::array<std::pair<UpdateInfo::CodingKeys, std::string_view>, 8> infoKeys = {{
    {UpdateInfo::CodingKeys::version, "version"},
    {UpdateInfo::CodingKeys::build, "build"},
    {UpdateInfo::CodingKeys::size, "size"},
    {UpdateInfo::CodingKeys::sha256, "sha256"},
    {UpdateInfo::CodingKeys::downloadURL, "download_url"},
    {UpdateInfo::CodingKeys::releaseNotes, "release_notes"},
    {UpdateInfo::CodingKeys::publishedAt, "published_at"},
    {UpdateInfo::CodingKeys::minimumMacOS, "minimum_macos"},
}};

}  // namespace

// Checks all characters first, then cuts the text from the left: scheme, host, path. Nothing is
// resolved or normalised; the parts keep their case, and callers must fold it before comparing.
std::optional<UpdateURL> UpdateURL::parse(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text. In "a%2F" the sign is at index 1 and the last
            // digit at 3, below the length of 4; "a%2" is refused.
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
                return std::nullopt;
            // Skips the two digits just checked; the loop's own step then moves past the last of
            // them.
            i += 2;
        } else if (!isAddressCharacter(c)) {
            return std::nullopt;
        }
    }
    UpdateURL url;
    url.text = std::string(text);
    std::string_view rest = text;
    // A scheme is a letter followed by letters, digits, "+", "-" or ".", ended by ":".
    const auto colon = rest.find(':');
    // A colon alone does not make a scheme. In "a/b:c" the part before it holds a slash, so the
    // scheme stays empty and the whole text goes on as the path.
    if (colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        const auto schemePart = rest.substr(0, colon);
        if (schemePart.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") ==
            std::string_view::npos) {
            url.scheme = std::string(schemePart);
            rest.remove_prefix(colon + 1);
        }
    }
    // Only "//" introduces a host. Without it the host stays unset, which differs from the empty
    // host that "///a" produces.
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto end = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, end);
        // Without a delimiter the host part runs to the end. substr would throw for npos, so that
        // case is handled apart.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        // Everything up to the last "@" is the user part: "u@h:84" becomes "h:84" here and "h"
        // once the port is cut.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        // A bracketed host contains colons of its own, so it is cut at the closing bracket:
        // "[a:b]:84" gives "[a:b]", brackets included.
        if (!authority.empty() && authority.front() == '[') {
            const auto close = authority.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            authority = authority.substr(0, close + 1);
        } else if (const auto port = authority.find(':'); port != std::string_view::npos) {
            authority = authority.substr(0, port);
        }
        url.host = std::string(authority);
    }
    // Stops before the query or fragment: "/a/b?x=1" gives "/a/b". With neither present the whole
    // rest is the path.
    url.path = std::string(rest.substr(0, rest.find_first_of("?#")));
    return url;
}

// The view refers to a string literal and stays valid for the whole run. A value not in the table
// gives an empty view.
std::string_view UpdateInfo::keyText(CodingKeys key)
{
    for (const auto& [k, text] : infoKeys)
        if (k == key)
            return text;
    return {};
}

std::optional<UpdateInfo::CodingKeys> UpdateInfo::codingKey(std::string_view text)
{
    for (const auto& [k, keyText] : infoKeys)
        if (keyText == text)
            return k;
    return std::nullopt;
}

// UpdateService::prepare dereferences size and sha256 on the strength of this result, so both
// presence tests must stay.
bool UpdateInfo::supportsAutomaticInstallation() const
{
    if (!size || *size <= 0 || !sha256 || sha256->size() != 64)
        return false;
    for (const char c : *sha256)
        if (!isHexDigit(c))
            return false;
    return true;
}

// Only the version and the download address are required. An entry without size or checksum still
// decodes; supportsAutomaticInstallation tells the difference later.
UpdateInfo UpdateInfo::decode(std::string_view json)
{
    const Json object = parseObject(json);
    UpdateInfo info;
    info.version = requiredText(object, "version");
    const auto url = UpdateURL::parse(requiredText(object, "download_url"));
    // The dereference below depends on fail throwing.
    if (!url)
        KeyedCoding::fail(KeyedDecodingErrorCode::invalidValue, "download_url");
    info.downloadURL = *url;
    info.build = optionalText(object, "build");
    info.releaseNotes = optionalText(object, "release_notes");
    info.publishedAt = optionalText(object, "published_at");
    info.size = optionalInteger(object, "size");
    info.sha256 = optionalText(object, "sha256");
    info.minimumMacOS = optionalText(object, "minimum_macos");
    return info;
}

// An unset optional leaves its key out instead of writing null. The order of these statements is
// the order in the output, so it must keep step with CodingKeys.
std::string UpdateInfo::encode() const
{
    OrderedJson object = OrderedJson::object();
    object["version"] = version;
    if (build)
        object["build"] = *build;
    if (size)
        object["size"] = *size;
    if (sha256)
        object["sha256"] = *sha256;
    // Writes the address as it was given, not put together from its parts, so it survives a round
    // trip unchanged.
    object["download_url"] = downloadURL.text;
    if (releaseNotes)
        object["release_notes"] = *releaseNotes;
    if (publishedAt)
        object["published_at"] = *publishedAt;
    if (minimumMacOS)
        object["minimum_macos"] = *minimumMacOS;
    return dumpEscapingSolidus(object);
}

// All eight texts are required; there are no defaults for a plan.
UpdateInstallPlan UpdateInstallPlan::decode(std::string_view json)
{
    const Json object = parseObject(json);
    UpdateInstallPlan plan;
    plan.dmgPath = requiredText(object, "dmgPath");
    plan.targetAppPath = requiredText(object, "targetAppPath");
    plan.expectedBundleIdentifier = requiredText(object, "expectedBundleIdentifier");
    plan.expectedTeamIdentifier = requiredText(object, "expectedTeamIdentifier");
    plan.expectedVersion = requiredText(object, "expectedVersion");
    plan.expectedBuild = requiredText(object, "expectedBuild");
    plan.expectedSHA256 = requiredText(object, "expectedSHA256");
    plan.statusPath = requiredText(object, "statusPath");
    return plan;
}

std::string UpdateInstallPlan::encode() const
{
    // The ordered object keeps the sequence of the assignments below; a plain json object would
    // sort the keys.
    OrderedJson object = OrderedJson::object();
    object["dmgPath"] = dmgPath;
    object["targetAppPath"] = targetAppPath;
    object["expectedBundleIdentifier"] = expectedBundleIdentifier;
    object["expectedTeamIdentifier"] = expectedTeamIdentifier;
    object["expectedVersion"] = expectedVersion;
    object["expectedBuild"] = expectedBuild;
    object["expectedSHA256"] = expectedSHA256;
    object["statusPath"] = statusPath;
    return dumpEscapingSolidus(object);
}

// All three fields are required, so the default of succeeded never stands in for a missing key.
UpdateInstallStatus UpdateInstallStatus::decode(std::string_view json)
{
    const Json object = parseObject(json);
    UpdateInstallStatus status;
    status.succeeded = requiredBool(object, "succeeded");
    status.message = requiredText(object, "message");
    status.version = requiredText(object, "version");
    return status;
}

std::string UpdateInstallStatus::encode() const
{
    OrderedJson object = OrderedJson::object();
    object["succeeded"] = succeeded;
    object["message"] = message;
    object["version"] = version;
    return dumpEscapingSolidus(object);
}

// Without a default case a compiler can warn when a new stage is not handled. The empty result is
// left for values outside the enumeration.
std::string_view rawValue(UpdateStage stage)
{
    switch (stage) {
    case UpdateStage::downloading:
        return "downloading";
    case UpdateStage::verifying:
        return "verifying";
    case UpdateStage::preparingInstaller:
        return "preparingInstaller";
    case UpdateStage::startingInstaller:
        return "startingInstaller";
    case UpdateStage::restarting:
        return "restarting";
    }
    return {};
}

// The verifying stage gives "update.stage.verifying". Changing a raw value therefore changes the
// key looked up in the text table.
std::string textKey(UpdateStage stage)
{
    return "update.stage." + std::string(rawValue(stage));
}

// Message and code go to the base class; a factory without a payload leaves the detail empty and
// both sizes 0.
UpdateError::UpdateError(UpdateErrorCode code, std::string message, std::string detail, std::int64_t expected,
                         std::int64_t actual)
    : TypedError(code, std::move(message)), detail_(std::move(detail)), expected_(expected), actual_(actual)
{}

UpdateError UpdateError::incompatibleSystem(std::string requiredVersion)
{
    // Built in a statement of its own, before the version is moved away. The factories below that
    // take a detail keep the same order.
    std::string message = "This update requires system version " + requiredVersion + " or later.";
    return UpdateError(UpdateErrorCode::incompatibleSystem, std::move(message), std::move(requiredVersion));
}

UpdateError UpdateError::sizeMismatch(std::int64_t expected, std::int64_t actual)
{
    // The two byte counts are kept as numbers beside the message, so a caller need not read them
    // out of the text.
    return UpdateError(UpdateErrorCode::sizeMismatch,
                       "The update has the wrong size (expected " + Format::decimal(expected) + ", received " +
                           Format::decimal(actual) + " bytes).",
                       {}, expected, actual);
}

UpdateError UpdateError::invalidDiskImage(std::string detail)
{
    std::string message = "The update disk image is invalid: " + detail;
    return UpdateError(UpdateErrorCode::invalidDiskImage, std::move(message), std::move(detail));
}

// detail() returns the bare reason, while the message puts the fixed sentence in front of it.
UpdateError UpdateError::invalidApplication(std::string detail)
{
    std::string message = "The update application is invalid: " + detail;
    return UpdateError(UpdateErrorCode::invalidApplication, std::move(message), std::move(detail));
}

// UpdateService::prepare passes the text of the exception it caught as the detail.
UpdateError UpdateError::preparationFailed(std::string detail)
{
    std::string message = "Could not prepare the update installer: " + detail;
    return UpdateError(UpdateErrorCode::preparationFailed, std::move(message), std::move(detail));
}

// Each case with its own message leaves the switch and keeps the code asked for; the default
// returns at once, with the code preparationFailed instead.
UpdateError UpdateError::simple(UpdateErrorCode code)
{
    const char* message = "";
    switch (code) {
    case UpdateErrorCode::invalidURL:
        message = "The update URL must use HTTPS and the same host as the update feed.";
        break;
    case UpdateErrorCode::unexpectedResponse:
        message = "The update server returned an unexpected response.";
        break;
    case UpdateErrorCode::invalidMetadata:
        message = "The update feed has no valid size and SHA-256 checksum.";
        break;
    case UpdateErrorCode::invalidFeedSignature:
        message = "The update feed is not signed with the Quillomet release key.";
        break;
    case UpdateErrorCode::runningFromDiskImage:
        message = "Quillomet is running from a disk image. Move it out of the disk image before updating.";
        break;
    case UpdateErrorCode::checksumMismatch:
        message = "The downloaded update failed SHA-256 verification.";
        break;
    case UpdateErrorCode::missingHelper:
        message = "The native Quillomet updater is missing from the application bundle.";
        break;
    default:
        // The cases with a payload have their own factories; asking for one here is a slip
        // of the caller, reported rather than shown as an empty message.
        return preparationFailed("Unexpected error case.");
    }
    return UpdateError(code, message);
}
