/*
 * Builds gzip and ZIP byte strings that inflate to long runs of zeros, without holding such a run
 * in memory. Both builders take a raw deflate stream, its CRC and its inflated length from one
 * helper, then wrap them in their own container's little-endian fields.
 */
#include "HostileInput.hpp"

#include <zlib.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace HostileInput {
namespace {

constexpr std::uint64_t kBlock = std::uint64_t{1} << 20;

struct RawDeflate {
    std::string data;  // raw deflate stream
    std::uint32_t crc = 0;
    std::uint64_t inflated = 0;
};

// One MiB of zeros deflated with a full flush decodes on its own, so the same bytes repeated
// make a longer valid stream; a final empty block ends it.
RawDeflate zeros(std::uint64_t inflatedBytes)
{
    z_stream stream;
    // Zeroed allocator fields make zlib use its default allocator.
    std::memset(&stream, 0, sizeof stream);
    // Window bits of -15 give raw deflate with no zlib header or trailer, since gzip and ZIP
    // supply their own framing.
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    const std::string input(kBlock, '\0');
    std::string block(deflateBound(&stream, kBlock) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(block.data());
    stream.avail_out = static_cast<uInt>(block.size());
    deflate(&stream, Z_FULL_FLUSH);
    block.resize(block.size() - stream.avail_out);
    std::string last(64, '\0');
    stream.next_in = nullptr;
    stream.avail_in = 0;
    stream.next_out = reinterpret_cast<Bytef*>(last.data());
    stream.avail_out = static_cast<uInt>(last.size());
    // With no input left, this emits just the closing block. The full flush ended on a byte
    // boundary, so it can follow any number of copies.
    deflate(&stream, Z_FINISH);
    last.resize(last.size() - stream.avail_out);
    deflateEnd(&stream);

    RawDeflate result;
    // Rounds up: 1 byte gives one block, kBlock + 1 gives two, and 0 gives none, leaving only the
    // closing block.
    const std::uint64_t blocks = (inflatedBytes + kBlock - 1) / kBlock;
    result.data.reserve(blocks * block.size() + last.size());
    const uLong blockCrc = crc32(0L, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(input.size()));
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::uint64_t i = 0; i < blocks; ++i) {
        result.data += block;
        // Derives the CRC of the joined data from the two CRCs and the second length, so the zeros
        // are hashed just once.
        crc = crc32_combine(crc, blockCrc, static_cast<z_off_t>(kBlock));
    }
    result.data += last;
    result.crc = static_cast<std::uint32_t>(crc);
    result.inflated = blocks * kBlock;
    return result;
}

// Writes the low byte first and drops bits beyond `bytes`: 0x0314 in 2 bytes becomes 14 03.
void put(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string gzipBomb(std::uint64_t inflatedBytes)
{
    const RawDeflate body = zeros(inflatedBytes);
    // A brace list keeps the NUL bytes at which a string literal would end.
    std::string out{'\x1f', '\x8b', '\x08', '\0', '\0', '\0', '\0', '\0', '\x02', '\x03'};
    out += body.data;
    put(out, body.crc, 4);
    put(out, body.inflated, 4);  // modulo 2^32, as gzip records it
    return out;
}

std::string zipBomb(std::uint64_t inflatedBytes, const std::string& entryName, std::uint64_t listedBytes)
{
    const RawDeflate body = zeros(inflatedBytes);
    const std::uint64_t listed = listedBytes == UINT64_MAX ? body.inflated : listedBytes;
    // The limit itself is refused too, because ZIP reserves 0xFFFFFFFF in a size field as the
    // ZIP64 marker.
    if (listed >= 0xFFFFFFFFu || body.data.size() >= 0xFFFFFFFFu)
        throw std::runtime_error("sizes beyond 32 bits are not written here");
    // Local and central headers share their middle fields, so both carry the same listed size.
    const auto header = [&](bool central) {
        std::string h;
        put(h, central ? 0x02014b50 : 0x04034b50, 4);
        if (central)
            put(h, 0x0314, 2);  // made by: Unix
        put(h, 20, 2);          // version needed
        put(h, 0, 2);           // flags
        put(h, 8, 2);           // deflated
        put(h, 0, 2);           // time
        put(h, 0x21, 2);        // date
        put(h, body.crc, 4);
        put(h, body.data.size(), 4);
        put(h, listed, 4);
        put(h, entryName.size(), 2);
        put(h, 0, 2);  // extra
        if (central) {
            put(h, 0, 2);               // comment
            put(h, 0, 2);               // disk
            put(h, 0, 2);               // internal attributes
            // The Unix mode, a regular file with rw-r--r--, belongs in the upper 16 bits.
            put(h, 0100644u << 16, 4);  // external attributes
            put(h, 0, 4);               // offset of the local header
        }
        return h + entryName;
    };
    std::string out = header(false) + body.data;
    // Taken before the directory is appended, as the end record must point to its start.
    const std::uint64_t directoryOffset = out.size();
    const std::string directory = header(true);
    out += directory;
    put(out, 0x06054b50, 4);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, 1, 2);
    put(out, 1, 2);
    put(out, directory.size(), 4);
    put(out, directoryOffset, 4);
    put(out, 0, 2);
    return out;
}

}  // namespace HostileInput
