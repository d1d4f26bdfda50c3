/*
 * Carries out the disk steps of a save with direct system calls or std::filesystem, and reports
 * failure as an error code. createTemporary and openForUpdate hand out a raw descriptor, which the
 * writing, syncing and permission steps take and which the caller gives back through close. An
 * flock lock ties two steps together: createTemporary takes it, and removeLeftover deletes a file
 * only if it can take the same lock. The class has no fields, so what passes between steps is only
 * descriptors, paths and the files themselves.
 */
#include "editing/WriterFileSystem.hpp"

#include <cerrno>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GrampsWriter {

namespace {

// Must run straight after the failed call, because any later system call may overwrite errno.
std::error_code lastError()
{
    return {errno, std::generic_category()};
}

// Fits only calls that return 0 on success. open and write return a descriptor or a count, so
// their callers test for a negative value themselves.
std::error_code result(int returned)
{
    return returned == 0 ? std::error_code() : lastError();
}

}  // namespace

std::error_code FileSystem::readFile(const std::filesystem::path& file, std::string& bytes, RegularFile::Status& status)
{
    return RegularFile::read(file, bytes, status);
}

std::error_code FileSystem::resolve(const std::filesystem::path& file, std::filesystem::path& target)
{
    std::error_code error;
    // canonical needs the file to exist; on failure it leaves an error and an empty target.
    target = std::filesystem::canonical(file, error);
    return error;
}

std::error_code FileSystem::status(const std::filesystem::path& file, RegularFile::Status& status)
{
    return RegularFile::status(file, status);
}

std::error_code FileSystem::createTemporary(const std::filesystem::path& folder, std::string_view namePrefix,
                                            int& descriptor, std::filesystem::path& created)
{
    // mkostemp replaces the six X characters in place, so the pattern must be a writable string
    // and afterwards holds the real name. Folder "/d" and prefix "p-" give "/d/p-" plus six chosen
    // characters.
    std::string pattern = (folder / std::string(namePrefix)).string() + "XXXXXX";
    // Close-on-exec matters for the lock too: a descriptor inherited by a started program would
    // keep it held.
    descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0)
        return lastError();
    // Held until the descriptor is closed; a save that is killed lets go of it.
    ::flock(descriptor, LOCK_EX | LOCK_NB);
    created = pattern;
    return {};
}

std::error_code FileSystem::setOwner(int descriptor, uid_t owner, gid_t group)
{
    struct stat info {};
    if (::fstat(descriptor, &info) != 0)
        return lastError();
    // Skips fchown when nothing would change. fchown can clear set-user-ID and set-group-ID bits,
    // so permissions belong after the owner.
    if (info.st_uid == owner && info.st_gid == group)
        return {};
    return result(::fchown(descriptor, owner, group));
}

std::error_code FileSystem::setPermissions(int descriptor, unsigned mode)
{
    // fchmod applies the mode as given, without the process's umask.
    return result(::fchmod(descriptor, static_cast<mode_t>(mode)));
}

std::error_code FileSystem::writeAll(int descriptor, std::string_view bytes)
{
    // write may take fewer bytes than offered: of 10 bytes it may take 4, and the next turn offers
    // the other 6. Empty input makes no call and succeeds.
    while (!bytes.empty()) {
        const ssize_t count = ::write(descriptor, bytes.data(), bytes.size());
        if (count < 0) {
            // A signal arrived before anything was written, so the same bytes are offered again.
            if (errno == EINTR)
                continue;
            return lastError();
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return {};
}

std::error_code FileSystem::sync(int descriptor)
{
    return result(::fsync(descriptor));
}

std::error_code FileSystem::close(int descriptor)
{
    return result(::close(descriptor));
}

std::error_code FileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return result(::rename(from.c_str(), to.c_str()));
}

std::error_code FileSystem::renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // The kernel tests for the name and moves the file in one step, so no other process can create
    // the name in between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    // Only these two errors mean that the flag or the call is unsupported. Others, such as EEXIST
    // for a taken name, are the real answer and go to the caller.
    if (errno != EINVAL && errno != ENOSYS)
        return lastError();
    // A file system without the flag: a hard link fails just as well when the name is taken.
    if (::link(from.c_str(), to.c_str()) != 0)
        return lastError();
    ::unlink(from.c_str());
    return {};
}

std::error_code FileSystem::syncFolder(const std::filesystem::path& folder)
{
    // Syncing the folder makes its entries durable, such as a name just given by rename; syncing a
    // file does not promise that.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return lastError();
    // The error is stored before close, which could change errno.
    const std::error_code error = result(::fsync(descriptor));
    ::close(descriptor);
    return error;
}

std::error_code FileSystem::openForUpdate(const std::filesystem::path& file, int& descriptor,
                                          RegularFile::Status& status)
{
    // With O_NONBLOCK, opening a pipe that has no reader fails at once instead of waiting.
    descriptor = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return lastError();
    struct stat info {};
    // Type and status are asked of the descriptor, not the path, so they describe the opened file
    // even if the path is replaced meanwhile.
    std::error_code error = result(::fstat(descriptor, &info));
    if (!error && !S_ISREG(info.st_mode))
        error = RegularFile::notRegularFile();
    if (!error)
        error = RegularFile::status(descriptor, status);
    if (error) {
        ::close(descriptor);
        // After a failure the caller has nothing to close.
        descriptor = -1;
    }
    return error;
}

std::error_code FileSystem::reserve(int descriptor, std::int64_t size)
{
    // fallocate refuses a length of zero, though an empty file needs no room.
    if (size <= 0)
        return {};
    return result(::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)));
}

std::error_code FileSystem::truncate(int descriptor, std::int64_t size)
{
    return result(::ftruncate(descriptor, static_cast<off_t>(size)));
}

std::error_code FileSystem::createFolders(const std::filesystem::path& folder)
{
    std::error_code error;
    // A folder that already exists is no error.
    std::filesystem::create_directories(folder, error);
    return error;
}

std::error_code FileSystem::listFolder(const std::filesystem::path& folder, std::vector<std::string>& names)
{
    names.clear();
    std::error_code error;
    // The increment overload with an error code does not throw. If listing stops early, the names
    // found so far stay in the list beside the error.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    return error;
}

void FileSystem::removeLeftover(const std::filesystem::path& file) noexcept
{
    // O_NOFOLLOW makes a symbolic link fail here, so it is left alone; O_NONBLOCK keeps a pipe
    // from blocking the open.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return;
    struct stat info {};
    // Only a regular file that no running save holds locked.
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
        ::unlink(file.c_str());
    ::close(descriptor);
}

// Unlike removeLeftover it asks for no lock, so it also removes a temporary file whose descriptor
// is still open and locked.
void FileSystem::removeFile(const std::filesystem::path& file) noexcept
{
    ::unlink(file.c_str());
}

FileSystem& realFileSystem()
{
    static FileSystem fileSystem;
    return fileSystem;
}

}  // namespace GrampsWriter
