#pragma once
// RecordText: the immutable text of a record field, in 16 bytes.
//
// A tree of a million people holds tens of millions of short texts (handles, identifiers, event
// types, names), and a std::string costs 32 bytes for each however short it is. A RecordText
// keeps a text of up to 15 bytes in place: bytes 0 to 14 hold the characters, byte 15 holds 15
// minus the length (so a text of 15 bytes is ended by that zero byte, and every shorter one by
// the zero bytes after it). A longer text lives in one heap block {reference count, size,
// bytes, NUL} that copies share: copying costs an atomic increment, and records copied to
// other threads may be copied and released there. Bytes 0 to 7 then hold the block's address,
// bytes 8 to 14 the length and byte 15 the marker kHeapTag.
//
// The object is aligned like the address it may hold, so that a block referred to from inside a
// record is found by tools that scan memory for addresses (leak checkers look at aligned words
// only).
//
// The text cannot be changed in place: build a std::string and assign it. It holds any bytes,
// embedded NULs included, and compares, orders and hashes bytewise like std::string.
//
// CompactOptional<RecordText> is an optional text in the same 16 bytes: its absent state is the
// marker kAbsentTag in byte 15, which no text has.
#include <atomic>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "model/shared/CompactOptional.hpp"

class alignas(8) RecordText {
public:
    RecordText() noexcept { setEmpty(); }
    RecordText(std::string_view text) { assign(text.data(), text.size()); }
    RecordText(const std::string& text) { assign(text.data(), text.size()); }
    RecordText(const char* text) { assign(text, std::strlen(text)); }
    RecordText(const RecordText& other) noexcept
    {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        if (isHeap())
            block()->references.fetch_add(1, std::memory_order_relaxed);
    }
    RecordText(RecordText&& other) noexcept
    {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.setEmpty();
    }
    RecordText& operator=(const RecordText& other) noexcept
    {
        if (this != &other) {
            RecordText copy(other);
            swap(copy);
        }
        return *this;
    }
    RecordText& operator=(RecordText&& other) noexcept
    {
        if (this != &other) {
            release();
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
            other.setEmpty();
        }
        return *this;
    }
    ~RecordText() { release(); }

    void swap(RecordText& other) noexcept
    {
        char temporary[sizeof bytes_];
        std::memcpy(temporary, bytes_, sizeof bytes_);
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        std::memcpy(other.bytes_, temporary, sizeof bytes_);
    }
    friend void swap(RecordText& a, RecordText& b) noexcept { a.swap(b); }

    const char* data() const noexcept { return isHeap() ? block()->text() : bytes_; }
    const char* c_str() const noexcept { return data(); }
    std::size_t size() const noexcept { return isHeap() ? heapSize() : kInlineCapacity - tag(); }
    std::size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return tag() == kInlineCapacity; }
    std::string_view view() const noexcept
    {
        return isHeap() ? std::string_view(block()->text(), heapSize()) : inlineView();
    }
    std::string str() const { return std::string(view()); }
    const char* begin() const noexcept { return data(); }
    const char* end() const noexcept { return data() + size(); }
    char operator[](std::size_t index) const noexcept { return data()[index]; }
    // Searching, as std::string_view does it.
    std::size_t find(std::string_view text, std::size_t from = 0) const noexcept { return view().find(text, from); }
    std::size_t find(char c, std::size_t from = 0) const noexcept { return view().find(c, from); }
    std::size_t find_first_of(std::string_view chars, std::size_t from = 0) const noexcept
    {
        return view().find_first_of(chars, from);
    }
    bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }
    bool ends_with(std::string_view suffix) const noexcept { return view().ends_with(suffix); }

    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return str(); }

    // Whether the text lives in a heap block (longer than 15 bytes), and whether two texts
    // share one (for tests and accounting of memory).
    bool isShared() const noexcept { return isHeap(); }
    bool sharesStorageWith(const RecordText& other) const noexcept
    {
        return isHeap() && other.isHeap() && block() == other.block();
    }
    // The heap bytes this text holds (zero for a text kept in place), not divided by sharing.
    std::size_t heapBytes() const noexcept { return isHeap() ? sizeof(Block) + heapSize() + 1 : 0; }

    friend bool operator==(const RecordText& a, const RecordText& b) noexcept
    {
        if (std::memcmp(a.bytes_, b.bytes_, sizeof a.bytes_) == 0)
            return true;  // equal texts in place, or one shared block
        return a.isHeap() && b.isHeap() && a.view() == b.view();
    }
    friend bool operator==(const RecordText& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const RecordText& a, const std::string& b) noexcept
    {
        return a.view() == std::string_view(b);
    }
    friend bool operator==(const RecordText& a, const char* b) noexcept { return a.view() == std::string_view(b); }
    friend std::strong_ordering operator<=>(const RecordText& a, const RecordText& b) noexcept
    {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const RecordText& a, std::string_view b) noexcept { return a.view() <=> b; }
    friend std::strong_ordering operator<=>(const RecordText& a, const std::string& b) noexcept
    {
        return a.view() <=> std::string_view(b);
    }
    friend std::strong_ordering operator<=>(const RecordText& a, const char* b) noexcept
    {
        return a.view() <=> std::string_view(b);
    }

    // Concatenation gives a std::string, as it did when the fields were strings.
    friend std::string operator+(const RecordText& a, const RecordText& b) { return concatenate(a.view(), b.view()); }
    friend std::string operator+(const RecordText& a, std::string_view b) { return concatenate(a.view(), b); }
    friend std::string operator+(std::string_view a, const RecordText& b) { return concatenate(a, b.view()); }
    friend std::string operator+(const RecordText& a, const std::string& b) { return concatenate(a.view(), b); }
    friend std::string operator+(const std::string& a, const RecordText& b) { return concatenate(a, b.view()); }
    friend std::string operator+(std::string&& a, const RecordText& b) { return std::move(a.append(b.view())); }
    friend std::string operator+(const RecordText& a, const char* b) { return concatenate(a.view(), b); }
    friend std::string operator+(const char* a, const RecordText& b) { return concatenate(a, b.view()); }
    friend std::string operator+(const RecordText& a, char b) { return concatenate(a.view(), std::string_view(&b, 1)); }
    friend std::string operator+(char a, const RecordText& b) { return concatenate(std::string_view(&a, 1), b.view()); }

private:
    friend struct CompactOptionalTraits<RecordText>;

    static constexpr std::size_t kInlineCapacity = 15;
    static constexpr unsigned char kHeapTag = 0xFF;
    static constexpr unsigned char kAbsentTag = 0xFE;  // only in an absent CompactOptional
    static constexpr std::uint64_t kSizeMask = (std::uint64_t{1} << 56) - 1;
    static_assert(std::endian::native == std::endian::little, "the length shares its word with the marker byte");

    struct Block {
        std::atomic<std::size_t> references;
        std::size_t size;
        char* text() noexcept { return reinterpret_cast<char*>(this + 1); }
    };

    unsigned char tag() const noexcept { return static_cast<unsigned char>(bytes_[kInlineCapacity]); }
    bool isHeap() const noexcept { return tag() == kHeapTag; }
    Block* block() const noexcept
    {
        Block* result;
        std::memcpy(&result, bytes_, sizeof result);
        return result;
    }
    std::size_t heapSize() const noexcept
    {
        std::uint64_t word;
        std::memcpy(&word, bytes_ + 8, sizeof word);
        return static_cast<std::size_t>(word & kSizeMask);
    }
    std::string_view inlineView() const noexcept { return std::string_view(bytes_, kInlineCapacity - tag()); }
    void setEmpty() noexcept
    {
        std::memset(bytes_, 0, sizeof bytes_);
        bytes_[kInlineCapacity] = static_cast<char>(kInlineCapacity);
    }
    void assign(const char* text, std::size_t size);
    void release() noexcept
    {
        if (isHeap() && block()->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
            freeBlock(block());
    }
    static void freeBlock(Block* block) noexcept;
    static std::string concatenate(std::string_view a, std::string_view b);

    char bytes_[16];
};

static_assert(sizeof(RecordText) == 16);

template <>
struct CompactOptionalTraits<RecordText> {
    static void setAbsent(RecordText& text) noexcept
    {
        text.release();
        std::memset(text.bytes_, 0, sizeof text.bytes_);
        text.bytes_[RecordText::kInlineCapacity] = static_cast<char>(RecordText::kAbsentTag);
    }
    static bool isAbsent(const RecordText& text) noexcept { return text.tag() == RecordText::kAbsentTag; }
};

static_assert(sizeof(CompactOptional<RecordText>) == 16);

std::ostream& operator<<(std::ostream& stream, const RecordText& text);

void to_json(nlohmann::json& json, const RecordText& text);
void from_json(const nlohmann::json& json, RecordText& text);

template <>
struct std::hash<RecordText> {
    std::size_t operator()(const RecordText& text) const noexcept { return std::hash<std::string_view>()(text.view()); }
};
