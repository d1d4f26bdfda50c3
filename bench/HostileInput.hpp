#pragma once
// Inputs that a reader must refuse quickly and within bounded memory, made in memory in a few
// milliseconds so that nothing large is ever stored: compression bombs and a cut download.
#include <cstdint>
#include <string>

namespace HostileInput {

// A valid gzip member that inflates to `inflatedBytes` zero bytes (rounded up to whole MiB);
// about 1/1000 of that in size.
std::string gzipBomb(std::uint64_t inflatedBytes);

// A ZIP archive with one deflated entry of that many zero bytes under the name. With
// `listedBytes` its listing claims that size instead of the true one.
std::string zipBomb(std::uint64_t inflatedBytes, const std::string& entryName, std::uint64_t listedBytes = UINT64_MAX);

}  // namespace HostileInput
