#pragma once
// Bytes of a whole file in memory taken in large pages where the system offers them: filling a
// buffer of a large tree then costs few page faults. Used for the copy a document is parsed in
// and for a serialised document.
#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "model/shared/HandleTable.hpp"

// A block of `size()` bytes, uninitialised until written; movable, not copyable.
class LargeBuffer {
public:
    LargeBuffer() = default;
    // Room for `size` bytes, not yet written.
    explicit LargeBuffer(std::size_t size)
        : data_(static_cast<char*>(HandleTableDetail::allocateBlock(std::max<std::size_t>(size, 1)))), size_(size)
    {}
    LargeBuffer(LargeBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
    {}
    LargeBuffer& operator=(LargeBuffer&& other) noexcept
    {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ~LargeBuffer() { release(); }

    // A copy of `bytes`, made on this thread.
    static LargeBuffer copyOf(std::string_view bytes);
    // The pieces put together in a new buffer, copied in slices of a few megabytes on several
    // threads (Parallel::forEachIndex).
    static LargeBuffer joined(const std::vector<std::string_view>& pieces);

    char* data() { return data_; }
    std::size_t size() const { return size_; }
    std::string_view view() const { return data_ == nullptr ? std::string_view() : std::string_view(data_, size_); }

private:
    void release() noexcept
    {
        if (data_ != nullptr)
            HandleTableDetail::releaseBlock(data_, std::max<std::size_t>(size_, 1));
        data_ = nullptr;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
};
