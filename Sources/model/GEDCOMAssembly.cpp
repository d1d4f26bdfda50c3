// The GEDCOM reader's second half: intermediate records to a database builder, with numbered
// events, notes and places and the last record of a cross-reference winning.
#include <algorithm>
#include <array>
#include <charconv>
#include <span>

#include "model/GEDCOMParser.hpp"
#include "model/GEDCOMRecords.hpp"

namespace GEDCOMParser {
namespace {

std::string withoutAtSigns(std::string_view xref) {
    std::string id;
    id.reserve(xref.size());
    for (char c : xref) {
        if (c != '@') id += c;
    }
    return id;
}

// "E12" and "E0012": the handle and the identifier of a numbered record.
std::string numberedHandle(char prefix, std::size_t number) {
    std::array<char, 24> buffer{};
    buffer[0] = prefix;
    const auto end = std::to_chars(buffer.data() + 1, buffer.data() + buffer.size(), number).ptr;
    return std::string(buffer.data(), end);
}

std::string numberedId(char prefix, std::size_t number) {
    std::array<char, 24> buffer{};
    buffer[0] = prefix;
    char* const digits = buffer.data() + 1;
    const auto end = std::to_chars(digits, buffer.data() + buffer.size(), number).ptr;
    const auto count = static_cast<std::size_t>(end - digits);
    if (count >= 4) return std::string(buffer.data(), end);
    std::string id(5, '0');
    id[0] = prefix;
    std::copy(digits, end, id.begin() + static_cast<std::ptrdiff_t>(5 - count));
    return id;
}

template <class T>
std::span<const T> entries(const std::vector<T>& all, Span span) {
    return std::span<const T>(all.data() + span.begin, span.count);
}

// The numbered records the assembly makes ("E1", "E2", ...) go into their table in number
// order. Their handles are known before the records are, so the hashes are computed in advance
// and the index entries of records a few numbers ahead are fetched while the current one is
// filed.
template <class Record>
class NumberedTable {
public:
    NumberedTable(HandleMap<Record>& table, char prefix, std::size_t expected) : table_(table) {
        table_.reserve(table_.size() + expected);
        hashes_.reserve(expected);
        for (std::size_t number = 1; number <= expected; ++number)
            hashes_.push_back(table_.hashFor(numberedHandle(prefix, number)));
    }

    std::size_t nextNumber() const { return next_; }

    // A fresh record filed under `handle`, the next number's handle.
    Record& add(std::string handle) {
        const std::size_t at = next_ - 1;
        ++next_;
        if (at + lookAhead < hashes_.size()) table_.prefetchIndex(hashes_[at + lookAhead]);
        const std::uint64_t hash = at < hashes_.size() ? hashes_[at] : table_.hashFor(handle);
        const auto [it, inserted] = table_.tryEmplaceHashed(hash, std::move(handle));
        if (!inserted) it->second = Record();
        return it->second;
    }

private:
    static constexpr std::size_t lookAhead = 16;
    HandleMap<Record>& table_;
    std::vector<std::uint64_t> hashes_;
    std::size_t next_ = 1;
};

class Assembler {
public:
    Assembler(GrampsDatabaseBuilder& builder, std::size_t expectedEvents, std::size_t expectedNotes)
        : builder_(builder),
          events_(builder.eventsByHandle, 'E', expectedEvents),
          notes_(builder.notesByHandle, 'N', expectedNotes) {}

    // Stores the event; `date` (when given) receives its converted date.
    std::string addEvent(const RawEvent& raw, std::optional<GrampsDate>* date = nullptr) {
        const std::size_t number = events_.nextNumber();
        std::string handle = numberedHandle('E', number);
        GrampsEvent& event = events_.add(handle);
        event.handle = handle;
        event.id = numberedId('E', number);
        event.type = raw.type;
        if (raw.date) event.date = normalizeDate(*raw.date);
        if (raw.place && !(*raw.place).empty()) event.placeHandle = placeHandle(*raw.place);
        event.description = raw.desc.copy();
        event.isPrivate = raw.isPrivate;
        if (date) *date = event.date;
        return handle;
    }

    std::string addNote(std::string text, bool isPrivate) {
        const std::size_t number = notes_.nextNumber();
        std::string handle = numberedHandle('N', number);
        GrampsNote& note = notes_.add(handle);
        note.handle = handle;
        note.id = numberedId('N', number);
        note.text = std::move(text);
        note.isPrivate = isPrivate;
        return handle;
    }

private:
    // Places are shared by their trimmed name, compared exactly (case counts).
    std::optional<std::string> placeHandle(std::string_view rawName) {
        const std::string_view name = Text::trimView(rawName);
        if (name.empty()) return std::nullopt;
        if (const auto it = placeHandles_.find(name); it != placeHandles_.end()) return it->second;
        GrampsPlace place;
        place.handle = numberedHandle('P', placeCounter_);
        place.id = numberedId('P', placeCounter_);
        ++placeCounter_;
        place.name = std::string(name);
        placeHandles_.emplace(name, place.handle);
        std::string handle = place.handle;
        builder_.placesByHandle.insert_or_assign(handle, std::move(place));
        return handle;
    }

    GrampsDatabaseBuilder& builder_;
    NumberedTable<GrampsEvent> events_;
    NumberedTable<GrampsNote> notes_;
    HandleTable<std::string_view, std::string, Text::Hash, Text::Equal> placeHandles_;
    std::size_t placeCounter_ = 1;
};

// A record of one of the walked parts, with the part whose shared arrays its spans index.
template <class Record>
struct Located {
    std::string_view xref;
    Record* record;
    ParseResult* part;
};

template <class Record>
std::vector<Located<Record>> allRecords(std::vector<ParseResult>& parts, RecordList<Record> ParseResult::*list) {
    std::size_t count = 0;
    for (const ParseResult& part : parts) count += (part.*list).size();
    std::vector<Located<Record>> records;
    records.reserve(count);
    for (ParseResult& part : parts) {
        for (auto& [xref, record] : part.*list) records.push_back({xref, &record, &part});
    }
    return records;
}

std::vector<std::string> referenceStrings(const ParseResult& parsed, Span span) {
    std::vector<std::string> strings;
    strings.reserve(span.count);
    for (const auto reference : entries(parsed.references, span)) strings.emplace_back(reference);
    return strings;
}

// Claims a handle for every record, the last record of a cross-reference winning, and returns
// for each record (in file order) the entry to fill, or null for a record that lost. The
// entries are made in file order, which is then the table's order; a cross-reference used
// twice (rare) is settled by a second pass that finds the winners first.
template <class Record, class Value>
std::vector<Value*> claimHandles(const std::vector<Located<Record>>& records, HandleMap<Value>& table) {
    constexpr std::size_t lookAhead = 16;
    std::vector<std::uint64_t> hashes;
    hashes.reserve(records.size());
    for (const auto& record : records) hashes.push_back(table.hashFor(record.xref));
    table.reserve(table.size() + records.size());

    std::vector<Value*> entries(records.size(), nullptr);
    const auto claim = [&](const std::vector<bool>* winners) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (i + lookAhead < records.size()) table.prefetchIndex(hashes[i + lookAhead]);
            if (winners && !(*winners)[i]) continue;
            const auto [it, inserted] = table.tryEmplaceHashed(hashes[i], std::string(records[i].xref));
            if (!inserted) return false;
            entries[i] = &it->second;
        }
        return true;
    };
    if (claim(nullptr)) return entries;

    table.clear();
    std::fill(entries.begin(), entries.end(), nullptr);
    HandleTable<std::string_view, void, Text::Hash, Text::Equal> seen;
    seen.reserve(records.size());
    std::vector<bool> winners(records.size(), false);
    for (std::size_t i = records.size(); i-- > 0;) winners[i] = seen.insert(records[i].xref).second;
    claim(&winners);
    return entries;
}

}  // namespace

GrampsDatabaseBuilder assemble(std::vector<ParseResult>& parts) {
    const ParseResult& whole = parts.front();
    GrampsDatabaseBuilder builder;
    builder.title = whole.header.title.value_or("GEDCOM Family Tree");
    if (whole.homePerson) builder.homePersonHandle = std::string(*whole.homePerson);
    builder.fileFormat = "GEDCOM (.ged)";
    builder.schemaVersion = whole.header.schemaVersion.value_or("GEDCOM 5.5.1");
    builder.sourceSoftware = whole.header.sourceSoftware;
    builder.submitterName = whole.header.submitterName;
    builder.submitterEmail.reset();
    builder.characterEncoding = whole.header.characterEncoding.value_or("UTF-8");

    const auto familyRecords = allRecords(parts, &ParseResult::families);
    const auto individualRecords = allRecords(parts, &ParseResult::individuals);
    const std::vector<GrampsFamily*> families = claimHandles(familyRecords, builder.familiesByHandle);
    const std::vector<GrampsPerson*> people = claimHandles(individualRecords, builder.peopleByHandle);

    std::size_t eventCount = 0;
    std::size_t noteCount = 0;
    for (std::size_t i = 0; i < families.size(); ++i) {
        if (families[i]) eventCount += familyRecords[i].record->events.count;
    }
    for (std::size_t i = 0; i < people.size(); ++i) {
        if (!people[i]) continue;
        eventCount += individualRecords[i].record->events.count;
        noteCount += individualRecords[i].record->notes.count;
    }
    Assembler assembler(builder, eventCount, noteCount);

    for (std::size_t i = 0; i < families.size(); ++i) {
        if (!families[i]) continue;
        const auto& [xref, raw, part] = familyRecords[i];
        GrampsFamily& family = *families[i];
        family.id = withoutAtSigns(xref);
        family.handle = std::string(xref);
        family.relationship = "Married";
        if (raw->husband) family.fatherHandle = std::string(*raw->husband);
        if (raw->wife) family.motherHandle = std::string(*raw->wife);
        family.childHandles = referenceStrings(*part, raw->children);
        family.eventHandles.reserve(raw->events.count);
        for (const auto& event : entries(part->events, raw->events)) {
            family.eventHandles.push_back(assembler.addEvent(event));
        }
    }

    for (std::size_t i = 0; i < people.size(); ++i) {
        if (!people[i]) continue;
        const auto& [xref, raw, part] = individualRecords[i];
        GrampsPerson& person = *people[i];
        person.id = withoutAtSigns(xref);
        person.handle = std::string(xref);
        person.gender = raw->gender;
        person.isPrivate = raw->isPrivate;
        person.firstName = std::move(raw->firstName);
        person.surname = std::move(raw->surname);

        person.eventHandles.reserve(raw->events.count);
        for (const auto& rawEvent : entries(part->events, raw->events)) {
            // The first event that gives a date decides; an event without a date leaves the
            // field open for a later one.
            const std::string_view type = rawEvent.type;
            std::optional<GrampsDate>* date = nullptr;
            std::optional<std::string>* place = nullptr;
            if (type == "Birth" && !person.birthDate) {
                date = &person.birthDate;
                place = &person.birthPlace;
            } else if (type == "Death" && !person.deathDate) {
                date = &person.deathDate;
                place = &person.deathPlace;
            }
            person.eventHandles.push_back(assembler.addEvent(rawEvent, date));
            if (place) *place = rawEvent.place.copy();
        }

        person.noteHandles.reserve(raw->notes.count);
        for (std::uint32_t n = raw->notes.begin; n < raw->notes.begin + raw->notes.count; ++n) {
            RawNote& note = part->noteTexts[n];
            // A pointer to a NOTE record (always "@...@") stands for that record.
            const RawNote* shared = note.text.front() == '@' ? whole.notes.find(note.text) : nullptr;
            if (shared) {
                person.noteHandles.push_back(assembler.addNote(shared->text, shared->isPrivate || note.isPrivate));
            } else {
                person.noteHandles.push_back(assembler.addNote(std::move(note.text), note.isPrivate));
            }
        }

        person.childOfFamilyHandles = referenceStrings(*part, raw->childOfFamilies);
        person.parentInFamilyHandles = referenceStrings(*part, raw->spouseInFamilies);
    }
    return builder;
}

}  // namespace GEDCOMParser
