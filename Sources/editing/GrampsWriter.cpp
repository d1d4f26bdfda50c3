#include "editing/GrampsWriter.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "editing/GrampsIdentityAllocator.hpp"
#include "editing/GrampsIntegrityCheck.hpp"
#include "editing/GrampsPatchers.hpp"
#include "editing/WriteSafetyCheck.hpp"
#include "editing/XMLPatch.hpp"
#include "editing/FileWriteAccess.hpp"
#include "editing/SafeReplacement.hpp"
#include "model/GrampsParser.hpp"
#include "model/Gzip.hpp"
#include "model/HandleTable.hpp"
#include "model/Parallel.hpp"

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
                                               FileLeft left, const std::optional<std::filesystem::path>& backup)
{
    std::string message =
        "The file " + file.filename().string() + " could not be written: " + std::string(systemMessage) + ".";
    if (left == FileLeft::unchanged)
        message += " The file is unchanged.";
    else if (backup)
        message += " The file is damaged; its previous content is kept in the backup " + backup->string() + ".";
    else
        message += " The file is damaged.";
    return {GrampsWriteErrorCode::writeFailed, std::move(message), std::string(systemMessage)};
}

GrampsWriteError GrampsWriteError::notWritable(const std::filesystem::path& file, std::string_view reason)
{
    return {GrampsWriteErrorCode::notWritable,
            "The file " + file.filename().string() + " cannot be saved because " + std::string(reason) +
                ". Nothing was written.",
            std::string(reason)};
}

GrampsWriteError GrampsWriteError::changedOnDisk(const std::filesystem::path& file)
{
    return {GrampsWriteErrorCode::changedOnDisk,
            "The file " + file.filename().string() +
                " was changed on disk by another program during the save, so nothing was written. "
                "Save again to apply your edits to the file as it is now.",
            {}};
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

// --- The index of a document ---------------------------------------------------------------

namespace {

// A record element as the index walk finds it: views of its handle and ID, and the element.
struct FoundRecord {
    std::string_view handle;
    std::optional<std::string_view> id;
    pugi::xml_node element;
};

// The maps of the context, by the local name of their records.
enum class RecordKind { other, person, family, event, place, note };

RecordKind recordKind(std::string_view name)
{
    if (name == "person")
        return RecordKind::person;
    if (name == "family")
        return RecordKind::family;
    if (name == "event")
        return RecordKind::event;
    if (name == "placeobj")
        return RecordKind::place;
    if (name == "note")
        return RecordKind::note;
    return RecordKind::other;
}

// The element children of a section that have a "handle", in document order.
std::vector<FoundRecord> recordsOf(pugi::xml_node section)
{
    std::vector<FoundRecord> found;
    for (pugi::xml_node element = section.first_child(); element; element = element.next_sibling()) {
        if (element.type() != pugi::node_element)
            continue;
        std::optional<std::string_view> handle;
        std::optional<std::string_view> id;
        for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
             attribute = attribute.next_attribute()) {
            // The first attribute of a name counts, as pugixml's look-up by name finds it.
            const std::string_view name = attribute.name();
            if (name == "handle" && !handle)
                handle = attribute.value();
            else if (name == "id" && !id)
                id = attribute.value();
        }
        if (handle)
            found.push_back({*handle, id, element});
    }
    return found;
}

// A text's first eight bytes as a big-endian number, zero-padded: when two prefixes differ,
// they order the texts as their bytes do.
std::uint64_t bytePrefix(std::string_view text)
{
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i)
        prefix = (prefix << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0U);
    return prefix;
}

// Fills a map from the records of its kind in document order. Sorted first (stably, so that of
// several elements with the same handle the later one wins), the entries go in with a hint at
// the end, which spares the tree walks of one insertion after another. Two ASCII handles are in
// HandleOrder as their bytes are, which their prefixes mostly decide alone.
void fill(ElementsByHandle::Map& map, const std::vector<const FoundRecord*>& records)
{
    struct Entry {
        std::uint64_t prefix;
        bool ascii;
        const FoundRecord* record;
    };
    std::vector<Entry> entries;
    entries.reserve(records.size());
    for (const FoundRecord* record : records)
        entries.push_back({bytePrefix(record->handle), Text::isAscii(record->handle), record});
    const HandleOrder handleOrder;
    const auto less = [&](const Entry& a, const Entry& b) {
        if (a.ascii && b.ascii) {
            if (a.prefix != b.prefix)
                return a.prefix < b.prefix;
            return a.record->handle < b.record->handle;
        }
        return handleOrder(a.record->handle, b.record->handle);
    };
    std::stable_sort(entries.begin(), entries.end(), less);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i + 1 < entries.size() && !less(entries[i], entries[i + 1]))
            continue;  // a later element has the same handle
        map.emplace_hint(map.end(), std::string(entries[i].record->handle), entries[i].record->element);
    }
}

// Enters the texts in the set, with the look-ups of a few texts ahead started early.
void insertAll(HandleSet& set, const std::vector<std::string_view>& texts)
{
    constexpr std::size_t lookAhead = 16;
    set.reserve(set.size() + texts.size());
    std::vector<std::uint64_t> hashes(std::min(texts.size(), lookAhead));
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        hashes[i] = set.hashFor(texts[i]);
        set.prefetchIndex(hashes[i]);
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::uint64_t hash = hashes[i % lookAhead];
        if (i + lookAhead < texts.size()) {
            hashes[i % lookAhead] = set.hashFor(texts[i + lookAhead]);
            set.prefetchIndex(hashes[i % lookAhead]);
        }
        set.insertHashed(hash, texts[i]);
    }
}

// The records of one section as index() found them, their handles and IDs copied out of the
// document (which the patch changes afterwards) into a text of their own.
struct SectionRecords {
    SectionRecords(const SectionRecords&) = delete;
    SectionRecords& operator=(const SectionRecords&) = delete;

    std::string texts;
    std::vector<FoundRecord> records;  // views into `texts`
    std::vector<const FoundRecord*> byKind[5];  // person, family, event, place, note
    std::vector<std::pair<std::string, std::string>> placeNames;  // key, handle; document order

    explicit SectionRecords(pugi::xml_node section)
    {
        records = recordsOf(section);
        std::size_t size = 0;
        for (const FoundRecord& record : records)
            size += record.handle.size() + (record.id ? record.id->size() : 0);
        texts.reserve(size);
        const auto keep = [this](std::string_view text) {
            const std::size_t at = texts.size();
            texts.append(text);
            return at;
        };
        std::vector<std::pair<std::size_t, std::size_t>> offsets;  // of the handle and the ID
        offsets.reserve(records.size());
        for (const FoundRecord& record : records) {
            const std::size_t handle = keep(record.handle);
            offsets.emplace_back(handle, record.id ? keep(*record.id) : 0);
        }
        for (std::size_t i = 0; i < records.size(); ++i) {
            FoundRecord& record = records[i];
            record.handle = std::string_view(texts).substr(offsets[i].first, record.handle.size());
            if (record.id)
                record.id = std::string_view(texts).substr(offsets[i].second, record.id->size());
            const RecordKind kind = recordKind(XMLPatch::localName(record.element));
            if (kind == RecordKind::other)
                continue;
            byKind[static_cast<int>(kind) - 1].push_back(&record);
            if (kind == RecordKind::place) {
                const pugi::xml_node placeName = XMLPatch::firstChild(record.element, "pname");
                std::string key = Text::lower(Text::trim(placeName.attribute("value").value()));
                if (!key.empty())
                    placeNames.emplace_back(std::move(key), std::string(record.handle));
            }
        }
    }
};

// Made in place and never moved: the records view texts of their own section.
using IndexSnapshot = std::vector<std::optional<SectionRecords>>;

std::vector<const FoundRecord*> recordsOfKind(const IndexSnapshot& snapshot, RecordKind kind)
{
    std::vector<const FoundRecord*> all;
    for (const std::optional<SectionRecords>& section : snapshot) {
        const auto& records = section->byKind[static_cast<int>(kind) - 1];
        all.insert(all.end(), records.begin(), records.end());
    }
    return all;
}

// The handles or the IDs of all records, in document order.
template <class Select>
std::vector<std::string_view> textsOf(const IndexSnapshot& snapshot, Select select)
{
    std::vector<std::string_view> all;
    for (const std::optional<SectionRecords>& section : snapshot) {
        for (const FoundRecord& record : section->records) {
            if (const std::optional<std::string_view> value = select(record))
                all.push_back(*value);
        }
    }
    return all;
}

}  // namespace

// --- The maps and sets filled on first use --------------------------------------------------

pugi::xml_node ElementsByHandle::at(std::string_view handle) const
{
    const auto found = map().find(handle);
    if (found == map_.end())
        throw std::out_of_range("no element with that handle");
    return found->second;
}

void ElementsByHandle::fillOnFirstUse(std::function<void(Map&)> fill)
{
    pending_ = std::move(fill);
}

ElementsByHandle::Map& ElementsByHandle::map() const
{
    if (pending_)
        std::exchange(pending_, nullptr)(map_);
    return map_;
}

void IdentitySet::fillOnFirstUse(std::function<void(HandleSet&)> fill)
{
    pending_ = std::move(fill);
}

HandleSet& IdentitySet::set() const
{
    if (pending_)
        std::exchange(pending_, nullptr)(set_);
    return set_;
}

// --- PatchContext ---------------------------------------------------------------------------

PatchContext::PatchContext(pugi::xml_document& document) : document(document), root(document.document_element()) {}

void PatchContext::index()
{
    // The records of each section are found side by side and copied out of the document.
    std::vector<pugi::xml_node> sections;
    for (pugi::xml_node section = root.first_child(); section; section = section.next_sibling()) {
        if (section.type() == pugi::node_element)
            sections.push_back(section);
    }
    auto snapshot = std::make_shared<IndexSnapshot>(sections.size());
    Parallel::forEachIndex(sections.size(), [&](std::size_t i) { (*snapshot)[i].emplace(sections[i]); });

    for (const std::optional<SectionRecords>& section : *snapshot) {
        for (const auto& [key, handle] : section->placeNames)
            placeHandlesByName.try_emplace(key, handle);
    }
    usedHandles.fillOnFirstUse([snapshot](HandleSet& set) {
        insertAll(set, textsOf(*snapshot, [](const FoundRecord& record) { return std::optional(record.handle); }));
    });
    usedIDs.fillOnFirstUse([snapshot](HandleSet& set) {
        insertAll(set, textsOf(*snapshot, [](const FoundRecord& record) { return record.id; }));
    });
    for (const auto& [map, kind] : {std::pair{&peopleByHandle, RecordKind::person},
                                    std::pair{&familiesByHandle, RecordKind::family},
                                    std::pair{&eventsByHandle, RecordKind::event},
                                    std::pair{&placesByHandle, RecordKind::place},
                                    std::pair{&notesByHandle, RecordKind::note}}) {
        map->fillOnFirstUse([snapshot, kind = kind](ElementsByHandle::Map& target) {
            fill(target, recordsOfKind(*snapshot, kind));
        });
    }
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
    raise(usedIDs.values());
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

namespace GrampsWriter {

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
    // A text, its length first, folded in eight bytes at a time: the digest walks every string
    // of the document twice, so this loop is what a save spends much of its patching time on.
    void add(const char* text)
    {
        const std::size_t length = std::strlen(text);
        std::uint64_t folded = 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(length);
        const auto fold = [&folded](std::uint64_t word) {
            folded = (folded ^ word) * 0xFF51AFD7ED558CCDULL;
            folded ^= folded >> 33;
        };
        std::size_t at = 0;
        for (; at + 8 <= length; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, text + at, 8);
            fold(word);
        }
        if (at < length) {
            std::uint64_t word = 0;
            std::memcpy(&word, text + at, length - at);
            fold(word);
        }
        add(folded);
    }
    bool operator==(const Digest&) const = default;
};

// The node alone: its kind, name, value and attributes in order. Only what a node of its kind
// can hold is read: pugixml gives text nodes no name, and elements no value (their text is kept
// in child nodes, as the document is parsed), and only elements and the declaration have
// attributes.
void addNode(Digest& digest, pugi::xml_node node)
{
    const pugi::xml_node_type type = node.type();
    digest.add(static_cast<std::uint64_t>(type));
    switch (type) {
    case pugi::node_element:
    case pugi::node_declaration:
        digest.add(node.name());
        for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
             attribute = attribute.next_attribute()) {
            digest.add(attribute.name());
            digest.add(attribute.value());
        }
        break;
    case pugi::node_pi:
        digest.add(node.name());
        digest.add(node.value());
        break;
    case pugi::node_pcdata:
    case pugi::node_cdata:
    case pugi::node_comment:
    case pugi::node_doctype:
        digest.add(node.value());
        break;
    case pugi::node_null:
    case pugi::node_document:
        break;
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

// Text in memory taken in large pages where the system offers them, so that filling it costs
// few page faults: the copy a document is parsed in, and the serialised document.
class TextBlock {
public:
    TextBlock() = default;
    // Room for `size` bytes, not yet written.
    explicit TextBlock(std::size_t size)
        : data_(static_cast<char*>(HandleTableDetail::allocateBlock(std::max<std::size_t>(size, 1)))), size_(size)
    {
    }
    TextBlock(TextBlock&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
    {
    }
    TextBlock& operator=(TextBlock&& other) noexcept
    {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ~TextBlock() { release(); }

    char* data() { return data_; }
    std::size_t size() const { return size_; }
    std::string_view view() const { return data_ == nullptr ? std::string_view() : std::string_view(data_, size_); }

private:
    void release() noexcept
    {
        if (data_ != nullptr)
            HandleTableDetail::releaseBlock(data_, std::max<std::size_t>(size_, 1));
        data_ = nullptr;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
};

// One open document: the UTF-8 text it was parsed from, the document being patched, where its
// root element starts and ends in the text, the fingerprints of its root, sections and records
// taken before patching (in document order), and the encoding of the file.
struct OpenDocument {
    std::string converted;  // the text when the file is not UTF-8
    std::string_view text;  // the file's own bytes when it is
    TextBlock buffer;       // outlives the document parsed in it
    pugi::xml_document document;
    std::size_t rootBegin = 0;
    std::size_t rootEnd = 0;
    std::vector<Fingerprint> fingerprints;
    Encoding encoding = Encoding::utf8;

    // The fingerprint of the node; `hint` is where to look first (the one after the last found,
    // for nodes visited in document order), and is moved past a fingerprint found.
    const Fingerprint* fingerprint(pugi::xml_node node, std::size_t* hint = nullptr) const
    {
        const std::ptrdiff_t offset = node.offset_debug();
        if (offset < 0)
            return nullptr;
        std::size_t at = 0;
        if (hint != nullptr && *hint < fingerprints.size() && fingerprints[*hint].offset == offset) {
            at = *hint;
        } else {
            const auto found = std::lower_bound(fingerprints.begin(), fingerprints.end(), offset,
                                                [](const Fingerprint& f, std::ptrdiff_t o) { return f.offset < o; });
            if (found == fingerprints.end() || found->offset != offset)
                return nullptr;
            at = static_cast<std::size_t>(found - fingerprints.begin());
        }
        if (hint != nullptr)
            *hint = at + 1;
        return &fingerprints[at];
    }
};

// The pieces put together in a new block, in slices side by side (the pieces can be long).
TextBlock joined(const std::vector<std::string_view>& pieces)
{
    struct Slice {
        std::size_t at;
        std::string_view bytes;
    };
    constexpr std::size_t kSlice = std::size_t{4} << 20;
    std::vector<Slice> slices;
    std::size_t total = 0;
    for (std::string_view piece : pieces) {
        for (; piece.size() > kSlice; piece.remove_prefix(kSlice), total += kSlice)
            slices.push_back({total, piece.substr(0, kSlice)});
        slices.push_back({total, piece});
        total += piece.size();
    }
    TextBlock block(total);
    // Slices of small pieces are joined into tasks of about one slice each.
    std::vector<std::pair<std::size_t, std::size_t>> tasks;  // [first, last) slice
    for (std::size_t first = 0, size = 0, i = 0; i < slices.size(); ++i) {
        size += slices[i].bytes.size();
        if (size >= kSlice || i + 1 == slices.size()) {
            tasks.emplace_back(first, i + 1);
            first = i + 1;
            size = 0;
        }
    }
    Parallel::forEachIndex(tasks.size(), [&](std::size_t task) {
        for (std::size_t i = tasks[task].first; i < tasks[task].second; ++i) {
            if (!slices[i].bytes.empty())
                std::memcpy(block.data() + slices[i].at, slices[i].bytes.data(), slices[i].bytes.size());
        }
    });
    return block;
}

// The nodes per run when the records of the sections are worked through on several threads.
constexpr std::size_t kNodesPerRun = 2048;

// A run of sibling nodes: the first and how many.
struct Run {
    pugi::xml_node first;
    std::size_t count = 0;
};

// Sibling nodes from `first` on, cut into runs of kNodesPerRun, appended to `runs`.
void cutIntoRuns(pugi::xml_node first, std::vector<Run>& runs)
{
    std::size_t inRun = kNodesPerRun;
    for (pugi::xml_node node = first; node; node = node.next_sibling()) {
        if (inRun == kNodesPerRun) {
            runs.push_back({node, 0});
            inRun = 0;
        }
        ++runs.back().count;
        ++inRun;
    }
}

// Calls visit(node) for every node of the run, in order.
template <class Visit>
void forEachInRun(const Run& run, Visit&& visit)
{
    pugi::xml_node node = run.first;
    for (std::size_t i = 0; i < run.count; ++i, node = node.next_sibling())
        visit(node);
}

void takeFingerprints(OpenDocument& open)
{
    const pugi::xml_node root = open.document.document_element();
    const std::string_view raw = open.text;
    // Each node runs to where its next sibling begins, a last child to its parent's end tag.
    const auto take = [raw](pugi::xml_node node, std::size_t parentEnd, bool whole,
                            std::vector<Fingerprint>& into) {
        const std::size_t begin = nodeStart(node, raw, 0);
        const pugi::xml_node next = node.next_sibling();
        const std::size_t end = next ? nodeStart(next, raw, 0) : endTagStart(raw, parentEnd);
        if (begin == kUnknown || end == kUnknown || end < begin)
            return kUnknown;
        into.push_back({node.offset_debug(), begin, end, nodeDigest(node), whole ? subtreeDigest(node) : Digest{}});
        return end;
    };
    // The root's own nodes and the sections in order, each section's records as runs worked
    // through side by side and joined in order afterwards.
    struct Part {
        std::vector<Fingerprint> fingerprints;
        Run records;
        std::size_t sectionEnd = kUnknown;
    };
    std::vector<Part> parts(1);
    parts.front().fingerprints.push_back({root.offset_debug(), open.rootBegin, open.rootEnd, nodeDigest(root), {}});
    for (pugi::xml_node section = root.first_child(); section; section = section.next_sibling()) {
        const bool isSection = section.type() == pugi::node_element;
        const std::size_t sectionEnd = take(section, open.rootEnd, !isSection, parts.back().fingerprints);
        if (!isSection || sectionEnd == kUnknown)
            continue;
        std::vector<Run> runs;
        cutIntoRuns(section.first_child(), runs);
        for (const Run& run : runs)
            parts.push_back({{}, run, sectionEnd});
        parts.emplace_back();  // for what follows the section
    }
    Parallel::forEachIndex(parts.size(), [&](std::size_t i) {
        Part& part = parts[i];
        part.fingerprints.reserve(part.fingerprints.size() + part.records.count);
        forEachInRun(part.records,
                     [&](pugi::xml_node record) { take(record, part.sectionEnd, true, part.fingerprints); });
    });
    std::size_t total = 0;
    for (const Part& part : parts)
        total += part.fingerprints.size();
    open.fingerprints.reserve(total);
    for (Part& part : parts)
        open.fingerprints.insert(open.fingerprints.end(), part.fingerprints.begin(), part.fingerprints.end());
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
    // Parsed in a copy: the text itself stays as the file had it, for the bytes that are
    // written back unchanged.
    open.buffer = joined({open.text});
    const pugi::xml_parse_result result =
        open.document.load_buffer_inplace(open.buffer.data(), open.text.size(), kParseOptions, pugi::encoding_utf8);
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

// The serialised document as it is put together: spans of the file's text (copied once, at
// the end, and adjacent spans merged), texts written anew, and runs of records written
// elsewhere and put in their place at the end.
class Output {
public:
    explicit Output(std::string_view raw) : raw_(raw) {}

    void copy(std::size_t begin, std::size_t length)
    {
        if (length == 0)
            return;
        if (!segments_.empty() && segments_.back().kind == Kind::raw &&
            segments_.back().begin + segments_.back().length == begin)
            segments_.back().length += length;
        else
            segments_.push_back({Kind::raw, begin, length});
    }
    void write(std::string_view text)
    {
        if (text.empty())
            return;
        if (segments_.empty() || segments_.back().kind != Kind::written ||
            segments_.back().begin + segments_.back().length != written_.size())
            segments_.push_back({Kind::written, written_.size(), 0});
        written_.append(text);
        segments_.back().length += text.size();
    }
    void write(char c) { write(std::string_view(&c, 1)); }
    // The place of run `index`, whose text comes from the run's own output.
    void placeRun(std::size_t index) { segments_.push_back({Kind::run, index, 0}); }

    // The bytes as pieces in order, the runs' pieces in their places.
    void collectPieces(std::vector<std::string_view>& pieces, const std::vector<Output>& runs) const
    {
        for (const Segment& segment : segments_) {
            switch (segment.kind) {
            case Kind::raw:
                pieces.push_back(raw_.substr(segment.begin, segment.length));
                break;
            case Kind::written:
                pieces.push_back(std::string_view(written_).substr(segment.begin, segment.length));
                break;
            case Kind::run:
                runs[segment.begin].collectPieces(pieces, runs);
                break;
            }
        }
    }

private:
    enum class Kind { raw, written, run };
    struct Segment {
        Kind kind;
        std::size_t begin;  // in the text, in `written_`, or the run's index
        std::size_t length;
    };
    std::string_view raw_;
    std::string written_;
    std::vector<Segment> segments_;
};

// Writes the patched document. Every part that is as it was in the file is copied byte for
// byte from the file's text, so untouched records keep their escaping, quoting and empty-tag
// forms; only elements that changed get a new start or end tag, and new nodes are written by
// the XML library (raw, nothing indented, empty elements in the short form).
class Emitter {
public:
    // With `runs`, the records of the sections are not written but cut into runs, which are
    // placed in the output and listed there to be written by emitRun().
    Emitter(const OpenDocument& open, Output& out, std::vector<Run>* runs = nullptr)
        : open_(open), raw_(open.text), out_(out), runs_(runs)
    {
    }

    void emitRoot()
    {
        const pugi::xml_node root = open_.document.document_element();
        const Fingerprint* fingerprint = open_.fingerprint(root);
        if (fingerprint == nullptr)
            print(root);
        else
            emitContainer(root, *fingerprint, true);
    }

    // Sibling nodes of a section, in document order.
    void emitRun(const Run& run)
    {
        std::size_t hint = 0;
        forEachInRun(run, [&](pugi::xml_node node) { emitChild(node, open_.fingerprint(node, &hint)); });
    }

private:
    void print(pugi::xml_node node)
    {
        StringWriter writer;
        node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
        out_.write(writer.bytes);
    }

    void appendEscaped(std::string_view text)
    {
        for (const char c : text) {
            switch (c) {
            case '&':
                out_.write("&amp;");
                break;
            case '<':
                out_.write("&lt;");
                break;
            case '>':
                out_.write("&gt;");
                break;
            case '"':
                out_.write("&quot;");
                break;
            case '\t':
                out_.write("&#9;");
                break;
            case '\n':
                out_.write("&#10;");
                break;
            case '\r':
                out_.write("&#13;");
                break;
            default:
                out_.write(c);
            }
        }
    }

    void writeStartTag(pugi::xml_node element, bool empty)
    {
        out_.write('<');
        out_.write(element.name());
        for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
             attribute = attribute.next_attribute()) {
            out_.write(' ');
            out_.write(attribute.name());
            out_.write("=\"");
            appendEscaped(attribute.value());
            out_.write('"');
        }
        out_.write(empty ? "/>" : ">");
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
            out_.copy(begin, tagEnd - begin);
        else
            writeStartTag(node, !hasChildren);
        if (!hasChildren)
            return;
        children();
        const std::size_t endTag = endTagStart(raw_, end);
        if (!wasEmpty && endTag != kUnknown && endTag >= tagEnd && endTagNames(endTag, end, node))
            out_.copy(endTag, end - endTag);
        else
            out_.write(std::string("</") + node.name() + ">");
    }

    // A child of the root or of a section, with its fingerprint (none for a node the patch made).
    void emitChild(pugi::xml_node child, const Fingerprint* known)
    {
        if (known == nullptr)
            print(child);  // new, renamed, or of unknown extent
        else if (subtreeDigest(child) == known->deep)
            out_.copy(known->begin, known->end - known->begin);
        else if (child.type() == pugi::node_element)
            emitChangedRecord(child, *known);
        else
            print(child);
    }

    // The root (isRoot) or a section: compared by its own tags, its children one by one. The
    // records of a section go into runs when the emitter collects them.
    void emitContainer(pugi::xml_node node, const Fingerprint& fingerprint, bool isRoot)
    {
        emitChangedElement(node, fingerprint.begin, fingerprint.end, nodeDigest(node) == fingerprint.shallow, [&] {
            if (!isRoot && runs_ != nullptr) {
                const std::size_t first = runs_->size();
                cutIntoRuns(node.first_child(), *runs_);
                for (std::size_t run = first; run < runs_->size(); ++run)
                    out_.placeRun(run);
                return;
            }
            std::size_t hint = 0;
            for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
                const Fingerprint* known = open_.fingerprint(child, &hint);
                if (known != nullptr && isRoot && child.type() == pugi::node_element)
                    emitContainer(child, *known, false);
                else
                    emitChild(child, known);
            }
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
            out_.copy(begin, end - begin);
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
    Output& out_;
    std::vector<Run>* runs_;
};

// The document with the bytes outside the root exactly as they were in the file. The runs of
// records are written side by side.
TextBlock serialise(const OpenDocument& open)
{
    Output output(open.text);
    std::vector<Run> runs;
    output.copy(0, open.rootBegin);
    Emitter(open, output, &runs).emitRoot();
    output.copy(open.rootEnd, open.text.size() - open.rootEnd);
    std::vector<Output> written(runs.size(), Output(open.text));
    Parallel::forEachIndex(runs.size(), [&](std::size_t i) { Emitter(open, written[i]).emitRun(runs[i]); });
    std::vector<std::string_view> pieces;
    output.collectPieces(pieces, written);
    TextBlock bytes = joined(pieces);
    if (open.encoding == Encoding::utf8)
        return bytes;
    const std::string encoded = fromUtf8(bytes.view(), open.encoding);
    return joined({encoded});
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

// Lowers the scheduling priority of the calling thread (Linux keeps one per thread), for work
// that can wait while the save's reads and checks run; threads it starts inherit it. Best
// effort: where the system refuses, the thread runs as before.
void yieldToForeground() noexcept
{
    constexpr int kBackgroundNice = 10;
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    if (errno == 0 && current < kBackgroundNice)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBackgroundNice);
}

// The writing of a save that can start before its safety check has passed, on a thread of its
// own: the backup's copy as soon as the file is read, and the replacement (compressed first
// when the file was) as soon as the patched text is there. Nothing of it shows under the
// file's or a backup's name before the save goes ahead; a save that does not get that far
// removes what was written. While the thread runs, the save makes no other file-system calls.
class EarlyWrites {
public:
    EarlyWrites(const SafeReplacement::Original& original, bool compress, SafeReplacement::Backup& backup,
                FileSystem& fileSystem)
        : compress_(compress), fileSystem_(fileSystem), backup_(backup)
    {
        thread_ = std::thread([this, &original] { run(original); });
    }
    EarlyWrites(const EarlyWrites&) = delete;
    EarlyWrites& operator=(const EarlyWrites&) = delete;

    // Gives up unless finished: waits for the thread and removes what it wrote.
    ~EarlyWrites()
    {
        abandoned_ = true;
        if (!handedOver_)
            patched_.set_value(nullptr);
        join();
        if (replacement_)
            fileSystem_.removeFile(replacement_->temporary);
    }

    // The patched text, which must stay as it is until the writes are finished.
    void patchedTextReady(const TextBlock& text)
    {
        handedOver_ = true;
        patched_.set_value(&text);
    }

    // Waits for the thread. The replacement is then written (none when the file's folder takes
    // no new files) or its error is thrown, and the bytes to write are those of output().
    const std::optional<SafeReplacement::Replacement>& finish()
    {
        join();
        if (compressionFailed_)
            throw GrampsWriteError::compressionFailed();
        if (replacementError_)
            std::rethrow_exception(replacementError_);
        return replacement_;
    }

    // The bytes to write: the patched text, compressed when the file was.
    std::string_view output() const { return compress_ ? std::string_view(packed_) : text_->view(); }

    // The replacement took the file's place.
    void settled() { replacement_.reset(); }

private:
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

    void run(const SafeReplacement::Original& original)
    {
        // This work only has to be done by the time the safety check has passed; the reads and
        // the check come first.
        yieldToForeground();
        try {
            backup_.writeCopy(fileSystem_);
            text_ = patched_.get_future().get();
            if (text_ == nullptr || abandoned_)
                return;
            if (compress_) {
                std::optional<std::string> packed = Gzip::compress(text_->view());
                if (!packed) {
                    compressionFailed_ = true;
                    return;
                }
                packed_ = std::move(*packed);
            }
            if (abandoned_)
                return;
            replacement_ = SafeReplacement::writeReplacement(output(), original, fileSystem_);
        } catch (...) {
            replacementError_ = std::current_exception();
        }
    }

    const bool compress_;
    FileSystem& fileSystem_;
    SafeReplacement::Backup& backup_;
    std::promise<const TextBlock*> patched_;
    bool handedOver_ = false;
    std::atomic<bool> abandoned_{false};
    // Set by the thread, read after it has been joined.
    const TextBlock* text_ = nullptr;
    std::string packed_;
    bool compressionFailed_ = false;
    std::optional<SafeReplacement::Replacement> replacement_;
    std::exception_ptr replacementError_;
    std::thread thread_;
};

}  // namespace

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

// What a patch run holds that takes a while to free: the document with its index, and the two
// readings of the tree. Each part is freed on a thread of its own as soon as it is no longer
// needed, while the save goes on; destroying this waits until all are gone.
class Leftovers {
public:
    Leftovers() = default;
    Leftovers(const Leftovers&) = delete;
    Leftovers& operator=(const Leftovers&) = delete;
    ~Leftovers()
    {
        for (std::future<void>& freeing : freeing_) {
            if (freeing.valid())
                freeing.wait();
        }
    }

    template <class Part>
    void free(Part part)
    {
        // The part is moved into the task, which is the only owner left.
        freeing_.push_back(std::async(std::launch::async, [owned = std::move(part)]() mutable {
            yieldToForeground();
            [[maybe_unused]] const auto released = std::move(owned);
        }));
    }

private:
    std::vector<std::future<void>> freeing_;
};

// The document being patched and its index; the index refers into the document and goes first.
struct PatchedDocument {
    OpenDocument open;
    std::optional<PatchContext> context;

    ~PatchedDocument() { context.reset(); }
};

// The patch run. `output` receives the serialised document, which is then handed to
// `serialised` before the safety check reads it back, so that work on it that is wasted only
// if the check refuses (compressing and writing it) runs beside the check instead of after it.
void patchInto(std::string_view xml, std::span<const TreeOperation> operations, TextBlock& output,
               const std::function<void(const TextBlock&)>& serialised, Leftovers& leftovers)
{
    checkTexts(operations);
    // The tree as the reader sees the file, and its consistency findings, are only needed by
    // the safety check at the end; they are worked out beside the patching, and give way to it.
    struct Prior {
        DatabasePtr database;
        std::vector<GrampsIntegrity::Problem> problems;
    };
    std::future<Prior> prior = std::async(std::launch::async, [xml] {
        yieldToForeground();
        Prior result;
        result.database = GrampsParser::parseConcurrently(xml, "Family Tree");
        result.problems = GrampsIntegrity::check(*result.database);
        return result;
    });

    auto document = std::make_unique<PatchedDocument>();
    OpenDocument& open = document->open;
    openDocument(xml, open);
    if (XMLPatch::localName(open.document.document_element()) != "database")
        throw GrampsWriteError::notAGrampsFile();
    PatchContext& context = document->context.emplace(open.document);
    try {
        // Two reading walks over the untouched document, side by side: the fingerprints that
        // later tell changed records from unchanged ones, and the index of the records.
        std::future<void> fingerprints = std::async(std::launch::async, [&open] { takeFingerprints(open); });
        context.index();
        // Nearly every operation looks people up: their map is built while the fingerprints
        // are still being taken (it reads only what index() copied out of the document).
        context.peopleByHandle.fillNow();
        fingerprints.get();
        context.reserve(operations);
        for (const TreeOperation& operation : operations)
            apply(operation, context);
    } catch (...) {
        prior.get();  // a file the reader refuses is reported as such, before any operation's error
        throw;
    }
    output = serialise(open);
    leftovers.free(std::move(document));
    serialised(output);
    DatabasePtr after;
    try {
        after = readBack(output.view());
    } catch (...) {
        prior.get();
        throw;
    }
    Prior before = prior.get();
    verifyReadBack(*after, *before.database, before.problems, operations);
    leftovers.free(std::move(after));
    leftovers.free(std::move(before.database));
}

}  // namespace

std::string patch(std::string_view xml, std::span<const TreeOperation> operations)
{
    TextBlock output;
    Leftovers leftovers;
    patchInto(xml, operations, output, [](const TextBlock&) {}, leftovers);
    return std::string(output.view());
}

SaveOutcome save(std::span<const TreeOperation> operations, const std::filesystem::path& file,
                 const SaveEnvironment& environment)
{
    SaveOutcome outcome;
    if (operations.empty())
        return outcome;
    FileSystem& fileSystem = environment.fileSystem != nullptr ? *environment.fileSystem : realFileSystem();

    const SafeReplacement::Original original = SafeReplacement::read(file, fileSystem);
    if (const std::optional<WriteRefusal> refusal = FileWriteAccess::check(original.target))
        throw GrampsWriteError::notWritable(file, FileWriteAccess::reason(*refusal));
    // Temporary files of saves that were killed: the backup's copies beside the file as named,
    // the replacements beside its target.
    SafeReplacement::removeLeftovers(file.parent_path().empty() ? "." : file.parent_path(),
                                     file.filename().string(), fileSystem);
    SafeReplacement::removeLeftovers(original.target.parent_path(), original.target.filename().string(), fileSystem);

    const std::string& bytes = original.bytes;
    const bool compressed = Gzip::isGzip(bytes);
    // From here on, the backup's copy and then the replacement are written beside the work;
    // they take their names only once the safety check has passed. Declared after the texts
    // they write, so that they are finished or given up before the texts go.
    TextBlock patched;
    SafeReplacement::Backup backup(original, environment);
    // Whatever this save wrote of the backup goes again unless the file was written.
    bool replaced = false;
    struct BackupCleanup {
        SafeReplacement::Backup& backup;
        FileSystem& fileSystem;
        const bool& keep;
        ~BackupCleanup()
        {
            if (!keep)
                backup.remove(fileSystem);
        }
    } backupCleanup{backup, fileSystem, replaced};
    Leftovers leftovers;
    EarlyWrites writes(original, compressed, backup, fileSystem);
    // A compressed file is inflated into memory taken in large pages, as few page faults as
    // a copy.
    TextBlock inflated;
    std::size_t inflatedSize = 0;
    if (compressed) {
        inflatedSize = Gzip::decompress(bytes, [&inflated](std::size_t size) {
            TextBlock larger(size);
            if (inflated.size() > 0)
                std::memcpy(larger.data(), inflated.data(), inflated.size());
            inflated = std::move(larger);
            return inflated.data();
        });
    }
    patchInto(compressed ? inflated.view().substr(0, inflatedSize) : std::string_view(bytes), operations, patched,
              [&](const TextBlock& text) { writes.patchedTextReady(text); }, leftovers);

    // Without room for the new file beside the old one the save ends here, the file untouched.
    const std::optional<SafeReplacement::Replacement>& replacement = writes.finish();
    outcome.backupPath = backup.finish(environment, fileSystem);
    outcome.appliedOperations = static_cast<int>(operations.size());
    if (replacement) {
        SafeReplacement::checkUnchanged(original, fileSystem);
        SafeReplacement::commit(*replacement, original, fileSystem);
        writes.settled();
    } else {
        // A file left damaged keeps the backup that the message names.
        SafeReplacement::writeInPlace(writes.output(), original, outcome.backupPath, fileSystem, replaced);
    }
    replaced = true;
    return outcome;
}

}  // namespace GrampsWriter
