#pragma once
// Bytes of a whole file in memory taken in large pages where the system offers them: filling a
// buffer of a large tree then costs few page faults. Used for the copy a document is parsed in
// and for a serialised document.
#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>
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

// Memory for large transient arrays: from 4 MB on straight from the system (one mapping each),
// so that releasing an array hands its memory back at once instead of leaving a hole in the
// heap that the records made meanwhile do not fill; smaller ones from the heap, where reusing
// freed memory costs no page faults (the holes such arrays leave are small beside a tree
// that makes them). An array is released with the limit it was allocated with.
namespace LargeArrays {
inline constexpr std::size_t mappedFrom = std::size_t{4} << 20;
void* allocate(std::size_t bytes, std::size_t mappedFrom = LargeArrays::mappedFrom);
void release(void* array, std::size_t bytes, std::size_t mappedFrom = LargeArrays::mappedFrom) noexcept;
}  // namespace LargeArrays

// The allocator of such arrays (std::vector<T, LargeArrayAllocator<T>>), for elements that
// hold no pointers into the heap (leak checkers do not look into the system's mappings).
template <class T, std::size_t MappedFrom = LargeArrays::mappedFrom>
class LargeArrayAllocator {
public:
    using value_type = T;
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    template <class U>
    struct rebind {
        using other = LargeArrayAllocator<U, MappedFrom>;
    };

    LargeArrayAllocator() noexcept = default;
    template <class U>
    LargeArrayAllocator(const LargeArrayAllocator<U, MappedFrom>&) noexcept
    {}

    T* allocate(std::size_t count)
    {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(LargeArrays::allocate(count * sizeof(T), MappedFrom));
    }
    void deallocate(T* array, std::size_t count) noexcept
    {
        LargeArrays::release(array, count * sizeof(T), MappedFrom);
    }

    friend bool operator==(const LargeArrayAllocator&, const LargeArrayAllocator&) noexcept { return true; }
};

// A vector whose large buffers go back to the system when freed.
template <class T>
using LargeArray = std::vector<T, LargeArrayAllocator<T>>;
