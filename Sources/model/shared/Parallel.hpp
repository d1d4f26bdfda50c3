#pragma once
// Spreading independent pieces of work over a few threads, for the steps that read or check a
// whole large tree. Plain C++ threads; every thread started here has ended when a call returns.
#include <cstddef>
#include <functional>

namespace Parallel {

// The most threads one step uses: the hardware's, between 1 and 8.
std::size_t threadCount();

// The parts to cut a walk over this many records into: one below 20,000 records, where
// starting threads would cost more than they save, else threadCount().
std::size_t partsFor(std::size_t records);

// Calls work(i) for every i below `count` on up to `threads` threads (the calling one among
// them), each taking the next i not yet taken. Returns once every call has returned, and then
// rethrows the first exception a call threw.
void forEachIndex(std::size_t count, const std::function<void(std::size_t)>& work, std::size_t threads = threadCount());

// Calls work(begin, end) for consecutive ranges of up to `rangeSize` that together cover
// [0, count), on several threads when there is more than one range.
void forEachRange(std::size_t count, std::size_t rangeSize, const std::function<void(std::size_t, std::size_t)>& work);

}  // namespace Parallel
