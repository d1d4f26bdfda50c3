#pragma once
// What a ZIP archive's central directory says about its entries, read without extracting
// anything: enough to refuse an archive whose entries would expand beyond any family tree
// before a single byte is written.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZipArchive {

struct ListedEntry {
    std::string name;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;  // uncompressed, as listed
};

// The entries the central directory lists (ZIP64 sizes understood), or nothing when the bytes
// hold no readable central directory. A listing cut short by damage gives the entries before
// the damage.
std::optional<std::vector<ListedEntry>> listing(std::string_view archive);

// The sum of the listed uncompressed sizes, saturating instead of overflowing.
std::uint64_t listedTotal(const std::vector<ListedEntry>& entries);

}  // namespace ZipArchive
