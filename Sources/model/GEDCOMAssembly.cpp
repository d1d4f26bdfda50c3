// The GEDCOM reader's second half: intermediate records to a database builder, with numbered
// events, notes and places and the last record of a cross-reference winning.
#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <span>

#include "model/GEDCOMParser.hpp"
#include "model/GEDCOMRecords.hpp"
#include "model/Parallel.hpp"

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

// Calls work(begin, end) for consecutive ranges that together cover [0, count), on several
// threads when there is enough to do.
void forEachRange(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work) {
    constexpr std::size_t rangeSize = 4096;
    const std::size_t ranges = (count + rangeSize - 1) / rangeSize;
    Parallel::forEachIndex(ranges, [&](std::size_t r) { work(r * rangeSize, std::min(count, (r + 1) * rangeSize)); },
                           ranges > 1 ? Parallel::threadCount() : 1);
}

// Files `count` fresh records under the handles prefix + 1, 2, ... in number order, and
// returns them, to be filled later (on any thread: the records never move). The hashes are
// computed in advance, and the index entries of records a few numbers ahead are fetched while
// the current one is filed.
template <class Record>
std::vector<Record*> addNumbered(HandleMap<Record>& table, char prefix, std::size_t count) {
    constexpr std::size_t lookAhead = 16;
    std::vector<std::uint64_t> hashes(count);
    forEachRange(count, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) hashes[i] = table.hashFor(numberedHandle(prefix, i + 1));
    });
    table.reserve(table.size() + count);
    std::vector<Record*> records(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (i + lookAhead < count) table.prefetchIndex(hashes[i + lookAhead]);
        const auto [it, inserted] = table.tryEmplaceHashed(hashes[i], numberedHandle(prefix, i + 1));
        if (!inserted) it->second = Record();
        records[i] = &it->second;
    }
    return records;
}

// Places are shared by their trimmed name, compared exactly (case counts), and numbered in
// the order the events name them.
class PlaceNumbers {
public:
    explicit PlaceNumbers(HandleMap<GrampsPlace>& table) : table_(table) {}

    // The number of the place named `rawName`, filed at its first use; 0 for no name.
    std::uint32_t numberFor(const RawValue& rawName) {
        if (!rawName) return 0;
        const std::string_view name = Text::trimView(*rawName);
        if (name.empty()) return 0;
        if (const auto it = numbers_.find(name); it != numbers_.end()) return it->second;
        const auto number = static_cast<std::uint32_t>(numbers_.size() + 1);
        GrampsPlace place;
        place.handle = numberedHandle('P', number);
        place.id = numberedId('P', number);
        place.name = std::string(name);
        numbers_.emplace(name, number);
        std::string handle = place.handle;
        table_.insert_or_assign(std::move(handle), std::move(place));
        return number;
    }

private:
    HandleMap<GrampsPlace>& table_;
    HandleTable<std::string_view, std::uint32_t, Text::Hash, Text::Equal> numbers_;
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
    // Events are numbered in this order: each family's, then each person's; notes in person
    // order. The numbered records are filed first, in order, and filled afterwards on all
    // threads, as is every family and person.
    std::vector<const RawEvent*> rawEvents;
    rawEvents.reserve(eventCount);
    std::vector<std::uint32_t> familyFirstEvent(families.size());
    std::vector<std::uint32_t> personFirstEvent(people.size());
    std::vector<std::uint32_t> personFirstNote(people.size());
    for (std::size_t i = 0; i < families.size(); ++i) {
        familyFirstEvent[i] = static_cast<std::uint32_t>(rawEvents.size());
        if (!families[i]) continue;
        for (const auto& event : entries(familyRecords[i].part->events, familyRecords[i].record->events))
            rawEvents.push_back(&event);
    }
    std::uint32_t notesSoFar = 0;
    for (std::size_t i = 0; i < people.size(); ++i) {
        personFirstEvent[i] = static_cast<std::uint32_t>(rawEvents.size());
        personFirstNote[i] = notesSoFar;
        if (!people[i]) continue;
        for (const auto& event : entries(individualRecords[i].part->events, individualRecords[i].record->events))
            rawEvents.push_back(&event);
        notesSoFar += individualRecords[i].record->notes.count;
    }

    const std::vector<GrampsEvent*> events = addNumbered(builder.eventsByHandle, 'E', rawEvents.size());
    const std::vector<GrampsNote*> notes = addNumbered(builder.notesByHandle, 'N', noteCount);
    std::vector<std::uint32_t> placeOfEvent(rawEvents.size());
    PlaceNumbers places(builder.placesByHandle);
    for (std::size_t k = 0; k < rawEvents.size(); ++k) placeOfEvent[k] = places.numberFor(rawEvents[k]->place);

    forEachRange(rawEvents.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const RawEvent& raw = *rawEvents[k];
            GrampsEvent& event = *events[k];
            event.handle = numberedHandle('E', k + 1);
            event.id = numberedId('E', k + 1);
            event.type = raw.type;
            if (raw.date) event.date = normalizeDate(*raw.date);
            if (placeOfEvent[k] != 0) event.placeHandle = numberedHandle('P', placeOfEvent[k]);
            event.description = raw.desc.copy();
            event.isPrivate = raw.isPrivate;
        }
    });

    forEachRange(families.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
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
            for (std::uint32_t e = 0; e < raw->events.count; ++e)
                family.eventHandles.push_back(events[familyFirstEvent[i] + e]->handle);
        }
    });

    forEachRange(people.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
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
            for (std::uint32_t e = 0; e < raw->events.count; ++e) {
                const RawEvent& rawEvent = part->events[raw->events.begin + e];
                const GrampsEvent& event = *events[personFirstEvent[i] + e];
                person.eventHandles.push_back(event.handle);
                // The first event that gives a date decides; an event without a date leaves
                // the field open for a later one.
                const std::string_view type = rawEvent.type;
                if (type == "Birth" && !person.birthDate) {
                    person.birthDate = event.date;
                    person.birthPlace = rawEvent.place.copy();
                } else if (type == "Death" && !person.deathDate) {
                    person.deathDate = event.date;
                    person.deathPlace = rawEvent.place.copy();
                }
            }

            person.noteHandles.reserve(raw->notes.count);
            for (std::uint32_t n = 0; n < raw->notes.count; ++n) {
                RawNote& rawNote = part->noteTexts[raw->notes.begin + n];
                const std::size_t number = personFirstNote[i] + n;
                GrampsNote& note = *notes[number];
                note.handle = numberedHandle('N', number + 1);
                note.id = numberedId('N', number + 1);
                // A pointer to a NOTE record (always "@...@") stands for that record.
                const RawNote* shared = rawNote.text.front() == '@' ? whole.notes.find(rawNote.text) : nullptr;
                if (shared) {
                    note.text = shared->text;
                    note.isPrivate = shared->isPrivate || rawNote.isPrivate;
                } else {
                    note.text = std::move(rawNote.text);
                    note.isPrivate = rawNote.isPrivate;
                }
                person.noteHandles.push_back(note.handle);
            }

            person.childOfFamilyHandles = referenceStrings(*part, raw->childOfFamilies);
            person.parentInFamilyHandles = referenceStrings(*part, raw->spouseInFamilies);
        }
    });
    return builder;
}

}  // namespace GEDCOMParser
