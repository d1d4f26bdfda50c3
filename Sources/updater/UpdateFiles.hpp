#pragma once
// Where the updater keeps its files, how it writes them, and which system version it runs on.
//
// Folders follow the XDG base directories: the caches folder is $XDG_CACHE_HOME (or
// ~/.cache), the application-support folder $XDG_DATA_HOME (or ~/.local/share). Below each the
// updater uses a folder named after the program's bundle identifier, then "Updates".
#include <filesystem>
#include <string>
#include <string_view>

#include "updater/UpdateRecords.hpp"

namespace QuillometBundle {
// The program's bundle identifier; also names the updater's folders.
inline constexpr std::string_view identifier = "org.quillomet.Quillomet";
}  // namespace QuillometBundle

enum class UpdateFileErrorCode { writeFailed, folderUnavailable };
using UpdateFileError = TypedError<UpdateFileErrorCode>;

namespace UpdateFiles {

std::filesystem::path homeFolder();                // throws UpdateFileError when unknown
std::filesystem::path cachesFolder();              // throws UpdateFileError without a home folder
std::filesystem::path applicationSupportFolder();  // throws UpdateFileError without a home folder

// caches / identifier / "Updates", and application support / identifier / "Updates".
std::filesystem::path updatesCacheFolder();
std::filesystem::path updatesSupportFolder();

// version "-" build, the build being "0" where the feed gives none (2.1.0-57, 2.1.0-0).
std::string releaseFolderName(const UpdateInfo& info);
// "Quillomet-" version "-" build ".dmg".
std::string diskImageName(const UpdateInfo& info);
inline constexpr std::string_view planFileName = "install-plan.json";
inline constexpr std::string_view statusFileName = "last-install.json";
inline constexpr std::string_view logFileName = "installer.log";
inline constexpr std::string_view helperFileName = "QuillometUpdater";

// The path of "last-install.json"; creates its folders on the way (failures ignored).
std::filesystem::path statusFilePath();

// Writes the bytes to a new file beside `path` (mode 0600, readable by the user only), flushes
// it to disk and renames it over `path`, so a reader sees the old file or the whole new one.
// Throws UpdateFileError; nothing is left behind on failure.
void writePrivateAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace UpdateFiles

namespace SystemVersion {

// The distribution's VERSION_ID from os-release text, as major.minor.patch ("12" gives 12.0.0,
// "24.04" gives 24.4.0); "0.0.0" when there is none or it does not start with a number.
std::string fromOsRelease(std::string_view osReleaseText);

// The running system's version: /etc/os-release, else /usr/lib/os-release.
std::string current();

}  // namespace SystemVersion
