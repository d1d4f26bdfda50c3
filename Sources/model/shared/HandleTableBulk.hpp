/*
 * Comparison rests on block identity: where two tables hold the same block pointer at the same
 * index, that block is skipped whole, so the work follows the blocks that differ. Bulk filing runs
 * in phases: slots are reserved first, values are then built in them over ranges that the caller's
 * run hands out, and finally the elements are linked into the index one by one in input order.
 * Only the building phase is meant to be split up; reserving and linking change the table's shared
 * state and run in sequence.
 */
#pragma once
// The bulk work of HandleTable (HandleTable.hpp): comparing versions of a table block by block,
// filing many new elements at once, and looking many keys up with their memory fetched ahead.
// HandleTable.hpp includes this at its end.
#include <span>

#include "model/shared/HandleTable.hpp"

// An element visited here may still exist unchanged in other, in a different block or at another
// index, so callers must compare by key before calling it a difference.
template <class Key, class Mapped, class Hash, class KeyEqual>
template <class Visit>
void HandleTable<Key, Mapped, Hash, KeyEqual>::forEachUnshared(const HandleTable& other, Visit&& visit) const
{
    if (!chunks_)
        return;
    for (size_type index = 0; index < chunks_->size(); ++index) {
        const Chunk& chunk = (*chunks_)[index];
        if (other.chunks_ && index < other.chunks_->size() && (*other.chunks_)[index] == chunk)
            continue;
        for (size_type i = 0; i < chunk->used; ++i)
            if (chunk->isLive(i))
                visit(static_cast<const value_type&>(chunk->storage[i].value));
    }
}

// With before {a:1, b:2, d:5} and after {a:1, b:3, c:4}, changed receives b:3 and c:4, and removed
// receives d:5. The address test spares a call to same when both tables reach the very same slot.
template <class Key, class Mapped, class Hash, class KeyEqual>
template <class Same, class Changed, class Removed>
void HandleTable<Key, Mapped, Hash, KeyEqual>::forEachDifference(const HandleTable& before, const HandleTable& after,
                                                                 Same&& same, Changed&& changed, Removed&& removed)
{
    after.forEachUnshared(before, [&](const value_type& element) {
        const Slot* found = before.findSlot(Kind::key(element));
        if (found == nullptr || (&found->value != &element && !same(found->value, element)))
            changed(element);
    });
    // Only missing keys count here; a key still present in after was left to the first pass.
    before.forEachUnshared(after, [&](const value_type& element) {
        if (after.findSlot(Kind::key(element)) == nullptr)
            removed(element);
    });
}

// Each range is half-open and spans the block's whole capacity, including slots not yet used. They
// are sorted by start address, and an empty table gives none.
template <class Key, class Mapped, class Hash, class KeyEqual>
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> HandleTable<Key, Mapped, Hash, KeyEqual>::rangesUnshared(
    const HandleTable& other) const
{
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
    if (!chunks_)
        return ranges;
    for (size_type index = 0; index < chunks_->size(); ++index) {
        const Chunk& chunk = (*chunks_)[index];
        if (other.chunks_ && index < other.chunks_->size() && (*other.chunks_)[index] == chunk)
            continue;
        ranges.emplace_back(reinterpret_cast<std::uintptr_t>(chunk->storage),
                            reinterpret_cast<std::uintptr_t>(chunk->storage + chunk->capacity));
    }
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

// Entry i of the result points to the new element, or is null if its key was already filed.
// hashes[i] must be the hash of the key that make(i) builds, and run must cover each index below
// count exactly once and finish before it returns.
template <class Key, class Mapped, class Hash, class KeyEqual>
template <class Make, class Run>
auto HandleTable<Key, Mapped, Hash, KeyEqual>::fileMany(const std::vector<std::uint64_t>& hashes, Make&& make,
                                                        Run&& run) -> std::vector<pointer>
{
    const size_type count = hashes.size();
    std::vector<pointer> filed(count, nullptr);
    if (count == 0)
        return filed;
    // Sized as if no key were a duplicate, which is not known until linking.
    growIndexFor(size_ + count);

    // The slots to fill, in the order single insertions would take them: erased ones first, then
    // fresh ones at the ends of the blocks (whose former ends are kept, to undo).
    std::vector<Slot*> targets(count);
    std::vector<std::uint32_t> elements(count);
    std::vector<std::uint32_t> reused;
    std::vector<std::pair<size_type, size_type>> formerEnds;  // (block, used)
    const size_type formerCurrent = current_;
    size_type firstFresh = 0;
    for (; firstFresh < count && !freeSlots_.empty(); ++firstFresh) {
        const std::uint32_t element = freeSlots_.back();
        own(element >> blockBits);
        freeSlots_.pop_back();
        reused.push_back(element);
        elements[firstFresh] = element;
        targets[firstFresh] = slotAt(element);
    }
    for (size_type i = firstFresh; i < count; ++i) {
        const size_type chunkCount = chunks_ ? chunks_->size() : 0;
        while (current_ < chunkCount && (*chunks_)[current_]->used == (*chunks_)[current_]->capacity)
            ++current_;
        // A new block is asked to hold just what is left: with 10 elements, 3 reused slots and 2
        // places in the current block, i is 5 and the request is for 5, capped at largestChunk.
        if (current_ == chunkCount)
            addChunk(std::min(count - i, largestChunk));
        Storage& chunk = own(current_);
        // current_ only moves forward, so checking the last entry is enough to record each block
        // once, before its count first grows.
        if (formerEnds.empty() || formerEnds.back().first != current_)
            formerEnds.emplace_back(current_, chunk.used);
        targets[i] = chunk.storage + chunk.used;
        elements[i] = numberOf(current_, chunk.used);
        ++chunk.used;
    }
    const auto undo = [&] {
        for (auto it = formerEnds.rbegin(); it != formerEnds.rend(); ++it)
            (*chunks_)[it->first]->used = it->second;
        current_ = formerCurrent;
        // Going backwards restores the old order: from free slots 4, 7, 9 the loop took 9 then 7,
        // and this pushes 7 then 9.
        for (auto it = reused.rbegin(); it != reused.rend(); ++it)
            freeSlots_.push_back(*it);
    };

    // One byte per element, not a vector of bool, lets concurrent ranges set their own flags
    // without sharing a memory location.
    std::vector<unsigned char> made(count, 0);
    try {
        run(count, [&](size_type begin, size_type end) {
            // Reused slots already hold a Slot, so only fresh storage gets one: with firstFresh 3,
            // the range 0 to 8 constructs slots 3 to 7 but makes all eight values.
            for (size_type i = std::max(begin, firstFresh); i < end; ++i)
                ::new (static_cast<void*>(targets[i])) Slot();
            for (size_type i = begin; i < end; ++i) {
                make(i, std::addressof(targets[i]->value));
                made[i] = 1;
            }
        });
    } catch (...) {
        // The flags are set only after make returns, so exactly the finished values are destroyed.
        // No range may still be running when run lets an exception out.
        for (size_type i = 0; i < count; ++i)
            if (made[i])
                std::destroy_at(std::addressof(targets[i]->value));
        undo();
        throw;
    }

    constexpr size_type lookAhead = 16;
    for (size_type i = 0; i < count; ++i) {
        if (i + lookAhead < count)
            prefetchIndex(hashes[i + lookAhead]);
        Slot* const slot = targets[i];
        std::uint32_t found = noElement;
        try {
            if (size_ != 0)
                found = findElement(hashes[i], Kind::key(slot->value));
        } catch (...) {
            // Elements before i are already linked and stay in the table; the rest are destroyed
            // and their slots released.
            for (size_type j = i; j < count; ++j) {
                std::destroy_at(std::addressof(targets[j]->value));
                releaseSlot(elements[j]);
            }
            throw;
        }
        // The element filed first wins, also within one batch: keys A, B, A leave the third entry
        // null.
        if (found != noElement) {
            std::destroy_at(std::addressof(slot->value));
            releaseSlot(elements[i]);
            continue;
        }
        link(elements[i], hashes[i]);
        filed[i] = std::addressof(slot->value);
    }
    return filed;
}

// Hands out, in order, hashes computed in advance for a sequence of keys, and with each one
// asks the table for the index entries, the element and the key text of keys a few steps
// further on, so that the scattered memory reads of many look-ups overlap instead of following
// each other.
template <class Table>
class HandleTableLookAhead {
public:
    // The table and the hashes are referenced, not copied, so both must outlive this object.
    HandleTableLookAhead(const Table& table, std::span<const std::uint64_t> hashes) : table_(table), hashes_(hashes) {}

    // Must be called at most once per hash, as the final read is unchecked. At position 10 of 20,
    // the index request (26) is skipped, while the element of 16 and the key of 12 are fetched.
    std::uint64_t next() noexcept
    {
        if (position_ + indexDistance < hashes_.size())
            table_.prefetchIndex(hashes_[position_ + indexDistance]);
        if (position_ + elementDistance < hashes_.size())
            table_.prefetchElement(hashes_[position_ + elementDistance]);
        if (position_ + keyDistance < hashes_.size())
            table_.prefetchKey(hashes_[position_ + keyDistance]);
        return hashes_[position_++];
    }

private:
    // The distances shrink so that a key's index entry is requested first, then its element, then
    // its text, each with some calls in between to arrive.
    static constexpr std::size_t indexDistance = 16;
    static constexpr std::size_t elementDistance = 6;
    static constexpr std::size_t keyDistance = 2;

    const Table& table_;
    std::span<const std::uint64_t> hashes_;
    std::size_t position_ = 0;
};
