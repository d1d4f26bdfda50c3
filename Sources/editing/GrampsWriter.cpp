#include "editing/GrampsWriter.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <limits>
#include <type_traits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "editing/GrampsIdentityAllocator.hpp"
#include "editing/GrampsIntegrityCheck.hpp"
#include "editing/GrampsPatchers.hpp"
#include "editing/WriteSafetyCheck.hpp"
#include "editing/XMLPatch.hpp"
#include "model/GrampsParser.hpp"
#include "model/Gzip.hpp"

// --- Errors ---------------------------------------------------------------------------------

GrampsWriteError::GrampsWriteError(GrampsWriteErrorCode code, std::string message, std::string detail)
    : TypedError<GrampsWriteErrorCode>(code, std::move(message)), detail_(std::move(detail))
{
}

GrampsWriteError GrampsWriteError::personNotFound(std::string_view handle)
{
    return {GrampsWriteErrorCode::personNotFound,
            "The person " + std::string(handle) +
                " is no longer present in the file on disk. Reload the file and try again.",
            std::string(handle)};
}

GrampsWriteError GrampsWriteError::verificationFailed(std::string_view reason)
{
    return {GrampsWriteErrorCode::verificationFailed,
            "Safety check failed, nothing was written: " + std::string(reason), std::string(reason)};
}

GrampsWriteError GrampsWriteError::notAGrampsFile()
{
    return {GrampsWriteErrorCode::notAGrampsFile,
            "Only Gramps XML files (.gramps) can be edited in place. GEDCOM files are read-only in Quillomet.", {}};
}

GrampsWriteError GrampsWriteError::invalidXML()
{
    return {GrampsWriteErrorCode::invalidXML,
            "The Gramps file could not be re-read for editing; its XML structure is invalid.", {}};
}

GrampsWriteError GrampsWriteError::compressionFailed()
{
    return {GrampsWriteErrorCode::compressionFailed, "The edited family tree could not be re-compressed.", {}};
}

GrampsWriteError GrampsWriteError::duplicateHandle(std::string_view handle)
{
    return {GrampsWriteErrorCode::duplicateHandle,
            "A new record cannot be added because the file on disk already holds a record with the handle " +
                std::string(handle) + ". Reload the file and try again. Nothing was written.",
            std::string(handle)};
}

GrampsWriteError GrampsWriteError::unsupportedText(std::string_view field)
{
    return {GrampsWriteErrorCode::unsupportedText,
            "The " + std::string(field) +
                " contains control characters that a Gramps file cannot hold. Remove them and try again. "
                "Nothing was written.",
            std::string(field)};
}

GrampsWriteError GrampsWriteError::readFailed(const std::filesystem::path& file, std::string_view systemMessage)
{
    return {GrampsWriteErrorCode::readFailed,
            "The file " + file.filename().string() + " could not be read: " + std::string(systemMessage),
            std::string(systemMessage)};
}

GrampsWriteError GrampsWriteError::writeFailed(const std::filesystem::path& file, std::string_view systemMessage,
                                               const std::optional<std::filesystem::path>& backup)
{
    std::string message =
        "The file " + file.filename().string() + " could not be written: " + std::string(systemMessage) + ".";
    if (backup)
        message += " Its previous content is kept in the backup " + backup->string() + ".";
    else
        message += " The file was left as it was.";
    return {GrampsWriteErrorCode::writeFailed, std::move(message), std::string(systemMessage)};
}

// --- Handle order ---------------------------------------------------------------------------

bool HandleOrder::operator()(std::string_view a, std::string_view b) const
{
    // UTF-8 byte order is Unicode scalar order, and canonical composition changes nothing
    // around an ASCII character that is followed by another ASCII character (or the end): when
    // the texts first differ at such characters, the bytes there decide without normalising.
    std::size_t i = 0;
    const std::size_t common = std::min(a.size(), b.size());
    while (i < common && a[i] == b[i])
        ++i;
    const auto plainAt = [](std::string_view text, std::size_t at) {
        return at >= text.size() || static_cast<unsigned char>(text[at]) < 0x80;
    };
    if (plainAt(a, i) && plainAt(b, i) && plainAt(a, i + 1) && plainAt(b, i + 1))
        return a.substr(i) < b.substr(i);
    return Text::nfc(a) < Text::nfc(b);
}

// --- PatchContext ---------------------------------------------------------------------------

namespace {

// Fills a map from (handle, element) pairs in document order. Sorted first, the pairs go in
// with a hint at the end, which spares the tree walks of one insertion after another; of
// several elements with the same handle the later one wins.
void fill(ElementsByHandle& map, std::vector<std::pair<std::string, pugi::xml_node>>& entries)
{
    const HandleOrder less;
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const auto& a, const auto& b) { return less(a.first, b.first); });
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i + 1 < entries.size() && !less(entries[i].first, entries[i + 1].first))
            continue;  // a later element has the same handle
        map.emplace_hint(map.end(), std::move(entries[i].first), entries[i].second);
    }
}

}  // namespace

PatchContext::PatchContext(pugi::xml_document& document) : document(document), root(document.document_element()) {}

void PatchContext::index()
{
    // One walk gathers everything; the values stay in the document while this runs.
    std::vector<std::string_view> handles;
    std::vector<std::string_view> ids;
    using Entries = std::vector<std::pair<std::string, pugi::xml_node>>;
    Entries people, families, events, places, notes;
    for (pugi::xml_node section = root.first_child(); section; section = section.next_sibling()) {
        if (section.type() != pugi::node_element)
            continue;
        for (pugi::xml_node element = section.first_child(); element; element = element.next_sibling()) {
            if (element.type() != pugi::node_element)
                continue;
            const pugi::xml_attribute handleAttribute = element.attribute("handle");
            if (!handleAttribute)
                continue;
            std::string handle = handleAttribute.value();
            handles.emplace_back(handleAttribute.value());
            if (const pugi::xml_attribute id = element.attribute("id"))
                ids.emplace_back(id.value());
            const std::string_view name = XMLPatch::localName(element);
            if (name == "person") {
                people.emplace_back(std::move(handle), element);
            } else if (name == "family") {
                families.emplace_back(std::move(handle), element);
            } else if (name == "event") {
                events.emplace_back(std::move(handle), element);
            } else if (name == "note") {
                notes.emplace_back(std::move(handle), element);
            } else if (name == "placeobj") {
                const pugi::xml_node placeName = XMLPatch::firstChild(element, "pname");
                std::string key = Text::lower(Text::trim(placeName.attribute("value").value()));
                if (!key.empty())
                    placeHandlesByName.try_emplace(std::move(key), handle);
                places.emplace_back(std::move(handle), element);
            }
        }
    }
    // The maps and sets fill side by side.
    std::vector<std::future<void>> fills;
    for (auto [map, entries] : {std::pair{&peopleByHandle, &people}, std::pair{&familiesByHandle, &families},
                                std::pair{&eventsByHandle, &events}, std::pair{&placesByHandle, &places},
                                std::pair{&notesByHandle, &notes}})
        fills.push_back(std::async(std::launch::async, [map, entries] { fill(*map, *entries); }));
    fills.push_back(std::async(std::launch::async, [this, &handles] {
        usedHandles.reserve(usedHandles.size() + handles.size());
        usedHandles.insert(handles.begin(), handles.end());
    }));
    usedIDs.reserve(usedIDs.size() + ids.size());
    usedIDs.insert(ids.begin(), ids.end());
    for (std::future<void>& done : fills)
        done.get();
}

pugi::xml_node PatchContext::section(std::string_view name)
{
    if (pugi::xml_node existing = XMLPatch::firstChild(root, name))
        return existing;
    const auto rankOf = [](std::string_view sectionName) -> std::size_t {
        const auto found = std::find(sectionOrder.begin(), sectionOrder.end(), sectionName);
        return static_cast<std::size_t>(found - sectionOrder.begin());  // 14 when not listed
    };
    const std::size_t rank = rankOf(name);
    // The new section goes after the last listed section that ranks not above it, and before
    // the first that ranks above it, on a line of its own.
    pugi::xml_node after;   // the last listed section ranking not above the new one
    pugi::xml_node later;   // the first listed section ranking above it
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        const std::size_t childRank = rankOf(XMLPatch::localName(child));
        if (childRank >= sectionOrder.size())
            continue;
        if (childRank > rank) {
            later = child;
            break;
        }
        after = child;
    }
    const std::string whitespace = std::string(XMLPatch::lineBreakNear(root)) + "  ";
    pugi::xml_node created;
    if (later) {
        // Before the later section, after the whitespace that leads to it.
        created = root.insert_child_before(pugi::node_element, later);
        root.insert_child_after(pugi::node_pcdata, created).set_value(whitespace.c_str());
    } else {
        const pugi::xml_node next = after ? after.next_sibling() : pugi::xml_node();
        pugi::xml_node text = next ? root.insert_child_before(pugi::node_pcdata, next)
                                   : root.append_child(pugi::node_pcdata);
        text.set_value(whitespace.c_str());
        created = root.insert_child_after(pugi::node_element, text);
    }
    created.set_name(std::string(name).c_str());
    return created;
}

std::string PatchContext::newHandle()
{
    while (true) {
        std::string candidate = GrampsIdentity::randomHandle();
        if (!reservedHandles.contains(candidate) && usedHandles.insert(candidate).second)
            return candidate;
    }
}

std::string PatchContext::newID(std::string_view prefix)
{
    std::int64_t highest = 0;
    const auto raise = [&](const HandleSet& ids) {
        for (const std::string& id : ids) {
            if (const auto number = GrampsIdentity::numberAfterPrefix(id, prefix); number && *number > highest)
                highest = *number;
        }
    };
    raise(usedIDs);
    raise(reservedIDs);
    // At the largest number there is nothing above to take: search upward from 1 instead.
    std::int64_t candidate = highest == std::numeric_limits<std::int64_t>::max() ? 1 : highest + 1;
    while (true) {
        std::string id = GrampsIdentity::formatID(prefix, candidate);
        if (!usedIDs.contains(id) && !reservedIDs.contains(id)) {
            usedIDs.insert(id);
            return id;
        }
        candidate = candidate == std::numeric_limits<std::int64_t>::max() ? 1 : candidate + 1;
    }
}

void PatchContext::claim(const GrampsNewRecord& record)
{
    if (!usedHandles.insert(record.handle).second)
        throw GrampsWriteError::duplicateHandle(record.handle);
    usedIDs.insert(record.id);
}

void PatchContext::reserve(std::span<const TreeOperation> operations)
{
    const auto add = [this](const std::optional<GrampsNewRecord>& record) {
        if (!record)
            return;
        reservedHandles.insert(record->handle);
        reservedIDs.insert(record->id);
    };
    for (const TreeOperation& operation : operations) {
        std::visit(
            [&](const auto& payload) {
                using Payload = std::decay_t<decltype(payload)>;
                if constexpr (std::is_same_v<Payload, PersonEdit>) {
                    add(payload.birthEventToCreate);
                    add(payload.deathEventToCreate);
                    add(payload.noteToCreate);
                } else if constexpr (std::is_same_v<Payload, FamilyEdit>) {
                    add(payload.eventToCreate);
                } else if constexpr (std::is_same_v<Payload, TreeOps::CreatePerson>) {
                    add(payload.record);
                } else if constexpr (std::is_same_v<Payload, TreeOps::SetParent> ||
                                     std::is_same_v<Payload, TreeOps::AddSpouse> ||
                                     std::is_same_v<Payload, TreeOps::AddChild>) {
                    add(payload.familyToCreate);
                }
            },
            operation);
    }
}

// --- The real file system -------------------------------------------------------------------

namespace GrampsWriter {

namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

}  // namespace

std::error_code FileSystem::readFile(const std::filesystem::path& file, std::string& bytes)
{
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return lastError();
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        const std::error_code error = lastError();
        ::close(descriptor);
        return error;
    }
    if (S_ISDIR(status.st_mode)) {
        ::close(descriptor);
        return std::make_error_code(std::errc::is_a_directory);
    }
    bytes.clear();
    if (status.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[1 << 16];
    while (true) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            const std::error_code error = lastError();
            ::close(descriptor);
            return error;
        }
        if (count == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return {};
}

std::error_code FileSystem::resolve(const std::filesystem::path& file, std::filesystem::path& target)
{
    std::error_code error;
    target = std::filesystem::canonical(file, error);
    return error;
}

std::error_code FileSystem::permissions(const std::filesystem::path& file, unsigned& mode)
{
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return lastError();
    mode = static_cast<unsigned>(status.st_mode) & 07777U;
    return {};
}

std::error_code FileSystem::createTemporary(const std::filesystem::path& folder, std::string_view namePrefix,
                                            int& descriptor, std::filesystem::path& created)
{
    std::string pattern = (folder / std::string(namePrefix)).string() + "XXXXXX";
    descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0)
        return lastError();
    created = pattern;
    return {};
}

std::error_code FileSystem::setPermissions(int descriptor, unsigned mode)
{
    if (::fchmod(descriptor, static_cast<mode_t>(mode)) != 0)
        return lastError();
    return {};
}

std::error_code FileSystem::writeAll(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t count = ::write(descriptor, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return {};
}

std::error_code FileSystem::sync(int descriptor)
{
    if (::fsync(descriptor) != 0)
        return lastError();
    return {};
}

std::error_code FileSystem::close(int descriptor)
{
    if (::close(descriptor) != 0)
        return lastError();
    return {};
}

std::error_code FileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return lastError();
    return {};
}

std::error_code FileSystem::renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS)
        return lastError();
    // A file system without the flag: a hard link fails just as well when the name is taken.
    if (::link(from.c_str(), to.c_str()) != 0)
        return lastError();
    ::unlink(from.c_str());
    return {};
}

std::error_code FileSystem::syncFolder(const std::filesystem::path& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return lastError();
    std::error_code error;
    if (::fsync(descriptor) != 0)
        error = lastError();
    ::close(descriptor);
    return error;
}

std::error_code FileSystem::openForOverwrite(const std::filesystem::path& file, int& descriptor)
{
    descriptor = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (descriptor < 0)
        return lastError();
    return {};
}

std::error_code FileSystem::createFolders(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return error;
}

void FileSystem::removeFile(const std::filesystem::path& file) noexcept
{
    ::unlink(file.c_str());
}

FileSystem& realFileSystem()
{
    static FileSystem fileSystem;
    return fileSystem;
}

// --- Encodings ------------------------------------------------------------------------------

namespace {

// The encodings a Gramps file can come in. The document is edited as UTF-8 and written back in
// the encoding it was read in.
enum class Encoding { utf8, utf16le, utf16be, utf32le, utf32be, latin1 };

bool startsWith(std::string_view data, std::string_view prefix)
{
    return data.substr(0, prefix.size()) == prefix;
}

// The encoding the XML parser would read the bytes in: byte-order mark, then the layout of
// "<?" in the first bytes, then the declaration's encoding name for Latin-1; else UTF-8.
Encoding detectEncoding(std::string_view data)
{
    using namespace std::string_view_literals;
    if (startsWith(data, "\x00\x00\xFE\xFF"sv) || startsWith(data, "\x00\x00\x00\x3C"sv))
        return Encoding::utf32be;
    if (startsWith(data, "\xFF\xFE\x00\x00"sv) || startsWith(data, "\x3C\x00\x00\x00"sv))
        return Encoding::utf32le;
    if (startsWith(data, "\xFE\xFF"sv) || startsWith(data, "\x00\x3C\x00\x3F"sv))
        return Encoding::utf16be;
    if (startsWith(data, "\xFF\xFE"sv) || startsWith(data, "\x3C\x00\x3F\x00"sv))
        return Encoding::utf16le;
    if (startsWith(data, "<?xml")) {
        const std::string_view declaration = data.substr(0, data.find("?>"));
        const auto at = declaration.find("encoding");
        if (at != std::string_view::npos) {
            std::string_view rest = declaration.substr(at + 8);
            const auto quote = rest.find_first_of("\"'");
            if (quote != std::string_view::npos) {
                rest.remove_prefix(quote + 1);
                std::string name(rest.substr(0, rest.find_first_of("\"'")));
                std::transform(name.begin(), name.end(), name.begin(),
                               [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
                if (name == "iso-8859-1" || name == "latin1" || name == "latin-1" || name == "iso8859-1")
                    return Encoding::latin1;
            }
        }
    }
    return Encoding::utf8;
}

void appendUtf8(std::string& out, char32_t codePoint)
{
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// Decodes well-formed UTF-8 (the serialiser's output); a stray byte passes as itself.
std::vector<char32_t> decodeUtf8(std::string_view text)
{
    std::vector<char32_t> codePoints;
    codePoints.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t at = i;
        codePoints.push_back(Text::nextCodePoint(text, at));
        i = at > i ? at : i + 1;
    }
    return codePoints;
}

// Bytes in a wide encoding to UTF-8; nothing when the bytes do not decode.
std::optional<std::string> toUtf8(std::string_view data, Encoding encoding)
{
    std::string out;
    const auto byteAt = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(data[i])); };
    switch (encoding) {
    case Encoding::utf8:
        return std::string(data);
    case Encoding::latin1:
        out.reserve(data.size());
        for (std::size_t i = 0; i < data.size(); ++i)
            appendUtf8(out, byteAt(i));
        return out;
    case Encoding::utf16le:
    case Encoding::utf16be: {
        if (data.size() % 2 != 0)
            return std::nullopt;
        const bool little = encoding == Encoding::utf16le;
        const auto unit = [&](std::size_t i) {
            return little ? (byteAt(i) | (byteAt(i + 1) << 8)) : ((byteAt(i) << 8) | byteAt(i + 1));
        };
        out.reserve(data.size());
        for (std::size_t i = 0; i < data.size(); i += 2) {
            char32_t first = unit(i);
            if (first >= 0xD800 && first <= 0xDBFF) {
                if (i + 3 >= data.size())
                    return std::nullopt;
                const char32_t second = unit(i + 2);
                if (second < 0xDC00 || second > 0xDFFF)
                    return std::nullopt;
                first = 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
                i += 2;
            } else if (first >= 0xDC00 && first <= 0xDFFF) {
                return std::nullopt;
            }
            appendUtf8(out, first);
        }
        return out;
    }
    case Encoding::utf32le:
    case Encoding::utf32be: {
        if (data.size() % 4 != 0)
            return std::nullopt;
        const bool little = encoding == Encoding::utf32le;
        out.reserve(data.size());
        for (std::size_t i = 0; i < data.size(); i += 4) {
            const char32_t value = little ? (byteAt(i) | (byteAt(i + 1) << 8) | (byteAt(i + 2) << 16) | (byteAt(i + 3) << 24))
                                          : ((byteAt(i) << 24) | (byteAt(i + 1) << 16) | (byteAt(i + 2) << 8) | byteAt(i + 3));
            if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
                return std::nullopt;
            appendUtf8(out, value);
        }
        return out;
    }
    }
    return std::nullopt;
}

// UTF-8 back to the file's encoding. In Latin-1, a character beyond it becomes a character
// reference; the serialiser puts such characters only into text and attribute values.
std::string fromUtf8(std::string_view text, Encoding encoding)
{
    if (encoding == Encoding::utf8)
        return std::string(text);
    std::string out;
    out.reserve(text.size() * 2);
    const auto put16 = [&](char32_t unit, bool little) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>((unit >> 8) & 0xFF);
        if (little) {
            out.push_back(low);
            out.push_back(high);
        } else {
            out.push_back(high);
            out.push_back(low);
        }
    };
    for (const char32_t codePoint : decodeUtf8(text)) {
        switch (encoding) {
        case Encoding::latin1:
            if (codePoint <= 0xFF) {
                out.push_back(static_cast<char>(codePoint));
            } else {
                out += "&#";
                out += std::to_string(static_cast<std::uint32_t>(codePoint));
                out += ';';
            }
            break;
        case Encoding::utf16le:
        case Encoding::utf16be: {
            const bool little = encoding == Encoding::utf16le;
            if (codePoint >= 0x10000) {
                const char32_t value = codePoint - 0x10000;
                put16(0xD800 + (value >> 10), little);
                put16(0xDC00 + (value & 0x3FF), little);
            } else {
                put16(codePoint, little);
            }
            break;
        }
        case Encoding::utf32le:
        case Encoding::utf32be:
            for (int k = 0; k < 4; ++k) {
                const int shift = encoding == Encoding::utf32le ? 8 * k : 8 * (3 - k);
                out.push_back(static_cast<char>((codePoint >> shift) & 0xFF));
            }
            break;
        case Encoding::utf8:
            break;
        }
    }
    return out;
}

// --- The document ---------------------------------------------------------------------------

// Whitespace text is kept everywhere, comments, processing instructions, the declaration and
// the document type are read, and line ends are left as they are, so a CRLF file stays CRLF.
constexpr unsigned int kParseOptions = (pugi::parse_full | pugi::parse_ws_pcdata) & ~pugi::parse_eol;

struct StringWriter final : pugi::xml_writer {
    std::string bytes;
    void write(const void* data, std::size_t size) override { bytes.append(static_cast<const char*>(data), size); }
};

// --- Change detection -------------------------------------------------------------------------

// A digest of XML content: two independent 64-bit accumulators over the strings and the shape.
struct Digest {
    std::uint64_t first = 0x243F6A8885A308D3ULL;
    std::uint64_t second = 0x13198A2E03707344ULL;
    std::uint64_t length = 0;

    void add(std::uint64_t value)
    {
        first = (first ^ value) * 0x100000001B3ULL;
        first ^= first >> 29;
        second = (second + value) * 0x9E3779B97F4A7C15ULL;
        second ^= second >> 31;
        ++length;
    }
    // A text folded in eight bytes at a time, then its length: the digest walks every string of
    // the document twice, so this loop is what a save spends most of its patching time on.
    void add(const char* text)
    {
        std::uint64_t folded = 0x9E3779B97F4A7C15ULL;
        const char* at = text;
        while (true) {
            std::uint64_t word = 0;
            std::size_t filled = 0;
            while (filled < 8 && at[filled] != '\0')
                ++filled;
            std::memcpy(&word, at, filled);
            folded = (folded ^ word) * 0xFF51AFD7ED558CCDULL;
            folded ^= folded >> 33;
            at += filled;
            if (filled < 8)
                break;
        }
        add(folded);
        add(static_cast<std::uint64_t>(at - text));
    }
    bool operator==(const Digest&) const = default;
};

// The node alone: its kind, name, value and attributes in order.
void addNode(Digest& digest, pugi::xml_node node)
{
    digest.add(static_cast<std::uint64_t>(node.type()));
    digest.add(node.name());
    digest.add(node.value());
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        digest.add(attribute.name());
        digest.add(attribute.value());
    }
}

Digest nodeDigest(pugi::xml_node node)
{
    Digest digest;
    addNode(digest, node);
    return digest;
}

// The node with everything below it; walks without recursion.
Digest subtreeDigest(pugi::xml_node top)
{
    Digest digest;
    pugi::xml_node node = top;
    while (node) {
        addNode(digest, node);
        if (node.first_child()) {
            digest.add(1);  // down
            node = node.first_child();
            continue;
        }
        while (node != top && !node.next_sibling()) {
            digest.add(2);  // up
            node = node.parent();
        }
        if (node == top)
            break;
        node = node.next_sibling();
    }
    return digest;
}

// A node of the root or of a section as the file had it before any operation ran: where its
// bytes lie in the text, and digests of the node alone and of its subtree. Records (the
// children of sections) are compared whole; the root and the sections only by their own tags.
struct Fingerprint {
    std::ptrdiff_t offset = -1;  // the node's offset_debug()
    std::size_t begin = 0;
    std::size_t end = 0;
    Digest shallow;
    Digest deep;
};

constexpr std::size_t kUnknown = std::string::npos;

// Where a node begins in `raw`, whose byte `base` is the parsed buffer's first; kUnknown when
// the node's offset is not known (a node made or renamed by the patch).
std::size_t nodeStart(pugi::xml_node node, std::string_view raw, std::size_t base)
{
    const std::ptrdiff_t offset = node.offset_debug();
    if (offset < 0)
        return kUnknown;
    const std::size_t at = base + static_cast<std::size_t>(offset);
    std::size_t lead = 0;
    switch (node.type()) {
    case pugi::node_pcdata:
        return at <= raw.size() ? at : kUnknown;
    case pugi::node_element:
        lead = 1;  // "<"
        break;
    case pugi::node_pi:
        lead = 2;  // "<?"
        break;
    case pugi::node_comment:
        lead = 4;  // "<!--"
        break;
    case pugi::node_cdata:
        lead = 9;  // "<![CDATA["
        break;
    default:
        return kUnknown;
    }
    if (at < lead || at > raw.size() || raw[at - lead] != '<')
        return kUnknown;
    return at - lead;
}

// The start of an element's end tag: the last "<" before the element's end.
std::size_t endTagStart(std::string_view raw, std::size_t end)
{
    return end == 0 || end == kUnknown ? kUnknown : raw.rfind('<', end - 1);
}

// One open document: the UTF-8 text it was parsed from, the document being patched, where its
// root element starts and ends in the text, the fingerprints of its root, sections and records
// taken before patching (in document order), and the encoding of the file.
struct OpenDocument {
    std::string converted;  // the text when the file is not UTF-8
    std::string_view text;  // the file's own bytes when it is
    pugi::xml_document document;
    std::size_t rootBegin = 0;
    std::size_t rootEnd = 0;
    std::vector<Fingerprint> fingerprints;
    Encoding encoding = Encoding::utf8;

    const Fingerprint* fingerprint(pugi::xml_node node) const
    {
        const std::ptrdiff_t offset = node.offset_debug();
        if (offset < 0)
            return nullptr;
        const auto found = std::lower_bound(fingerprints.begin(), fingerprints.end(), offset,
                                            [](const Fingerprint& f, std::ptrdiff_t o) { return f.offset < o; });
        return found != fingerprints.end() && found->offset == offset ? &*found : nullptr;
    }
};

void takeFingerprints(OpenDocument& open)
{
    const pugi::xml_node root = open.document.document_element();
    const std::string_view raw = open.text;
    open.fingerprints.push_back({root.offset_debug(), open.rootBegin, open.rootEnd, nodeDigest(root), {}});
    // Each node runs to where its next sibling begins, a last child to its parent's end tag.
    const auto add = [&](pugi::xml_node node, std::size_t parentEnd, bool whole) {
        const std::size_t begin = nodeStart(node, raw, 0);
        const pugi::xml_node next = node.next_sibling();
        const std::size_t end = next ? nodeStart(next, raw, 0) : endTagStart(raw, parentEnd);
        if (begin == kUnknown || end == kUnknown || end < begin)
            return kUnknown;
        open.fingerprints.push_back(
            {node.offset_debug(), begin, end, nodeDigest(node), whole ? subtreeDigest(node) : Digest{}});
        return end;
    };
    for (pugi::xml_node section = root.first_child(); section; section = section.next_sibling()) {
        const bool isSection = section.type() == pugi::node_element;
        const std::size_t sectionEnd = add(section, open.rootEnd, !isSection);
        if (!isSection || sectionEnd == kUnknown)
            continue;
        for (pugi::xml_node record = section.first_child(); record; record = record.next_sibling())
            add(record, sectionEnd, true);
    }
    // Offsets grow in document order; a parser that ever broke that would only cost speed.
    if (!std::is_sorted(open.fingerprints.begin(), open.fingerprints.end(),
                        [](const Fingerprint& a, const Fingerprint& b) { return a.offset < b.offset; }))
        std::sort(open.fingerprints.begin(), open.fingerprints.end(),
                  [](const Fingerprint& a, const Fingerprint& b) { return a.offset < b.offset; });
}

void openDocument(std::string_view xml, OpenDocument& open)
{
    open.encoding = detectEncoding(xml);
    if (open.encoding == Encoding::utf8) {
        open.text = xml;
    } else {
        std::optional<std::string> text = toUtf8(xml, open.encoding);
        if (!text)
            throw GrampsWriteError::invalidXML();
        open.converted = std::move(*text);
        open.text = open.converted;
    }
    const pugi::xml_parse_result result =
        open.document.load_buffer(open.text.data(), open.text.size(), kParseOptions, pugi::encoding_utf8);
    const pugi::xml_node root = open.document.document_element();
    if (!result || !root)
        throw GrampsWriteError::invalidXML();
    // The root's start tag: its name sits one byte after the "<".
    const std::size_t rootBegin = nodeStart(root, open.text, 0);
    if (rootBegin == kUnknown)
        throw GrampsWriteError::invalidXML();
    open.rootBegin = rootBegin;
    // The root's end: the last ">" before whatever follows it at the top level (comments,
    // processing instructions), or the last ">" of the text. Only white space lies between.
    std::size_t limit = open.text.size();
    if (const pugi::xml_node next = root.next_sibling()) {
        const std::size_t nextBegin = nodeStart(next, open.text, 0);
        if (nextBegin != kUnknown)
            limit = nextBegin;
    }
    const std::size_t close = limit == 0 ? std::string_view::npos : open.text.rfind('>', limit - 1);
    if (close == std::string_view::npos || close < open.rootBegin)
        throw GrampsWriteError::invalidXML();
    open.rootEnd = close + 1;
}

// Writes the patched document. Every part that is as it was in the file is copied byte for
// byte from the file's text, so untouched records keep their escaping, quoting and empty-tag
// forms; only elements that changed get a new start or end tag, and new nodes are written by
// the XML library (raw, nothing indented, empty elements in the short form).
class Emitter {
public:
    Emitter(const OpenDocument& open, std::string& out) : open_(open), raw_(open.text), out_(out) {}

    void emitRoot()
    {
        const pugi::xml_node root = open_.document.document_element();
        const Fingerprint* fingerprint = open_.fingerprint(root);
        if (fingerprint == nullptr)
            print(root);
        else
            emitContainer(root, *fingerprint, true);
    }

private:
    void print(pugi::xml_node node)
    {
        StringWriter writer;
        node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
        out_ += writer.bytes;
    }

    void appendEscaped(std::string_view text)
    {
        for (const char c : text) {
            switch (c) {
            case '&':
                out_ += "&amp;";
                break;
            case '<':
                out_ += "&lt;";
                break;
            case '>':
                out_ += "&gt;";
                break;
            case '"':
                out_ += "&quot;";
                break;
            case '\t':
                out_ += "&#9;";
                break;
            case '\n':
                out_ += "&#10;";
                break;
            case '\r':
                out_ += "&#13;";
                break;
            default:
                out_ += c;
            }
        }
    }

    void writeStartTag(pugi::xml_node element, bool empty)
    {
        out_ += '<';
        out_ += element.name();
        for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
             attribute = attribute.next_attribute()) {
            out_ += ' ';
            out_ += attribute.name();
            out_ += "=\"";
            appendEscaped(attribute.value());
            out_ += '"';
        }
        out_ += empty ? "/>" : ">";
    }

    // The end of the start tag beginning at `start`: just past its ">", quoted values skipped.
    std::size_t startTagEnd(std::size_t start) const
    {
        char quote = 0;
        for (std::size_t i = start + 1; i < raw_.size(); ++i) {
            const char c = raw_[i];
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return i + 1;
            }
        }
        return kUnknown;
    }

    // Whether the end tag in [at, end) names the element.
    bool endTagNames(std::size_t at, std::size_t end, pugi::xml_node element) const
    {
        if (at == kUnknown || at + 2 > end || raw_.compare(at, 2, "</") != 0)
            return false;
        const std::string_view tag = std::string_view(raw_).substr(at + 2, end - at - 2);
        return Text::trimView(tag.substr(0, tag.find('>'))) == element.name();
    }

    // A changed element of which [begin, end) held the old form: its own tags are copied
    // where they are as they were, its content is written by `children`.
    template <class Children>
    void emitChangedElement(pugi::xml_node node, std::size_t begin, std::size_t end, bool sameTag,
                            Children&& children)
    {
        const bool hasChildren = static_cast<bool>(node.first_child());
        const std::size_t tagEnd = startTagEnd(begin);
        const bool wasEmpty = tagEnd == kUnknown || (tagEnd >= 2 && raw_[tagEnd - 2] == '/');
        if (sameTag && hasChildren && !wasEmpty && tagEnd <= end)
            out_.append(raw_, begin, tagEnd - begin);
        else
            writeStartTag(node, !hasChildren);
        if (!hasChildren)
            return;
        children();
        const std::size_t endTag = endTagStart(raw_, end);
        if (!wasEmpty && endTag != kUnknown && endTag >= tagEnd && endTagNames(endTag, end, node))
            out_.append(raw_, endTag, end - endTag);
        else
            out_ += std::string("</") + node.name() + ">";
    }

    // The root (isRoot) or a section: compared by its own tags, its children one by one. The
    // sections of the root are written side by side, each into a text of its own.
    void emitContainer(pugi::xml_node node, const Fingerprint& fingerprint, bool isRoot)
    {
        emitChangedElement(node, fingerprint.begin, fingerprint.end, nodeDigest(node) == fingerprint.shallow, [&] {
            // What is written so far, then a section being written elsewhere, and so on.
            struct Part {
                std::string text;
                std::future<std::string> section;
            };
            std::vector<Part> parts;
            for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
                const Fingerprint* known = open_.fingerprint(child);
                if (known != nullptr && isRoot && child.type() == pugi::node_element) {
                    parts.push_back({std::exchange(out_, std::string()), {}});
                    parts.push_back({{}, std::async(std::launch::async, [this, child, known] {
                                         std::string text;
                                         Emitter(open_, text).emitContainer(child, *known, false);
                                         return text;
                                     })});
                } else if (known == nullptr) {
                    print(child);  // new, renamed, or of unknown extent
                } else if (subtreeDigest(child) == known->deep) {
                    out_.append(raw_, known->begin, known->end - known->begin);
                } else if (child.type() == pugi::node_element) {
                    emitChangedRecord(child, *known);
                } else {
                    print(child);
                }
            }
            if (parts.empty())
                return;
            parts.push_back({std::exchange(out_, std::string()), {}});
            for (Part& part : parts)
                out_ += part.section.valid() ? part.section.get() : part.text;
        });
    }

    // A record that changed: its old form is parsed again on its own so that everything in it
    // that is as it was keeps its bytes too.
    void emitChangedRecord(pugi::xml_node node, const Fingerprint& fingerprint)
    {
        pugi::xml_document old;
        const std::string_view bytes = std::string_view(raw_).substr(fingerprint.begin, fingerprint.end - fingerprint.begin);
        if (!old.load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_utf8) ||
            !old.document_element()) {
            print(node);
            return;
        }
        emitAgainst(node, old.document_element(), old.document_element(), fingerprint.begin, fingerprint.end);
    }

    // Where a node of the old record (parsed from the text at `base`) ends: where its next
    // sibling begins, or, for a last child, where its parent's end tag begins.
    std::size_t oldEnd(pugi::xml_node node, pugi::xml_node oldRoot, std::size_t base, std::size_t rootEnd) const
    {
        std::size_t levels = 0;
        std::size_t end = kUnknown;
        for (pugi::xml_node at = node; at; at = at.parent(), ++levels) {
            if (at == oldRoot) {
                end = rootEnd;
                break;
            }
            if (const pugi::xml_node next = at.next_sibling()) {
                end = nodeStart(next, raw_, base);
                break;
            }
        }
        for (; end != kUnknown && levels > 0; --levels)
            end = endTagStart(raw_, end);
        return end;
    }

    static bool sameAttributes(pugi::xml_node a, pugi::xml_node b)
    {
        pugi::xml_attribute x = a.first_attribute();
        pugi::xml_attribute y = b.first_attribute();
        for (; x && y; x = x.next_attribute(), y = y.next_attribute()) {
            if (std::strcmp(x.name(), y.name()) != 0 || std::strcmp(x.value(), y.value()) != 0)
                return false;
        }
        return !x && !y;
    }

    // A node of the changed record against its old form.
    void emitAgainst(pugi::xml_node node, pugi::xml_node old, pugi::xml_node oldRoot, std::size_t base,
                     std::size_t rootEnd)
    {
        const std::size_t begin = nodeStart(old, raw_, base);
        const std::size_t end = begin != kUnknown ? oldEnd(old, oldRoot, base, rootEnd) : kUnknown;
        if (begin == kUnknown || end == kUnknown || end < begin) {
            print(node);
            return;
        }
        if (subtreeDigest(node) == subtreeDigest(old)) {
            out_.append(raw_, begin, end - begin);
            return;
        }
        if (node.type() != pugi::node_element || old.type() != pugi::node_element) {
            print(node);
            return;
        }
        const bool sameTag = std::strcmp(node.name(), old.name()) == 0 && sameAttributes(node, old);
        emitChangedElement(node, begin, end, sameTag, [&] {
            // Children keep their order, so the old ones are found by a merge on their offsets
            // in the text; new ones have none.
            pugi::xml_node candidate = old.first_child();
            for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
                const std::ptrdiff_t offset = child.offset_debug();
                pugi::xml_node counterpart;
                if (offset >= 0) {
                    for (pugi::xml_node scan = candidate; scan; scan = scan.next_sibling()) {
                        if (scan.offset_debug() >= 0 &&
                            static_cast<std::ptrdiff_t>(base) + scan.offset_debug() == offset &&
                            scan.type() == child.type()) {
                            counterpart = scan;
                            candidate = scan.next_sibling();
                            break;
                        }
                    }
                }
                if (counterpart)
                    emitAgainst(child, counterpart, oldRoot, base, rootEnd);
                else
                    print(child);
            }
        });
    }

    const OpenDocument& open_;
    std::string_view raw_;
    std::string& out_;
};

// The document with the bytes outside the root exactly as they were in the file.
std::string serialise(const OpenDocument& open)
{
    std::string bytes;
    bytes.reserve(open.text.size() + 4096);
    bytes.append(open.text.substr(0, open.rootBegin));
    Emitter(open, bytes).emitRoot();
    bytes.append(open.text.substr(open.rootEnd));
    return fromUtf8(bytes, open.encoding);
}

// The fields of an operation that become text in the file, with their names for the message.
template <class Visit>
void forEachText(const TreeOperation& operation, Visit&& visit)
{
    const auto optional = [&](const std::optional<std::string>& text, std::string_view field) {
        if (text)
            visit(*text, field);
    };
    if (const auto* edit = std::get_if<PersonEdit>(&operation)) {
        optional(edit->firstName, "first name");
        optional(edit->surname, "surname");
        optional(edit->birthDateText, "birth date");
        optional(edit->birthPlace, "birth place");
        optional(edit->deathDateText, "death date");
        optional(edit->deathPlace, "death place");
        optional(edit->noteText, "note");
    } else if (const auto* family = std::get_if<FamilyEdit>(&operation)) {
        optional(family->marriageDateText, "marriage date");
        optional(family->marriagePlace, "marriage place");
    } else if (const auto* create = std::get_if<TreeOps::CreatePerson>(&operation)) {
        visit(create->firstName, "first name");
        visit(create->surname, "surname");
    }
}

// --- Writing --------------------------------------------------------------------------------

std::string localTimeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return std::string(text, length);
}

// The name start of a temporary file beside `name`: hidden, and told apart by what follows.
std::string temporaryPrefix(std::string_view name)
{
    std::string prefix(1, '.');
    prefix.append(name);
    prefix.push_back('.');
    return prefix;
}

// Writes the bytes to a new file in the folder and syncs it; returns the temporary file.
std::error_code writeTemporary(std::string_view bytes, const std::filesystem::path& folder, std::string_view prefix,
                               std::optional<unsigned> mode, FileSystem& fileSystem, std::filesystem::path& temporary)
{
    int descriptor = -1;
    if (std::error_code error = fileSystem.createTemporary(folder, prefix, descriptor, temporary))
        return error;
    std::error_code error;
    if (mode)
        error = fileSystem.setPermissions(descriptor, *mode);
    if (!error)
        error = fileSystem.writeAll(descriptor, bytes);
    if (!error)
        error = fileSystem.sync(descriptor);
    const std::error_code closeError = fileSystem.close(descriptor);
    if (!error)
        error = closeError;
    if (error)
        fileSystem.removeFile(temporary);
    return error;
}

// A backup in the folder under a name no file has yet: the plain name, then "-2", "-3", ...
std::optional<std::filesystem::path> writeBackupInto(std::string_view bytes, const std::filesystem::path& folder,
                                                     const std::string& name, std::optional<unsigned> mode,
                                                     FileSystem& fileSystem)
{
    std::filesystem::path temporary;
    if (writeTemporary(bytes, folder, temporaryPrefix(name), mode, fileSystem, temporary))
        return std::nullopt;
    constexpr int kMostAttempts = 1000;
    for (int attempt = 1; attempt <= kMostAttempts; ++attempt) {
        const std::filesystem::path target =
            folder / (attempt == 1 ? name : name + "-" + std::to_string(attempt));
        const std::error_code error = fileSystem.renameNoReplace(temporary, target);
        if (!error) {
            fileSystem.syncFolder(folder);
            return target;
        }
        if (error != std::errc::file_exists)
            break;
    }
    fileSystem.removeFile(temporary);
    return std::nullopt;
}

// Overwrites the file in place, from its start: the last resort when no replacement can be
// made beside it.
std::error_code writeInPlace(std::string_view bytes, const std::filesystem::path& target, FileSystem& fileSystem)
{
    int descriptor = -1;
    if (std::error_code error = fileSystem.openForOverwrite(target, descriptor))
        return error;
    std::error_code error = fileSystem.writeAll(descriptor, bytes);
    if (!error)
        error = fileSystem.sync(descriptor);
    const std::error_code closeError = fileSystem.close(descriptor);
    return error ? error : closeError;
}

}  // namespace

void writeAtomically(std::string_view bytes, const std::filesystem::path& file, FileSystem& fileSystem)
{
    std::filesystem::path target;
    if (const std::error_code error = fileSystem.resolve(file, target))
        throw GrampsWriteError::writeFailed(file, error.message(), std::nullopt);
    unsigned mode = 0;
    if (const std::error_code error = fileSystem.permissions(target, mode))
        throw GrampsWriteError::writeFailed(file, error.message(), std::nullopt);
    const std::filesystem::path folder = target.parent_path();
    std::filesystem::path temporary;
    if (const std::error_code error =
            writeTemporary(bytes, folder, temporaryPrefix(target.filename().string()), mode, fileSystem, temporary))
        throw GrampsWriteError::writeFailed(file, error.message(), std::nullopt);
    if (const std::error_code error = fileSystem.rename(temporary, target)) {
        fileSystem.removeFile(temporary);
        throw GrampsWriteError::writeFailed(file, error.message(), std::nullopt);
    }
    // The file has its new content; a folder that cannot be synced does not undo that.
    fileSystem.syncFolder(folder);
}

std::optional<std::filesystem::path> writeBackup(std::string_view bytes, const std::filesystem::path& file,
                                                 const SaveEnvironment& environment)
{
    FileSystem& fileSystem = environment.fileSystem != nullptr ? *environment.fileSystem : realFileSystem();
    try {
        const std::string name = file.filename().string() + ".backup-" +
                                 (environment.backupTime ? environment.backupTime() : localTimeStamp());
        // The backup is as private as the file itself.
        std::optional<unsigned> mode;
        if (unsigned bits = 0; !fileSystem.permissions(file, bits))
            mode = bits;
        if (auto written = writeBackupInto(bytes, file.parent_path().empty() ? "." : file.parent_path(), name, mode,
                                           fileSystem))
            return written;
        if (environment.fallbackBackupFolder.empty())
            return std::nullopt;
        fileSystem.createFolders(environment.fallbackBackupFolder);  // a failure shows in the write
        return writeBackupInto(bytes, environment.fallbackBackupFolder, name, mode, fileSystem);
    } catch (const std::exception&) {
        return std::nullopt;  // a backup never stops the save
    }
}

void checkTexts(std::span<const TreeOperation> operations)
{
    for (const TreeOperation& operation : operations) {
        forEachText(operation, [](const std::string& text, std::string_view field) {
            if (!XMLPatch::isXMLText(text))
                throw GrampsWriteError::unsupportedText(field);
        });
    }
}

void apply(const TreeOperation& operation, PatchContext& context)
{
    std::visit(
        [&](const auto& payload) {
            using Payload = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Payload, PersonEdit>)
                GrampsPatchers::applyPersonEdit(payload, context);
            else if constexpr (std::is_same_v<Payload, FamilyEdit>)
                GrampsPatchers::applyFamilyEdit(payload, context);
            else if constexpr (std::is_same_v<Payload, TreeOps::CreatePerson>)
                GrampsPatchers::applyCreatePerson(payload, context);
            else if constexpr (std::is_same_v<Payload, TreeOps::DeletePerson>)
                GrampsPatchers::applyDeletePerson(payload, context);
            else if constexpr (std::is_same_v<Payload, TreeOps::SetParent>)
                GrampsPatchers::applySetParent(payload, context);
            else if constexpr (std::is_same_v<Payload, TreeOps::RemoveParent>)
                GrampsPatchers::applyRemoveParent(payload, context);
            else if constexpr (std::is_same_v<Payload, TreeOps::AddSpouse>)
                GrampsPatchers::applyAddSpouse(payload, context);
            else if constexpr (std::is_same_v<Payload, TreeOps::RemoveSpouse>)
                GrampsPatchers::applyRemoveSpouse(payload, context);
            else if constexpr (std::is_same_v<Payload, TreeOps::AddChild>)
                GrampsPatchers::applyAddChild(payload, context);
            else
                GrampsPatchers::applyRemoveChild(payload, context);
        },
        operation);
}

namespace {

// The patch run. `output` receives the serialised document before the safety check reads it
// back; `serialised` is then called, so that work on the output that is wasted only if the
// check refuses (compressing it) runs beside the check instead of after it.
void patchInto(std::string_view xml, std::span<const TreeOperation> operations, std::string& output,
               const std::function<void()>& serialised)
{
    checkTexts(operations);
    // The tree as the reader sees the file, and its consistency findings, are only needed by
    // the safety check at the end; they are worked out beside the patching.
    struct Prior {
        DatabasePtr database;
        std::vector<GrampsIntegrity::Problem> problems;
    };
    std::future<Prior> prior = std::async(std::launch::async, [xml] {
        Prior result;
        result.database = GrampsParser::parse(xml, "Family Tree");
        result.problems = GrampsIntegrity::check(*result.database);
        return result;
    });

    OpenDocument open;
    openDocument(xml, open);
    if (XMLPatch::localName(open.document.document_element()) != "database")
        throw GrampsWriteError::notAGrampsFile();
    PatchContext context(open.document);
    try {
        // Two reading walks over the untouched document, side by side: the fingerprints that
        // later tell changed records from unchanged ones, and the index of the records.
        std::future<void> fingerprints = std::async(std::launch::async, [&open] { takeFingerprints(open); });
        context.index();
        fingerprints.get();
        context.reserve(operations);
        for (const TreeOperation& operation : operations)
            apply(operation, context);
    } catch (...) {
        prior.get();  // a file the reader refuses is reported as such, before any operation's error
        throw;
    }
    output = serialise(open);
    serialised();
    DatabasePtr after;
    try {
        after = readBack(output);
    } catch (...) {
        prior.get();
        throw;
    }
    const Prior before = prior.get();
    verifyReadBack(*after, *before.database, before.problems, operations);
}

}  // namespace

std::string patch(std::string_view xml, std::span<const TreeOperation> operations)
{
    std::string output;
    patchInto(xml, operations, output, [] {});
    return output;
}

SaveOutcome save(std::span<const TreeOperation> operations, const std::filesystem::path& file,
                 const SaveEnvironment& environment)
{
    SaveOutcome outcome;
    if (operations.empty())
        return outcome;
    FileSystem& fileSystem = environment.fileSystem != nullptr ? *environment.fileSystem : realFileSystem();

    std::string original;
    if (const std::error_code error = fileSystem.readFile(file, original))
        throw GrampsWriteError::readFailed(file, error.message());
    const bool compressed = Gzip::isGzip(original);
    const std::string inflated = compressed ? Gzip::decompress(original) : std::string();
    // A compressed file is compressed again while the safety check reads the patched text back;
    // the result is used only when the check passes. The future is declared after the text it
    // reads, so that it is waited for before the text goes.
    std::string patched;
    std::future<std::optional<std::string>> packing;
    patchInto(compressed ? std::string_view(inflated) : std::string_view(original), operations, patched, [&] {
        if (compressed)
            packing = std::async(std::launch::async, [&patched] { return Gzip::compress(patched); });
    });
    std::string bytes;
    if (compressed) {
        std::optional<std::string> packed = packing.get();
        if (!packed)
            throw GrampsWriteError::compressionFailed();
        bytes = std::move(*packed);
    }
    const std::string& output = compressed ? bytes : patched;

    outcome.backupURL = writeBackup(original, file, environment);
    outcome.appliedOperations = static_cast<int>(operations.size());
    try {
        writeAtomically(output, file, fileSystem);
    } catch (const GrampsWriteError&) {
        // Writing into the file itself can leave it half-written, so it is tried only when a
        // backup holds the previous content; without one the untouched file is worth more.
        if (!outcome.backupURL)
            throw;
        std::filesystem::path target;
        if (fileSystem.resolve(file, target))
            target = file;
        if (const std::error_code error = writeInPlace(output, target, fileSystem)) {
            // Put the old bytes back, so the file is whole again, and name the backup.
            writeInPlace(original, target, fileSystem);
            throw GrampsWriteError::writeFailed(file, error.message(), outcome.backupURL);
        }
    }
    return outcome;
}

}  // namespace GrampsWriter
