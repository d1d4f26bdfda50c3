#pragma once
// The seal of a bundle: every directory, file and symbolic link below the bundle folder except
// the signature folder itself, with its mode and, for a file, its SHA-256, for a link, its
// target. The signature covers the exact bytes of the seal's JSON text, so nothing needs to be
// brought into a canonical form before it is checked.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/shared/Error.hpp"

inline constexpr std::uint32_t sealedModeBits = 07555;

struct SealedItem {
    enum class Kind { directory, file, link };
    std::string path;  // relative to the bundle folder, "/"-separated
    Kind kind = Kind::file;
    // Permission bits without the write bits (a read-only volume or copy keeps its seal);
    // 0 for links.
    std::uint32_t mode = 0;
    std::string sha256;  // files: 64 lower-case hexadecimal digits
    std::string target;  // links
    bool operator==(const SealedItem&) const = default;
};

struct BundleSeal {
    std::string identifier;
    std::vector<SealedItem> items;  // sorted by path

    // The signature folder, relative to the bundle; its content is not sealed.
    static constexpr std::string_view signatureFolder = "Contents/_CodeSignature";

    // Scans a bundle. Throws SealError for a device, pipe or socket file, a link that leaves
    // the bundle, or a file that cannot be read.
    static std::vector<SealedItem> scan(const std::filesystem::path& bundle);

    std::string toJSON() const;
    static BundleSeal fromJSON(std::string_view json);  // throws SealError

    // The first difference between the sealed items and the bundle's, as the sentence that
    // reports it; empty when they agree.
    static std::string firstDifference(const std::vector<SealedItem>& sealed, const std::vector<SealedItem>& found);
};

enum class SealErrorCode { unsupportedItem, linkLeavesBundle, unreadable, malformed };
using SealError = TypedError<SealErrorCode>;
