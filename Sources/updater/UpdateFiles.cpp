/*
 * Works out the updater's folders from the environment, names files after a release, writes
 * private files through a temporary file and a rename, and reads the system version from
 * os-release text. The folder functions build on each other, down to homeFolder(), whose exception
 * passes through them. No state is kept, so each call looks at the environment again.
 */
#include "updater/UpdateFiles.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "model/shared/Format.hpp"

namespace fs = std::filesystem;

namespace UpdateFiles {

fs::path homeFolder()
{
    // A relative HOME is passed over like an unset one, since it would depend on the current
    // directory.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    // getpwuid_r puts the strings of the entry into this buffer, so it must live until the path
    // has been copied from pw_dir.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    throw UpdateFileError(UpdateFileErrorCode::folderUnavailable, "The home folder is unknown.");
}

namespace {

// An XDG variable counts only when it holds an absolute path.
fs::path xdgFolder(const char* variable, const char* fallbackBelowHome)
{
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    return homeFolder() / fallbackBelowHome;
}

}  // namespace

fs::path cachesFolder()
{
    return xdgFolder("XDG_CACHE_HOME", ".cache");
}
fs::path applicationSupportFolder()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

fs::path updatesCacheFolder()
{
    return cachesFolder() / QuillometBundle::identifier / "Updates";
}
fs::path updatesSupportFolder()
{
    return applicationSupportFolder() / QuillometBundle::identifier / "Updates";
}

std::string releaseFolderName(const UpdateInfo& info)
{
    return info.version + "-" + info.buildOrZero();
}

std::string diskImageName(const UpdateInfo& info)
{
    return "Quillomet-" + info.version + "-" + info.buildOrZero() + ".dmg";
}

fs::path statusFilePath()
{
    const fs::path folder = updatesSupportFolder();
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder / statusFileName;
}

void writePrivateAtomically(const fs::path& path, std::string_view bytes)
{
    const auto failure = [&](const char* what, int error) {
        return UpdateFileError(UpdateFileErrorCode::writeFailed, "Could not write " + path.string() + ": " + what +
                                                                     " (" + Format::systemErrorText(error) + ").");
    };
    // The temporary file sits in the target's folder because rename cannot cross file systems.
    // mkostemp replaces the X's in place, so pattern then holds the real name.
    std::string pattern = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // created with mode 0600
    if (fd < 0)
        throw failure("no temporary file", errno);
    const auto abandon = [&](const char* what) {
        // Saved first, as close and unlink may overwrite errno.
        const int error = errno;
        ::close(fd);
        ::unlink(pattern.c_str());
        return failure(what, error);
    };
    std::size_t written = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. Empty
    // input skips the loop and leaves an empty file.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw abandon("write failed");
        written += static_cast<std::size_t>(n);
    }
    // The umask can take bits away when the file is created; fchmod is not subject to it.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        throw abandon("permissions not set");
    // Flushed before the rename; otherwise a crash could leave the final name on incomplete data.
    if (::fsync(fd) != 0)
        throw abandon("not flushed to disk");
    // The descriptor must not be closed a second time, so this failure cannot go through abandon.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(pattern.c_str());
        throw failure("close failed", error);
    }
    if (::rename(pattern.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(pattern.c_str());
        throw failure("not moved into place", error);
    }
}

}  // namespace UpdateFiles

namespace SystemVersion {

std::string fromOsRelease(std::string_view text)
{
    std::string value;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("VERSION_ID=", 0) != 0)
            continue;
        value = line.substr(11);
        // Quotes are removed only as a matching pair; the size test keeps a lone quote from
        // matching itself.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
    }
    // Up to three dot-separated numbers; whatever follows the digits of a part is dropped.
    long parts[3] = {0, 0, 0};
    // For "9.4-beta" the loop reads 9, then 4, stops at the hyphen and the result is 9.4.0.
    std::size_t position = 0;
    for (int i = 0; i < 3 && position < value.size(); ++i) {
        std::size_t end = position;
        while (end < value.size() && value[end] >= '0' && value[end] <= '9')
            ++end;
        // At most nine digits, so the value fits even a 32-bit long and stol cannot overflow. A
        // longer part stays 0 and ends the parsing.
        if (end == position || end - position > 9)
            break;
        parts[i] = std::stol(value.substr(position, end - position));
        if (end >= value.size() || value[end] != '.')
            break;
        position = end + 1;
    }
    return Format::decimal(parts[0]) + "." + Format::decimal(parts[1]) + "." + Format::decimal(parts[2]);
}

std::string current()
{
    // The first file that opens decides, even if it has no VERSION_ID.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            continue;
        std::ostringstream text;
        text << in.rdbuf();
        return fromOsRelease(text.str());
    }
    return "0.0.0";
}

}  // namespace SystemVersion
