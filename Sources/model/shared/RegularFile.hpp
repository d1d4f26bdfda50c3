#pragma once
// Reads a whole file the user named, and only when it is a regular file. The file is opened
// without blocking (a pipe in its place would otherwise wait for a writer forever) and checked
// after symbolic links are followed, so a link to a device such as /dev/zero is refused
// instead of being read until memory runs out.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/types.h>

namespace RegularFile {

// What identifies one version of a file on disk: the same identity, size and modification
// time (together with the same bytes) mean nobody has replaced or rewritten it.
struct Status {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    uid_t owner = 0;
    gid_t group = 0;
    unsigned mode = 0;  // the permission bits (07777)

    bool sameVersion(const Status& other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds;
    }
};

// The error of a path that names something other than a regular file (a folder, a pipe, a
// device or a socket); its message reads "it is not a regular file ...".
std::error_code notRegularFile();

// Reads the whole file into `bytes` and describes it in `status`. Fails with notRegularFile()
// or the system's error; `bytes` is then unspecified.
std::error_code read(const std::filesystem::path& file, std::string& bytes, Status& status);

// The status of the file a path names, symbolic links followed.
std::error_code status(const std::filesystem::path& file, Status& status);
// The status of an open file.
std::error_code status(int descriptor, Status& status);

}  // namespace RegularFile
