#pragma once
// Text in memory taken in large pages where the system offers them, for the writer's texts of
// a whole file: filling one costs few page faults.
#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "model/HandleTable.hpp"

namespace GrampsWriter {

// A block of `size()` bytes, uninitialised until written; movable, not copyable. Used for the
// copy a document is parsed in and for the serialised document.
class TextBlock {
public:
    TextBlock() = default;
    // Room for `size` bytes, not yet written.
    explicit TextBlock(std::size_t size)
        : data_(static_cast<char*>(HandleTableDetail::allocateBlock(std::max<std::size_t>(size, 1)))), size_(size)
    {
    }
    TextBlock(TextBlock&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
    {
    }
    TextBlock& operator=(TextBlock&& other) noexcept
    {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ~TextBlock() { release(); }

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

// The pieces put together in a new block, copied in slices of a few megabytes on several
// threads (Parallel::forEachIndex).
TextBlock joined(const std::vector<std::string_view>& pieces);

}  // namespace GrampsWriter
