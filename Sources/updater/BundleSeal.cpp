/*
 * Records the content of a bundle as a sorted list of items and compares two such lists. scan()
 * builds the list from disk, toJSON() and fromJSON() carry it as text, and firstDifference() sets
 * a sealed list against a scanned one. Both scan() and fromJSON() mask modes with sealedModeBits,
 * so write bits do not count as a difference. Paths are kept relative to the bundle, so moving the
 * bundle does not change them.
 */
#include "updater/BundleSeal.hpp"

#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "updater/ContainedPaths.hpp"
#include "updater/Crypto.hpp"

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::json;

const char* kindName(SealedItem::Kind kind)
{
    switch (kind) {
    case SealedItem::Kind::directory:
        return "directory";
    case SealedItem::Kind::file:
        return "file";
    case SealedItem::Kind::link:
        return "link";
    }
    return "";
}

SealError malformed(const std::string& what)
{
    return SealError(SealErrorCode::malformed, "The code signature's resource list is malformed: " + what);
}

}  // namespace

std::vector<SealedItem> BundleSeal::scan(const fs::path& bundle)
{
    std::vector<SealedItem> items;
    std::error_code error;
    // With these options the walk does not enter a linked folder; the link is listed as one item
    // of its own.
    fs::recursive_directory_iterator walk(bundle, fs::directory_options::none, error);
    const auto unreadable = [&](const fs::path& path) {
        return SealError(SealErrorCode::unreadable, "Could not read " + path.string() + ".");
    };
    if (error)
        throw unreadable(bundle);
    for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (error)
            throw unreadable(bundle);
        const fs::path& path = walk->path();
        const std::string relative = path.lexically_relative(bundle).generic_string();
        // The signature covers the seal, so its own files cannot be part of it. Recursion has to
        // be switched off before moving on, or the walk would go down into the folder and list
        // them.
        if (relative == signatureFolder) {
            walk.disable_recursion_pending();
            continue;
        }
        struct stat status {};
        // lstat() describes a link itself and not its target; with stat() the link branch below
        // would not be reached.
        if (::lstat(path.c_str(), &status) != 0)
            throw unreadable(path);
        SealedItem item;
        item.path = relative;
        // A file of mode 0755 is recorded as 0555, the same as a read-only copy of it. The mask
        // keeps the set-user-ID, set-group-ID and sticky bits.
        item.mode = status.st_mode & sealedModeBits;
        if (S_ISDIR(status.st_mode)) {
            item.kind = SealedItem::Kind::directory;
        } else if (S_ISREG(status.st_mode)) {
            item.kind = SealedItem::Kind::file;
            try {
                item.sha256 = Crypto::fileSHA256(path);
            } catch (const fs::filesystem_error&) {
                throw unreadable(path);
            }
        } else if (S_ISLNK(status.st_mode)) {
            item.kind = SealedItem::Kind::link;
            // toJSON() writes no mode for a link and fromJSON() leaves it at 0, so a scanned link
            // has to carry 0 to compare equal.
            item.mode = 0;
            std::error_code linkError;
            item.target = fs::read_symlink(path, linkError).string();
            if (linkError)
                throw unreadable(path);
            if (!ContainedPaths::linkStaysInside(relative, item.target))
                throw SealError(SealErrorCode::linkLeavesBundle,
                                "A symbolic link points outside the bundle: " + relative);
        } else {
            throw SealError(SealErrorCode::unsupportedItem, "The bundle holds a special file: " + relative);
        }
        items.push_back(std::move(item));
    }
    // The order of a directory walk is unspecified; sorting gives the same content the same list.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return items;
}

std::string BundleSeal::toJSON() const
{
    Json list = Json::array();
    for (const auto& item : items) {
        Json entry = {{"path", item.path}, {"type", kindName(item.kind)}};
        // JSON has no octal numbers, so the mode 0555 appears in the text as 365.
        if (item.kind != SealedItem::Kind::link)
            entry["mode"] = item.mode;
        if (item.kind == SealedItem::Kind::file)
            entry["sha256"] = item.sha256;
        if (item.kind == SealedItem::Kind::link)
            entry["target"] = item.target;
        list.push_back(std::move(entry));
    }
    return Json{{"identifier", identifier}, {"items", list}}.dump(1) + "\n";
}

BundleSeal BundleSeal::fromJSON(std::string_view json)
{
    // The false switches parse exceptions off; broken text gives a discarded value, which is
    // reported below as a SealError.
    const Json object = Json::parse(json.begin(), json.end(), nullptr, false);
    if (object.is_discarded() || !object.is_object())
        throw malformed("not a JSON object.");
    BundleSeal seal;
    const auto identifier = object.find("identifier");
    const auto items = object.find("items");
    if (identifier == object.end() || !identifier->is_string())
        throw malformed("no identifier.");
    if (items == object.end() || !items->is_array())
        throw malformed("no item list.");
    seal.identifier = identifier->get<std::string>();
    for (const auto& entry : *items) {
        // The type of each member is tested before get(), which would otherwise throw the JSON
        // library's own exception in place of a SealError.
        if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string() || !entry.contains("type") ||
            !entry["type"].is_string())
            throw malformed("an item without path or type.");
        SealedItem item;
        item.path = entry["path"].get<std::string>();
        const std::string type = entry["type"].get<std::string>();
        if (type == "directory" || type == "file") {
            item.kind = type == "file" ? SealedItem::Kind::file : SealedItem::Kind::directory;
            // Negative and fractional numbers are refused, as is a mode written as text.
            if (!entry.contains("mode") || !entry["mode"].is_number_unsigned())
                throw malformed("an item without mode.");
            item.mode = entry["mode"].get<std::uint32_t>() & sealedModeBits;
            if (item.kind == SealedItem::Kind::file) {
                if (!entry.contains("sha256") || !entry["sha256"].is_string())
                    throw malformed("a file without digest.");
                item.sha256 = entry["sha256"].get<std::string>();
            }
        } else if (type == "link") {
            item.kind = SealedItem::Kind::link;
            if (!entry.contains("target") || !entry["target"].is_string())
                throw malformed("a link without target.");
            item.target = entry["target"].get<std::string>();
        } else {
            throw malformed("an item of unknown type.");
        }
        seal.items.push_back(std::move(item));
    }
    std::sort(seal.items.begin(), seal.items.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return seal;
}

// Crosses each sealed item off an index of the found ones; what is left over was added. Missing
// and modified items are reported before added ones, so a file renamed from "a" to "b" is reported
// as "a" missing.
std::string BundleSeal::firstDifference(const std::vector<SealedItem>& sealed, const std::vector<SealedItem>& found)
{
    // The keys are views into the paths of `found`, which must stay unchanged while the map is in
    // use.
    std::map<std::string_view, const SealedItem*> present;
    for (const auto& item : found)
        present.emplace(item.path, &item);
    for (const auto& item : sealed) {
        const auto match = present.find(item.path);
        if (match == present.end())
            return "A sealed resource is missing: " + item.path;
        // Compares all members, so a changed kind, mode, digest or link target counts as modified.
        if (!(*match->second == item))
            return "A sealed resource was modified: " + item.path;
        // A path listed twice in `sealed` finds no partner the second time and is reported as
        // missing.
        present.erase(match);
    }
    if (!present.empty())
        return "A resource was added after signing: " + std::string(present.begin()->first);
    return {};
}
