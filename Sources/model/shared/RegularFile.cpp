#include "model/shared/RegularFile.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

namespace {

class Category final : public std::error_category {
public:
    const char* name() const noexcept override { return "regular file"; }
    std::string message(int) const override { return "it is not a regular file (it is a folder, a pipe or a device)"; }
};

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

Status describe(const struct stat& info)
{
    Status status;
    status.device = info.st_dev;
    status.inode = info.st_ino;
    status.size = static_cast<std::int64_t>(info.st_size);
    status.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    status.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    status.owner = info.st_uid;
    status.group = info.st_gid;
    status.mode = static_cast<unsigned>(info.st_mode) & 07777U;
    return status;
}

}  // namespace

std::error_code notRegularFile()
{
    static const Category category;
    return {1, category};
}

std::error_code read(const std::filesystem::path& file, std::string& bytes, Status& status)
{
    // Without blocking: opening a pipe for reading would otherwise wait for a writer.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return lastError();
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        const std::error_code error = lastError();
        ::close(descriptor);
        return error;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return notRegularFile();
    }
    status = describe(info);
    bytes.clear();
    if (info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    while (true) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            const std::error_code error = lastError();
            ::close(descriptor);
            return error;
        }
        if (count == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return {};
}

std::error_code status(const std::filesystem::path& file, Status& status)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return lastError();
    status = describe(info);
    return {};
}

std::error_code status(int descriptor, Status& status)
{
    struct stat info {};
    if (::fstat(descriptor, &info) != 0)
        return lastError();
    status = describe(info);
    return {};
}

}  // namespace RegularFile
