/*
 * Fills large buffers from one or several pieces of text, and allocates large arrays either from
 * the system or from the heap. joined() first gives every slice its place in the result, so that
 * threads can copy the slices in any order.
 */
#include "model/shared/LargeBuffer.hpp"

#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "model/shared/Parallel.hpp"

LargeBuffer LargeBuffer::copyOf(std::string_view bytes)
{
    LargeBuffer buffer(bytes.size());
    if (!bytes.empty())
        std::memcpy(buffer.data(), bytes.data(), bytes.size());
    return buffer;
}

// The views in `pieces` must stay valid until this returns.
LargeBuffer LargeBuffer::joined(const std::vector<std::string_view>& pieces)
{
    struct Slice {
        std::size_t at;
        std::string_view bytes;
    };
    constexpr std::size_t kSlice = std::size_t{4} << 20;
    std::vector<Slice> slices;
    std::size_t total = 0;
    for (std::string_view piece : pieces) {
        // A piece of 10 MiB becomes slices of 4, 4 and 2 MiB; one of exactly 4 MiB stays whole.
        for (; piece.size() > kSlice; piece.remove_prefix(kSlice), total += kSlice)
            slices.push_back({total, piece.substr(0, kSlice)});
        slices.push_back({total, piece});
        total += piece.size();
    }
    LargeBuffer block(total);
    // Slices of small pieces are joined into tasks of about one slice each.
    std::vector<std::pair<std::size_t, std::size_t>> tasks;  // [first, last) slice
    // Slices of 3, 3 and 1 MiB give two tasks, of 6 and 1 MiB; the last slice closes a task
    // whatever its size.
    for (std::size_t first = 0, size = 0, i = 0; i < slices.size(); ++i) {
        size += slices[i].bytes.size();
        if (size >= kSlice || i + 1 == slices.size()) {
            tasks.emplace_back(first, i + 1);
            first = i + 1;
            size = 0;
        }
    }
    // Slices cover separate parts of the block, so the copies need no lock.
    Parallel::forEachIndex(tasks.size(), [&](std::size_t task) {
        for (std::size_t i = tasks[task].first; i < tasks[task].second; ++i) {
            if (!slices[i].bytes.empty())
                std::memcpy(block.data() + slices[i].at, slices[i].bytes.data(), slices[i].bytes.size());
        }
    });
    return block;
}

namespace LargeArrays {

void* allocate(std::size_t bytes, std::size_t mappedFrom)
{
#if defined(__linux__)
    if (bytes >= mappedFrom) {
        void* array = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (array == MAP_FAILED)
            throw std::bad_alloc();
        return array;
    }
#endif
    return ::operator new(bytes);
}

// `bytes` must be the size allocated, since it helps choose between unmapping and the heap.
void release(void* array, std::size_t bytes, std::size_t mappedFrom) noexcept
{
    if (array == nullptr)
        return;
#if defined(__linux__)
    if (bytes >= mappedFrom) {
        ::munmap(array, bytes);
        return;
    }
#endif
    ::operator delete(array);
}

}  // namespace LargeArrays
