/*
 * Identifies the running application and checks its update feed. The environment supplies settings
 * and the bundle; the constructor takes version and build from there once, while feed address,
 * keys and trust anchor are looked up again on each use. A check downloads the feed, then its
 * detached signature, verifies the raw feed bytes, and decodes them only after that. The offered
 * version is then compared with the stored one. Failures along this path are turned into messages
 * by LocalNetworkHint, which may resolve the host name to see whether it lies in the local
 * network.
 */
#include "updater/UpdateService.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "QuillometVersion.hpp"
#include "model/Records.hpp"
#include "updater/ApplicationBundle.hpp"
#include "updater/CommandRunner.hpp"
#include "updater/Crypto.hpp"
#include "updater/HttpTransfer.hpp"
#include "updater/PropertyList.hpp"
#include "updater/SystemTools.hpp"
#include "updater/UpdateFiles.hpp"
#include "updater/UpdateStrings.hpp"
#include "updater/UserDefaultsFile.hpp"

namespace fs = std::filesystem;

namespace {

// Reads and parses the bundle's Info.plist afresh on each call. No bundle, an unreadable file and
// a parse error all give none, so callers need just one fallback path.
std::optional<PropertyList::Value> bundleInfo(const std::optional<fs::path>& bundle)
{
    if (!bundle)
        return std::nullopt;
    std::ifstream in(ApplicationBundle::infoPlistPath(*bundle), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    try {
        return PropertyList::parse(text.str());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The feed address with ".sig" added to its path (before a query or fragment).
std::string signatureAddress(const UpdateURL& feed)
{
    const std::string& text = feed.text;
    std::size_t pathStart = 0;
    // Skips the "://" first, since its own slashes would otherwise be taken for the start of the
    // path.
    if (const auto scheme = text.find("://"); scheme != std::string::npos)
        pathStart = text.find('/', scheme + 3);
    // The suffix goes in at the first "?" or "#" after the path start: "/a.json?c=1" becomes
    // "/a.json.sig?c=1". Without either, it is appended at the end.
    const std::size_t end = text.find_first_of("?#", pathStart == std::string::npos ? text.size() : pathStart);
    if (end == std::string::npos)
        return text + ".sig";
    return text.substr(0, end) + ".sig" + text.substr(end);
}

// Folds ASCII letters only and does not depend on the locale, which is enough for a URL scheme:
// "HTTPS" passes the check as "https".
std::string lowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The integer parts of a version text.
std::vector<std::int64_t> versionParts(std::string_view text)
{
    // Strips "v", "V" and spaces at both ends, so "v1.4 " reads as "1.4".
    const auto isTrimmed = [](char c) { return c == 'v' || c == 'V' || c == ' '; };
    while (!text.empty() && isTrimmed(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isTrimmed(text.back()))
        text.remove_suffix(1);
    std::vector<std::int64_t> parts;
    std::size_t start = 0;
    // The bound is <= so that the piece after the last dot is reached; start then becomes size + 1
    // and ends the loop. Empty pieces are dropped rather than counted as 0, so "1..2" gives 1, 2,
    // just as "1.2" does.
    while (start <= text.size()) {
        auto end = text.find('.', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        start = end + 1;
        if (piece.empty())
            continue;
        // The longest prefix of numeric characters, as a decimal number when it is one.
        const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
        const auto length = static_cast<int32_t>(piece.size());
        int32_t i = 0;
        bool ascii = true;
        while (i < length) {
            int32_t next = i;
            UChar32 c;
            U8_NEXT(bytes, next, length, c);
            // Stops at malformed UTF-8 (negative c) or at the first character without a numeric
            // value, so "3beta2" contributes 3 and "beta" contributes 0.
            if (c < 0 || u_getNumericValue(c) == U_NO_NUMERIC_VALUE)
                break;
            // Numeric characters other than 0-9 still extend the prefix, but they make the whole
            // piece count as 0.
            if (c < '0' || c > '9')
                ascii = false;
            i = next;
        }
        std::int64_t value = 0;
        if (ascii && i > 0) {
            for (int32_t k = 0; k < i; ++k) {
                const int digit = piece[static_cast<std::size_t>(k)] - '0';
                // Tests before multiplying, because signed overflow is undefined. A piece too
                // large for 64 bits counts as 0, not as the maximum.
                if (value > (INT64_MAX - digit) / 10) {
                    value = 0;
                    break;
                }
                value = value * 10 + digit;
            }
        }
        parts.push_back(value);
    }
    return parts;
}

// Trims Unicode white space and line breaks at both ends of UTF-8 text.
std::string_view trimmedWhiteSpace(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t start = 0;
    auto end = static_cast<int32_t>(text.size());
    while (start < end) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, end, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        start = next;
    }
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

UpdateCheckResult failedWith(std::string message)
{
    return {UpdateCheckResult::Failed{std::move(message)}};
}

}  // namespace

// Three unrelated error types can carry a cancellation. For the command runner and the transfer
// the type alone is not enough, because they report other failures too, so their code decides.
bool isCancellation(const std::exception& error)
{
    if (dynamic_cast<const CancellationError*>(&error))
        return true;
    if (const auto* runner = dynamic_cast<const CommandRunner::Failure*>(&error))
        return runner->code() == CommandRunner::FailureCode::cancelled;
    if (const auto* transfer = dynamic_cast<const HttpFailure*>(&error))
        return transfer->code() == HttpFailureCode::cancelled;
    return false;
}

// ---- Facts about the running application ----

UpdateService& UpdateService::shared()
{
    // The lambda runs once, on the first call, and the language makes that initialisation
    // thread-safe. If the link to the executable can't be read, mainBundle stays empty and the
    // built-in version facts apply.
    static UpdateService instance([] {
        UpdateEnvironment environment;
        environment.settings = [](std::string_view key) { return UserDefaultsFile::text(key); };
        std::error_code error;
        const fs::path executable = fs::read_symlink("/proc/self/exe", error);
        if (!error)
            environment.mainBundle = bundleContaining(executable);
        return environment;
    }());
    return instance;
}

// Version and build are read here once and kept, so a bundle replaced on disk while the program
// runs does not change what check() compares against. A plist lacking one of the keys gets the
// default for that key, not the built-in value.
UpdateService::UpdateService(UpdateEnvironment environment) : environment_(std::move(environment))
{
    if (const auto info = bundleInfo(environment_.mainBundle)) {
        currentVersion_ = info->textFor("CFBundleShortVersionString").value_or("0.0.0");
        currentBuild_ = info->textFor("CFBundleVersion").value_or("0");
    } else {
        // Outside a bundle: what the program was built as (the build number is empty except in
        // a release build).
        currentVersion_ = declaredOr(QuillometVersion::version, "0.0.0");
        currentBuild_ = declaredOr(QuillometVersion::build, "0");
    }
}

std::string UpdateService::declaredOr(std::optional<std::string_view> declared, std::string_view fallback)
{
    if (!declared || declared->empty())
        return std::string(fallback);
    return std::string(*declared);
}

std::optional<std::string> UpdateService::setting(std::string_view key) const
{
    return environment_.settings ? environment_.settings(key) : std::nullopt;
}

std::string UpdateService::feedURL() const
{
    // The default applies only when the setting is absent; a setting that is present but empty
    // still replaces it. The same holds for the feed key and the trust anchor.
    return setting(feedSettingKey).value_or(std::string(builtInFeedURL));
}

std::vector<std::string> UpdateService::feedKeys() const
{
    // One key at a time: a configured key replaces the project's key instead of being added to it.
    return {setting(feedKeySettingKey).value_or(std::string(projectFeedKey))};
}

std::string UpdateService::trustAnchor() const
{
    return setting(CodeSignature::trustAnchorSettingKey).value_or(std::string(CodeSignature::projectTrustAnchor));
}

// Unlike the version, the identifier is read from the plist on each call. A missing or empty one
// falls back to the built-in identifier.
std::string UpdateService::bundleIdentifier() const
{
    if (const auto info = bundleInfo(environment_.mainBundle))
        if (auto identifier = info->textFor("CFBundleIdentifier"); identifier && !identifier->empty())
            return *identifier;
    return std::string(QuillometBundle::identifier);
}

// Judges by path names alone, without touching the disk:
// "/opt/Quillomet.app/Contents/MacOS/Quillomet" gives "/opt/Quillomet.app". A program started from
// any other layout gives none.
std::optional<fs::path> UpdateService::bundleContaining(const fs::path& executable)
{
    const fs::path macOS = executable.parent_path();
    const fs::path contents = macOS.parent_path();
    const fs::path bundle = contents.parent_path();
    if (macOS.filename() != "MacOS" || contents.filename() != "Contents" || bundle.extension() != ".app")
        return std::nullopt;
    return bundle.lexically_normal();
}

// ---- Feed check ----

VersionOrder UpdateService::compare(std::string_view first, std::string_view second)
{
    const auto a = versionParts(first);
    const auto b = versionParts(second);
    // Runs over the longer list and counts missing parts as 0, so "1.2" equals "1.2.0". Parts
    // compare as numbers, so "1.10" is above "1.9".
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::int64_t x = i < a.size() ? a[i] : 0;
        const std::int64_t y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x > y ? VersionOrder::descending : VersionOrder::ascending;
    }
    return VersionOrder::same;
}

UpdateCheckResult UpdateService::check(std::stop_token stopToken) const
{
    const auto feed = UpdateURL::parse(feedURL());
    // The scheme is checked before any request is made; an address that doesn't parse gives the
    // same message as one that isn't https.
    if (!feed || lowered(feed->scheme) != "https")
        return failedWith(UpdateError::simple(UpdateErrorCode::invalidURL).message());
    HttpResponse document;
    try {
        document = HttpTransfer::get(feed->text, feedTimeout, stopToken);
    } catch (const HttpFailure& error) {
        return failedWith(LocalNetworkHint::explain(error, *feed));
    }
    if (document.status < 200 || document.status > 299)
        return failedWith(UpdateError::simple(UpdateErrorCode::unexpectedResponse).message());
    HttpResponse signature;
    try {
        signature = HttpTransfer::get(signatureAddress(*feed), feedTimeout, stopToken, 64 << 10);
    } catch (const HttpFailure& error) {
        return failedWith(LocalNetworkHint::explain(error, *feed));
    }
    // A missing signature document and a wrong signature end with the same message. The bytes
    // verified are the body exactly as received, and decoding must stay below this test so that
    // unverified content is not parsed.
    if (signature.status < 200 || signature.status > 299 ||
        !FeedSignature::isValid(document.body, signature.body, feedKeys()))
        return failedWith(UpdateError::simple(UpdateErrorCode::invalidFeedSignature).message());
    UpdateInfo info;
    try {
        info = UpdateInfo::decode(document.body);
    } catch (const std::exception& error) {
        // A decoding error is not an HttpFailure, so explain() returns its own description here.
        return failedWith(LocalNetworkHint::explain(error, *feed));
    }
    // The build decides only between equal versions. With 1.4 (20) installed, 1.4.0 (21) is
    // offered, while 1.3 (99) is not. Older and identical releases both end as up to date.
    const VersionOrder byVersion = compare(info.version, currentVersion_);
    if (byVersion == VersionOrder::descending ||
        (byVersion == VersionOrder::same && compare(info.buildOrZero(), currentBuild_) == VersionOrder::descending))
        return {UpdateCheckResult::Available{std::move(info)}};
    return {UpdateCheckResult::UpToDate{currentVersion_}};
}

namespace FeedSignature {

// One matching key is enough. A key that isn't Base64 or isn't 32 bytes long, the size of an
// Ed25519 public key, is skipped without failing the others; an empty key list gives false.
bool isValid(std::string_view feed, std::string_view signature, const std::vector<std::string>& publicKeys)
{
    // Bytes that are not UTF-8 would become replacement characters, which no Base64 text holds.
    if (!SystemTools::isValidUTF8(signature))
        return false;
    const auto decoded = Crypto::base64Decode(trimmedWhiteSpace(signature));
    if (!decoded)
        return false;
    for (const std::string& keyText : publicKeys) {
        const auto key = Crypto::base64Decode(keyText);
        if (!key || key->size() != 32)
            continue;
        if (Crypto::verify(*decoded, feed, *key))
            return true;
    }
    return false;
}

}  // namespace FeedSignature

namespace LocalNetworkHint {

std::string explain(const std::exception& error, const UpdateURL& url)
{
    const auto* transfer = dynamic_cast<const HttpFailure*>(&error);
    // The order of the conditions matters: isPrivate() does a blocking name lookup, so it comes
    // last and runs only for a connection failure with a known host.
    if (transfer && transfer->code() == HttpFailureCode::notConnected && url.host && isPrivate(*url.host))
        return UpdateStrings::format(UpdateStrings::text("update.localNetwork"), *url.host);
    return error.what();
}

bool isPrivate(const std::string& host)
{
    std::string name = host;
    // IPv6 hosts in URLs are written in brackets, which getaddrinfo does not accept.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps the lookup from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    bool result = false;
    // Stops at the first private or link-local address, so a host with both public and private
    // addresses counts as private. A failed lookup counts as not private.
    for (const addrinfo* entry = found; entry && !result; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            const auto* b = reinterpret_cast<const unsigned char*>(&address->sin_addr.s_addr);
            // s_addr is in network byte order, so b[0] is the first number of the dotted address
            // on any machine. The mask covers 172.16 to 172.31: 31 & 0xF0 is 16, but 32 & 0xF0 is
            // 32.
            result = b[0] == 10 || (b[0] == 169 && b[1] == 254) || (b[0] == 172 && (b[1] & 0xF0) == 16) ||
                     (b[0] == 192 && b[1] == 168);
        } else if (entry->ai_family == AF_INET6) {
            const auto* b = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr.s6_addr;
            // fc00::/7 leaves the last bit of the first byte open, hence 0xFC or 0xFD. fe80::/10
            // fixes the top two bits of the second byte, hence 0x80 to 0xBF.
            result = b[0] == 0xFC || b[0] == 0xFD || (b[0] == 0xFE && b[1] >= 0x80 && b[1] <= 0xBF);
        }
    }
    ::freeaddrinfo(found);
    return result;
}

}  // namespace LocalNetworkHint
