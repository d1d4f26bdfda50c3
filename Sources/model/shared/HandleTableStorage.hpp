/*
 * Keeps elements in blocks that stay in place while the table grows, and finds them through an
 * open-addressing index that stores element numbers instead of pointers. An insertion makes room
 * with growIndexFor(), takes a slot from acquireSlot(), builds the value in it and links its
 * number; eraseSlot() takes the number out of the index and gives the slot back. Copied tables
 * share blocks and index through shared pointers, so own() and ownIndex() have to make them
 * private before a write. One bit per slot tells iteration, copying and destruction which slots
 * hold a value.
 */
#pragma once
// The members of HandleTable (HandleTable.hpp) that keep its element blocks, its iterators and
// its index: defined here, apart from the class, which HandleTable.hpp includes at its end.
#include "model/shared/HandleTable.hpp"

// Copies no element: blocks and index become shared, so the cost follows the number of blocks and
// free slots. The delegated constructor has finished by then, so the destructor cleans up if an
// allocation here throws. From an empty table only the hash and the equality are taken.
template <class Key, class Mapped, class Hash, class KeyEqual>
HandleTable<Key, Mapped, Hash, KeyEqual>::HandleTable(const HandleTable& other) : HandleTable()
{
    hash_ = other.hash_;
    equal_ = other.equal_;
    if (other.size_ == 0)
        return;
    // The list is copied but the blocks in it are shared, so own() can later replace a block for
    // one table alone.
    chunks_ = std::make_unique<Chunks>(*other.chunks_);
    blockStarts_ = other.blockStarts_;
    freeSlots_ = other.freeSlots_;
    index_ = other.index_;
    entries_ = other.entries_;
    capacity_ = other.capacity_;
    shift_ = other.shift_;
    current_ = other.current_;
    slotCapacity_ = other.slotCapacity_;
    size_ = other.size_;
}

// Elements stay where they are, and an iterator goes on working as one of the other table.
// entries_ points into index_ and blockStarts_ into the blocks of chunks_, so these must change
// hands together.
template <class Key, class Mapped, class Hash, class KeyEqual>
void HandleTable<Key, Mapped, Hash, KeyEqual>::swap(HandleTable& other) noexcept
{
    using std::swap;
    swap(hash_, other.hash_);
    swap(equal_, other.equal_);
    swap(chunks_, other.chunks_);
    swap(blockStarts_, other.blockStarts_);
    swap(current_, other.current_);
    swap(slotCapacity_, other.slotCapacity_);
    swap(freeSlots_, other.freeSlots_);
    swap(index_, other.index_);
    swap(entries_, other.entries_);
    swap(capacity_, other.capacity_);
    swap(shift_, other.shift_);
    swap(size_, other.size_);
}

// Walks the elements by number, which is not insertion order once freed slots are reused. It keeps
// the slot's address beside the number; when own() replaces a block, that address still points
// into the former one, so a block has to be private before a mutable iterator into it is handed
// out.
template <class Key, class Mapped, class Hash, class KeyEqual>
template <bool Const>
class HandleTable<Key, Mapped, Hash, KeyEqual>::Iterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = HandleTable::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const value_type*, value_type*>;
    using reference = std::conditional_t<Const, const value_type&, value_type&>;

    Iterator() = default;
    // A mutable iterator converts to a constant one.
    template <bool OtherConst>
    requires(Const && !OtherConst) Iterator(const Iterator<OtherConst>& other)
        : chunks_(other.chunks_), slot_(other.slot_), element_(other.element_)
    {}

    reference operator*() const { return slot_->value; }
    pointer operator->() const { return std::addressof(slot_->value); }
    Iterator& operator++()
    {
        // Most often the next element lies in the same block, within the same word of bits.
        const Storage& chunk = *(*chunks_)[element_ >> blockBits];
        // The low bits of element_ are the slot within its block. From slot 5, next is 6; if slot
        // 8 is the next live one, the shifted word has two trailing zeros, so skip is 2 and
        // element_ grows by 3.
        const size_type next = (element_ & (blockStride - 1)) + 1;
        if (next < chunk.used) {
            if (const std::uint64_t bits = chunk.live[next / 64] >> (next % 64); bits != 0) {
                const auto skip = static_cast<size_type>(std::countr_zero(bits));
                element_ += static_cast<std::uint32_t>(1 + skip);
                slot_ = chunk.storage + next + skip;
                return *this;
            }
        }
        element_ = nextLive(*chunks_, element_);
        // The end needs a null slot_, because operator== looks at nothing else.
        slot_ = element_ == noElement ? nullptr : slotIn(*chunks_, element_);
        return *this;
    }
    Iterator operator++(int)
    {
        Iterator before = *this;
        ++*this;
        return before;
    }
    template <bool OtherConst>
    bool operator==(const Iterator<OtherConst>& other) const
    {
        return slot_ == other.slot_;
    }

private:
    friend class HandleTable;
    // The converting constructor and operator== read private members of the iterator of the other
    // constness.
    template <bool>
    friend class Iterator;
    Iterator(const Chunks* chunks, Slot* slot, std::uint32_t element) : chunks_(chunks), slot_(slot), element_(element)
    {}

    const Chunks* chunks_ = nullptr;
    Slot* slot_ = nullptr;               // null: end
    std::uint32_t element_ = noElement;  // the element's number
};

// One block: an array of slots followed, in the same allocation, by its live bits. Slots below
// `used` have been constructed, but only those with their bit set hold a value; bits from `used`
// on stay zero.
template <class Key, class Mapped, class Hash, class KeyEqual>
struct HandleTable<Key, Mapped, Hash, KeyEqual>::Storage {
    Slot* storage;
    std::uint64_t* live;
    size_type capacity;
    size_type used = 0;

    static size_type wordsFor(size_type count) { return (count + 63) / 64; }
    // Rounds the end of the slots up to the alignment of the bit words. With 12-byte slots and
    // 8-byte alignment, 5 slots end at 60, the bits start at 64, and one word makes 72 bytes in
    // all.
    static size_type bitsOffset(size_type count)
    {
        return (count * sizeof(Slot) + alignof(std::uint64_t) - 1) / alignof(std::uint64_t) * alignof(std::uint64_t);
    }
    static size_type bytesFor(size_type count) { return bitsOffset(count) + wordsFor(count) * sizeof(std::uint64_t); }

    // `live` is computed from `storage`, so `storage` must stay declared before it. The bits are
    // zeroed here because the memory arrives uninitialised; the slots are constructed later, one
    // by one.
    explicit Storage(size_type count)
        : storage(static_cast<Slot*>(HandleTableDetail::allocateBlock(bytesFor(count)))),
          live(reinterpret_cast<std::uint64_t*>(reinterpret_cast<char*>(storage) + bitsOffset(count))), capacity(count)
    {
        std::uninitialized_fill_n(live, wordsFor(count), std::uint64_t{0});
    }
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;
    // Values of erased slots are already destroyed, hence the test of the live bit. The size
    // passed on release is worked out from `capacity`, which must therefore never change.
    ~Storage()
    {
        if constexpr (!std::is_trivially_destructible_v<value_type>) {
            for (size_type i = 0; i < used; ++i)
                if (isLive(i))
                    std::destroy_at(std::addressof(storage[i].value));
        }
        HandleTableDetail::releaseBlock(storage, bytesFor(capacity));
    }

    bool isLive(size_type slot) const noexcept { return ((live[slot / 64] >> (slot % 64)) & 1U) != 0; }
    // The 64-bit one matters: a plain int could not be shifted to the upper bits of the word.
    void markLive(size_type slot) noexcept { live[slot / 64] |= std::uint64_t{1} << (slot % 64); }
    void markErased(size_type slot) noexcept { live[slot / 64] &= ~(std::uint64_t{1} << (slot % 64)); }
};

// Finds the first live element at or after `slot` in `block`, going on through the later blocks,
// or returns noElement. `block` must exist, as it is read before the count is checked; `slot` may
// lie just past the last used one.
template <class Key, class Mapped, class Hash, class KeyEqual>
std::uint32_t HandleTable<Key, Mapped, Hash, KeyEqual>::liveFrom(const Chunks& chunks, size_type block,
                                                                 size_type slot) noexcept
{
    for (;;) {
        const Storage& chunk = *chunks[block];
        const size_type words = Storage::wordsFor(chunk.used);
        if (slot / 64 < words) {
            // Masks out the slots before the start. For slot 70 this is word 1 without its bits 0
            // to 5; if bit 9 is the lowest left, the result is slot 73.
            std::uint64_t bits = chunk.live[slot / 64] & (~std::uint64_t{0} << (slot % 64));
            for (size_type word = slot / 64;;) {
                if (bits != 0)
                    return numberOf(block, word * 64 + static_cast<size_type>(std::countr_zero(bits)));
                if (++word == words)
                    break;
                bits = chunk.live[word];
            }
        }
        if (++block == chunks.size())
            return noElement;
        slot = 0;
    }
}

// The key is known only once the value exists, so the value is built in a slot first and looked up
// afterwards. A duplicate or an exception destroys it and gives the slot back; the index may have
// grown all the same.
template <class Key, class Mapped, class Hash, class KeyEqual>
template <class... Args>
auto HandleTable<Key, Mapped, Hash, KeyEqual>::emplaceDispatch(Args&&... args) -> std::pair<iterator, bool>
{
    growIndexFor(size_ + 1);
    const std::uint32_t element = acquireSlot();
    Slot* const slot = slotAt(element);
    try {
        std::construct_at(std::addressof(slot->value), std::forward<Args>(args)...);
    } catch (...) {
        releaseSlot(element);
        throw;
    }
    std::uint64_t hash = 0;
    std::uint32_t found = noElement;
    try {
        hash = hashOf(Kind::key(slot->value));
        // The new element is not linked yet, so the search cannot find it as its own duplicate.
        if (size_ != 0)
            found = findElement(hash, Kind::key(slot->value));
    } catch (...) {
        std::destroy_at(std::addressof(slot->value));
        releaseSlot(element);
        throw;
    }
    if (found != noElement) {
        std::destroy_at(std::addressof(slot->value));
        releaseSlot(element);
        return {iteratorAt<iterator>(forWriting(found)), false};
    }
    link(element, hash);
    return {iterator(chunks_.get(), slot, element), true};
}

// Looks the key up before taking anything, so a duplicate costs neither a slot nor index growth.
// `hash` must be the hash of `key`, and `make` must construct the value in the slot it gets; if it
// throws, the slot goes back.
template <class Key, class Mapped, class Hash, class KeyEqual>
template <class K, class Make>
auto HandleTable<Key, Mapped, Hash, KeyEqual>::insertUnique(std::uint64_t hash, const K& key, Make&& make)
    -> std::pair<iterator, bool>
{
    if (size_ != 0) {
        if (const std::uint32_t found = findElement(hash, key); found != noElement)
            return {iteratorAt<iterator>(forWriting(found)), false};
    }
    growIndexFor(size_ + 1);
    const std::uint32_t element = acquireSlot();
    Slot* const slot = slotAt(element);
    try {
        make(slot);
    } catch (...) {
        releaseSlot(element);
        throw;
    }
    link(element, hash);
    return {iterator(chunks_.get(), slot, element), true};
}

// Writes to the index and the block directly, so both must already be private to this table. The
// element must be linked under `hash`, since the search for its entry has no other end.
template <class Key, class Mapped, class Hash, class KeyEqual>
void HandleTable<Key, Mapped, Hash, KeyEqual>::eraseSlot(std::uint32_t element, std::uint64_t hash) noexcept
{
    // Backward-shift deletion keeps every probe path unbroken without tombstones.
    size_type hole = homeOf(hash);
    while (entries_[hole].element != element)
        hole = (hole + 1) & mask();
    // Distances are taken modulo the capacity, so they hold across the wrap. With the hole at 5
    // and an entry at 6, home 5 gives 0 < 1 and the entry moves; home 6 gives the mask against 0
    // and it stays. An empty entry ends the run.
    for (size_type next = (hole + 1) & mask(); entries_[next].element != noElement; next = (next + 1) & mask()) {
        const size_type home = homeOfEntry(entries_[next]);
        // An entry moves back into the hole when the hole lies on its probe path.
        if (((hole - home) & mask()) < ((next - home) & mask())) {
            entries_[hole] = entries_[next];
            hole = next;
        }
    }
    entries_[hole] = Entry{0, noElement};
    std::destroy_at(std::addressof(slotAt(element)->value));
    releaseSlot(element);
    --size_;
}

// Prefers a freed slot, then the first block with room, then a new block. The slot comes back
// without a value and without its live bit, which are the caller's part.
template <class Key, class Mapped, class Hash, class KeyEqual>
std::uint32_t HandleTable<Key, Mapped, Hash, KeyEqual>::acquireSlot()
{
    if (!freeSlots_.empty()) {
        const std::uint32_t element = freeSlots_.back();
        // Copying a shared block can throw, so the number leaves the free list only afterwards.
        own(element >> blockBits);
        freeSlots_.pop_back();
        return element;
    }
    const size_type chunkCount = chunks_ ? chunks_->size() : 0;
    while (current_ < chunkCount && (*chunks_)[current_]->used == (*chunks_)[current_]->capacity)
        ++current_;
    // A new block is as large as all blocks so far, within the two limits, so the capacity doubles
    // until the upper limit holds it.
    if (current_ == chunkCount)
        addChunk(std::clamp(slotCapacity_, minimumChunk, largestGrowthChunk));
    Storage& chunk = own(current_);
    ::new (static_cast<void*>(chunk.storage + chunk.used)) Slot();
    return numberOf(current_, chunk.used++);
}

template <class Key, class Mapped, class Hash, class KeyEqual>
void HandleTable<Key, Mapped, Hash, KeyEqual>::addChunk(size_type count)
{
    if (!chunks_)
        chunks_ = std::make_unique<Chunks>();
    if (chunks_->size() == maximumBlocks)
        throw std::length_error("HandleTable: too many elements");
    // Room first, so that nothing throws once the block is made; the lists grow by doubling
    // (one more entry at a time would copy them whole for every block, and leave each former
    // copy stranded between the blocks).
    const auto makeRoom = [](auto& list) {
        if (list.size() == list.capacity())
            list.reserve(std::max<size_type>(8, 2 * list.size()));
    };
    makeRoom(*chunks_);
    makeRoom(blockStarts_);
    chunks_->push_back(std::make_shared<Storage>(count));
    // blockStarts_ mirrors chunks_ entry by entry; own() and clear() keep it so.
    blockStarts_.push_back(chunks_->back()->storage);
    slotCapacity_ += count;
}

// Returns the block ready for writing, first replacing it with a private copy if other tables
// share it. Addresses into it taken earlier may then belong to the former block.
template <class Key, class Mapped, class Hash, class KeyEqual>
auto HandleTable<Key, Mapped, Hash, KeyEqual>::own(size_type index) -> Storage&
{
    Chunk& chunk = (*chunks_)[index];
    if (chunk.use_count() == 1) {
        // Whatever a former sharer did with the block happened before it let go of it.
        std::atomic_thread_fence(std::memory_order_acquire);
        return *chunk;
    }
    if constexpr (std::is_copy_constructible_v<value_type>) {
        const Storage& from = *chunk;
        auto copy = std::make_shared<Storage>(from.capacity);
        for (size_type i = 0; i < from.used; ++i) {
            Slot* slot = ::new (static_cast<void*>(copy->storage + i)) Slot();
            if (from.isLive(i)) {
                std::construct_at(std::addressof(slot->value), from.storage[i].value);
                copy->markLive(i);
            }
            // Counted only once the slot is complete: if copying a value throws, the new block
            // destroys just the values finished before it, and the table still has the old block.
            copy->used = i + 1;
        }
        // The index refers to elements by number, which the copies keep.
        blockStarts_[index] = copy->storage;
        chunk = std::move(copy);
    }
    return *chunk;
}

// Makes the index private and roomy enough for `count` elements. The load limit is compared by
// multiplication to stay in integers; were it 3/4, 12 elements would fit 16 entries (48 <= 48) and
// a 13th would lead to 32. A capacity of zero fails the test, so the first insertion builds the
// index.
template <class Key, class Mapped, class Hash, class KeyEqual>
void HandleTable<Key, Mapped, Hash, KeyEqual>::growIndexFor(size_type count)
{
    if (count * maximumLoadDenominator <= capacity_ * maximumLoadNumerator) {
        ownIndex();
        return;
    }
    size_type capacity = std::max(minimumIndexCapacity, capacity_);
    while (count * maximumLoadDenominator > capacity * maximumLoadNumerator)
        capacity *= 2;
    if (capacity > maximumIndexCapacity)
        throw std::length_error("HandleTable: too many elements");
    rebuildIndex(capacity);
}

// Returns raw memory that the caller must fill before reading. The deleter keeps its own
// `capacity`, because the table's may have changed by the time the last sharer lets go.
template <class Key, class Mapped, class Hash, class KeyEqual>
auto HandleTable<Key, Mapped, Hash, KeyEqual>::makeIndex(size_type capacity) -> std::shared_ptr<Entry>
{
    Entry* const entries = static_cast<Entry*>(HandleTableDetail::allocateBlock(capacity * sizeof(Entry)));
    try {
        return std::shared_ptr<Entry>(
            entries, [capacity](Entry* block) { HandleTableDetail::releaseBlock(block, capacity * sizeof(Entry)); });
    } catch (...) {
        HandleTableDetail::releaseBlock(entries, capacity * sizeof(Entry));
        throw;
    }
}

// Gives this table its own index of the same capacity. The copy is complete before entries_ and
// index_ switch to it, so a failed allocation leaves the shared one in use.
template <class Key, class Mapped, class Hash, class KeyEqual>
void HandleTable<Key, Mapped, Hash, KeyEqual>::ownIndex()
{
    if (!index_)
        return;
    if (index_.use_count() == 1) {
        std::atomic_thread_fence(std::memory_order_acquire);
        return;
    }
    std::shared_ptr<Entry> copy = makeIndex(capacity_);
    std::uninitialized_copy_n(entries_, capacity_, copy.get());
    entries_ = copy.get();
    index_ = std::move(copy);
}

// Moves the entries into a new index, whose capacity must be a power of two for the mask and the
// shift. Allocation comes before any member changes, so a failure leaves the table as it was.
template <class Key, class Mapped, class Hash, class KeyEqual>
void HandleTable<Key, Mapped, Hash, KeyEqual>::rebuildIndex(size_type capacity)
{
    std::shared_ptr<Entry> index = makeIndex(capacity);
    Entry* const entries = index.get();
    std::uninitialized_fill_n(entries, capacity, Entry{0, noElement});
    // Keeps the old entries alive until the loop has read them; tables sharing them are not
    // disturbed.
    const std::shared_ptr<Entry> oldIndex = std::move(index_);
    Entry* const old = entries_;
    const size_type oldCapacity = capacity_;
    index_ = std::move(index);
    entries_ = entries;
    capacity_ = capacity;
    // For 16 entries this is 64 - 4 = 60, which leaves four bits of a 64-bit value. It must be set
    // before the loop asks for homes.
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    for (size_type i = 0; i < oldCapacity; ++i) {
        if (old[i].element == noElement)
            continue;
        // The home comes from the entry alone, so no key is read or hashed again. The entries are
        // distinct elements, so the first free place will do.
        size_type at = homeOfEntry(old[i]);
        while (entries_[at].element != noElement)
            at = (at + 1) & mask();
        entries_[at] = old[i];
    }
}

// Keeps the blocks and the index that only this table holds, for reuse, and lets go of the shared
// ones, whose elements other tables still need.
template <class Key, class Mapped, class Hash, class KeyEqual>
void HandleTable<Key, Mapped, Hash, KeyEqual>::clear() noexcept
{
    if (chunks_) {
        std::erase_if(*chunks_, [](const Chunk& chunk) { return chunk.use_count() > 1; });
        slotCapacity_ = 0;
        blockStarts_.clear();
        for (Chunk& chunk : *chunks_) {
            std::atomic_thread_fence(std::memory_order_acquire);
            destroyElements(*chunk);
            chunk->used = 0;
            slotCapacity_ += chunk->capacity;
            // Cannot allocate: clearing the list kept its capacity, and no more blocks remain than
            // before.
            blockStarts_.push_back(chunk->storage);
        }
    }
    current_ = 0;
    freeSlots_.clear();
    if (index_.use_count() > 1) {
        // The index stays with the tables sharing it; a new one comes with the next insertion.
        index_.reset();
        entries_ = nullptr;
        capacity_ = 0;
        shift_ = 63;
    } else {
        std::fill_n(entries_, capacity_, Entry{0, noElement});
    }
    size_ = 0;
}

// Ends the values but leaves `used` to the caller. The bits must be cleared too, or slots taken
// again later would pass for live before they hold a value.
template <class Key, class Mapped, class Hash, class KeyEqual>
void HandleTable<Key, Mapped, Hash, KeyEqual>::destroyElements(Storage& chunk) noexcept
{
    if constexpr (!std::is_trivially_destructible_v<value_type>) {
        for (size_type i = 0; i < chunk.used; ++i)
            if (chunk.isLive(i))
                std::destroy_at(std::addressof(chunk.storage[i].value));
    }
    std::fill_n(chunk.live, Storage::wordsFor(chunk.used), std::uint64_t{0});
}

// Drops this table's hold on blocks and index; the elements of a block are destroyed only if it
// was the last holder. size_, current_, slotCapacity_ and freeSlots_ are left to the caller.
template <class Key, class Mapped, class Hash, class KeyEqual>
void HandleTable<Key, Mapped, Hash, KeyEqual>::release() noexcept
{
    chunks_.reset();
    blockStarts_.clear();
    index_.reset();
    entries_ = nullptr;
    capacity_ = 0;
    shift_ = 63;
}
