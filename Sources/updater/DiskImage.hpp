#pragma once
// Disk images: a volume folder kept as one compressed archive (POSIX tar, gzip), still named
// ".dmg". Attaching unpacks an image into a folder of its own below the user's volumes folder
// and makes it read-only; detaching removes that folder again. What is unpacked stays inside
// its folder: absolute names, "..", device files, pipes, sockets, hard links and symbolic links
// that lead out of the volume are refused, and sizes are limited.
#include <cstdint>
#include <filesystem>
#include <string>

#include "model/shared/Error.hpp"

enum class DiskImageErrorCode { unreadable, refused, tooLarge, writeFailed, notAttached };
using DiskImageError = TypedError<DiskImageErrorCode>;

struct DiskImageLimits {
    std::uint64_t largestVolume = std::uint64_t(16) << 30;  // bytes of all files together
    std::uint64_t mostEntries = 1'000'000;
};

namespace DiskImage {

// caches / bundle identifier / "Volumes": where images are attached (the counterpart of the
// system's /Volumes; an application running from below it runs from a disk image).
std::filesystem::path volumesFolder();

// Packs the folder's content into a new image (written beside it and renamed into place).
// Throws DiskImageError for special files or links that leave the folder.
void create(const std::filesystem::path& sourceFolder, const std::filesystem::path& image);

// Unpacks the image into volumes / <image name without ".dmg"> (" 1", " 2"... appended when
// that is taken), makes it read-only and returns that mount point. Throws DiskImageError;
// nothing is left behind on failure.
std::filesystem::path attach(const std::filesystem::path& image, const std::filesystem::path& volumes,
                             const DiskImageLimits& limits = {});

// Removes an attached volume. `mountPoint` must be a folder directly inside `volumes`;
// anything else is refused with `notAttached`.
void detach(const std::filesystem::path& mountPoint, const std::filesystem::path& volumes);

// The property list the disk-image tool prints for an attached volume.
std::string attachedPropertyList(const std::filesystem::path& mountPoint);

}  // namespace DiskImage
