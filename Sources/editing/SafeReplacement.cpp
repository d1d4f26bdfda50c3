/*
 * Puts new content in place of a file in stages: read() takes a snapshot of bytes and status that
 * later stages compare against, writeReplacement() fills a temporary file, and commit() renames it
 * over the target. checkUnchanged() belongs just before commit(), which does no check of its own.
 * When writeReplacement() returns nothing, writeInPlace() is the other way, and it needs the path
 * that Backup::finish() gave. File operations go through the FileSystem passed in, apart from the
 * query for the longest name. The Original must outlive the Backup, which keeps a reference to it.
 */
#include "editing/SafeReplacement.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>
#include <vector>

#include <unistd.h>

#include "editing/FileWriteAccess.hpp"

namespace GrampsWriter::SafeReplacement {

namespace {

// What marks a save's temporary files, after the file's name.
constexpr std::string_view kReplacementMark = ".save-";
constexpr std::string_view kBackupMark = ".backup-save-";
// The random end that mkostemp puts in place of "XXXXXX".
constexpr std::size_t kRandomLength = 6;
// Room kept in a backup name for "-N", which makes it unique.
constexpr std::size_t kUniquenessRoom = 5;
// The last name tried ends in "-1000", five bytes, which just fits kUniquenessRoom; a limit of
// five digits would need more room there.
constexpr int kMostBackupNames = 1000;

// Used when the environment supplies no backup time. The stamp goes down to the second, so two
// saves within one second get the same stamp, and nameBackup() tells them apart with its number.
std::string localTimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return std::string(text, length);
}

// The text cut to at most `length` bytes, never inside a UTF-8 character.
std::string_view cut(std::string_view text, std::size_t length)
{
    if (text.size() <= length)
        return text;
    // text[length] is the first byte left out. While it is a continuation byte (10xxxxxx), the cut
    // would split a character, so it moves back. For "aé", the bytes 61 C3 A9, cut to 2: A9 is a
    // continuation byte, so the length drops to 1 and "a" remains. The result can be empty when
    // the first character alone is too long.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0U) == 0x80U)
        --length;
    return text.substr(0, length);
}

bool outOfSpace(const std::error_code& error)
{
    // std::errc has no name for an exceeded disk quota, so that case is tested by its errno value.
    return error == std::errc::no_space_on_device || error.value() == EDQUOT;
}

// The system's message, or a plain one for a full disk.
std::string describe(const std::error_code& error)
{
    // The category is checked because the quota test compares a bare number, which has its errno
    // meaning only for errno-style categories.
    if (error.category() == std::generic_category() && outOfSpace(error))
        return "there is not enough free space on its disk for the new version beside the old one";
    return error.message();
}

bool folderTakesNoFiles(const std::error_code& error)
{
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

// ownerRefused sets a failed change of owner or group apart from other errors, since
// writeReplacement() reports it with an exception of its own.
struct TemporaryWrite {
    std::error_code error;
    bool ownerRefused = false;
};

// Writes the bytes to a new file in the folder with the owner, group and mode of `like`, and
// syncs it; the temporary file is removed again on failure.
TemporaryWrite writeTemporary(std::string_view bytes, const std::filesystem::path& folder, std::string_view prefix,
                              const RegularFile::Status& like, FileSystem& fileSystem, std::filesystem::path& temporary)
{
    TemporaryWrite result;
    int descriptor = -1;
    // Returns without any clean-up, as there is no file or descriptor yet. writeReplacement()
    // relies on `temporary` still being empty to recognise this case.
    if ((result.error = fileSystem.createTemporary(folder, prefix, descriptor, temporary)))
        return result;
    // The owner first: giving a file away clears its set-id bits, which the mode then restores.
    if ((result.error = fileSystem.setOwner(descriptor, like.owner, like.group)))
        result.ownerRefused = true;
    // From here each step runs only if those before it succeeded, so `result.error` keeps the
    // first failure.
    if (!result.error)
        result.error = fileSystem.setPermissions(descriptor, like.mode);
    if (!result.error)
        result.error = fileSystem.writeAll(descriptor, bytes);
    if (!result.error)
        result.error = fileSystem.sync(descriptor);
    // The descriptor is closed whatever happened before. A failed close counts as a failed write,
    // because some file systems report write errors only then, but it does not hide an earlier
    // error.
    const std::error_code closeError = fileSystem.close(descriptor);
    if (!result.error)
        result.error = closeError;
    // The file is removed but the path stays set, which tells the caller that creation itself had
    // worked.
    if (result.error)
        fileSystem.removeFile(temporary);
    return result;
}

// Gives a finished copy in the folder a backup name no file has yet: the plain name, then
// "-2", "-3", ...; the copy is removed when it gets none.
std::optional<std::filesystem::path> nameBackup(const std::filesystem::path& temporary,
                                                const std::filesystem::path& folder, const std::string& name,
                                                FileSystem& fileSystem)
{
    for (int attempt = 1; attempt <= kMostBackupNames; ++attempt) {
        const std::filesystem::path target = folder / (attempt == 1 ? name : name + "-" + std::to_string(attempt));
        // The rename refuses an existing target, so choosing a free name and taking it are one
        // step. Testing for the name first would leave a gap in which another save could take it.
        const std::error_code error = fileSystem.renameNoReplace(temporary, target);
        if (!error) {
            fileSystem.syncFolder(folder);
            return target;
        }
        // Only a taken name is worth another attempt; a different error would most likely recur
        // for each number.
        if (error != std::errc::file_exists)
            break;
    }
    fileSystem.removeFile(temporary);
    return std::nullopt;
}

std::filesystem::path folderOf(const std::filesystem::path& file)
{
    // A bare file name has an empty parent path; "." stands for the current folder, so that folder
    // calls get a usable path.
    return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
}

}  // namespace

Original read(const std::filesystem::path& file, FileSystem& fileSystem)
{
    Original original;
    original.file = file;
    // Resolving first means that bytes and status belong to the file a link points to, and that a
    // later rename replaces that file, not the link. Errors still name the path as the caller gave
    // it.
    if (const std::error_code error = fileSystem.resolve(file, original.target))
        throw GrampsWriteError::readFailed(file, error.message());
    if (const std::error_code error = fileSystem.readFile(original.target, original.bytes, original.status))
        throw GrampsWriteError::readFailed(file, error.message());
    return original;
}

// --- Names -----------------------------------------------------------------------------------

std::size_t longestName(const std::filesystem::path& folder)
{
    constexpr std::size_t kUsual = 255;
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 both for an error and for "no limit", and both fall back to 255.
    return longest > 0 ? static_cast<std::size_t>(longest) : kUsual;
}

std::string backupName(std::string_view fileName, std::string_view stamp, std::size_t longest)
{
    const std::string ending = ".backup-" + std::string(stamp);
    // With a limit of 255 and a 15-byte stamp the ending takes 23 bytes, which leaves 255 - 23 - 5
    // = 227 for the file name. The comparison comes before the subtraction because the sizes are
    // unsigned and would wrap around; a limit that is too small gives a room of 1.
    const std::size_t room = longest > ending.size() + kUniquenessRoom ? longest - ending.size() - kUniquenessRoom : 1;
    return std::string(cut(fileName, room)) + ending;
}

std::string temporaryPrefix(std::string_view fileName, bool forBackup, std::size_t longest)
{
    // Both kinds share the room of the longer mark, so that leftovers of either are found
    // from the file's name alone.
    const std::size_t fixed = 1 + kBackupMark.size() + kRandomLength;
    // The fixed part is 1 for the leading dot, 13 for the backup mark and 6 for the random end, 20
    // in all, so a limit of 255 leaves 235 bytes of the file name.
    const std::size_t room = longest > fixed ? longest - fixed : 1;
    std::string prefix = "." + std::string(cut(fileName, room));
    prefix += forBackup ? kBackupMark : kReplacementMark;
    return prefix;
}

void removeLeftovers(const std::filesystem::path& folder, std::string_view fileName, FileSystem& fileSystem)
{
    std::vector<std::string> names;
    // A folder that cannot be listed is left as it is; the clean-up is optional and reports
    // nothing.
    if (fileSystem.listFolder(folder, names))
        return;
    const std::size_t longest = longestName(folder);
    for (const bool forBackup : {false, true}) {
        const std::string prefix = temporaryPrefix(fileName, forBackup, longest);
        for (const std::string& name : names) {
            // The exact length keeps other files' temporaries out. For a file "a" the prefix
            // ".a.save-" has 8 bytes, so only 14-byte names match; ".a.save-foo.save-" plus six
            // characters, which belongs to a file "a.save-foo", starts the same way but has 23.
            if (name.size() == prefix.size() + kRandomLength && name.starts_with(prefix))
                fileSystem.removeLeftover(folder / name);
        }
    }
}

// --- The backup --------------------------------------------------------------------------

Backup::Backup(const Original& original, const SaveEnvironment& environment)
    : original_(original), stamp_(environment.backupTime ? environment.backupTime() : localTimeStamp()),
      folder_(folderOf(original.file))
{}

// Uses the folder and name of the path the caller gave, so for a symbolic link the backup lies
// beside the link, while the replacement lies beside the target. On failure temporary_ stays
// empty, which sends finish() to the fallback folder.
void Backup::writeCopy(FileSystem& fileSystem)
{
    const std::string prefix = temporaryPrefix(original_.file.filename().string(), true, longestName(folder_));
    std::filesystem::path written;
    if (!writeTemporary(original_.bytes, folder_, prefix, original_.status, fileSystem, written).error)
        temporary_ = std::move(written);
}

std::optional<std::filesystem::path> Backup::finish(const SaveEnvironment& environment, FileSystem& fileSystem) noexcept
{
    try {
        const std::string fileName = original_.file.filename().string();
        if (temporary_) {
            // Emptied before naming, because nameBackup() either renames the copy or removes it. A
            // path kept here would make remove() act on a file this object no longer has.
            const std::filesystem::path copy = *std::exchange(temporary_, std::nullopt);
            finished_ = nameBackup(copy, folder_, backupName(fileName, stamp_, longestName(folder_)), fileSystem);
            if (finished_)
                return finished_;
        }
        const std::filesystem::path& fallback = environment.fallbackBackupFolder;
        if (fallback.empty())
            return std::nullopt;
        // The longest name is asked for after this, so that the folder exists when its file system
        // is queried.
        fileSystem.createFolders(fallback);  // a failure shows in the write
        const std::size_t longest = longestName(fallback);
        std::filesystem::path written;
        // The fallback copy is written afresh from the bytes in memory, since the folder may be on
        // another disk, where a rename cannot reach.
        if (writeTemporary(original_.bytes, fallback, temporaryPrefix(fileName, true, longest), original_.status,
                           fileSystem, written)
                .error)
            return std::nullopt;
        finished_ = nameBackup(written, fallback, backupName(fileName, stamp_, longest), fileSystem);
        return finished_;
    } catch (const std::exception&) {
        return std::nullopt;  // a backup never stops the save by itself
    }
}

bool Backup::verify(FileSystem& fileSystem) const
{
    // Without a finished backup the answer is false, so this gives a useful result only after
    // finish().
    if (!finished_)
        return false;
    std::string bytes;
    RegularFile::Status status;
    return !fileSystem.readFile(*finished_, bytes, status) && bytes == original_.bytes;
}

void Backup::remove(FileSystem& fileSystem) noexcept
{
    // Each path is emptied as it is used, so a second call does nothing and verify() is false
    // afterwards.
    if (temporary_)
        fileSystem.removeFile(*std::exchange(temporary_, std::nullopt));
    if (finished_)
        fileSystem.removeFile(*std::exchange(finished_, std::nullopt));
}

// --- The replacement ---------------------------------------------------------------------

std::optional<Replacement> writeReplacement(std::string_view bytes, const Original& original, FileSystem& fileSystem)
{
    // The temporary file must be in the target's own folder, because a rename works only within
    // one file system.
    const std::filesystem::path folder = folderOf(original.target);
    const std::string prefix = temporaryPrefix(original.target.filename().string(), false, longestName(folder));
    Replacement replacement;
    const TemporaryWrite written =
        writeTemporary(bytes, folder, prefix, original.status, fileSystem, replacement.temporary);
    // Tested first, because a refused owner also sets `error` and would otherwise be reported as
    // an ordinary write failure.
    if (written.ownerRefused)
        throw GrampsWriteError::notWritable(original.file, FileWriteAccess::reason(WriteRefusal::ownerNotKept));
    // Only a refusal to create the file leads to writing in place. The same permission error from
    // a later step leaves a path in `temporary` and is thrown below as a failure.
    if (written.error && replacement.temporary.empty() && folderTakesNoFiles(written.error))
        return std::nullopt;
    if (written.error)
        throw GrampsWriteError::writeFailed(original.file, describe(written.error), FileLeft::unchanged);
    return replacement;
}

void checkUnchanged(const Original& original, FileSystem& fileSystem)
{
    std::string bytes;
    RegularFile::Status status;
    // A file that can no longer be read counts as changed. The bytes are compared even when the
    // status matches, which catches a rewrite that left size and modification time as they were.
    if (fileSystem.readFile(original.target, bytes, status) || !status.sameVersion(original.status) ||
        bytes != original.bytes)
        throw GrampsWriteError::changedOnDisk(original.file);
}

void commit(const Replacement& replacement, const Original& original, FileSystem& fileSystem)
{
    // The rename is the one step that changes the target, so its failure can be reported as
    // "unchanged".
    if (const std::error_code error = fileSystem.rename(replacement.temporary, original.target))
        throw GrampsWriteError::writeFailed(original.file, describe(error), FileLeft::unchanged);
    // The file has its new content; a folder that cannot be synced does not undo that.
    fileSystem.syncFolder(folderOf(original.target));
}

namespace {

// Writes the bytes over the open file from its start and cuts it to their length.
std::error_code overwrite(int descriptor, std::string_view bytes, FileSystem& fileSystem)
{
    // New content shorter than the old leaves an old tail behind: 80 bytes written over 100 keep
    // the last 20 until the file is cut to 80. The sync comes last so that it covers both. The
    // caller closes the descriptor.
    std::error_code error = fileSystem.writeAll(descriptor, bytes);
    if (!error)
        error = fileSystem.truncate(descriptor, static_cast<std::int64_t>(bytes.size()));
    if (!error)
        error = fileSystem.sync(descriptor);
    return error;
}

// Puts the old bytes back after a failed overwrite; whether the file is whole again.
bool restore(const Original& original, FileSystem& fileSystem)
{
    int descriptor = -1;
    RegularFile::Status status;
    if (!fileSystem.openForUpdate(original.target, descriptor, status)) {
        // The result is not looked at; the read-back below decides. That also covers a file that
        // could not be opened but still holds its old bytes.
        overwrite(descriptor, original.bytes, fileSystem);
        fileSystem.close(descriptor);
    }
    std::string bytes;
    return !fileSystem.readFile(original.target, bytes, status) && bytes == original.bytes;
}

}  // namespace

void writeInPlace(std::string_view bytes, const Original& original, const std::optional<std::filesystem::path>& backup,
                  FileSystem& fileSystem, bool& touched)
{
    const auto unchanged = [&](const std::string& reason) {
        return GrampsWriteError::writeFailed(original.file, reason, FileLeft::unchanged);
    };
    // Overwriting destroys the old content as it goes, so without a second copy a failure half-way
    // could not be repaired by hand.
    if (!backup)
        throw unchanged("its folder takes no new files, and no backup could be made to write it in place");
    std::string copy;
    RegularFile::Status copyStatus;
    if (fileSystem.readFile(*backup, copy, copyStatus) || copy != original.bytes)
        throw unchanged("its folder takes no new files, and the backup made to write it in place did not read back "
                        "whole");
    checkUnchanged(original, fileSystem);

    int descriptor = -1;
    RegularFile::Status status;
    if (const std::error_code error = fileSystem.openForUpdate(original.target, descriptor, status))
        throw unchanged(describe(error));
    // The check above went by path, and the file could be swapped before the open. Comparing the
    // status of the opened file makes sure that this descriptor is the file that was read.
    if (!status.sameVersion(original.status)) {
        fileSystem.close(descriptor);
        throw GrampsWriteError::changedOnDisk(original.file);
    }
    // Room for the whole new content first: a write that runs out of space half-way would
    // leave neither version.
    if (const std::error_code error = fileSystem.reserve(descriptor, static_cast<std::int64_t>(bytes.size()))) {
        fileSystem.close(descriptor);
        throw unchanged(outOfSpace(error) ? "there is not enough free space on its disk for the new version"
                                          : "its folder takes no new files, and room for writing it in place could "
                                            "not be set aside (" +
                                                error.message() + ")");
    }
    // Set before the first byte is written, so that even an exception during the overwrite or the
    // restore leaves it true and the caller keeps the backup. It also stays true on success.
    touched = true;
    std::error_code error = overwrite(descriptor, bytes, fileSystem);
    const std::error_code closeError = fileSystem.close(descriptor);
    if (!error)
        error = closeError;
    if (!error)
        return;
    // The descriptor is already closed here, so restore() opens the file anew. When it succeeds
    // the save still fails, but with the old content intact.
    if (restore(original, fileSystem)) {
        touched = false;  // whole again: the backup of this save is not needed
        throw unchanged(describe(error));
    }
    throw GrampsWriteError::writeFailed(original.file, describe(error), FileLeft::damaged, backup);
}

}  // namespace GrampsWriter::SafeReplacement
