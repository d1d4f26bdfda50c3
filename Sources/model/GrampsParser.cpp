#include "model/GrampsParser.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "model/GrampsXMLDocument.hpp"
#include "model/shared/Gzip.hpp"
#include "model/shared/LargeBuffer.hpp"
#include "model/shared/Parallel.hpp"
#include "model/shared/Text.hpp"

namespace GrampsParser {
namespace {

GrampsParserError decompressionFailed()
{
    return GrampsParserError(GrampsParserErrorCode::decompressionFailed,
                             "The .gramps file could not be decompressed (invalid gzip data).");
}

GrampsParserError invalidXML()
{
    return GrampsParserError(GrampsParserErrorCode::invalidXML,
                             "The XML structure of the Gramps file is invalid or damaged.");
}

GrampsParserError emptyDocument()
{
    return GrampsParserError(GrampsParserErrorCode::emptyDocument, "The document does not contain any genealogy data.");
}

// ---------------------------------------------------------------------------------------------
// Node access.

std::string_view localName(pugi::xml_node node)
{
    const char* name = node.name();
    const char* colon = std::strchr(name, ':');
    return colon ? std::string_view(colon + 1) : std::string_view(name);
}

std::optional<std::string_view> attributeText(pugi::xml_node node, const char* name)
{
    const pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute)
        return std::nullopt;
    return std::string_view(attribute.value());
}

std::optional<std::string> optionalAttribute(pugi::xml_node node, const char* name)
{
    const pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute)
        return std::nullopt;
    return std::string(attribute.value());
}

std::string attributeOrEmpty(pugi::xml_node node, const char* name)
{
    return std::string(node.attribute(name).value());
}

bool isPrivate(pugi::xml_node node)
{
    return std::strcmp(node.attribute("priv").value(), "1") == 0;
}

bool isText(pugi::xml_node node)
{
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// The element's whole text content: all descendant text in document order. The parser keeps an
// element's leading text in the element itself (parse_embed_pcdata), so an element's own value
// comes before its children. Walks without recursion, so however deeply a damaged file nests
// elements the stack stays flat.
std::string textContent(pugi::xml_node element)
{
    pugi::xml_node node = element.first_child();
    if (!node)
        return element.value();
    std::string text = element.value();
    while (node) {
        if (isText(node)) {
            text += node.value();
        } else if (node.type() == pugi::node_element) {
            text += node.value();
            if (node.first_child()) {
                node = node.first_child();
                continue;
            }
        }
        while (!node.next_sibling()) {
            node = node.parent();
            if (node == element)
                return text;
        }
        node = node.next_sibling();
    }
    return text;
}

template <class Visit>
void forEachChildElement(pugi::xml_node parent, Visit&& visit)
{
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            visit(child, localName(child));
}

// Whether nothing lies more than two levels below `node` (true of every Gramps record).
bool isShallow(pugi::xml_node node)
{
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        for (pugi::xml_node grandchild = child.first_child(); grandchild; grandchild = grandchild.next_sibling())
            if (grandchild.first_child())
                return false;
    return true;
}

// Removes `node` with everything below it. pugixml frees a subtree recursively, which a deeply
// nested damaged file could turn into a stack overflow; such a subtree is taken apart leaf by
// leaf instead, which keeps the stack flat and still visits each node once.
void removeSubtree(pugi::xml_node node)
{
    if (isShallow(node)) {
        node.parent().remove_child(node);
        return;
    }
    pugi::xml_node current = node;
    for (;;) {
        if (const pugi::xml_node child = current.first_child()) {
            current = child;
            continue;
        }
        pugi::xml_node parent = current.parent();
        parent.remove_child(current);
        if (current == node)
            return;
        current = parent;
    }
}

// The record's handle, or nothing when the attribute is missing or empty.
std::optional<std::string_view> recordHandle(pugi::xml_node record)
{
    const char* handle = record.attribute("handle").value();
    if (*handle == '\0')
        return std::nullopt;
    return std::string_view(handle);
}

// Visits the record elements of a section in document order and frees each record's nodes once
// it has been read, so the parsed document shrinks while the builder grows. Each record comes
// with the hash its handle has in `table`, computed a few records ahead together with a request
// for the table's index entries, so that filing the record does not wait for memory.
template <class Table, class Visit>
void consumeRecords(pugi::xml_node section, const Table& table, Visit&& visit)
{
    constexpr std::size_t lookAhead = 16;
    std::array<std::uint64_t, lookAhead> hashes{};
    pugi::xml_node child = section.first_child();
    pugi::xml_node ahead = child;
    std::size_t position = 0;  // of `child` among the section's nodes
    std::size_t hashed = 0;    // nodes whose hash is in `hashes`
    while (child) {
        for (; ahead && hashed < position + lookAhead; ahead = ahead.next_sibling(), ++hashed) {
            std::uint64_t hash = 0;
            if (ahead.type() == pugi::node_element) {
                if (const auto handle = recordHandle(ahead)) {
                    hash = table.hashFor(*handle);
                    table.prefetchIndex(hash);
                }
            }
            hashes[hashed % lookAhead] = hash;
        }
        const pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_element)
            visit(child, localName(child), hashes[position % lookAhead]);
        removeSubtree(child);
        child = next;
        ++position;
    }
}

// The record to fill for `handle` (its hash in `hash`): a new one, or the one a record of the
// same handle left earlier in the file, emptied, as the later record replaces it.
template <class Record>
Record& recordFor(HandleMap<Record>& table, std::uint64_t hash, std::string_view handle)
{
    const auto [it, inserted] = table.tryEmplaceHashed(hash, std::string(handle));
    if (!inserted)
        it->second = Record();
    return it->second;
}

std::size_t childElementCount(pugi::xml_node parent)
{
    std::size_t count = 0;
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            ++count;
    return count;
}

void appendReference(pugi::xml_node reference, std::vector<RecordText>& list)
{
    const pugi::xml_attribute hlink = reference.attribute("hlink");
    if (hlink)
        list.emplace_back(hlink.value());
}

// A person's event reference; a role other than the principal's is kept beside it.
void appendEventReference(pugi::xml_node reference, std::vector<RecordText>& list,
                          CompactList<EventParticipation>& otherRoles)
{
    const pugi::xml_attribute hlink = reference.attribute("hlink");
    if (!hlink)
        return;
    list.emplace_back(hlink.value());
    const std::string_view role = reference.attribute("role").value();
    if (!EventRole::isPrincipal(role))
        otherRoles.push_back({hlink.value(), RecordText(role)});
}

// Room in the table's index for `more` records. The records themselves are placed as they
// come, in blocks small enough to reuse the memory of the document's parts already freed.
template <class Map>
void reserveMore(Map& map, std::size_t more)
{
    map.rehash(static_cast<std::size_t>(static_cast<double>(map.size() + more) / map.max_load_factor()) + 1);
}

// ---------------------------------------------------------------------------------------------
// Sections.

void parseHeader(pugi::xml_node header, GrampsDatabaseBuilder& builder)
{
    if (const pugi::xml_node created = header.child("created")) {
        if (const auto version = attributeText(created, "version")) {
            builder.sourceSoftware = "Gramps " + std::string(*version);
            builder.schemaVersion = "Gramps XML " + std::string(*version);
        }
    }
    if (const pugi::xml_node researcher = header.child("researcher")) {
        if (const pugi::xml_node name = researcher.child("resname")) {
            std::string text = textContent(name);
            builder.title = "Family Tree (" + text + ")";
            builder.submitterName = std::move(text);
        }
        if (const pugi::xml_node email = researcher.child("resemail"))
            builder.submitterEmail = textContent(email);
    }
}

// The readers of one record each: `record` is fresh (default-constructed) and is filled from the
// element; `handle` is the element's non-empty "handle".

void readPlace(pugi::xml_node element, std::string_view handle, GrampsPlace& place)
{
    place.handle = handle;
    place.id = attributeOrEmpty(element, "id");
    place.type = optionalAttribute(element, "type");
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || localName(child) != "pname")
            continue;
        if (const auto value = attributeText(child, "value"))
            place.name = *value;
        else
            place.name = textContent(child);
        break;
    }
}

void readNote(pugi::xml_node element, std::string_view handle, GrampsNote& note)
{
    note.handle = handle;
    note.id = attributeOrEmpty(element, "id");
    note.type = optionalAttribute(element, "type");
    if (const pugi::xml_node text = element.child("text"))
        note.text = textContent(text);
    note.isPrivate = isPrivate(element);
}

void readEvent(pugi::xml_node element, std::string_view handle, GrampsEvent& event)
{
    event.handle = handle;
    forEachChildElement(element, [&](pugi::xml_node child, std::string_view childName) {
        if (childName == "type") {
            event.type = textContent(child);
        } else if (childName == "dateval") {
            const auto value = attributeText(child, "val");
            if (!value)
                return;
            auto modifier = attributeText(child, "type");
            if (!modifier)
                modifier = attributeText(child, "quality");
            event.date = GrampsDate::fromValue(*value, modifier);
        } else if (childName == "daterange" || childName == "datespan") {
            const std::string_view start = child.attribute("start").value();
            const std::string_view stop = child.attribute("stop").value();
            if (start.empty() && stop.empty())
                return;
            event.date = GrampsDate::fromRange(start, stop, childName == "datespan", attributeText(child, "quality"));
        } else if (childName == "datestr") {
            if (event.date)
                return;
            const std::string_view value = child.attribute("val").value();
            if (!value.empty())
                event.date = GrampsDate::fromText(value);
        } else if (childName == "place") {
            event.placeHandle = optionalAttribute(child, "hlink");
        } else if (childName == "description") {
            event.description = textContent(child);
        }
    });
    event.id = attributeOrEmpty(element, "id");
    event.isPrivate = isPrivate(element);
}

struct ParsedName {
    std::string first;
    std::string surname;
    std::string type;
    bool isAlternative = false;
};

ParsedName parseName(pugi::xml_node element)
{
    ParsedName name;
    name.type = attributeOrEmpty(element, "type");
    name.isAlternative = std::strcmp(element.attribute("alt").value(), "1") == 0;
    forEachChildElement(element, [&](pugi::xml_node child, std::string_view childName) {
        if (childName == "first") {
            name.first = Text::trim(textContent(child));
        } else if (childName == "surname") {
            const std::string text = textContent(child);
            const std::string_view part = Text::trimView(text);
            const std::string_view prefix = Text::trimView(child.attribute("prefix").value());
            if (part.empty() && prefix.empty())
                return;
            if (!name.surname.empty())
                name.surname += ' ';
            if (!prefix.empty()) {
                name.surname += prefix;
                name.surname += ' ';
            }
            name.surname += part;
        }
    });
    return name;
}

// The name a person is shown under: a birth name if there is one, else the first name that has
// anything in it. Alternative names only count when the person has nothing else.
ParsedName* preferredName(std::vector<ParsedName>& names)
{
    if (names.empty())
        return nullptr;
    if (names.size() == 1)
        return &names.front();
    std::vector<ParsedName*> candidates;
    candidates.reserve(names.size());
    for (auto& name : names)
        if (!name.isAlternative)
            candidates.push_back(&name);
    if (candidates.empty())
        for (auto& name : names)
            candidates.push_back(&name);
    if (candidates.size() == 1)
        return candidates.front();
    for (ParsedName* name : candidates)
        if (Text::lower(name->type).find("birth") != std::string::npos)
            return name;
    for (ParsedName* name : candidates)
        if (!name->first.empty() || !name->surname.empty())
            return name;
    return candidates.front();
}

Gender parseGender(const std::string& text)
{
    const std::string_view trimmed = Text::trimView(text);
    // The usual one-letter codes need no case mapping; anything else goes through it.
    if (trimmed == "M")
        return Gender::male;
    if (trimmed == "F")
        return Gender::female;
    const std::string upper = Text::upper(trimmed);
    if (upper == "M")
        return Gender::male;
    if (upper == "F")
        return Gender::female;
    return Gender::unknown;
}

// Reference lists are gathered in reused scratch vectors and then moved into a list of exactly
// the right size: one allocation per list instead of one per growth step.
struct ReferenceScratch {
    std::vector<RecordText> lists[4];
    void moveInto(int list, CompactList<RecordText>& target)
    {
        std::vector<RecordText>& scratch = lists[list];
        if (scratch.empty())
            return;
        target.assign(std::make_move_iterator(scratch.begin()), std::make_move_iterator(scratch.end()));
        scratch.clear();
    }
};

// What the readers of one thread reuse from record to record.
struct Scratch {
    std::vector<ParsedName> names;
    ReferenceScratch references;
};

void readPerson(pugi::xml_node element, std::string_view handle, GrampsPerson& person, Scratch& scratch)
{
    enum { events, childOf, parentIn, notes };
    std::vector<ParsedName>& names = scratch.names;
    ReferenceScratch& references = scratch.references;
    person.handle = handle;
    person.id = attributeOrEmpty(element, "id");
    person.isPrivate = isPrivate(element);
    person.otherRoles.clear();
    names.clear();
    forEachChildElement(element, [&](pugi::xml_node child, std::string_view childName) {
        if (childName == "gender")
            person.gender = parseGender(textContent(child));
        else if (childName == "name")
            names.push_back(parseName(child));
        else if (childName == "eventref")
            appendEventReference(child, references.lists[events], person.otherRoles);
        else if (childName == "childof")
            appendReference(child, references.lists[childOf]);
        else if (childName == "parentin")
            appendReference(child, references.lists[parentIn]);
        else if (childName == "noteref")
            appendReference(child, references.lists[notes]);
    });
    person.otherRoles.shrink_to_fit();
    references.moveInto(events, person.eventHandles);
    references.moveInto(childOf, person.childOfFamilyHandles);
    references.moveInto(parentIn, person.parentInFamilyHandles);
    references.moveInto(notes, person.noteHandles);
    if (ParsedName* preferred = preferredName(names)) {
        person.firstName = std::move(preferred->first);
        person.surname = std::move(preferred->surname);
    }
}

void readFamily(pugi::xml_node element, std::string_view handle, GrampsFamily& family, Scratch& scratch)
{
    enum { children, events };
    ReferenceScratch& references = scratch.references;
    family.handle = handle;
    family.id = attributeOrEmpty(element, "id");
    forEachChildElement(element, [&](pugi::xml_node child, std::string_view childName) {
        if (childName == "rel")
            family.relationship = optionalAttribute(child, "type");
        else if (childName == "father")
            family.fatherHandle = optionalAttribute(child, "hlink");
        else if (childName == "mother")
            family.motherHandle = optionalAttribute(child, "hlink");
        else if (childName == "childref")
            appendReference(child, references.lists[children]);
        else if (childName == "eventref")
            appendReference(child, references.lists[events]);
    });
    references.moveInto(children, family.childHandles);
    references.moveInto(events, family.eventHandles);
}

// One kind of record section: the name of its record elements, the builder's table for them,
// and the reader of one record.
template <class R>
struct SectionKind {
    using Record = R;
    std::string_view recordName;
    HandleMap<Record> GrampsDatabaseBuilder::*table;
    void (*read)(pugi::xml_node element, std::string_view handle, Record& record, Scratch& scratch);
};

template <class Record, void (*Read)(pugi::xml_node, std::string_view, Record&)>
void withoutScratch(pugi::xml_node element, std::string_view handle, Record& record, Scratch&)
{
    Read(element, handle, record);
}

const SectionKind<GrampsPlace> placeSection{"placeobj", &GrampsDatabaseBuilder::placesByHandle,
                                            withoutScratch<GrampsPlace, readPlace>};
const SectionKind<GrampsNote> noteSection{"note", &GrampsDatabaseBuilder::notesByHandle,
                                          withoutScratch<GrampsNote, readNote>};
const SectionKind<GrampsEvent> eventSection{"event", &GrampsDatabaseBuilder::eventsByHandle,
                                            withoutScratch<GrampsEvent, readEvent>};
const SectionKind<GrampsPerson> personSection{"person", &GrampsDatabaseBuilder::peopleByHandle, readPerson};
const SectionKind<GrampsFamily> familySection{"family", &GrampsDatabaseBuilder::familiesByHandle, readFamily};

// Reads a section record by record, freeing each record's nodes once it is filed.
template <class Record>
void consumeSection(pugi::xml_node section, const SectionKind<Record>& kind, GrampsDatabaseBuilder& builder,
                    Scratch& scratch)
{
    HandleMap<Record>& table = builder.*kind.table;
    reserveMore(table, childElementCount(section));
    consumeRecords(section, table, [&](pugi::xml_node element, std::string_view name, std::uint64_t hash) {
        if (name != kind.recordName)
            return;
        const auto handle = recordHandle(element);
        if (!handle)
            return;
        kind.read(element, *handle, recordFor(table, hash, *handle), scratch);
    });
}

// Calls `visit` with each understood top-level section of the root in document order, with the
// section kind for record sections; reads the header and the people's home person on the way,
// as they come.
template <class Visit>
void forEachSection(pugi::xml_node root, GrampsDatabaseBuilder& builder, Visit&& visit)
{
    forEachChildElement(root, [&](pugi::xml_node section, std::string_view name) {
        if (name == "header") {
            parseHeader(section, builder);
        } else if (name == "places") {
            visit(section, placeSection);
        } else if (name == "notes") {
            visit(section, noteSection);
        } else if (name == "events") {
            visit(section, eventSection);
        } else if (name == "people") {
            builder.homePersonHandle = optionalAttribute(section, "home");
            visit(section, personSection);
        } else if (name == "families") {
            visit(section, familySection);
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Reading on several threads. The records of each section are cut into runs; every run is read
// on a worker into records of its own, and the runs are then filed in document order, exactly
// as the one-thread reader files them one by one.

// Records per run: enough to be worth a hand-over, few enough to share the work out evenly.
constexpr std::size_t recordsPerRun = 4096;

template <class Record>
struct ReadRecord {
    std::uint64_t hash;  // of the handle, for the table
    std::string key;     // the handle the record is filed under
    Record record;
};

// One run of one section, read by one worker.
template <class Record>
struct Run {
    const SectionKind<Record>* kind;
    const HandleMap<Record>* table;
    std::vector<pugi::xml_node> elements;  // record elements with a handle, in document order
    std::vector<ReadRecord<Record>> records;

    void read(Scratch& scratch)
    {
        records.resize(elements.size());
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const std::string_view handle = *recordHandle(elements[i]);
            records[i].hash = table->hashFor(handle);
            records[i].key = handle;
            kind->read(elements[i], handle, records[i].record, scratch);
        }
    }

    // Files the records; a later record of a handle replaces the earlier one in its place.
    void file(HandleMap<Record>& target)
    {
        constexpr std::size_t lookAhead = 16;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (i + lookAhead < records.size())
                target.prefetchIndex(records[i + lookAhead].hash);
            ReadRecord<Record>& read = records[i];
            const auto [it, inserted] = target.tryEmplaceHashed(read.hash, std::move(read.key), std::move(read.record));
            if (!inserted)
                it->second = std::move(read.record);
        }
        records.clear();
        records.shrink_to_fit();
    }
};

using AnyRun = std::variant<Run<GrampsPlace>, Run<GrampsNote>, Run<GrampsEvent>, Run<GrampsPerson>, Run<GrampsFamily>>;

// Decompresses when needed and parses the document; `read` then takes the records out of it.
// With `concurrently`, the copy the document is parsed in is made in slices side by side.
template <class Read>
GrampsDatabaseBuilder readDocument(std::string_view data, std::string_view defaultTitle, bool concurrently, Read&& read)
{
    std::string inflated;
    const bool compressed = Gzip::isGzip(data);
    if (compressed) {
        try {
            inflated = Gzip::decompress(data);
        } catch (const Gzip::Error& error) {
            if (error.code() == Gzip::ErrorCode::tooLarge)
                throw GrampsParserError(GrampsParserErrorCode::decompressionFailed, error.message());
            throw decompressionFailed();
        }
    }

    // pugixml parses in place (the parsed strings then point into the text): a file's bytes are
    // copied first, into memory taken in large pages where the system offers them.
    LargeBuffer copy;  // outlives the document parsed in it
    pugi::xml_document document;
    if (compressed) {
        if (!GrampsXMLDocument::load(document, inflated, inflated.data()))
            throw invalidXML();
    } else {
        copy = concurrently ? LargeBuffer::joined({data}) : LargeBuffer::copyOf(data);
        if (!GrampsXMLDocument::load(document, data, copy.data()))
            throw invalidXML();
    }

    GrampsDatabaseBuilder builder;
    builder.title = std::string(defaultTitle);
    builder.fileFormat = "Gramps XML (.gramps)";
    read(document.document_element(), builder);

    if (builder.peopleByHandle.empty())
        throw emptyDocument();
    return builder;
}

}  // namespace

GrampsDatabaseBuilder parseBuilder(std::string_view data, std::string_view defaultTitle)
{
    return readDocument(data, defaultTitle, false, [](pugi::xml_node root, GrampsDatabaseBuilder& builder) {
        Scratch scratch;
        forEachSection(root, builder, [&](pugi::xml_node section, const auto& kind) {
            consumeSection(section, kind, builder, scratch);
        });
    });
}

GrampsDatabaseBuilder parseBuilderConcurrently(std::string_view data, std::string_view defaultTitle)
{
    return readDocument(data, defaultTitle, true, [](pugi::xml_node root, GrampsDatabaseBuilder& builder) {
        // The record sections in document order (the header and the home person are read on
        // the way); each is cut into runs by a worker of its own.
        std::vector<std::function<std::vector<AnyRun>()>> cutters;
        forEachSection(root, builder, [&](pugi::xml_node section, const auto& kind) {
            using Record = typename std::remove_cvref_t<decltype(kind)>::Record;
            const HandleMap<Record>& table = builder.*kind.table;
            cutters.emplace_back([section, &kind, &table] {
                std::vector<AnyRun> runs;
                Run<Record>* run = nullptr;
                forEachChildElement(section, [&](pugi::xml_node element, std::string_view name) {
                    if (name != kind.recordName || !recordHandle(element))
                        return;
                    if (run == nullptr || run->elements.size() == recordsPerRun) {
                        run = &std::get<Run<Record>>(runs.emplace_back(Run<Record>{&kind, &table, {}, {}}));
                        run->elements.reserve(recordsPerRun);
                    }
                    run->elements.push_back(element);
                });
                return runs;
            });
        });
        std::vector<std::vector<AnyRun>> sections(cutters.size());
        Parallel::forEachIndex(cutters.size(), [&](std::size_t i) { sections[i] = cutters[i](); });
        std::vector<AnyRun> runs;
        for (std::vector<AnyRun>& section : sections)
            std::move(section.begin(), section.end(), std::back_inserter(runs));

        // The tables are only read while the runs are read, and then each is filled from its
        // runs in document order, side by side with the others.
        Parallel::forEachIndex(runs.size(), [&](std::size_t i) {
            Scratch scratch;
            std::visit([&](auto& run) { run.read(scratch); }, runs[i]);
        });
        Parallel::forEachIndex(std::variant_size_v<AnyRun>, [&](std::size_t kind) {
            std::size_t count = 0;
            for (const AnyRun& run : runs) {
                if (run.index() == kind)
                    std::visit([&](const auto& typed) { count += typed.records.size(); }, run);
            }
            bool reserved = false;
            for (AnyRun& run : runs) {
                if (run.index() != kind)
                    continue;
                std::visit(
                    [&](auto& typed) {
                        auto& table = builder.*(typed.kind->table);
                        // Room for all at once: the records are all there, and one block is
                        // placed with fewer page faults than many small ones.
                        if (!reserved)
                            table.reserve(table.size() + count);
                        reserved = true;
                        typed.file(table);
                    },
                    run);
            }
        });
    });
}

pugi::xml_node preferredNameElement(pugi::xml_node person)
{
    std::vector<pugi::xml_node> elements;
    std::vector<ParsedName> names;
    forEachChildElement(person, [&](pugi::xml_node child, std::string_view childName) {
        if (childName != "name")
            return;
        elements.push_back(child);
        names.push_back(parseName(child));
    });
    const ParsedName* preferred = preferredName(names);
    if (preferred == nullptr)
        return {};
    return elements[static_cast<std::size_t>(preferred - names.data())];
}

DatabasePtr parse(std::string_view data, std::string_view defaultTitle)
{
    return parseBuilder(data, defaultTitle).build();
}

DatabasePtr parseConcurrently(std::string_view data, std::string_view defaultTitle)
{
    return parseBuilderConcurrently(data, defaultTitle).build();
}

}  // namespace GrampsParser
