/*
 * Checks a bundle's signature in two stages: checkValidity compares the signature folder, the seal
 * and the certificate chain with each other and with the files on disk, then validate tests the
 * facts it gathered against an optional requirement. An untrusted anchor does not make a signature
 * invalid; it is only recorded as a fact, so a caller that cares must pass a requirement.
 * validateDeveloperID and developerIDTeam build on validate, adding the Developer ID requirement
 * and a comparison of identifier and team.
 */
#include "updater/CodeSignature.hpp"

#include <sys/stat.h>
#include <unicode/uchar.h>

#include <fstream>
#include <sstream>

#include "model/shared/Text.hpp"
#include "updater/BundleSeal.hpp"
#include "updater/CodeRequirement.hpp"
#include "updater/Crypto.hpp"
#include "updater/SigningCertificate.hpp"
#include "updater/SystemTools.hpp"

namespace fs = std::filesystem;

namespace CodeSignature {
namespace {

// 64 MiB, or 67,108,864 bytes; a file of exactly this size is still read.
constexpr std::uintmax_t largestSignatureFile = 64u << 20;

std::optional<std::string> readSignatureFile(const fs::path& path)
{
    std::error_code error;
    // symlink_status does not follow links, so a link is refused even when it leads to a regular
    // file. If file_size fails it returns the largest value, which also ends in nullopt.
    if (!fs::is_regular_file(fs::symlink_status(path, error)) || fs::file_size(path, error) > largestSignatureFile ||
        error)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    // An empty file yields an empty text, not nullopt, so it counts as present and is left to the
    // parsers.
    text << in.rdbuf();
    return text.str();
}

// Every scalar must pass the test; an empty text or invalid UTF-8 fails.
template <class Test>
bool everyScalar(std::string_view text, Test allowed)
{
    // UTF-8 is checked first because the loop below decodes without looking for errors.
    if (text.empty() || !SystemTools::isValidUTF8(text))
        return false;
    std::size_t position = 0;
    while (position < text.size())
        if (!allowed(static_cast<UChar32>(Text::nextCodePoint(text, position))))
            return false;
    return true;
}

bool isTeamCharacter(UChar32 c)
{
    // The test goes by Unicode category, not by ASCII range: "É" and "7" pass, "a" and "-" fail.
    const auto type = u_charType(c);
    return type == U_UPPERCASE_LETTER || type == U_TITLECASE_LETTER || type == U_DECIMAL_DIGIT_NUMBER;
}

bool isIdentifierCharacter(UChar32 c)
{
    if (c == '.' || c == '-' || c == '_')
        return true;
    // The macro turns the category into a single bit, so letters, marks and numbers are tested at
    // once. Quotes, spaces and backslashes fall outside.
    const auto mask = U_GET_GC_MASK(c);
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

struct CheckedSignature {
    BundleSeal seal;
    SignatureFacts facts;
};

// The validity check proper: the seal matches the bundle, and a non-ad-hoc signature is
// unbroken. Throws Failure::invalid.
CheckedSignature checkValidity(const fs::path& bundle, std::string_view trustAnchor)
{
    const fs::path folder = bundle / BundleSeal::signatureFolder;
    std::error_code error;
    // The signature folder itself must be a folder of the bundle, not a link to one elsewhere.
    const auto resources =
        fs::is_directory(fs::symlink_status(folder, error)) ? readSignatureFile(folder / resourcesFile) : std::nullopt;
    // A missing, linked or oversized seal file ends here too, with the same message.
    if (!resources)
        throw Failure::invalid("The code is not signed at all.");
    // The seal cannot contain its own hash, so this folder is checked by name: anything but the
    // three known files is an addition.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name != resourcesFile && name != signatureFile && name != certificatesFile)
            throw Failure::invalid("A resource was added after signing: " + std::string(BundleSeal::signatureFolder) +
                                   "/" + name);
    }
    CheckedSignature checked;
    try {
        checked.seal = BundleSeal::fromJSON(*resources);
        const std::string difference = BundleSeal::firstDifference(checked.seal.items, BundleSeal::scan(bundle));
        if (!difference.empty())
            throw Failure::invalid(difference);
    } catch (const SealError& sealError) {
        throw Failure::invalid(sealError.message());
    }
    checked.facts.identifier = checked.seal.identifier;

    const auto signature = readSignatureFile(folder / signatureFile);
    const auto certificates = readSignatureFile(folder / certificatesFile);
    // An ad-hoc result has an identifier but no certificates, and anchorTrusted stays false. It
    // passes when no requirement is given.
    if (!signature && !certificates)
        return checked;  // ad hoc
    if (!signature || !certificates)
        throw Failure::invalid("The code signature is incomplete.");
    std::vector<Certificate> chain;
    try {
        chain = chainFromJSON(*certificates);
    } catch (const CertificateError& certificateError) {
        throw Failure::invalid(certificateError.message());
    }
    // The loop and the front() and back() calls below need at least one certificate.
    if (chain.empty())
        throw Failure::invalid("The code signature has no certificates.");
    for (std::size_t i = 0; i < chain.size(); ++i) {
        // With three certificates, 0 is checked against 1, 1 against 2, and 2 against itself. A
        // single certificate must have signed itself.
        const Certificate& issuer = i + 1 < chain.size() ? chain[i + 1] : chain[i];
        if (!chain[i].isSignedBy(issuer.publicKey))
            throw Failure::invalid("The code signature's certificate chain is broken.");
    }
    // CodeSigner ends the Base64 text with a newline, hence the trim. The signature covers the
    // seal file's bytes exactly as read, so they must not be parsed and written out again before
    // verifying.
    const auto rawSignature = Crypto::base64Decode(Text::trim(*signature));
    if (!rawSignature || !Crypto::verify(*rawSignature, *resources, chain.front().publicKey))
        throw Failure::invalid("The code signature does not match its resources.");
    // Without this, a certificate issued for one identifier could sign a seal that names another.
    if (chain.front().identifier != checked.seal.identifier)
        throw Failure::invalid("The signing certificate does not name the signed identifier.");
    // The leaf-first order must be kept, since requirements count certificates from the leaf.
    for (const auto& certificate : chain)
        checked.facts.certificates.push_back(certificate.facts);
    // A configured anchor that is not Base64 of 32 bytes, the size of an Ed25519 key, matches
    // nothing and leaves the flag false instead of throwing.
    const auto anchorKey = Crypto::base64Decode(trustAnchor);
    checked.facts.anchorTrusted = anchorKey && anchorKey->size() == 32 && *anchorKey == chain.back().publicKey;
    return checked;
}

}  // namespace

Failure::Failure(FailureCode code, std::string message, std::string detail)
    : TypedError(code, std::move(message)), detail_(std::move(detail))
{}

Failure Failure::invalid(std::string message)
{
    return Failure(FailureCode::invalid, message, message);
}

Failure Failure::untrusted(std::string message)
{
    // The detail keeps only the specific reason, without the fixed prefix; equality compares that.
    return Failure(FailureCode::untrusted,
                   "The code signature is not a Developer ID signature from the expected team: " + message, message);
}

Failure Failure::unreadable()
{
    return Failure(FailureCode::unreadable, "Could not read code signature.", {});
}

std::optional<std::string> developerIDRequirement(std::string_view identifier, std::string_view team)
{
    // Both texts are pasted between quotes below, so a quote in either could end the string and
    // add clauses of its own. The character tests rule that out.
    if (!everyScalar(team, isTeamCharacter) || !everyScalar(identifier, isIdentifierCharacter))
        return std::nullopt;
    // Certificate 1 is the leaf's issuer, so a chain of one certificate cannot meet this
    // requirement.
    return "anchor apple generic and identifier \"" + std::string(identifier) +
           "\" and certificate 1[field.1.2.840.113635.100.6.2.6] exists"
           " and certificate leaf[field.1.2.840.113635.100.6.1.13] exists"
           " and certificate leaf[subject.OU] = \"" +
           std::string(team) + "\"";
}

Info validate(const fs::path& bundle, const std::optional<std::string>& requirement, std::string_view trustAnchor)
{
    std::error_code error;
    if (!fs::is_directory(bundle, error))
        throw Failure::unreadable();
    // Compiled before the bundle is scanned, so a malformed requirement is reported without
    // hashing any files.
    std::optional<CodeRequirement> compiled;
    if (requirement) {
        compiled = CodeRequirement::compile(*requirement);
        if (!compiled)
            throw Failure::invalid("Invalid code requirement.");
    }
    const CheckedSignature checked = checkValidity(bundle, trustAnchor);
    if (compiled)
        if (const auto clause = compiled->unmetClause(checked.facts))
            throw Failure::untrusted("The code failed to satisfy its requirement: " + *clause + ".");
    Info info;
    info.identifier = checked.facts.identifier;
    if (!checked.facts.certificates.empty()) {
        const auto& subject = checked.facts.certificates.front().subject;
        // A leaf without an OU leaves the team absent, as for an ad-hoc signature.
        if (const auto team = subject.find("OU"); team != subject.end())
            info.teamIdentifier = team->second;
    }
    return info;
}

void validateDeveloperID(const fs::path& bundle, std::string_view identifier, std::string_view team,
                         std::string_view trustAnchor)
{
    const auto requirement = developerIDRequirement(identifier, team);
    if (!requirement)
        throw Failure::untrusted("Unexpected bundle or team identifier.");
    const Info info = validate(bundle, requirement, trustAnchor);
    // An absent optional never equals a text, so a missing identifier or team fails here as well.
    if (info.identifier != identifier || info.teamIdentifier != team)
        throw Failure::untrusted("Identifier or team does not match.");
}

std::string developerIDTeam(const fs::path& bundle, std::string_view identifier, std::string_view trustAnchor)
{
    // This first pass only learns which team the leaf claims. The second, below, tests that claim,
    // the identifier and the anchor.
    const Info info = validate(bundle, std::nullopt, trustAnchor);
    if (!info.teamIdentifier || info.teamIdentifier->empty())
        throw Failure::untrusted("No team identifier.");
    validateDeveloperID(bundle, identifier, *info.teamIdentifier, trustAnchor);
    return *info.teamIdentifier;
}

}  // namespace CodeSignature
