#pragma once
// An allocator for large arrays made and let go during one piece of work (such as the family
// links of the birth-year estimates): blocks of 1 MiB and more are mapped from the system
// directly and given back to it when freed. Taken from the heap instead, once earlier frees have
// raised its threshold for mapping, they would leave holes that stay resident after the work.
// Smaller blocks come from the heap as usual.
#include <cstddef>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace PageAllocation {

constexpr std::size_t mappedFrom = std::size_t{1} << 20;

inline void* allocate(std::size_t bytes)
{
#if defined(__linux__)
    if (bytes >= mappedFrom) {
        void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            throw std::bad_alloc();
        return block;
    }
#endif
    return ::operator new(bytes);
}

inline void release(void* block, std::size_t bytes) noexcept
{
#if defined(__linux__)
    if (bytes >= mappedFrom) {
        ::munmap(block, bytes);
        return;
    }
#endif
    ::operator delete(block, bytes);
}

}  // namespace PageAllocation

template <class T>
struct PageAllocator {
    using value_type = T;

    PageAllocator() = default;
    template <class U>
    PageAllocator(const PageAllocator<U>&) noexcept
    {}

    T* allocate(std::size_t count)
    {
        if (count > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(PageAllocation::allocate(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept { PageAllocation::release(block, count * sizeof(T)); }

    template <class U>
    bool operator==(const PageAllocator<U>&) const noexcept
    {
        return true;
    }
};

// A vector whose large buffers go back to the system when freed.
template <class T>
using PageVector = std::vector<T, PageAllocator<T>>;
