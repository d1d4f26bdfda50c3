#pragma once
// Gzip over zlib: every member of the input is read, one member is written. Bytes are held in
// std::string. Inflation stops at a limit far above any family tree, so a damaged or hostile
// input can neither exhaust memory nor run for long.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/shared/Error.hpp"

namespace Gzip {

enum class ErrorCode { initializationFailed, corruptData, truncatedStream, tooLarge };
using Error = TypedError<ErrorCode>;

bool isGzip(std::string_view data);
// The most bytes that `compressedSize` bytes of a family-tree file may expand to: 100 times as
// many, at least 16 MiB, and never more than the memory the machine has available. Archives are
// held to the same bound.
std::size_t inflationLimit(std::size_t compressedSize);
// The message of the error that a larger expansion gives.
std::string tooLargeMessage();
std::string decompress(std::string_view data);  // throws Gzip::Error
// The same into memory the caller provides: room(size) returns where `size` bytes of output can
// go. When it is asked again for more, the bytes already written must be at the start of the new
// place (as a string that grows keeps them); it is asked at most twice. Returns the number of
// bytes written. Throws Gzip::Error.
std::size_t decompress(std::string_view data, const std::function<char*(std::size_t)>& room);
std::optional<std::string> compress(std::string_view data, int level = -1);

}  // namespace Gzip
