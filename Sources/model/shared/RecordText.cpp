/*
 * Builds a text in one of its two storage forms, and frees the shared one once release(), in the
 * header, drops the last reference.
 */
#include "model/shared/RecordText.hpp"

#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>

#include <nlohmann/json.hpp>

// Called only from constructors, so bytes_ is overwritten without releasing an earlier block.
void RecordText::assign(const char* text, std::size_t size)
{
    if (size <= kInlineCapacity) {
        std::memset(bytes_, 0, sizeof bytes_);
        if (size != 0)
            std::memcpy(bytes_, text, size);
        bytes_[kInlineCapacity] = static_cast<char>(kInlineCapacity - size);
        return;
    }
    // The length must leave the top byte free for the marker, and the allocation size must not
    // wrap.
    if (size > kSizeMask || size > static_cast<std::size_t>(-1) - sizeof(Block) - 1)
        throw std::length_error("RecordText: text too long");
    void* memory = ::operator new(sizeof(Block) + size + 1);
    Block* made = ::new (memory) Block{{1}, size};
    std::memcpy(made->text(), text, size);
    made->text()[size] = '\0';
    std::memcpy(bytes_, &made, sizeof made);
    // For a text of 20 bytes, bytes 8 to 15 become 20, six zeros and 0xFF.
    const std::uint64_t word = static_cast<std::uint64_t>(size) | (std::uint64_t{kHeapTag} << 56);
    std::memcpy(bytes_ + 8, &word, sizeof word);
}

void RecordText::freeBlock(Block* block) noexcept
{
    std::destroy_at(block);
    ::operator delete(static_cast<void*>(block));
}

std::string RecordText::concatenate(std::string_view a, std::string_view b)
{
    std::string result;
    result.reserve(a.size() + b.size());
    result.append(a);
    result.append(b);
    return result;
}

std::ostream& operator<<(std::ostream& stream, const RecordText& text)
{
    return stream << text.view();
}

void to_json(nlohmann::json& json, const RecordText& text)
{
    json = text.str();
}

void from_json(const nlohmann::json& json, RecordText& text)
{
    // get_ref throws unless the value is a string, which leaves the old text unchanged.
    text = RecordText(json.get_ref<const nlohmann::json::string_t&>());
}
