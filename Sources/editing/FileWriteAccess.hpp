#pragma once
// Whether a file can be saved in place: it has a write bit, is not marked immutable or
// append-only, lies on a file system mounted for writing, the process may write it, and a save
// can give the new file the old one's owner and group. Asked before editing is offered, so
// that edits are never made that cannot be saved, and again by the writer before it writes.
#include <filesystem>
#include <optional>
#include <string>

enum class WriteRefusal {
    readOnlyFile,   // no write bit for anyone
    immutable,      // marked immutable or append-only
    readOnlyMount,  // on a file system mounted read-only
    noPermission,   // the process may not write it
    ownerNotKept,   // a save could not keep its owner or group
};

namespace FileWriteAccess {

// Why the file a path names (links followed) cannot be saved; none when it can, and when the
// path names nothing (saving reports that itself).
std::optional<WriteRefusal> check(const std::filesystem::path& file);

// The reason as a clause that follows "because": "it is read-only".
std::string reason(WriteRefusal refusal);

}  // namespace FileWriteAccess
