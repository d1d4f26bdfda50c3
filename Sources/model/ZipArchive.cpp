/*
 * Reads the entry names and sizes out of a ZIP archive held in memory, without unpacking anything.
 * Listing searches backwards for the end-of-directory record, takes the entry count and directory
 * offset from it or from its ZIP64 counterpart, then walks the directory entries one after
 * another. Every numeric field passes through a bounds-checked reader, whose empty result ends the
 * step that needed it. The total is computed separately from a finished listing.
 */
#include "model/ZipArchive.hpp"

#include <limits>

namespace ZipArchive {
namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kZip64EndOfDirectory = 0x06064b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::size_t kEndOfDirectorySize = 22;
constexpr std::size_t kLongestComment = 0xFFFF;

// Little-endian fields at an offset; nothing when they would run past the end.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    std::optional<std::uint64_t> field(std::size_t offset, std::size_t width) const
    {
        // Subtracting from the size avoids the wrap that offset + width could suffer. With 12
        // bytes, a 4-byte field at 10 fails because 4 > 2.
        if (offset > bytes_.size() || width > bytes_.size() - offset)
            return std::nullopt;
        std::uint64_t value = 0;
        // Starts at the highest byte, so 50 4b 05 06 becomes 0x06054b50. The width must not exceed
        // 8, or the top bytes are shifted out.
        for (std::size_t i = width; i-- > 0;)
            value = (value << 8) | static_cast<unsigned char>(bytes_[offset + i]);
        return value;
    }
    std::size_t size() const { return bytes_.size(); }
    // substr throws when the offset lies past the end, so callers check the range first.
    std::string_view slice(std::size_t offset, std::size_t length) const { return bytes_.substr(offset, length); }

private:
    std::string_view bytes_;
};

std::optional<std::size_t> findEndOfDirectory(const Reader& reader)
{
    if (reader.size() < kEndOfDirectorySize)
        return std::nullopt;
    const std::size_t last = reader.size() - kEndOfDirectorySize;
    // The record is followed by a comment of at most 65535 bytes, which bounds the search. For
    // 100000 bytes, last is 99978 and first is 34443.
    const std::size_t first = last > kLongestComment ? last - kLongestComment : 0;
    // Testing before decrementing visits both last and first, and still stops when first is 0.
    for (std::size_t at = last + 1; at-- > first;) {
        if (reader.field(at, 4) == kEndOfDirectory)
            return at;
    }
    return std::nullopt;
}

struct Directory {
    std::uint64_t entries = 0;
    std::uint64_t offset = 0;
};

std::optional<Directory> directory(const Reader& reader, std::size_t end)
{
    const auto entries = reader.field(end + 10, 2);
    const auto offset = reader.field(end + 16, 4);
    if (!entries || !offset)
        return std::nullopt;
    if (*entries != 0xFFFF && *offset != 0xFFFFFFFF)
        return Directory{*entries, *offset};
    // ZIP64: the locator just before the record points at the larger record.
    if (end < 20 || reader.field(end - 20, 4) != kZip64Locator)
        return Directory{*entries, *offset};
    const auto record = reader.field(end - 20 + 8, 8);
    // The 64-bit offset is compared with the size before it is narrowed to size_t, which may be
    // smaller.
    if (!record || *record > reader.size() ||
        reader.field(static_cast<std::size_t>(*record), 4) != kZip64EndOfDirectory)
        return std::nullopt;
    const auto at = static_cast<std::size_t>(*record);
    const auto wideEntries = reader.field(at + 32, 8);
    const auto wideOffset = reader.field(at + 48, 8);
    if (!wideEntries || !wideOffset)
        return std::nullopt;
    return Directory{*wideEntries, *wideOffset};
}

// The ZIP64 extra field of an entry gives, in this order, whichever of the uncompressed and
// compressed sizes the fixed fields mark as too large.
void readWideSizes(std::string_view extra, ListedEntry& entry, bool wideSize, bool wideCompressed)
{
    const Reader reader(extra);
    std::size_t at = 0;
    while (at + 4 <= extra.size()) {
        const auto id = reader.field(at, 2);
        const auto length = reader.field(at + 2, 2);
        if (!id || !length)
            return;
        if (*id == 0x0001) {
            std::size_t position = at + 4;
            if (wideSize) {
                if (const auto value = reader.field(position, 8))
                    entry.size = *value;
                // Only marked sizes are stored, so the compressed size comes 8 bytes in when both
                // are marked, and first when it stands alone.
                position += 8;
            }
            if (wideCompressed) {
                if (const auto value = reader.field(position, 8))
                    entry.compressedSize = *value;
            }
            return;
        }
        at += 4 + static_cast<std::size_t>(*length);
    }
}

}  // namespace

std::optional<std::vector<ListedEntry>> listing(std::string_view archive)
{
    const Reader reader(archive);
    const auto end = findEndOfDirectory(reader);
    if (!end)
        return std::nullopt;
    const auto found = directory(reader, *end);
    if (!found || found->offset > reader.size())
        return std::nullopt;

    std::vector<ListedEntry> entries;
    auto at = static_cast<std::size_t>(found->offset);
    for (std::uint64_t i = 0; i < found->entries; ++i) {
        // The count comes from the archive itself, so the signature check is what ends the walk
        // when fewer entries exist.
        if (reader.field(at, 4) != kDirectoryEntry)
            break;
        const auto compressed = reader.field(at + 20, 4);
        const auto size = reader.field(at + 24, 4);
        const auto nameLength = reader.field(at + 28, 2);
        const auto extraLength = reader.field(at + 30, 2);
        const auto commentLength = reader.field(at + 32, 2);
        if (!compressed || !size || !nameLength || !extraLength || !commentLength)
            break;
        const std::size_t nameAt = at + 46;
        const std::size_t extraAt = nameAt + static_cast<std::size_t>(*nameLength);
        const std::size_t next =
            extraAt + static_cast<std::size_t>(*extraLength) + static_cast<std::size_t>(*commentLength);
        // Once the whole entry fits, both slices below are in range.
        if (next > reader.size())
            break;
        ListedEntry entry{std::string(reader.slice(nameAt, static_cast<std::size_t>(*nameLength))), *compressed, *size};
        readWideSizes(reader.slice(extraAt, static_cast<std::size_t>(*extraLength)), entry, *size == 0xFFFFFFFF,
                      *compressed == 0xFFFFFFFF);
        entries.push_back(std::move(entry));
        at = next;
    }
    return entries;
}

std::uint64_t listedTotal(const std::vector<ListedEntry>& entries)
{
    std::uint64_t total = 0;
    for (const ListedEntry& entry : entries) {
        // Compares against the room left, so the addition cannot wrap: with 5 left, a size of 10
        // returns the maximum.
        if (entry.size > std::numeric_limits<std::uint64_t>::max() - total)
            return std::numeric_limits<std::uint64_t>::max();
        total += entry.size;
    }
    return total;
}

}  // namespace ZipArchive
