#include "editing/PatchContext.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>
#include <vector>

#include "editing/GrampsIdentityAllocator.hpp"
#include "editing/GrampsWriteError.hpp"
#include "editing/XMLPatch.hpp"
#include "model/shared/HandleTable.hpp"
#include "model/shared/Parallel.hpp"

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
    std::vector<FoundRecord> records;                             // views into `texts`
    std::vector<const FoundRecord*> byKind[5];                    // person, family, event, place, note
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
    for (const auto& [map, kind] :
         {std::pair{&peopleByHandle, RecordKind::person}, std::pair{&familiesByHandle, RecordKind::family},
          std::pair{&eventsByHandle, RecordKind::event}, std::pair{&placesByHandle, RecordKind::place},
          std::pair{&notesByHandle, RecordKind::note}}) {
        map->fillOnFirstUse(
            [snapshot, kind = kind](ElementsByHandle::Map& target) { fill(target, recordsOfKind(*snapshot, kind)); });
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
    pugi::xml_node after;  // the last listed section ranking not above the new one
    pugi::xml_node later;  // the first listed section ranking above it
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
        pugi::xml_node text =
            next ? root.insert_child_before(pugi::node_pcdata, next) : root.append_child(pugi::node_pcdata);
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
        for (const RecordText& id : ids) {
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
