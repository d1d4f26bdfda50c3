#pragma once
// The certificates of a code signature. A certificate names its subject (common name, team as
// organisational unit), carries the subject's Ed25519 public key, the marker fields that say
// what it may sign, and for the leaf the signing identifier; its issuer signs the exact bytes
// of that body. A chain runs leaf, intermediate, trust anchor; the anchor signs itself.
//
// Stored as JSON: {"body": "<JSON text of the body>", "signature": "<Base64>"}, the body being
// {"subject": {"CN": ..., "OU": ...}, "publicKey": "<Base64>", "fields": [...], "identifier": ...}.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/shared/Error.hpp"
#include "updater/CodeRequirement.hpp"
#include "updater/Crypto.hpp"

// The marker fields of a Developer ID chain: the intermediate may sign Developer ID
// certificates, the leaf signs applications.
inline constexpr std::string_view developerIDIntermediateField = "1.2.840.113635.100.6.2.6";
inline constexpr std::string_view developerIDApplicationField = "1.2.840.113635.100.6.1.13";

enum class CertificateErrorCode { malformed, unreadable };
using CertificateError = TypedError<CertificateErrorCode>;

struct CertificateRequest {
    std::map<std::string, std::string> subject;
    std::string publicKey;  // raw 32 bytes
    std::vector<std::string> fields;
    std::optional<std::string> identifier;
};

struct Certificate {
    std::string body;       // the signed bytes
    std::string signature;  // raw 64 bytes, by the issuer's key
    // Read from the body:
    CertificateFacts facts;
    std::string publicKey;  // raw 32 bytes
    std::optional<std::string> identifier;

    // Signs a request with the issuer's key (the subject's own key for an anchor).
    static Certificate issue(const CertificateRequest& request, const Crypto::SigningKey& issuer);
    // Throws CertificateError when the text is no certificate.
    static Certificate fromJSON(std::string_view json);
    std::string toJSON() const;

    bool isSignedBy(std::string_view issuerPublicKey) const;
};

// A chain as one JSON array, leaf first.
std::string chainToJSON(const std::vector<Certificate>& chain);
std::vector<Certificate> chainFromJSON(std::string_view json);  // throws CertificateError

// What signs a bundle: the leaf's private key and the chain that certifies it. Kept in a file
// readable only by its owner, outside every program and repository.
struct SigningIdentity {
    Crypto::SigningKey key;
    std::vector<Certificate> chain;

    static SigningIdentity read(const std::filesystem::path& file);  // throws CertificateError
    void write(const std::filesystem::path& file) const;             // mode 0600

    // A Developer ID chain for one application: the anchor certifies itself and the
    // intermediate, the intermediate certifies the leaf, which names identifier and team.
    static SigningIdentity developerID(const Crypto::SigningKey& anchor, const Crypto::SigningKey& intermediate,
                                       const Crypto::SigningKey& leaf, const std::string& identifier,
                                       const std::string& team);
};
