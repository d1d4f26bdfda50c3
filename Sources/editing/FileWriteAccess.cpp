#include "editing/FileWriteAccess.hpp"

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace FileWriteAccess {

namespace {

// The file's attribute flags (immutable, append-only); none where the file system keeps none.
bool isImmutable(const std::filesystem::path& file)
{
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    int flags = 0;
    const bool known = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(descriptor);
    return known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

bool inGroup(gid_t group)
{
    if (group == ::getegid())
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int filled = ::getgroups(count, groups.data());
    return filled > 0 && std::find(groups.begin(), groups.begin() + filled, group) != groups.begin() + filled;
}

}  // namespace

std::optional<WriteRefusal> check(const std::filesystem::path& file)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return std::nullopt;
    // The write bits count even for the superuser, who could write the file regardless.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return WriteRefusal::readOnlyFile;
    if (isImmutable(file))
        return WriteRefusal::immutable;
    if (struct statvfs volume{}; ::statvfs(file.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0)
        return WriteRefusal::readOnlyMount;
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0)
        return WriteRefusal::noPermission;
    // A save writes a new file and renames it over the old one; only the superuser can give it
    // another owner, and others only a group they belong to.
    const uid_t user = ::geteuid();
    if (user != 0 && (info.st_uid != user || !inGroup(info.st_gid)))
        return WriteRefusal::ownerNotKept;
    return std::nullopt;
}

std::string reason(WriteRefusal refusal)
{
    switch (refusal) {
    case WriteRefusal::readOnlyFile:
        return "it is read-only";
    case WriteRefusal::immutable:
        return "it is marked as unchangeable (immutable or append-only)";
    case WriteRefusal::readOnlyMount:
        return "it is on a disk or share that is mounted read-only";
    case WriteRefusal::noPermission:
        return "you do not have permission to change it";
    case WriteRefusal::ownerNotKept:
        return "it belongs to another user or to a group you are not in, and saving it would change that";
    }
    return {};
}

}  // namespace FileWriteAccess
