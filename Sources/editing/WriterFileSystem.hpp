#pragma once
// The file-system layer of a save. The default implementation is the real POSIX one; tests
// derive from it and fail a chosen step or change the file at a chosen moment. Every step
// reports failure as an error code and never throws. A save calls it from one thread at a
// time, though not always from the thread that called save().
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/types.h>

#include "model/shared/RegularFile.hpp"

namespace GrampsWriter {

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Reads a regular file whole, without blocking on a pipe (RegularFile::read).
    virtual std::error_code readFile(const std::filesystem::path& file, std::string& bytes,
                                     RegularFile::Status& status);
    // The file a path names, symbolic links followed (the path itself when it is no link).
    virtual std::error_code resolve(const std::filesystem::path& file, std::filesystem::path& target);
    virtual std::error_code status(const std::filesystem::path& file, RegularFile::Status& status);
    // A new, empty file in the folder whose name starts with `namePrefix`, opened for writing
    // and locked, so that no other save takes it for a leftover while it is being written.
    virtual std::error_code createTemporary(const std::filesystem::path& folder, std::string_view namePrefix,
                                            int& descriptor, std::filesystem::path& created);
    virtual std::error_code setOwner(int descriptor, uid_t owner, gid_t group);
    virtual std::error_code setPermissions(int descriptor, unsigned mode);
    virtual std::error_code writeAll(int descriptor, std::string_view bytes);
    virtual std::error_code sync(int descriptor);
    virtual std::error_code close(int descriptor);
    // Moves `from` over `to`, replacing it.
    virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to);
    // Gives `from` the name `to` unless `to` exists (then file_exists); `from` is removed.
    virtual std::error_code renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual std::error_code syncFolder(const std::filesystem::path& folder);
    // Opens an existing regular file for writing from its start; neither truncates nor creates
    // it. `status` describes the file opened.
    virtual std::error_code openForUpdate(const std::filesystem::path& file, int& descriptor,
                                          RegularFile::Status& status);
    // Sets aside room on the disk for the first `size` bytes of the file without changing
    // its content or size, so that writing them cannot run out of space.
    virtual std::error_code reserve(int descriptor, std::int64_t size);
    virtual std::error_code truncate(int descriptor, std::int64_t size);
    virtual std::error_code createFolders(const std::filesystem::path& folder);
    // The names in a folder (not recursive).
    virtual std::error_code listFolder(const std::filesystem::path& folder, std::vector<std::string>& names);
    // Removes a file that an earlier save left behind, unless a running save still holds it.
    virtual void removeLeftover(const std::filesystem::path& file) noexcept;
    virtual void removeFile(const std::filesystem::path& file) noexcept;
};

FileSystem& realFileSystem();

}  // namespace GrampsWriter
