#pragma once
// The disk-image routines both programs use on a downloaded update: attaching and detaching it
// with the system's disk-image tool, finding the application on it, reading a bundle's facts
// and hashing a file. Failures are the update service's errors; the updater helper wraps the
// details in its own.
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "updater/CommandRunner.hpp"

struct MountedImage {
    std::filesystem::path mountPoint;   // the folder the image is attached at
    std::optional<std::string> device;  // the device entry, used to detach when present
    bool operator==(const MountedImage&) const = default;
};

struct ApplicationMetadata {
    std::string identifier;  // CFBundleIdentifier
    std::string version;     // CFBundleShortVersionString
    std::string build;       // CFBundleVersion
    bool operator==(const ApplicationMetadata&) const = default;
};

namespace DiskImageRoutines {

std::vector<std::string> attachArguments(const std::filesystem::path& image);
std::vector<std::string> detachArguments(const MountedImage& image);

// The volume named by the tool's answer to an attach: the property list's "system-entities",
// searched from the last entity to the first for one with a "mount-point". None when the
// answer is no such list or the mount point is not text.
std::optional<MountedImage> mountedImage(std::string_view propertyList);

// Runs the disk-image tool (120 seconds at most). Runner failures pass through unchanged;
// anything else fails with UpdateError::invalidDiskImage whose detail is the tool's standard
// error exactly as written, or "Could not mount image." / "Could not detach image." when
// that is not UTF-8.
MountedImage attach(const std::filesystem::path& image, std::stop_token stopToken = {}, const std::string& tool = {});
void detach(const MountedImage& image, std::stop_token stopToken = {}, const std::string& tool = {});

// Reads Contents/Info.plist; throws UpdateError::invalidApplication "Info.plist is missing or invalid.".
ApplicationMetadata applicationMetadata(const std::filesystem::path& bundle);

// The first ".app" below the mount point (hidden items skipped, bundles not entered, names in
// order) whose identifier is the wanted one. Throws UpdateError::invalidApplication
// "No application with bundle identifier <identifier> was found in the disk image.".
std::filesystem::path findApplication(const std::filesystem::path& mountPoint, std::string_view identifier);

}  // namespace DiskImageRoutines
