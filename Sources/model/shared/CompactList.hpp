#pragma once
// CompactList: a record's list of handles (or other small values), in 8 bytes.
//
// A tree of a million people holds several lists in each person and family, most of them with
// one or two elements. A std::vector costs 24 bytes in the record for each, empty or not, and a
// vector filled by push_back keeps the slack of its growth. A CompactList is one pointer: null
// when the list is empty, otherwise the address of one heap block {size, capacity, elements}
// with 32-bit counts. A list built from a known number of elements (a copy, a range, a vector)
// has exactly that capacity; push_back doubles it; shrink_to_fit trims a list after filling.
//
// The list is a value: copying copies the elements. It offers the part of std::vector's
// interface the records' users need, with pointer iterators, and reads and writes JSON as the
// vector does (an array). Elements must move without throwing (RecordText and
// EventParticipation do); every operation that adds elements leaves the list unchanged when it
// throws.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

template <class T>
class CompactList {
    static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>,
                  "the elements are moved between blocks without a way back");
    static_assert(alignof(T) <= 8, "the elements follow an 8-byte header");

public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    CompactList() noexcept = default;
    CompactList(std::initializer_list<T> values) : CompactList(values.begin(), values.end()) {}
    template <std::input_iterator Iterator, std::sentinel_for<Iterator> Sentinel>
    CompactList(Iterator first, Sentinel last)
    {
        if constexpr (std::forward_iterator<Iterator>) {
            block_ = allocate(checkedCount(static_cast<size_type>(std::ranges::distance(first, last))));
            Guard guard{block_};
            for (; first != last; ++first)
                appendInPlace(*first);
            guard.release();
        } else {
            for (; first != last; ++first)
                emplace_back(*first);
        }
    }
    CompactList(const std::vector<T>& values) : CompactList(values.begin(), values.end()) {}
    CompactList(std::vector<T>&& values)
        : CompactList(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()))
    {
        values.clear();
    }
    CompactList(const CompactList& other) : CompactList(other.begin(), other.end()) {}
    CompactList(CompactList&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    CompactList& operator=(const CompactList& other)
    {
        if (this != &other) {
            CompactList copy(other);
            swap(copy);
        }
        return *this;
    }
    CompactList& operator=(CompactList&& other) noexcept
    {
        if (this != &other) {
            CompactList taken(std::move(other));
            swap(taken);
        }
        return *this;
    }
    CompactList& operator=(std::initializer_list<T> values)
    {
        CompactList copy(values);
        swap(copy);
        return *this;
    }
    ~CompactList() { destroy(block_); }

    void swap(CompactList& other) noexcept { std::swap(block_, other.block_); }
    friend void swap(CompactList& a, CompactList& b) noexcept { a.swap(b); }

    // MARK: Size and access

    size_type size() const noexcept { return block_ == nullptr ? 0 : block_->size; }
    size_type capacity() const noexcept { return block_ == nullptr ? 0 : block_->capacity; }
    bool empty() const noexcept { return size() == 0; }
    static constexpr size_type max_size() noexcept { return std::numeric_limits<std::uint32_t>::max(); }

    T* data() noexcept { return block_ == nullptr ? nullptr : block_->elements(); }
    const T* data() const noexcept { return block_ == nullptr ? nullptr : block_->elements(); }
    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size(); }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size(); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

    T& operator[](size_type index) noexcept { return data()[index]; }
    const T& operator[](size_type index) const noexcept { return data()[index]; }
    T& at(size_type index)
    {
        if (index >= size())
            throw std::out_of_range("CompactList::at: index out of range");
        return data()[index];
    }
    const T& at(size_type index) const
    {
        if (index >= size())
            throw std::out_of_range("CompactList::at: index out of range");
        return data()[index];
    }
    T& front() noexcept { return data()[0]; }
    const T& front() const noexcept { return data()[0]; }
    T& back() noexcept { return data()[size() - 1]; }
    const T& back() const noexcept { return data()[size() - 1]; }

    std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

    // MARK: Adding

    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }
    template <class... Arguments>
    T& emplace_back(Arguments&&... arguments)
    {
        if (block_ != nullptr && block_->size < block_->capacity) {
            appendInPlace(std::forward<Arguments>(arguments)...);
            return back();
        }
        // The new element is made in the new block before the old ones move, so that an argument
        // referring into this list stays valid, and a throw leaves the list as it was.
        const size_type count = size();
        Block* grown = allocate(grownCapacity(count + 1));
        Guard guard{grown};
        ::new (static_cast<void*>(grown->elements() + count)) T(std::forward<Arguments>(arguments)...);
        guard.release();
        relocate(data(), count, grown->elements());
        grown->size = static_cast<std::uint32_t>(count + 1);
        adopt(grown);
        return back();
    }
    template <class... Arguments>
    iterator emplace(const_iterator position, Arguments&&... arguments)
    {
        const size_type index = indexOf(position);
        if (index == size()) {
            emplace_back(std::forward<Arguments>(arguments)...);
            return begin() + index;
        }
        T value(std::forward<Arguments>(arguments)...);
        return insertMoved(index, &value, 1);
    }
    iterator insert(const_iterator position, const T& value) { return emplace(position, value); }
    iterator insert(const_iterator position, T&& value) { return emplace(position, std::move(value)); }
    iterator insert(const_iterator position, std::initializer_list<T> values)
    {
        return insert(position, values.begin(), values.end());
    }
    template <std::input_iterator Iterator, std::sentinel_for<Iterator> Sentinel>
    iterator insert(const_iterator position, Iterator first, Sentinel last)
    {
        const size_type index = indexOf(position);
        // Copied first: the range may lie in this list, and a throw must change nothing.
        CompactList values(std::move(first), std::move(last));
        return insertMoved(index, values.data(), values.size());
    }

    void reserve(size_type wanted)
    {
        if (wanted > capacity())
            reallocate(checkedCount(wanted));
    }
    void shrink_to_fit()
    {
        if (block_ != nullptr && block_->size < block_->capacity) {
            if (block_->size == 0)
                clearAndFree();
            else
                reallocate(block_->size);
        }
    }
    void resize(size_type count)
    {
        resizeWith(count, [](T* where) { ::new (static_cast<void*>(where)) T(); });
    }
    void resize(size_type count, const T& value)
    {
        if (count > size() && std::addressof(value) >= begin() && std::addressof(value) < end()) {
            const T copy(value);
            resize(count, copy);
            return;
        }
        resizeWith(count, [&value](T* where) { ::new (static_cast<void*>(where)) T(value); });
    }
    template <std::input_iterator Iterator, std::sentinel_for<Iterator> Sentinel>
    void assign(Iterator first, Sentinel last)
    {
        CompactList values(std::move(first), std::move(last));
        swap(values);
    }
    void assign(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    void assign(size_type count, const T& value)
    {
        CompactList values;
        values.resize(count, value);
        swap(values);
    }

    // MARK: Removing

    iterator erase(const_iterator position) noexcept { return erase(position, position + 1); }
    iterator erase(const_iterator first, const_iterator last) noexcept
    {
        const size_type from = indexOf(first);
        const size_type to = indexOf(last);
        if (from == to)
            return begin() + from;
        T* elements = data();
        std::move(elements + to, elements + size(), elements + from);
        std::destroy(elements + size() - (to - from), elements + size());
        block_->size -= static_cast<std::uint32_t>(to - from);
        return begin() + from;
    }
    void pop_back() noexcept
    {
        std::destroy_at(data() + size() - 1);
        --block_->size;
    }
    // Removes the elements but keeps the block, as std::vector::clear does.
    void clear() noexcept
    {
        if (block_ != nullptr) {
            std::destroy(block_->elements(), block_->elements() + block_->size);
            block_->size = 0;
        }
    }

    // MARK: Comparing

    friend bool operator==(const CompactList& a, const CompactList& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const CompactList& a, const std::vector<T>& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

    // Removal by value and by predicate, found by argument-dependent lookup as std::erase and
    // std::erase_if are for a vector; they answer the number of elements removed.
    template <class Value>
    friend size_type erase(CompactList& list, const Value& value)
    {
        return list.removeIf([&value](const T& element) { return element == value; });
    }
    template <class Predicate>
    friend size_type erase_if(CompactList& list, Predicate predicate)
    {
        return list.removeIf(std::move(predicate));
    }

    // The heap bytes of the list's block (not of what its elements hold), for accounting.
    size_type blockBytes() const noexcept { return block_ == nullptr ? 0 : bytesFor(block_->capacity); }

private:
    struct alignas(8) Block {
        std::uint32_t size;
        std::uint32_t capacity;
        T* elements() noexcept { return reinterpret_cast<T*>(this + 1); }
    };
    static_assert(sizeof(Block) == 8);

    // Frees a block that holds no constructed elements when a construction throws.
    struct Guard {
        Block* block;
        ~Guard()
        {
            if (block != nullptr)
                destroy(block);
        }
        void release() noexcept { block = nullptr; }
    };

    static size_type bytesFor(size_type capacity) noexcept { return sizeof(Block) + capacity * sizeof(T); }
    static size_type checkedCount(size_type count)
    {
        if (count > max_size())
            throw std::length_error("CompactList: too many elements");
        return count;
    }
    static size_type grownCapacity(size_type needed)
    {
        checkedCount(needed);
        return std::clamp<size_type>(2 * (needed - 1), needed, max_size());
    }
    // A block for `capacity` elements (at least one), holding none yet.
    static Block* allocate(size_type capacity)
    {
        if (capacity == 0)
            return nullptr;
        void* memory = ::operator new(bytesFor(capacity));
        return ::new (memory) Block{0, static_cast<std::uint32_t>(capacity)};
    }
    static void destroy(Block* block) noexcept
    {
        if (block == nullptr)
            return;
        std::destroy(block->elements(), block->elements() + block->size);
        ::operator delete(static_cast<void*>(block));
    }
    // Moves `count` elements into raw storage and ends the originals.
    static void relocate(T* from, size_type count, T* to) noexcept
    {
        if (count == 0)
            return;
        std::uninitialized_move(from, from + count, to);
        std::destroy(from, from + count);
    }

    size_type indexOf(const_iterator position) const noexcept { return static_cast<size_type>(position - begin()); }

    template <class... Arguments>
    void appendInPlace(Arguments&&... arguments)
    {
        ::new (static_cast<void*>(block_->elements() + block_->size)) T(std::forward<Arguments>(arguments)...);
        ++block_->size;
    }
    // Frees the old block, whose elements have been moved out.
    void adopt(Block* block) noexcept
    {
        if (block_ != nullptr) {
            block_->size = 0;
            destroy(block_);
        }
        block_ = block;
    }
    void reallocate(size_type capacity)
    {
        Block* moved = allocate(capacity);
        relocate(data(), size(), moved->elements());
        moved->size = static_cast<std::uint32_t>(size());
        adopt(moved);
    }
    void clearAndFree() noexcept { destroy(std::exchange(block_, nullptr)); }

    // Inserts `count` elements moved from `values` (outside this list) at `index`; cannot throw
    // after the allocation.
    iterator insertMoved(size_type index, T* values, size_type count)
    {
        if (count == 0)
            return begin() + index;
        const size_type oldSize = size();
        const size_type newSize = checkedCount(oldSize + count);
        if (newSize > capacity()) {
            Block* grown = allocate(grownCapacity(newSize));
            T* from = data();
            T* to = grown->elements();
            std::uninitialized_move(from, from + index, to);
            std::uninitialized_move(values, values + count, to + index);
            std::uninitialized_move(from + index, from + oldSize, to + index + count);
            std::destroy(from, from + oldSize);
            grown->size = static_cast<std::uint32_t>(newSize);
            adopt(grown);
            return begin() + index;
        }
        T* elements = data();
        // The tail moves up by `count`: its last `count` elements into raw storage, the rest
        // within the list; then the values fill the gap, partly by assignment and partly into the
        // raw storage past the old end.
        const size_type tail = oldSize - index;
        if (tail > count) {
            std::uninitialized_move(elements + oldSize - count, elements + oldSize, elements + oldSize);
            std::move_backward(elements + index, elements + oldSize - count, elements + oldSize);
            std::move(values, values + count, elements + index);
        } else {
            std::uninitialized_move(values + tail, values + count, elements + oldSize);
            std::uninitialized_move(elements + index, elements + oldSize, elements + index + count);
            std::move(values, values + tail, elements + index);
        }
        block_->size = static_cast<std::uint32_t>(newSize);
        return begin() + index;
    }

    template <class Construct>
    void resizeWith(size_type count, Construct construct)
    {
        const size_type oldSize = size();
        if (count <= oldSize) {
            erase(begin() + count, end());
            return;
        }
        // New elements go into a new block before the old ones move, so that a throw leaves the
        // list as it was.
        const bool grows = count > capacity();
        Block* target = grows ? allocate(std::max(checkedCount(count), grownCapacity(oldSize + 1))) : block_;
        T* elements = target->elements();
        size_type made = oldSize;
        try {
            for (; made < count; ++made)
                construct(elements + made);
        } catch (...) {
            std::destroy(elements + oldSize, elements + made);
            if (grows)
                ::operator delete(static_cast<void*>(target));
            throw;
        }
        if (grows) {
            relocate(data(), oldSize, elements);
            adopt(target);
        }
        block_->size = static_cast<std::uint32_t>(count);
    }

    template <class Predicate>
    size_type removeIf(Predicate predicate)
    {
        T* const kept = std::remove_if(begin(), end(), predicate);
        const size_type removed = static_cast<size_type>(end() - kept);
        erase(kept, end());
        return removed;
    }

    Block* block_ = nullptr;
};

template <class Json, class T>
void to_json(Json& json, const CompactList<T>& list)
{
    json = Json::array();
    auto& array = json.template get_ref<typename Json::array_t&>();
    array.reserve(list.size());
    for (const T& element : list)
        array.emplace_back(element);
}

template <class Json, class T>
void from_json(const Json& json, CompactList<T>& list)
{
    list = CompactList<T>(json.template get<std::vector<T>>());
}
