/*
 * Converts whole buffers to and from gzip by running zlib in a loop with a fixed-size output
 * chunk. Each pass tops up the input through a shared helper, lets zlib fill the chunk, and
 * appends what was produced to the result. Decompression reports failure by throwing, while
 * compression returns an empty optional.
 */
#include "model/Gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace Gzip {
namespace {

constexpr int kWindowBits = 31;  // 15-bit window, gzip wrapper only
constexpr int kMemoryLevel = 8;
constexpr std::size_t kChunkSize = 131072;
// zlib counts input in 32 bits; larger inputs are handed over in slices of this size.
constexpr std::size_t kMaxSlice = std::numeric_limits<uInt>::max();

// Gives zlib the next slice of the input once it has consumed the previous one.
void refillInput(z_stream& stream, std::string_view data, std::size_t& offset)
{
    // Input zlib has not consumed yet must stay in place, since replacing it would drop bytes.
    // With 5,000,000,000 bytes, the first slice is 4,294,967,295 and the second 705,032,705.
    if (stream.avail_in != 0 || offset >= data.size())
        return;
    const std::size_t slice = std::min(kMaxSlice, data.size() - offset);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + offset));
    stream.avail_in = static_cast<uInt>(slice);
    offset += slice;
}

}  // namespace

bool isGzip(std::string_view data)
{
    // Tests only the two leading magic bytes, so a true result does not promise that decompress()
    // will succeed.
    return data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1F &&
           static_cast<unsigned char>(data[1]) == 0x8B;
}

std::string decompress(std::string_view data)
{
    if (data.empty())
        return {};

    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, kWindowBits) != Z_OK)
        throw Error(ErrorCode::initializationFailed, "The decompression engine could not be initialized.");
    // Declared only after initialization succeeded, so zlib's state is released on every later
    // exit, including a throw.
    struct End {
        z_stream* s;
        ~End() { inflateEnd(s); }
    } end{&stream};

    std::string output;
    // Guesses sixfold growth, so 1,000 bytes reserve 6,000; the division keeps the multiplication
    // from overflowing.
    output.reserve(data.size() <= output.max_size() / 6 ? data.size() * 6 : data.size());
    auto chunk = std::make_unique<unsigned char[]>(kChunkSize);
    std::size_t offset = 0;

    for (;;) {
        refillInput(stream, data, offset);
        stream.next_out = chunk.get();
        stream.avail_out = static_cast<uInt>(kChunkSize);
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            throw Error(ErrorCode::corruptData, "The compressed genealogy data is damaged and cannot be read.");
        const std::size_t produced = kChunkSize - stream.avail_out;
        output.append(reinterpret_cast<const char*>(chunk.get()), produced);
        if (result == Z_STREAM_END)
            return output;
        // Z_BUF_ERROR alone only means no progress was possible in this call. It signals
        // truncation when nothing came out and no further slice is waiting to be supplied.
        if (result == Z_BUF_ERROR && produced == 0 && !(stream.avail_in == 0 && offset < data.size()))
            throw Error(ErrorCode::truncatedStream, "The compressed genealogy file ends unexpectedly and is incomplete.");
    }
}

std::optional<std::string> compress(std::string_view data, int level)
{
    // Empty input gives an empty string without a gzip header, which decompress() turns back into
    // an empty string.
    if (data.empty())
        return std::string();

    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, level, Z_DEFLATED, kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    struct End {
        z_stream* s;
        ~End() { deflateEnd(s); }
    } end{&stream};

    std::string output;
    output.reserve(data.size() / 4);
    auto chunk = std::make_unique<unsigned char[]>(kChunkSize);
    std::size_t offset = 0;

    for (;;) {
        refillInput(stream, data, offset);
        // Must be computed after the refill, which advances the offset. Once true it stays true,
        // as zlib requires Z_FINISH to be repeated until the stream ends.
        const bool lastSlice = offset >= data.size();
        stream.next_out = chunk.get();
        stream.avail_out = static_cast<uInt>(kChunkSize);
        const int result = deflate(&stream, lastSlice ? Z_FINISH : Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            return std::nullopt;
        const std::size_t produced = kChunkSize - stream.avail_out;
        output.append(reinterpret_cast<const char*>(chunk.get()), produced);
        if (result == Z_STREAM_END)
            return output;
        if (result == Z_BUF_ERROR && produced == 0 && lastSlice)
            return std::nullopt;
    }
}

}  // namespace Gzip
