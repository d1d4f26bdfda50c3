#pragma once
// The hash table behind the record tables (HandleMap, HandleSet): the interface of
// std::unordered_map and std::unordered_set, built for tables of a million records.
//
// - Elements never move. A pointer or reference to an element stays valid until that element
//   is erased, whatever else is inserted or erased, as with the standard node-based tables.
// - Elements live side by side in blocks (of at most 64 KiB: reserve() asks for blocks of that
//   size, the last one smaller; otherwise blocks grow to it) instead of one allocation each, with no header: one bit a place
//   in a bitmap at the block's end tells whether it holds an element. An open-addressing index,
//   kept at most 3/4 full, holds 8 bytes an element: the high half of the element's hash (homes
//   are taken from the top bits, so it suffices to place entries again when the index grows)
//   and the element's number (its block's place in the list of blocks and its place in the
//   block), which leads to its address through a small per-table list of block starts. A look-up
//   reads one or a few neighbouring index entries and then the element itself, instead of
//   walking through separately allocated nodes. Besides the elements themselves, a table of a
//   million elements thus costs 8 to 16 MB of index and 128 KB of bitmaps.
// - The iteration order is the order of insertion; a new element takes the place of the most
//   recently erased one, if any. It depends on nothing but the sequence of operations (no
//   addresses, no seeds), and a copy iterates in the same order as its original.
//
// Iterators stay valid across insertions (unlike the standard tables' across a rehash) and
// across the erasure of other elements.
//
// A copy shares the original's blocks and index instead of copying them: copying, keeping and
// releasing many versions of a large table costs in proportion to what differs between them
// (only the index, one array, is copied whole, by the first insertion or erasure in a copy; it
// refers to elements by number, which stays when their block is copied). A shared block is
// copied into a table of its own when that table first changes an element in it (any mutable
// access counts: a non-const find, at, operator[], insertion, erasure; a non-const begin() of a
// map takes every block). The elements of the copied block get new addresses in the table that
// changed; the other tables sharing it, and pointers into them, are not affected. A table whose
// blocks nobody else holds behaves as described above. A mutable reference or iterator taken
// before the table was copied must not be used to change the element afterwards (the change
// would reach the copy too): look the element up again. Tables sharing blocks may be used from
// different threads as long as each table is used from one thread at a time: a block or index
// is only written while one table holds it.
//
// Why a table of our own: no library Debian offers gives stable element addresses, insertion
// order and these bulk operations together. Against std::unordered_map, measured with
// bench/HandleTableBenchmark.cpp (keys like Gramps handles, "_" and 27 characters; 32-byte
// values; CPU milliseconds for all keys, medians of 3; release build on a shared 8-core 2.2 GHz
// machine at load average 12 to 16, so the figures are rough):
//
//                        Text::Hash/Text::Equal           std::hash
//   operation   keys    HandleTable  unordered_map   HandleTable  unordered_map
//   insert      100k          13.0        38.0            10.2         49.8
//               1M           265         803             207          863
//   find, hit   100k          48.4        38.3            30.2         22.9
//               1M           613         768             449          495
//   find, miss  100k           8.1        32.9             6.3         18.2
//               1M           175         665             136          423
//   iterate     100k           0.31       12.7             0.42        12.3
//               1M             9.2       181              10.8        187
//   copy        100k          10.0        21.6            10.6         19.1
//               1M           237         308             246          321
//   erase       100k          47.9        73.6            59.2         59.8
//               1M           626        1473             799         1240
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace HandleTableDetail {

template <class Key, class Mapped>
struct Kind {
    using value_type = std::pair<const Key, Mapped>;
    static const Key& key(const value_type& value) { return value.first; }
    static constexpr bool isMap = true;
};

template <class Key>
struct Kind<Key, void> {
    using value_type = Key;
    static const Key& key(const value_type& value) { return value; }
    static constexpr bool isMap = false;
};

// mapped_type exists for maps only, as with the standard tables.
template <class Mapped>
struct MappedType {
    using mapped_type = Mapped;
};
template <>
struct MappedType<void> {};

// Memory for element blocks and indexes. Blocks of several megabytes are aligned and marked
// for transparent huge pages where the system offers them on request: a table of a million
// records then costs a few hundred page faults instead of a few hundred thousand, and its
// look-ups miss the address translation cache less often.
void* allocateBlock(std::size_t bytes);
void releaseBlock(void* block, std::size_t bytes) noexcept;

}  // namespace HandleTableDetail

template <class Key, class Mapped, class Hash, class KeyEqual>
class HandleTable : public HandleTableDetail::MappedType<Mapped> {
    using Kind = HandleTableDetail::Kind<Key, Mapped>;

public:
    using key_type = Key;
    using value_type = typename Kind::value_type;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using hasher = Hash;
    using key_equal = KeyEqual;
    using reference = value_type&;
    using const_reference = const value_type&;
    using pointer = value_type*;
    using const_pointer = const value_type*;

private:
    // A place for one element, and nothing else: whether it holds one is a bit of its block, and
    // the element's hash is kept in the index only, and only its high half. The few places that
    // need the whole hash without the key's look-up at hand hash the key again.
    struct Slot {
        union {
            value_type value;  // while live
            char raw;          // while erased
        };
        Slot() noexcept {}
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot() {}
    };

    // A block of slots, followed in the same allocation by one bit a slot (set while the slot
    // holds an element); slots [0, used) have been handed out (live or erased), the rest is raw
    // memory, never touched before it is needed. Held by every table that shares it.
    struct Storage;
    using Chunk = std::shared_ptr<Storage>;

    // The list of blocks is allocated apart from the table, so that iterators, which refer to
    // it, stay valid when the table is moved or swapped.
    using Chunks = std::vector<Chunk>;

    // An index entry: the high half of the element's hash (enough to find its home again when
    // the index grows, as homes come from the top bits) and the element's number, from which its
    // slot follows through the table's list of block starts (blockStarts_).
    struct Entry {
        std::uint32_t tag;
        std::uint32_t element;  // noElement: empty
    };
    static constexpr std::uint32_t noElement = std::numeric_limits<std::uint32_t>::max();

    static constexpr bool transparent = requires
    {
        typename Hash::is_transparent;
        typename KeyEqual::is_transparent;
    };

    template <bool Const>
    class Iterator;

public:
    // A set's elements are its keys and cannot be changed in place.
    using iterator = std::conditional_t<Kind::isMap, Iterator<false>, Iterator<true>>;
    using const_iterator = Iterator<true>;

    HandleTable() = default;
    explicit HandleTable(size_type expected) : HandleTable() { reserve(expected); }
    HandleTable(std::initializer_list<value_type> values) : HandleTable() { insert(values); }
    template <class InputIterator>
    HandleTable(InputIterator first, InputIterator last) : HandleTable()
    {
        insert(first, last);
    }

    // Shares the original's blocks and index.
    HandleTable(const HandleTable& other);

    HandleTable(HandleTable&& other) noexcept { swap(other); }

    HandleTable& operator=(const HandleTable& other)
    {
        if (this != &other) {
            HandleTable copy(other);
            swap(copy);
        }
        return *this;
    }

    HandleTable& operator=(HandleTable&& other) noexcept
    {
        if (this != &other) {
            HandleTable emptied;
            swap(emptied);
            swap(other);
        }
        return *this;
    }

    HandleTable& operator=(std::initializer_list<value_type> values)
    {
        HandleTable replacement(values);
        swap(replacement);
        return *this;
    }

    ~HandleTable() { release(); }

    void swap(HandleTable& other) noexcept;
    friend void swap(HandleTable& a, HandleTable& b) noexcept { a.swap(b); }

    // --- Iteration ------------------------------------------------------------------------

    // A map's mutable iteration may change any element: the table takes every block first.
    iterator begin()
    {
        if constexpr (Kind::isMap)
            ownAll();
        return iteratorAt<iterator>(firstLive());
    }
    const_iterator begin() const noexcept { return iteratorAt<const_iterator>(firstLive()); }
    const_iterator cbegin() const noexcept { return begin(); }
    iterator end() noexcept { return iterator(chunks_.get(), nullptr, noElement); }
    const_iterator end() const noexcept { return const_iterator(chunks_.get(), nullptr, noElement); }
    const_iterator cend() const noexcept { return end(); }

    // --- Size -----------------------------------------------------------------------------

    bool empty() const noexcept { return size_ == 0; }
    size_type size() const noexcept { return size_; }
    size_type max_size() const noexcept
    {
        return std::min({std::numeric_limits<difference_type>::max() / sizeof(Slot), maximumBlocks * largestChunk,
                         maximumIndexCapacity / maximumLoadDenominator * maximumLoadNumerator});
    }
    // The bytes of the element blocks and the index this table holds (shared ones included),
    // not counting what the elements allocate themselves.
    std::size_t allocatedBytes() const noexcept
    {
        return slotCapacity_ * sizeof(Slot) + (slotCapacity_ + 7) / 8 + capacity_ * sizeof(Entry);
    }

    // Room for `count` elements in all without another allocation.
    // Blocks hold at most largestChunk elements, so that a shared block a change copies stays small.
    void reserve(size_type count)
    {
        growIndexFor(count);
        while (count > slotCapacity_)
            addChunk(std::min(count - slotCapacity_, largestChunk));
    }
    void rehash(size_type buckets)
    {
        if (buckets > capacity_)
            rebuildIndex(std::bit_ceil(std::min(std::max(buckets, minimumIndexCapacity), maximumIndexCapacity)));
    }
    size_type bucket_count() const noexcept { return capacity_; }
    float load_factor() const noexcept
    {
        return capacity_ == 0 ? 0.0F : static_cast<float>(size_) / static_cast<float>(capacity_);
    }
    // The index keeps a load factor of its own; a requested one is accepted and has no effect.
    float max_load_factor() const noexcept
    {
        return static_cast<float>(maximumLoadNumerator) / static_cast<float>(maximumLoadDenominator);
    }
    void max_load_factor(float) noexcept {}

    hasher hash_function() const { return hash_; }
    key_equal key_eq() const { return equal_; }

    // Erases every element; the memory of blocks no other table shares is kept for what comes
    // next.
    void clear() noexcept;

    // --- Look-up --------------------------------------------------------------------------

    iterator find(const key_type& key) { return iteratorAt<iterator>(forWriting(findElement(key))); }
    const_iterator find(const key_type& key) const { return iteratorAt<const_iterator>(findElement(key)); }
    template <class K>
    requires transparent iterator find(const K& key) { return iteratorAt<iterator>(forWriting(findElement(key))); }
    template <class K>
    requires transparent const_iterator find(const K& key)
    const { return iteratorAt<const_iterator>(findElement(key)); }

    bool contains(const key_type& key) const { return findElement(key) != noElement; }
    template <class K>
    requires transparent bool contains(const K& key) const { return findElement(key) != noElement; }

    size_type count(const key_type& key) const { return contains(key) ? 1 : 0; }
    template <class K>
    requires transparent size_type count(const K& key)
    const { return contains(key) ? 1 : 0; }

    std::pair<iterator, iterator> equal_range(const key_type& key) { return rangeOf(find(key)); }
    std::pair<const_iterator, const_iterator> equal_range(const key_type& key) const { return rangeOf(find(key)); }
    template <class K>
    requires transparent std::pair<iterator, iterator> equal_range(const K& key) { return rangeOf(find(key)); }
    template <class K>
    requires transparent std::pair<const_iterator, const_iterator> equal_range(const K& key)
    const { return rangeOf(find(key)); }

    template <class M = Mapped>
    requires(!std::is_void_v<M>) M& at(const key_type& key)
    {
        return slotAt(forWriting(checked(findElement(key))))->value.second;
    }
    template <class M = Mapped>
    requires(!std::is_void_v<M>) const M& at(const key_type& key) const
    {
        return slotAt(checked(findElement(key)))->value.second;
    }
    template <class K, class M = Mapped>
    requires(transparent && !std::is_void_v<M>) M& at(const K& key)
    {
        return slotAt(forWriting(checked(findElement(key))))->value.second;
    }
    template <class K, class M = Mapped>
    requires(transparent && !std::is_void_v<M>) const M& at(const K& key) const
    {
        return slotAt(checked(findElement(key)))->value.second;
    }

    template <class M = Mapped>
    requires(!std::is_void_v<M>) M& operator[](const key_type& key) { return try_emplace(key).first->second; }
    template <class M = Mapped>
    requires(!std::is_void_v<M>) M& operator[](key_type&& key) { return try_emplace(std::move(key)).first->second; }

    // --- Insertion ------------------------------------------------------------------------

    std::pair<iterator, bool> insert(const value_type& value)
    {
        return insertUnique(Kind::key(value),
                            [&](Slot* slot) { std::construct_at(std::addressof(slot->value), value); });
    }
    std::pair<iterator, bool> insert(value_type&& value)
    {
        return insertUnique(Kind::key(value),
                            [&](Slot* slot) { std::construct_at(std::addressof(slot->value), std::move(value)); });
    }
    template <class P>
    requires(Kind::isMap&& std::is_constructible_v<value_type, P&&>) std::pair<iterator, bool> insert(P&& value)
    {
        return emplace(std::forward<P>(value));
    }
    iterator insert(const_iterator, const value_type& value) { return insert(value).first; }
    iterator insert(const_iterator, value_type&& value) { return insert(std::move(value)).first; }
    template <class InputIterator>
    void insert(InputIterator first, InputIterator last)
    {
        for (; first != last; ++first)
            emplace(*first);
    }
    void insert(std::initializer_list<value_type> values) { insert(values.begin(), values.end()); }

    template <class... Args>
    std::pair<iterator, bool> emplace(Args&&... args)
    {
        return emplaceDispatch(std::forward<Args>(args)...);
    }
    template <class... Args>
    iterator emplace_hint(const_iterator, Args&&... args)
    {
        return emplace(std::forward<Args>(args)...).first;
    }

    template <class... Args, class M = Mapped>
    requires(!std::is_void_v<M>) std::pair<iterator, bool> try_emplace(const key_type& key, Args&&... args)
    {
        return insertUnique(key, [&](Slot* slot) {
            std::construct_at(std::addressof(slot->value), std::piecewise_construct, std::forward_as_tuple(key),
                              std::forward_as_tuple(std::forward<Args>(args)...));
        });
    }
    template <class... Args, class M = Mapped>
    requires(!std::is_void_v<M>) std::pair<iterator, bool> try_emplace(key_type&& key, Args&&... args)
    {
        return insertUnique(key, [&](Slot* slot) {
            std::construct_at(std::addressof(slot->value), std::piecewise_construct,
                              std::forward_as_tuple(std::move(key)),
                              std::forward_as_tuple(std::forward<Args>(args)...));
        });
    }
    template <class... Args, class M = Mapped>
    requires(!std::is_void_v<M>) iterator try_emplace(const_iterator, const key_type& key, Args&&... args)
    {
        return try_emplace(key, std::forward<Args>(args)...).first;
    }
    template <class... Args, class M = Mapped>
    requires(!std::is_void_v<M>) iterator try_emplace(const_iterator, key_type&& key, Args&&... args)
    {
        return try_emplace(std::move(key), std::forward<Args>(args)...).first;
    }

    template <class Object, class M = Mapped>
    requires(!std::is_void_v<M>) std::pair<iterator, bool> insert_or_assign(const key_type& key, Object&& object)
    {
        auto result = try_emplace(key, std::forward<Object>(object));
        if (!result.second)
            result.first->second = std::forward<Object>(object);
        return result;
    }
    template <class Object, class M = Mapped>
    requires(!std::is_void_v<M>) std::pair<iterator, bool> insert_or_assign(key_type&& key, Object&& object)
    {
        auto result = try_emplace(std::move(key), std::forward<Object>(object));
        if (!result.second)
            result.first->second = std::forward<Object>(object);
        return result;
    }
    template <class Object, class M = Mapped>
    requires(!std::is_void_v<M>) iterator insert_or_assign(const_iterator, const key_type& key, Object&& object)
    {
        return insert_or_assign(key, std::forward<Object>(object)).first;
    }
    template <class Object, class M = Mapped>
    requires(!std::is_void_v<M>) iterator insert_or_assign(const_iterator, key_type&& key, Object&& object)
    {
        return insert_or_assign(std::move(key), std::forward<Object>(object)).first;
    }

    // Moves over each element of `source` whose key this table lacks, in the source's order;
    // the others stay in `source`. (Unlike the standard tables, the moved elements get new
    // addresses.)
    template <class OtherHash, class OtherEqual>
    void merge(HandleTable<Key, Mapped, OtherHash, OtherEqual>& source)
    {
        if (static_cast<const void*>(&source) == static_cast<const void*>(this))
            return;
        source.ownAll();  // its elements are moved out
        for (auto it = source.begin(); it != source.end();) {
            if (contains(Kind::key(*it))) {
                ++it;
                continue;
            }
            insert(std::move(const_cast<value_type&>(*it)));
            it = source.erase(it);
        }
    }
    template <class OtherHash, class OtherEqual>
    void merge(HandleTable<Key, Mapped, OtherHash, OtherEqual>&& source)
    {
        merge(source);
    }

    // --- Erasure --------------------------------------------------------------------------

    iterator erase(const_iterator position)
    {
        const std::uint32_t element = position.element_;
        ownIndex();
        own(element >> blockBits);
        const std::uint32_t next = nextLive(*chunks_, element);
        eraseSlot(element);
        return iteratorAt<iterator>(next);
    }
    template <class I = iterator>
    requires(!std::is_same_v<I, const_iterator>) iterator erase(iterator position)
    {
        return erase(const_iterator(position));
    }
    iterator erase(const_iterator first, const_iterator last)
    {
        if (first == last)
            return iteratorAt<iterator>(last.element_);
        ownIndex();
        ownAll();
        std::uint32_t at = first.element_;
        const std::uint32_t stop = last.element_;
        while (at != stop) {
            const std::uint32_t next = nextLive(*chunks_, at);
            eraseSlot(at);
            at = next;
        }
        return iteratorAt<iterator>(stop);
    }
    size_type erase(const key_type& key) { return eraseKey(key); }
    template <class K>
    requires(transparent && !std::is_convertible_v<const K&, const_iterator> &&
             !std::is_convertible_v<const K&, iterator>) size_type erase(const K& key)
    {
        return eraseKey(key);
    }

    // --- Bulk work ------------------------------------------------------------------------
    // A pass that looks up or files many keys can hide the memory latency of each look-up:
    // compute the hashes first, ask for the index entries (and elements) of keys a few steps
    // ahead, and then look up or insert with the hash already known. `hash` must always be
    // hashFor() of the same key.

    template <class K>
    requires(transparent || std::is_same_v<K, Key>) std::uint64_t hashFor(const K& key)
    const { return hashOf(key); }

    // Starts fetching the index entries a look-up of `hash` reads first.
    void prefetchIndex(std::uint64_t hash) const noexcept
    {
        if (capacity_ != 0)
            __builtin_prefetch(entries_ + homeOf(hash));
    }

    // Starts fetching the element a look-up of `hash` would most likely land on (best after
    // prefetchIndex for the same hash a little earlier).
    void prefetchElement(std::uint64_t hash) const noexcept
    {
        if (const Entry* entry = likelyEntry(hash))
            __builtin_prefetch(slotAt(entry->element));
    }

    // Starts fetching the text of the key a look-up of `hash` would most likely compare with,
    // for keys that hold their text elsewhere (best after prefetchElement for the same hash a
    // little earlier, so that the element itself is at hand).
    void prefetchKey(std::uint64_t hash) const noexcept
    {
        if constexpr (requires(const Key& key) { key.data(); }) {
            if (const Entry* entry = likelyEntry(hash))
                __builtin_prefetch(Kind::key(slotAt(entry->element)->value).data());
        }
    }

    template <class K>
    requires(transparent || std::is_same_v<K, Key>) iterator findHashed(std::uint64_t hash, const K& key)
    {
        return iteratorAt<iterator>(size_ == 0 ? noElement : forWriting(findElement(hash, key)));
    }
    template <class K>
    requires(transparent || std::is_same_v<K, Key>) const_iterator findHashed(std::uint64_t hash, const K& key)
    const { return iteratorAt<const_iterator>(size_ == 0 ? noElement : findElement(hash, key)); }

    // try_emplace with the key's hash known.
    template <class... Args, class M = Mapped>
    requires(!std::is_void_v<M>) std::pair<iterator, bool> tryEmplaceHashed(std::uint64_t hash, key_type&& key,
                                                                            Args&&... args)
    {
        return insertUnique(hash, key, [&](Slot* slot) {
            std::construct_at(std::addressof(slot->value), std::piecewise_construct,
                              std::forward_as_tuple(std::move(key)),
                              std::forward_as_tuple(std::forward<Args>(args)...));
        });
    }

    // insert with the key's hash known.
    template <class K = Key>
    requires std::is_void_v<Mapped> std::pair<iterator, bool> insertHashed(std::uint64_t hash, const K& key)
    {
        return insertUnique(hash, key, [&](Slot* slot) { std::construct_at(std::addressof(slot->value), key); });
    }

    // --- Versions -------------------------------------------------------------------------
    // A table and a copy of it (or a copy of a copy...) share the blocks neither has changed
    // since. These let a caller find what differs between the two by looking at the other
    // blocks only.

    // Calls visit(element) for each element of this table in a block that `other` does not
    // hold at the same place, in iteration order. Every other element of this table is also
    // in `other`, at the same address.
    template <class Visit>
    void forEachUnshared(const HandleTable& other, Visit&& visit) const;

    // Calls changed(element) for each element of `after` that `before` lacks or holds
    // differently (same(beforeElement, afterElement) false; an element both share is the same),
    // in `after`'s order, then removed(element) for each element of `before` that `after` lacks,
    // in `before`'s order.
    template <class Same, class Changed, class Removed>
    static void forEachDifference(const HandleTable& before, const HandleTable& after, Same&& same, Changed&& changed,
                                  Removed&& removed);

    // The address ranges, as [first, last) byte addresses, of this table's blocks that `other`
    // does not hold at the same place, in increasing order of address: an element of this
    // table lies in none of them exactly when `other` shares it.
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> rangesUnshared(const HandleTable& other) const;

    // The place of the element with this key (which must be in the table) in the iteration
    // order: of two elements, the one with the smaller place comes first.
    template <class K>
    requires(transparent || std::is_same_v<K, Key>) std::uint64_t positionOf(const K& key)
    const
    {
        const std::uint32_t element = checked(findElement(key));
        return (std::uint64_t{element >> blockBits} << 32) | (element & (blockStride - 1));
    }

    // --- Comparison -----------------------------------------------------------------------

    // Equal when both hold the same elements: each element of one is found by its key in the
    // other, and the two compare equal.
    friend bool operator==(const HandleTable& a, const HandleTable& b)
    {
        if (a.size_ != b.size_)
            return false;
        for (std::uint32_t element = a.firstLive(); element != noElement; element = nextLive(*a.chunks_, element)) {
            const Slot* slot = a.slotAt(element);
            const Slot* other = b.findSlot(Kind::key(slot->value));
            if (other == slot)
                continue;  // a shared element
            if (other == nullptr || !(other->value == slot->value))
                return false;
        }
        return true;
    }

private:
    // A table that grows without reserve() takes blocks of doubling size up to a limit small
    // enough for the heap to serve them from memory freed elsewhere (such as a parsed document
    // being taken apart while its records are filed).
    static constexpr size_type minimumChunk = 4;
    static constexpr size_type largestChunk = std::max<size_type>(minimumChunk, (size_type{64} << 10) / sizeof(Slot));
    static constexpr size_type largestGrowthChunk = largestChunk;
    static constexpr size_type minimumIndexCapacity = 8;
    // A block's elements are numbered in a range of blockStride numbers, whatever its size;
    // the numbers, and the index's homes, fit in 32 bits.
    static constexpr unsigned blockBits = static_cast<unsigned>(std::bit_width(largestChunk - 1));
    static constexpr size_type blockStride = size_type{1} << blockBits;
    static constexpr size_type maximumBlocks = (size_type{1} << (32 - blockBits)) - 1;
    static constexpr size_type maximumIndexCapacity = size_type{1} << 32;
    static constexpr size_type maximumLoadNumerator = 3;
    static constexpr size_type maximumLoadDenominator = 4;

    template <class K>
    static constexpr bool usableForLookUp = std::is_same_v<K, Key> ||
                                            (transparent && std::is_invocable_v<const Hash&, const K&> &&
                                             std::is_invocable_v<const KeyEqual&, const Key&, const K&>);

    // Fibonacci hashing: the high bits of the product depend on every bit of the hash, so the
    // index position is taken from them. Multiplying by an odd number loses nothing: equal
    // mixed hashes mean equal hashes.
    static std::uint64_t mix(std::size_t hash) { return static_cast<std::uint64_t>(hash) * 0x9E3779B97F4A7C15ULL; }

    template <class K>
    std::uint64_t hashOf(const K& key) const
    {
        return mix(hash_(key));
    }

    size_type homeOf(std::uint64_t hash) const { return static_cast<size_type>(hash >> shift_); }
    static std::uint32_t tagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
    size_type homeOfEntry(const Entry& entry) const { return homeOf(std::uint64_t{entry.tag} << 32); }

    // Element numbers: the block's place in the list of blocks, then the slot's within the block.
    Slot* slotAt(std::uint32_t element) const noexcept
    {
        return blockStarts_[element >> blockBits] + (element & (blockStride - 1));
    }
    static std::uint32_t numberOf(size_type block, size_type slot) noexcept
    {
        return static_cast<std::uint32_t>((block << blockBits) | slot);
    }
    static Slot* slotIn(const Chunks& chunks, std::uint32_t element) noexcept
    {
        return chunks[element >> blockBits]->storage + (element & (blockStride - 1));
    }
    Storage& blockOf(std::uint32_t element) const noexcept { return *(*chunks_)[element >> blockBits]; }

    template <class It>
    It iteratorAt(std::uint32_t element) const noexcept
    {
        return It(chunks_.get(), element == noElement ? nullptr : slotAt(element), element);
    }
    size_type mask() const { return capacity_ - 1; }

    template <class K>
    std::uint32_t findElement(const K& key) const
    {
        if (size_ == 0)
            return noElement;
        return findElement(hashOf(key), key);
    }
    template <class K>
    Slot* findSlot(const K& key) const
    {
        const std::uint32_t element = findElement(key);
        return element == noElement ? nullptr : slotAt(element);
    }

    // The first index entry with this hash on its probe path (most likely the element a
    // look-up of it lands on), or null.
    const Entry* likelyEntry(std::uint64_t hash) const noexcept
    {
        if (size_ == 0)
            return nullptr;
        const std::uint32_t tag = tagOf(hash);
        for (size_type at = homeOf(hash);; at = (at + 1) & mask()) {
            const Entry& entry = entries_[at];
            if (entry.element == noElement)
                return nullptr;
            if (entry.tag == tag)
                return &entry;
        }
    }

    template <class K>
    std::uint32_t findElement(std::uint64_t hash, const K& key) const
    {
        const std::uint32_t tag = tagOf(hash);
        for (size_type at = homeOf(hash);; at = (at + 1) & mask()) {
            const Entry& entry = entries_[at];
            if (entry.element == noElement)
                return noElement;
            if (entry.tag == tag && equal_(Kind::key(slotAt(entry.element)->value), key))
                return entry.element;
        }
    }

    static std::uint32_t checked(std::uint32_t element)
    {
        if (element == noElement)
            throw std::out_of_range("HandleTable::at: no element has this key");
        return element;
    }

    template <class It>
    std::pair<It, It> rangeOf(It found) const
    {
        It next = found;
        if (found.slot_ != nullptr)
            ++next;
        return {found, next};
    }

    std::uint32_t firstLive() const noexcept
    {
        if (!chunks_ || chunks_->empty())
            return noElement;
        return liveFrom(*chunks_, 0, 0);
    }

    static std::uint32_t nextLive(const Chunks& chunks, std::uint32_t element) noexcept
    {
        return liveFrom(chunks, element >> blockBits, (element & (blockStride - 1)) + 1);
    }

    // The first live element at slot `slot` of block `block` or after it.
    static std::uint32_t liveFrom(const Chunks& chunks, size_type block, size_type slot) noexcept;

    // (key, mapped) for a map, or the key for a set, is looked up before anything is made.
    template <class A, class B>
    requires(Kind::isMap&& usableForLookUp<std::remove_cvref_t<A>>) std::pair<iterator, bool> emplaceDispatch(
        A&& key, B&& mapped)
    {
        return insertUnique(key, [&](Slot* slot) {
            std::construct_at(std::addressof(slot->value), std::forward<A>(key), std::forward<B>(mapped));
        });
    }
    template <class A>
    requires(!Kind::isMap && usableForLookUp<std::remove_cvref_t<A>>) std::pair<iterator, bool> emplaceDispatch(A&& key)
    {
        return insertUnique(key,
                            [&](Slot* slot) { std::construct_at(std::addressof(slot->value), std::forward<A>(key)); });
    }
    // A whole pair for a map.
    template <class P>
    requires(Kind::isMap&& requires(P&& p) {
        p.first;
        p.second;
    } && usableForLookUp<std::remove_cvref_t<decltype(std::declval<P&&>().first)>>)
        std::pair<iterator, bool> emplaceDispatch(P&& pair)
    {
        return insertUnique(pair.first,
                            [&](Slot* slot) { std::construct_at(std::addressof(slot->value), std::forward<P>(pair)); });
    }
    // Anything else: the element is made first, and then its key is looked up.
    template <class... Args>
    std::pair<iterator, bool> emplaceDispatch(Args&&... args);

    // Looks `key` up and, when it is missing, makes the element with `make` in a new slot.
    template <class K, class Make>
    std::pair<iterator, bool> insertUnique(const K& key, Make&& make)
    {
        return insertUnique(hashOf(key), key, std::forward<Make>(make));
    }

    template <class K, class Make>
    std::pair<iterator, bool> insertUnique(std::uint64_t hash, const K& key, Make&& make);

    // Enters a slot whose element has just been made (the index has room for it).
    void link(std::uint32_t element, std::uint64_t hash) noexcept
    {
        blockOf(element).markLive(element & (blockStride - 1));
        size_type at = homeOf(hash);
        while (entries_[at].element != noElement)
            at = (at + 1) & mask();
        entries_[at] = Entry{tagOf(hash), element};
        ++size_;
    }

    template <class K>
    size_type eraseKey(const K& key)
    {
        if (size_ == 0)
            return 0;
        const std::uint64_t hash = hashOf(key);
        const std::uint32_t element = findElement(hash, key);
        if (element == noElement)
            return 0;
        ownIndex();
        own(element >> blockBits);
        eraseSlot(element, hash);
        return 1;
    }

    // Hashing the key may allocate (a key not in NFC), so it happens before anything changes.
    void eraseSlot(std::uint32_t element) { eraseSlot(element, hashOf(Kind::key(slotAt(element)->value))); }

    void eraseSlot(std::uint32_t element, std::uint64_t hash) noexcept;

    // --- Element space --------------------------------------------------------------------

    // A slot to make an element in: the most recently freed one, else the next fresh one.
    std::uint32_t acquireSlot();

    // Called for a slot of a block this table holds alone.
    void releaseSlot(std::uint32_t element) noexcept
    {
        blockOf(element).markErased(element & (blockStride - 1));
        freeSlots_.push_back(element);
    }

    void addChunk(size_type count);

    // --- Sharing --------------------------------------------------------------------------

    // The block `index`, made this table's own: a block another table shares is copied first.
    Storage& own(size_type index);

    // An element a mutable reference or iterator is about to be handed out for.
    std::uint32_t forWriting(std::uint32_t element)
    {
        if constexpr (Kind::isMap) {
            if (element != noElement)
                own(element >> blockBits);
        }
        return element;
    }

    void ownAll()
    {
        if (chunks_)
            for (size_type index = 0; index < chunks_->size(); ++index)
                own(index);
    }

    // --- Index ----------------------------------------------------------------------------

    // Also makes the index this table's own: every insertion comes here first.
    void growIndexFor(size_type count);

    static std::shared_ptr<Entry> makeIndex(size_type capacity);

    // The index, made this table's own before an entry changes: an index another table shares
    // is copied first.
    void ownIndex();

    void rebuildIndex(size_type capacity);

    static void destroyElements(Storage& chunk) noexcept;

    void release() noexcept;

    [[no_unique_address]] Hash hash_{};
    [[no_unique_address]] KeyEqual equal_{};
    std::unique_ptr<Chunks> chunks_;  // made with the first block
    std::vector<Slot*> blockStarts_;  // each block's first slot, in the order of chunks_
    size_type current_ = 0;           // blocks before this one have no fresh slots left
    size_type slotCapacity_ = 0;
    std::vector<std::uint32_t> freeSlots_;  // the numbers of erased slots, most recent last
    std::shared_ptr<Entry> index_;          // owns entries_; shared by copies until one of them changes
    Entry* entries_ = nullptr;
    size_type capacity_ = 0;  // a power of two, or 0 before the first insertion
    unsigned shift_ = 63;
    size_type size_ = 0;

public:
    // --- Filing many new elements at once ---------------------------------------------------

    // Files one new element for each of `hashes` (each hashFor() of the element's key), in
    // order, as that many try_emplace calls would, and returns the elements' addresses in that
    // order; null for an element whose key the table already held (or an earlier element of
    // the call had), which is not filed (its place may be taken by a later insertion).
    // make(i, place) constructs element i at `place`. The elements are made first, through
    // run(count, work), which must call work(begin, end) for ranges that together cover
    // [0, count), and may do so on several threads at once (make then must allow that): the
    // first touch of the fresh memory of many large elements is then shared out. The index is
    // filled afterwards on the calling thread. If making an element throws, the table is left
    // as it was and the exception passes on.
    template <class Make, class Run>
    std::vector<pointer> fileMany(const std::vector<std::uint64_t>& hashes, Make&& make, Run&& run);
};

// Member definitions kept apart from the class, and the bulk work.
#include "model/shared/HandleTableBulk.hpp"
#include "model/shared/HandleTableStorage.hpp"
