/*
 * Seals a bundle and writes its signature folder, adding the signature and certificate chain when
 * an identity is given. The bundle is scanned before the old folder is removed, so one that cannot
 * be sealed keeps its earlier signature. A failure during writing, however, can leave the folder
 * missing or incomplete.
 */
#include "updater/CodeSigner.hpp"

#include "updater/BundleSeal.hpp"
#include "updater/CodeSignature.hpp"
#include "updater/UpdateFiles.hpp"

namespace fs = std::filesystem;

namespace CodeSigner {

void sign(const fs::path& bundle, const std::string& identifier, const std::optional<SigningIdentity>& identity)
{
    BundleSeal seal;
    seal.identifier = identifier;
    try {
        seal.items = BundleSeal::scan(bundle);
    } catch (const SealError& error) {
        throw SigningError(SigningErrorCode::unsignable, error.message());
    }
    // Serialised once: the bytes written and the bytes signed must be identical, or verification
    // fails.
    const std::string resources = seal.toJSON();
    const fs::path folder = bundle / BundleSeal::signatureFolder;
    try {
        // Clears signature and certificate files that would otherwise outlive a change to ad-hoc
        // signing.
        fs::remove_all(folder);
        fs::create_directories(folder);
        const auto put = [&](std::string_view name, const std::string& bytes) {
            const fs::path file = folder / name;
            UpdateFiles::writePrivateAtomically(file, bytes);
            fs::permissions(file, fs::perms(0644), fs::perm_options::replace);
        };
        put(CodeSignature::resourcesFile, resources);
        if (identity) {
            put(CodeSignature::signatureFile, Crypto::base64Encode(identity->key.sign(resources)) + "\n");
            put(CodeSignature::certificatesFile, chainToJSON(identity->chain) + "\n");
        }
    } catch (const std::exception& error) {
        throw SigningError(SigningErrorCode::writeFailed,
                           std::string("Could not write the signature: ") + error.what());
    }
}

}  // namespace CodeSigner
