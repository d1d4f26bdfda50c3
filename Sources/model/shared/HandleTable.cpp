#include "model/shared/HandleTable.hpp"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace HandleTableDetail {
namespace {

constexpr std::size_t hugePage = std::size_t{2} << 20;
// Below this a block is left to the ordinary heap, where it can reuse freed memory.
constexpr std::size_t largeBlock = 2 * hugePage;

}  // namespace

void* allocateBlock(std::size_t bytes)
{
    if (bytes < largeBlock)
        return ::operator new(bytes);
    void* block = ::operator new (bytes, std::align_val_t{hugePage});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only a hint: where huge pages are off or unavailable the block stays in ordinary pages.
    ::madvise(block, bytes & ~(hugePage - 1), MADV_HUGEPAGE);
#endif
    return block;
}

void releaseBlock(void* block, std::size_t bytes) noexcept
{
    if (bytes < largeBlock)
        ::operator delete(block);
    else
        ::operator delete (block, std::align_val_t{hugePage});
}

}  // namespace HandleTableDetail
