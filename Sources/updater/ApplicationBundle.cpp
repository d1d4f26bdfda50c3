/*
 * Reads, checks and builds application bundles on disk. readInfo() parses Info.plist and demands
 * three text entries; executablePath() builds on it to find the program and check it. assemble()
 * goes the other way: it clears the target folder, copies the programs in and writes the text from
 * infoPlistText() last. Parse errors and file system errors thrown during assembly are turned into
 * BundleError.
 */
#include "updater/ApplicationBundle.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "updater/PropertyList.hpp"
#include "updater/UpdateFiles.hpp"

namespace fs = std::filesystem;

namespace ApplicationBundle {
namespace {

// 1 << 20 is 1,048,576 bytes; a file of exactly that size is still read.
constexpr std::uintmax_t largestInfoPlist = 1 << 20;

BundleError invalidInfo()
{
    return BundleError(BundleErrorCode::invalidInfo, "Info.plist is missing or invalid.");
}

std::optional<std::string> readSmallFile(const fs::path& path)
{
    std::error_code error;
    // When file_size() fails it returns the largest uintmax_t, which is over the limit, so a
    // failed size query gives none as well.
    if (!fs::is_regular_file(path, error) || fs::file_size(path, error) > largestInfoPlist || error)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A single file name: not empty, no folder separators, not "." or "..".
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

fs::path infoPlistPath(const fs::path& bundle)
{
    return bundle / "Contents" / "Info.plist";
}

BundleInfo readInfo(const fs::path& bundle)
{
    const auto text = readSmallFile(infoPlistPath(bundle));
    if (!text)
        throw invalidInfo();
    PropertyList::Value plist;
    try {
        plist = PropertyList::parse(*text);
    } catch (const PropertyList::Error&) {
        throw invalidInfo();
    }
    const auto identifier = plist.textFor("CFBundleIdentifier");
    const auto version = plist.textFor("CFBundleShortVersionString");
    const auto build = plist.textFor("CFBundleVersion");
    if (!identifier || !version || !build)
        throw invalidInfo();
    // A missing executable name is no error here. It becomes an empty text, which executablePath()
    // then refuses.
    return BundleInfo{*identifier, *version, *build, plist.textFor("CFBundleExecutable").value_or("")};
}

std::string infoPlistText(const BundleInfo& info)
{
    PropertyList::Dictionary members = {
        {"CFBundleExecutable", info.executableName},
        {"CFBundleIdentifier", info.identifier},
        {"CFBundleName", info.executableName},
        {"CFBundlePackageType", "APPL"},
        {"CFBundleShortVersionString", info.shortVersion},
        {"CFBundleVersion", info.build},
    };
    return PropertyList::serialize(PropertyList::Value(std::move(members)));
}

fs::path executablePath(const fs::path& bundle)
{
    const BundleInfo info = readInfo(bundle);
    // The name comes from the bundle's own file, and one with a slash, such as "../Helpers/tool",
    // would lead out of the MacOS folder.
    if (!isPlainName(info.executableName))
        throw BundleError(BundleErrorCode::missingExecutable, "Info.plist names no executable.");
    const fs::path path = bundle / "Contents" / "MacOS" / info.executableName;
    struct stat status {};
    // lstat() does not follow links, so a symbolic link in place of the program fails the
    // regular-file test.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || ::access(path.c_str(), X_OK) != 0)
        throw BundleError(BundleErrorCode::missingExecutable,
                          "The executable " + info.executableName + " is missing or not executable.");
    return path;
}

void assemble(const fs::path& bundle, const BundleInfo& info, const fs::path& program,
              const std::optional<fs::path>& helper)
{
    // Tested before anything is deleted, so a bad name leaves the existing bundle as it was.
    if (!isPlainName(info.executableName))
        throw BundleError(BundleErrorCode::assemblyFailed, "The executable name is not a plain file name.");
    try {
        // `program` and `helper` must lie outside `bundle`, or they would be deleted here before
        // they are copied.
        fs::remove_all(bundle);
        const fs::path contents = bundle / "Contents";
        for (const char* folder : {"MacOS", "Helpers", "Resources"})
            fs::create_directories(contents / folder);
        const auto copyProgram = [](const fs::path& from, const fs::path& to) {
            fs::copy_file(from, to, fs::copy_options::overwrite_existing);
            // Sets rwxr-xr-x whatever mode the source had, so the copy is executable.
            fs::permissions(to, fs::perms(0755), fs::perm_options::replace);
        };
        copyProgram(program, contents / "MacOS" / info.executableName);
        if (helper)
            copyProgram(*helper, contents / "Helpers" / UpdateFiles::helperFileName);
        std::ofstream(contents / "Info.plist", std::ios::binary) << infoPlistText(info);
        if (!fs::exists(contents / "Info.plist"))
            throw fs::filesystem_error("Info.plist not written", std::error_code());
    } catch (const fs::filesystem_error& error) {
        throw BundleError(BundleErrorCode::assemblyFailed,
                          std::string("Could not assemble the bundle: ") + error.what());
    }
}

}  // namespace ApplicationBundle
