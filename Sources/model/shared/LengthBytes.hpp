#pragma once
// Lengths and other counts written into a text: seven bits a byte, the lowest first, the high
// bit set on every byte but the last. Small numbers take one byte.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace LengthBytes {

// The bytes of `value`, written into `buffer`.
inline std::string_view of(std::uint64_t value, std::array<char, 10>& buffer)
{
    std::size_t count = 0;
    while (value >= 0x80) {
        buffer[count++] = static_cast<char>((value & 0x7f) | 0x80);
        value >>= 7;
    }
    buffer[count++] = static_cast<char>(value);
    return std::string_view(buffer.data(), count);
}

inline void append(std::string& into, std::uint64_t value)
{
    std::array<char, 10> buffer;
    into += of(value, buffer);
}

// The number at `pos` of `text`, which must hold one written so; `pos` moves past it.
inline std::uint64_t read(std::string_view text, std::size_t& pos)
{
    std::uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(text[pos++]);
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0)
            return value;
    }
}

}  // namespace LengthBytes
