#pragma once
// The application bundle: a folder "Name.app" holding
//   Contents/Info.plist             identifier, short version, build and executable name
//   Contents/MacOS/<executable>     the program
//   Contents/Helpers/               the updater helper
//   Contents/Resources/
//   Contents/_CodeSignature/        the code signature (see CodeSignature.hpp)
#include <filesystem>
#include <optional>
#include <string>

#include "model/shared/Error.hpp"

struct BundleInfo {
    std::string identifier;      // CFBundleIdentifier
    std::string shortVersion;    // CFBundleShortVersionString
    std::string build;           // CFBundleVersion
    std::string executableName;  // CFBundleExecutable; may be empty when read from a bundle
    bool operator==(const BundleInfo&) const = default;
};

enum class BundleErrorCode { invalidInfo, missingExecutable, assemblyFailed };
using BundleError = TypedError<BundleErrorCode>;

namespace ApplicationBundle {

std::filesystem::path infoPlistPath(const std::filesystem::path& bundle);

// Reads Contents/Info.plist; identifier, short version and build must be text.
// Throws BundleError (invalidInfo) with "Info.plist is missing or invalid.".
BundleInfo readInfo(const std::filesystem::path& bundle);

// The text of an Info.plist for these facts.
std::string infoPlistText(const BundleInfo& info);

// Contents/MacOS/<executable>, after checking that it names a regular executable file inside
// the bundle. Throws BundleError.
std::filesystem::path executablePath(const std::filesystem::path& bundle);

// Builds a bundle from a built program (and the updater helper, when given) into `bundle`,
// replacing what was there. Throws BundleError.
void assemble(const std::filesystem::path& bundle, const BundleInfo& info, const std::filesystem::path& program,
              const std::optional<std::filesystem::path>& helper);

}  // namespace ApplicationBundle
