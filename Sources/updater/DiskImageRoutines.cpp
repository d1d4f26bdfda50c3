/*
 * Mounts a disk image through the system's disk-image tool, learns from the tool's property-list
 * answer where the volume landed, and finds an application on it by bundle identifier. A
 * successful attach gives the MountedImage whose mount point goes to findApplication and which
 * detach needs afterwards, so the caller keeps it until the end. Nothing is remembered between
 * calls: whoever attached an image also has to detach it, even when findApplication throws.
 */
#include "updater/DiskImageRoutines.hpp"

#include <algorithm>
#include <cctype>

#include "updater/ApplicationBundle.hpp"
#include "updater/PropertyList.hpp"
#include "updater/SystemTools.hpp"
#include "updater/UpdateRecords.hpp"

namespace fs = std::filesystem;

namespace DiskImageRoutines {
namespace {

std::string lowerExtension(const fs::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Folders the search does not enter: bundles keep their inside to themselves.
bool isPackage(const fs::path& path)
{
    const std::string extension = lowerExtension(path);
    return extension == ".app" || extension == ".bundle" || extension == ".framework" || extension == ".plugin";
}

std::string errorDetail(const CommandResult& result, std::string_view fallback)
{
    return SystemTools::isValidUTF8(result.standardError) ? result.standardError : std::string(fallback);
}

// Depth first, names in order, hidden items skipped; packages are candidates, never entered.
std::optional<fs::path> search(const fs::path& folder, std::string_view identifier, int depth)
{
    // The mount point is depth 0, so folders down to 64 levels below it are listed; the bound
    // keeps a very deep tree from exhausting the stack.
    if (depth > 64)
        return std::nullopt;
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    // With the error code passed in, a folder that cannot be opened gives an end iterator and
    // counts as empty, so the search goes on with its siblings.
    for (const auto& entry : fs::directory_iterator(folder, error))
        entries.push_back(entry);
    // Directory order is up to the file system; sorting makes the result repeatable when two
    // bundles carry the same identifier.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.front() == '.')
            continue;
        if (lowerExtension(entry.path()) == ".app") {
            // A bundle whose Info.plist cannot be read is passed over, so one broken application
            // does not hide a good one later in the order.
            try {
                if (applicationMetadata(entry.path()).identifier == identifier)
                    return entry.path();
            } catch (const UpdateError&) {}
        }
        // Symbolic links to folders are not followed, which keeps the walk on the volume's own
        // tree and free of cycles. An ".app" with another identifier also gets here and is stopped
        // by isPackage.
        if (entry.is_directory(error) && !entry.is_symlink(error) && !isPackage(entry.path()))
            if (auto found = search(entry.path(), identifier, depth + 1))
                return found;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> attachArguments(const fs::path& image)
{
    return {"attach", "-readonly", "-nobrowse", "-plist", image.string()};
}

std::vector<std::string> detachArguments(const MountedImage& image)
{
    return {"detach", image.device.value_or(image.mountPoint.string())};
}

std::optional<MountedImage> mountedImage(std::string_view propertyList)
{
    PropertyList::Value answer;
    try {
        answer = PropertyList::parse(propertyList);
    } catch (const PropertyList::Error&) {
        return std::nullopt;
    }
    const PropertyList::Value* entities = answer.find("system-entities");
    if (!entities || !entities->array())
        return std::nullopt;
    const auto& list = *entities->array();
    // For the entities {dev-entry /dev/disk4} and {dev-entry /dev/disk4s1, mount-point /Volumes/A}
    // the second is met first and returned. An entity of the wrong kind spoils the answer only
    // when it is met before a match.
    for (auto entity = list.rbegin(); entity != list.rend(); ++entity) {
        const auto* members = entity->dictionary();
        if (!members)
            return std::nullopt;  // an array of dictionaries only
        if (members->empty())
            continue;
        const PropertyList::Value* mountPoint = entity->find("mount-point");
        if (!mountPoint)
            continue;
        if (!mountPoint->text())
            return std::nullopt;
        return MountedImage{fs::path(*mountPoint->text()), entity->textFor("dev-entry")};
    }
    return std::nullopt;
}

MountedImage attach(const fs::path& image, std::stop_token stopToken, const std::string& tool)
{
    const CommandResult result = CommandRunner::run(tool.empty() ? SystemTools::diskImageTool() : tool,
                                                    attachArguments(image), CommandRunner::defaultTimeout, stopToken);
    // Exit status 0 alone is not enough: without a mount point in the answer there is nothing to
    // return, so that case fails like a refused image.
    if (result.status == 0)
        if (auto mounted = mountedImage(result.standardOutput))
            return *mounted;
    throw UpdateError::invalidDiskImage(errorDetail(result, "Could not mount image."));
}

void detach(const MountedImage& image, std::stop_token stopToken, const std::string& tool)
{
    const CommandResult result = CommandRunner::run(tool.empty() ? SystemTools::diskImageTool() : tool,
                                                    detachArguments(image), CommandRunner::defaultTimeout, stopToken);
    if (result.status != 0)
        throw UpdateError::invalidDiskImage(errorDetail(result, "Could not detach image."));
}

ApplicationMetadata applicationMetadata(const fs::path& bundle)
{
    try {
        // The translation to UpdateError matters to search, which catches that type alone; a
        // BundleError let through would end the whole search at the first damaged bundle.
        const BundleInfo info = ApplicationBundle::readInfo(bundle);
        return ApplicationMetadata{info.identifier, info.shortVersion, info.build};
    } catch (const BundleError&) {
        throw UpdateError::invalidApplication("Info.plist is missing or invalid.");
    }
}

fs::path findApplication(const fs::path& mountPoint, std::string_view identifier)
{
    if (auto found = search(mountPoint, identifier, 0))
        return *found;
    throw UpdateError::invalidApplication("No application with bundle identifier " + std::string(identifier) +
                                          " was found in the disk image.");
}

}  // namespace DiskImageRoutines
