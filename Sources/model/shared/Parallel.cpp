/*
 * Runs numbered work on the calling thread and on helpers that draw indices from one shared
 * counter.
 */
#include "model/shared/Parallel.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace Parallel {

std::size_t threadCount()
{
    // hardware_concurrency() may return 0 when the number is unknown, which becomes 1.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
}

std::size_t partsFor(std::size_t records)
{
    constexpr std::size_t parallelFrom = 20000;
    return records < parallelFrom ? 1 : threadCount();
}

void forEachIndex(std::size_t count, const std::function<void(std::size_t)>& work, std::size_t threads)
{
    const std::size_t workers = std::min(count, std::max<std::size_t>(threads, 1));
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        // The atomic increment gives each index to one worker. A worker whose call throws takes no
        // more, while the others go on.
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::future<void>> helpers;  // each joins when destroyed, also on the way out
    for (std::size_t i = 1; i < workers; ++i)
        helpers.push_back(std::async(std::launch::async, worker));
    worker();
    for (std::future<void>& helper : helpers)
        helper.get();
}

// 10 items in ranges of 4 give [0, 4), [4, 8) and [8, 10); a count of zero gives no call.
void forEachRange(std::size_t count, std::size_t rangeSize, const std::function<void(std::size_t, std::size_t)>& work)
{
    rangeSize = std::max<std::size_t>(rangeSize, 1);
    const std::size_t ranges = (count + rangeSize - 1) / rangeSize;
    forEachIndex(
        ranges, [&](std::size_t r) { work(r * rangeSize, std::min(count, (r + 1) * rangeSize)); },
        ranges > 1 ? threadCount() : 1);
}

}  // namespace Parallel
