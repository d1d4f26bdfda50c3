#pragma once
// RecordTextPool: texts that repeat across many records, made once and shared.
//
// A reader that makes the same long text for many records (a place name that every person born
// in a village carries) would otherwise give each record a heap block of its own. share() gives
// a RecordText whose block is the one every earlier call with the same bytes received, so the
// copies cost nothing but a reference count. Texts are compared bytewise: different spellings
// stay different texts. Texts of up to 15 bytes live in place and are not pooled.
//
// The pool is safe to use from several threads at once. It keeps at most `capacity` texts (the
// first ones met); a text beyond that gets a block of its own, so that a file whose texts never
// repeat does not grow the pool without bound.
#include <array>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "model/shared/RecordText.hpp"

class RecordTextPool {
public:
    static constexpr std::size_t defaultCapacity = std::size_t{1} << 16;

    explicit RecordTextPool(std::size_t capacity = defaultCapacity);
    RecordTextPool(const RecordTextPool&) = delete;
    RecordTextPool& operator=(const RecordTextPool&) = delete;

    RecordText share(std::string_view text);

    // The texts the pool holds.
    std::size_t size() const;

private:
    static constexpr std::size_t shardCount = 32;
    struct alignas(64) Shard {
        mutable std::mutex mutex;
        std::unordered_map<std::string_view, RecordText> texts;  // each key views its own value
    };

    std::array<Shard, shardCount> shards_;
    std::size_t shardCapacity_;
};
