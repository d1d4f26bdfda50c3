#include "model/shared/RegularFile.hpp"

#include <algorithm>
#include <cerrno>

#include <cstdint>

#include <fcntl.h>
#include <sys/mman.h>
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

// A large buffer about to be filled in one go gets its pages from the system a piece at a time,
// just ahead of the reads, instead of one page fault per page as the reads write into it (which
// costs several times the reading): huge pages where the system offers them on request, and each
// piece asked for in one call. Asking for the whole buffer at once would hold the process's
// address space for as long as that takes (a few hundred milliseconds for 300 MB), stalling every
// other thread that maps memory meanwhile, such as one building a window. Only hints: where the
// system does not offer them, the pages come as they are written.
class Prefault {
public:
    Prefault(const char* buffer, std::size_t size) : buffer_(buffer)
    {
#if defined(MADV_POPULATE_WRITE)
        constexpr std::size_t worthFrom = std::size_t{8} << 20;
        if (size < worthFrom)
            return;
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        const auto begin = reinterpret_cast<std::uintptr_t>(buffer);
        next_ = (begin + page - 1) / page * page;
        end_ = (begin + size) / page * page;
        constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;
        const std::uintptr_t hugeFirst = (begin + hugePage - 1) / hugePage * hugePage;
        const std::uintptr_t hugeLast = (begin + size) / hugePage * hugePage;
        if (hugeLast > hugeFirst)
            ::madvise(reinterpret_cast<void*>(hugeFirst), hugeLast - hugeFirst, MADV_HUGEPAGE);
#else
        static_cast<void>(size);
#endif
    }

    // Before the first `filled` bytes of `buffer` are written. A buffer other than the one given
    // at first (the file grew while it was read) gets its pages as they are written.
    void ahead(const char* buffer, std::size_t filled)
    {
#if defined(MADV_POPULATE_WRITE)
        if (buffer != buffer_)
            return;
        const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(buffer) + filled;
        while (next_ < end_ && next_ < to) {
            const std::uintptr_t size = std::min(piece, end_ - next_);
            ::madvise(reinterpret_cast<void*>(next_), size, MADV_POPULATE_WRITE);
            next_ += size;
        }
#else
        static_cast<void>(buffer);
        static_cast<void>(filled);
#endif
    }

private:
    static constexpr std::uintptr_t piece = std::uintptr_t{8} << 20;
    const char* buffer_;
    std::uintptr_t next_ = 0;
    std::uintptr_t end_ = 0;
};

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
    Prefault prefault(bytes.data(), bytes.capacity());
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
        prefault.ahead(bytes.data(), bytes.size() + static_cast<std::size_t>(count));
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
