#pragma once
// How a save puts new content in place of a user's file without damaging, losing or
// stranding it. The new content goes to a temporary file beside the file, with the file's
// owner, group and mode, and is renamed over it only after a check that nobody changed the
// file since it was read. A backup of the old bytes is kept under a timestamped name that
// fits the file system, and removed again when the save does not go through. Only where the
// file's folder takes no new files is the file overwritten in place, and then only after the
// room for the new content is reserved and the backup is read back and found whole.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "editing/GrampsWriter.hpp"
#include "model/shared/RegularFile.hpp"

namespace GrampsWriter::SafeReplacement {

// The file as a save read it.
struct Original {
    std::filesystem::path file;    // as the caller named it
    std::filesystem::path target;  // symbolic links followed: the file that is replaced
    std::string bytes;
    RegularFile::Status status;
};

// Reads a regular file (links followed); throws readFailed.
Original read(const std::filesystem::path& file, FileSystem& fileSystem);

// --- Names -----------------------------------------------------------------------------------

// The longest file name the folder's file system takes, in bytes.
std::size_t longestName(const std::filesystem::path& folder);

// "<file name>.backup-<stamp>", the file name shortened (at a character boundary) where the
// whole would not fit in `longest` bytes with room for a "-N" that keeps it unique.
std::string backupName(std::string_view fileName, std::string_view stamp, std::size_t longest);

// The name start of a save's temporary files beside a file: hidden, marked as a save's, and
// short enough for the random end that completes it.
std::string temporaryPrefix(std::string_view fileName, bool forBackup, std::size_t longest);

// Removes the temporary files of earlier saves of `fileName` in its folder that were killed
// before they could clean up; files that a running save holds stay.
void removeLeftovers(const std::filesystem::path& folder, std::string_view fileName, FileSystem& fileSystem);

// --- The backup --------------------------------------------------------------------------

// A backup made in two steps: a copy under a temporary name in the file's own folder, written
// while a save is worked out, and its name, given once the save goes ahead. Where the copy or
// the name fails, the backup goes to the fallback folder at that point. Owner, group and mode
// are the file's.
class Backup {
public:
    Backup(const Original& original, const SaveEnvironment& environment);
    Backup(const Backup&) = delete;
    Backup& operator=(const Backup&) = delete;

    // Best effort; a failure shows in finish().
    void writeCopy(FileSystem& fileSystem);
    // Where the backup went; nothing when no folder took it. Never throws.
    std::optional<std::filesystem::path> finish(const SaveEnvironment& environment, FileSystem& fileSystem) noexcept;
    // Whether the finished backup reads back as exactly the bytes of the file.
    bool verify(FileSystem& fileSystem) const;
    // Removes what this save wrote of the backup: the save did not replace the file.
    void remove(FileSystem& fileSystem) noexcept;

private:
    const Original& original_;
    std::string stamp_;
    std::filesystem::path folder_;  // the file's own
    std::optional<std::filesystem::path> temporary_;
    std::optional<std::filesystem::path> finished_;
};

// --- The replacement ---------------------------------------------------------------------

// The new content, synced, with the file's owner, group and mode, in a temporary file beside
// the file's target.
struct Replacement {
    std::filesystem::path temporary;
};

// Writes the replacement. None when the folder takes no new files; throws writeFailed (the
// file unchanged) for any other failure, notWritable when the owner or group cannot be kept.
std::optional<Replacement> writeReplacement(std::string_view bytes, const Original& original, FileSystem& fileSystem);

// Throws changedOnDisk unless the file is still the one read: the same identity, size,
// modification time and bytes.
void checkUnchanged(const Original& original, FileSystem& fileSystem);

// Moves the replacement over the file; throws writeFailed (the file unchanged) when it cannot.
void commit(const Replacement& replacement, const Original& original, FileSystem& fileSystem);

// Overwrites the file itself, for a folder that takes no new files: only with a backup that
// reads back whole and once the room for the new content is reserved. Throws writeFailed
// saying whether the file is unchanged or damaged (then naming the backup), or changedOnDisk.
// `touched` is set once the file itself is being written: from then on the backup must stay.
void writeInPlace(std::string_view bytes, const Original& original, const std::optional<std::filesystem::path>& backup,
                  FileSystem& fileSystem, bool& touched);

}  // namespace GrampsWriter::SafeReplacement
