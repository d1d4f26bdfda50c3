#pragma once
// Checks that an application bundle carries a valid code signature, reads the signing
// identifier and team from it, and tests it against a Developer ID requirement.
//
// A signature lives in Contents/_CodeSignature/:
//   CodeResources     the bundle's seal (BundleSeal): every item with mode and SHA-256
//   CodeSignature     Base64 Ed25519 signature of CodeResources by the leaf certificate's key
//   CodeCertificates  the certificate chain, leaf first (SigningCertificate)
// An ad-hoc signature has the seal only. A signature is valid when the bundle matches its seal
// and, when it is not ad hoc, the chain is unbroken (each certificate signed by the next, the
// last by itself), the leaf's key signed the seal and the leaf names the seal's identifier.
// Whether the chain's anchor is trusted is a question of the requirement ("anchor apple
// generic"): it is trusted when its key is the configured trust anchor.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/shared/Error.hpp"

namespace CodeSignature {

// The project's trust anchor: the Base64 Ed25519 public key that releases are certified by.
// The default of the trust-anchor setting (key `trustAnchorSettingKey` in the application's
// settings); callers hand the configured value to the checks below.
inline constexpr std::string_view projectTrustAnchor = "l0OVibEGMQoLidO14rmF+oxWF2rAClxgRFGuTtnXC+o=";
inline constexpr std::string_view trustAnchorSettingKey = "quillomet_update_trust_anchor";

inline constexpr std::string_view resourcesFile = "CodeResources";
inline constexpr std::string_view signatureFile = "CodeSignature";
inline constexpr std::string_view certificatesFile = "CodeCertificates";

struct Info {
    std::optional<std::string> identifier;
    std::optional<std::string> teamIdentifier;  // absent for ad-hoc signatures
    bool operator==(const Info&) const = default;
};

enum class FailureCode { invalid, untrusted, unreadable };

// Equality by case and text.
class Failure : public TypedError<FailureCode> {
public:
    static Failure invalid(std::string message);
    static Failure untrusted(std::string message);  // "The code signature is not a Developer ID ..."
    static Failure unreadable();                    // "Could not read code signature."
    const std::string& detail() const noexcept { return detail_; }
    bool operator==(const Failure& other) const { return code() == other.code() && detail_ == other.detail_; }

private:
    Failure(FailureCode code, std::string message, std::string detail);
    std::string detail_;
};

// The Developer ID requirement for one identifier and team, or none when the team is not
// upper-case letters and digits, or the identifier not letters, marks, numbers, ".", "-", "_".
std::optional<std::string> developerIDRequirement(std::string_view identifier, std::string_view team);

// Throws Failure. A requirement text that does not compile is `invalid` "Invalid code requirement.".
Info validate(const std::filesystem::path& bundle, const std::optional<std::string>& requirement,
              std::string_view trustAnchor = projectTrustAnchor);

void validateDeveloperID(const std::filesystem::path& bundle, std::string_view identifier, std::string_view team,
                         std::string_view trustAnchor = projectTrustAnchor);

// The team of a valid Developer ID signature under the identifier.
std::string developerIDTeam(const std::filesystem::path& bundle, std::string_view identifier,
                            std::string_view trustAnchor = projectTrustAnchor);

}  // namespace CodeSignature
