/*
 * Picks a shard by hash and holds its lock from lookup to insertion, so two threads cannot pool
 * one text twice.
 */
#include "model/shared/RecordTextPool.hpp"

#include <functional>

RecordTextPool::RecordTextPool(std::size_t capacity) : shardCapacity_((capacity + shardCount - 1) / shardCount) {}

RecordText RecordTextPool::share(std::string_view text)
{
    constexpr std::size_t inPlace = 15;
    if (text.size() <= inPlace)
        return RecordText(text);
    const std::size_t hash = std::hash<std::string_view>{}(text);
    Shard& shard = shards_[(hash >> 7) % shardCount];
    const std::lock_guard lock(shard.mutex);
    if (const auto found = shard.texts.find(text); found != shard.texts.end())
        return found->second;
    RecordText made(text);
    // The key views the heap block that the stored copy shares, so it stays valid as long as the
    // entry.
    if (shard.texts.size() < shardCapacity_)
        shard.texts.emplace(made.view(), made);
    return made;
}

std::size_t RecordTextPool::size() const
{
    std::size_t total = 0;
    // Shards are locked in turn, so additions made meanwhile may or may not be counted.
    for (const Shard& shard : shards_) {
        const std::lock_guard lock(shard.mutex);
        total += shard.texts.size();
    }
    return total;
}
