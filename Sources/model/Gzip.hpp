#pragma once
// Single-member gzip over zlib. Bytes are held in std::string.
#include <optional>
#include <string>
#include <string_view>

#include "model/Error.hpp"

namespace Gzip {

enum class ErrorCode { initializationFailed, corruptData, truncatedStream };
using Error = TypedError<ErrorCode>;

bool isGzip(std::string_view data);
std::string decompress(std::string_view data);  // throws Gzip::Error
std::optional<std::string> compress(std::string_view data, int level = -1);

}  // namespace Gzip
