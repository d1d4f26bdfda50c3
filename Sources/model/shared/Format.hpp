#pragma once
// Locale-independent number formatting and system error texts for messages shown to users.
// A German or Turkish environment must not change how "9.9" or "1850" is written.
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace Format {

inline void appendDecimal(std::string& out, std::int64_t value)
{
    std::array<char, 24> buffer{};  // any 64-bit integer fits
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

inline std::string decimal(std::int64_t value)
{
    std::string out;
    appendDecimal(out, value);
    return out;
}

// Fixed notation with the given number of decimals ("%.1f" without the C locale's say).
inline std::string fixed(double value, int decimals)
{
    std::array<char, 400> buffer{};  // a double in fixed notation has at most 309 integer digits
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return {};
    return std::string(buffer.data(), result.ptr);
}

// The system's description of an error number, in English whatever the process locale is.
inline std::string systemErrorText(int error)
{
    if (const char* text = strerrordesc_np(error))
        return text;
    return "error " + decimal(error);
}

}  // namespace Format
