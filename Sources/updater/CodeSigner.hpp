#pragma once
// Signs an application bundle (see CodeSignature.hpp for the format). Used by the signing tool
// and by tests; the programs themselves only verify.
#include <filesystem>
#include <optional>
#include <string>

#include "model/shared/Error.hpp"
#include "updater/SigningCertificate.hpp"

enum class SigningErrorCode { unsignable, writeFailed };
using SigningError = TypedError<SigningErrorCode>;

namespace CodeSigner {

// Seals the bundle under `identifier` and writes a new signature folder, replacing any earlier
// signature. Without an identity the signature is ad hoc (no certificates, no team).
// Throws SigningError when the bundle holds a special file or a link that leaves it.
void sign(const std::filesystem::path& bundle, const std::string& identifier,
          const std::optional<SigningIdentity>& identity);

}  // namespace CodeSigner
