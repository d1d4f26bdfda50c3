#pragma once
// Single-member gzip over zlib. Bytes are held in std::string.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/Error.hpp"

namespace Gzip {

enum class ErrorCode { initializationFailed, corruptData, truncatedStream };
using Error = TypedError<ErrorCode>;

bool isGzip(std::string_view data);
std::string decompress(std::string_view data);  // throws Gzip::Error
// The same into memory the caller provides: room(size) returns where `size` bytes of output can
// go. When it is asked again for more, the bytes already written must be at the start of the new
// place (as a string that grows keeps them). Returns the number of bytes written. Throws
// Gzip::Error.
std::size_t decompress(std::string_view data, const std::function<char*(std::size_t)>& room);
std::optional<std::string> compress(std::string_view data, int level = -1);

}  // namespace Gzip
