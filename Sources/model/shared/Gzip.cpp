#include "model/shared/Gzip.hpp"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "model/shared/Parallel.hpp"

namespace Gzip {
namespace {

constexpr int kWindowBits = 31;  // 15-bit window, gzip wrapper only
constexpr int kMemoryLevel = 8;
constexpr std::size_t kChunkSize = 131072;
// zlib counts input in 32 bits; larger inputs are handed over in slices of this size.
constexpr std::size_t kMaxSlice = std::numeric_limits<uInt>::max();
// A trailer that claims more than this many times the input is not believed for the first
// reservation (real trees compress about ten times).
constexpr std::size_t kBelievableRatio = 32;
constexpr std::size_t kLargestChunk = std::size_t{64} << 20;

// The memory the machine can give without swapping, as the kernel estimates it.
std::size_t availableMemory()
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kibibytes = 0;
    while (meminfo >> key >> kibibytes) {
        if (key == "MemAvailable:")
            return kibibytes > std::numeric_limits<std::size_t>::max() / 1024
                       ? std::numeric_limits<std::size_t>::max()
                       : static_cast<std::size_t>(kibibytes) * 1024;
        meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(pages) / 2 * static_cast<std::size_t>(pageSize);
}

// Gives zlib the next slice of the input once it has consumed the previous one.
void refillInput(z_stream& stream, std::string_view data, std::size_t& offset)
{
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
    return data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0x1F &&
           static_cast<unsigned char>(data[1]) == 0x8B;
}

std::size_t inflationLimit(std::size_t compressedSize)
{
    constexpr std::size_t kRatio = 100;
    constexpr std::size_t kFloor = std::size_t{16} << 20;
    const std::size_t bound = compressedSize > std::numeric_limits<std::size_t>::max() / kRatio
                                  ? std::numeric_limits<std::size_t>::max()
                                  : compressedSize * kRatio;
    return std::min(std::max(bound, kFloor), availableMemory());
}

std::string tooLargeMessage()
{
    return "The compressed genealogy data expands to far more than any family tree and was not read.";
}

std::size_t decompress(std::string_view data, const std::function<char*(std::size_t)>& room)
{
    if (data.empty())
        return 0;

    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, kWindowBits) != Z_OK)
        throw Error(ErrorCode::initializationFailed, "The decompression engine could not be initialized.");
    struct End {
        z_stream* s;
        ~End() { inflateEnd(s); }
    } end{&stream};

    // Inflated straight into the output. The size the trailer records (modulo 2^32) is where it
    // starts when it is believable; a size that is not, and any output beyond the first place,
    // never takes more than the limit. What does not fit the first place is kept in chunks
    // taken as it comes and joined behind it at the end, so a stream that stops at the limit
    // has never held more than the limit.
    const std::size_t limit = inflationLimit(data.size());
    std::size_t capacity = data.size() <= std::numeric_limits<std::size_t>::max() / 8 ? data.size() * 4 : data.size();
    if (data.size() >= 18) {
        std::uint32_t recorded = 0;
        for (std::size_t i = 0; i < 4; ++i)
            recorded = (recorded << 8) | static_cast<unsigned char>(data[data.size() - 1 - i]);
        if (recorded > 0 && recorded / kBelievableRatio <= data.size())
            capacity = recorded;
    }
    capacity = std::min(std::max<std::size_t>(capacity, 64), limit);
    char* output = room(capacity);

    struct Chunk {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::size_t used = 0;
    };
    std::vector<Chunk> overflow;
    std::size_t produced = 0;  // in the first place and the chunks together
    std::size_t offset = 0;

    for (;;) {
        char* where = nullptr;
        std::size_t free = 0;
        if (produced < capacity) {
            where = output + produced;
            free = capacity - produced;
        } else {
            if (overflow.empty() || overflow.back().used == overflow.back().size) {
                if (produced > limit)
                    throw Error(ErrorCode::tooLarge, tooLargeMessage());
                const std::size_t size =
                    std::min(std::clamp(capacity / 2, kChunkSize, kLargestChunk), limit + 1 - produced);
                overflow.push_back({std::unique_ptr<char[]>(new char[size]), size, 0});
            }
            Chunk& chunk = overflow.back();
            where = chunk.bytes.get() + chunk.used;
            free = chunk.size - chunk.used;
        }
        refillInput(stream, data, offset);
        free = std::min(free, kMaxSlice);
        stream.next_out = reinterpret_cast<Bytef*>(where);
        stream.avail_out = static_cast<uInt>(free);
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            throw Error(ErrorCode::corruptData, "The compressed genealogy data is damaged and cannot be read.");
        const std::size_t made = free - stream.avail_out;
        if (produced >= capacity)
            overflow.back().used += made;
        produced += made;
        if (produced > limit)
            throw Error(ErrorCode::tooLarge, tooLargeMessage());
        if (result == Z_STREAM_END) {
            // Another member may follow, as concatenated files and parallel compressors make.
            const std::string_view rest = data.substr(offset - stream.avail_in);
            if (!isGzip(rest))
                break;
            if (inflateReset(&stream) != Z_OK)
                throw Error(ErrorCode::corruptData, "The compressed genealogy data is damaged and cannot be read.");
            continue;
        }
        if (result == Z_BUF_ERROR && made == 0 && stream.avail_out != 0 &&
            !(stream.avail_in == 0 && offset < data.size()))
            throw Error(ErrorCode::truncatedStream,
                        "The compressed genealogy file ends unexpectedly and is incomplete.");
    }

    if (!overflow.empty()) {
        output = room(produced);
        std::size_t at = capacity;
        for (const Chunk& chunk : overflow) {
            std::memcpy(output + at, chunk.bytes.get(), chunk.used);
            at += chunk.used;
        }
    }
    return produced;
}

std::string decompress(std::string_view data)
{
    std::string output;
    output.resize(decompress(data, [&output](std::size_t size) {
        output.resize(size);
        return output.data();
    }));
    return output;
}

namespace {

std::optional<std::string> compressWhole(std::string_view data, int level)
{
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

// A large input is compressed in blocks side by side, as pigz does: each block is a raw
// deflate stream primed with the 32 KiB of input before it, ended on a byte boundary by a sync
// flush (the last one by the final block), so the blocks joined make one deflate stream; the
// CRC-32s of the blocks are combined. The result is one ordinary gzip member.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;
constexpr std::size_t kDictionarySize = std::size_t{1} << 15;
constexpr std::size_t kBlockedFrom = 4 * kBlockSize;

struct Block {
    std::string deflated;
    uLong crc = 0;
    bool failed = false;
};

// Deflates block `index` of the input with a stream set up for raw deflate at the level.
void deflateBlock(z_stream& stream, std::string_view data, std::size_t index, std::size_t count, Block& block)
{
    const std::size_t begin = index * kBlockSize;
    const std::string_view input = data.substr(begin, kBlockSize);
    const bool last = index + 1 == count;
    block.crc = crc32(0L, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(input.size()));
    if (deflateReset(&stream) != Z_OK) {
        block.failed = true;
        return;
    }
    if (begin > 0) {
        const std::size_t dictionary = std::min(kDictionarySize, begin);
        if (deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(data.data() + begin - dictionary),
                                 static_cast<uInt>(dictionary)) != Z_OK) {
            block.failed = true;
            return;
        }
    }
    // Room for the worst case and the flush markers, so one call does it all.
    block.deflated.resize(deflateBound(&stream, static_cast<uLong>(input.size())) + 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(block.deflated.data());
    stream.avail_out = static_cast<uInt>(block.deflated.size());
    const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (result != (last ? Z_STREAM_END : Z_OK) || stream.avail_in != 0 || stream.avail_out == 0) {
        block.failed = true;
        return;
    }
    block.deflated.resize(block.deflated.size() - stream.avail_out);
}

std::optional<std::string> compressInBlocks(std::string_view data, int level, std::size_t workers)
{
    const std::size_t count = (data.size() + kBlockSize - 1) / kBlockSize;
    std::vector<Block> blocks(count);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        z_stream stream;
        std::memset(&stream, 0, sizeof stream);
        if (deflateInit2(&stream, level, Z_DEFLATED, -15, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
            failed = true;
            return;
        }
        for (std::size_t i = next++; i < count && !failed; i = next++) {
            deflateBlock(stream, data, i, count, blocks[i]);
            if (blocks[i].failed)
                failed = true;
        }
        deflateEnd(&stream);
    };
    Parallel::forEachIndex(
        workers, [&](std::size_t) { work(); }, workers);
    if (failed)
        return std::nullopt;

    // The header zlib writes: no name, no time, the level's extra flag, Unix.
    const char extraFlags = level == Z_BEST_COMPRESSION ? 2 : level < 2 ? 4 : 0;
    std::string output{'\x1f', '\x8b', '\x08', '\0', '\0', '\0', '\0', '\0', extraFlags, '\x03'};
    std::size_t total = output.size() + 8;
    for (const Block& block : blocks)
        total += block.deflated.size();
    output.reserve(total);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (std::size_t i = 0; i < count; ++i) {
        output += blocks[i].deflated;
        const std::size_t length = std::min(kBlockSize, data.size() - i * kBlockSize);
        crc = crc32_combine(crc, blocks[i].crc, static_cast<z_off_t>(length));
    }
    const auto appendLittleEndian = [&](std::uint64_t value) {
        for (int i = 0; i < 4; ++i)
            output.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    appendLittleEndian(crc);
    appendLittleEndian(static_cast<std::uint64_t>(data.size()));  // modulo 2^32, as gzip records it
    return output;
}

}  // namespace

std::optional<std::string> compress(std::string_view data, int level)
{
    if (data.empty())
        return std::string();
    const std::size_t workers = Parallel::threadCount();
    if (data.size() < kBlockedFrom || workers == 1)
        return compressWhole(data, level);
    // An unknown level is refused as zlib refuses it.
    if (level != Z_DEFAULT_COMPRESSION && (level < 0 || level > 9))
        return std::nullopt;
    return compressInBlocks(data, level == Z_DEFAULT_COMPRESSION ? 6 : level, workers);
}

}  // namespace Gzip
