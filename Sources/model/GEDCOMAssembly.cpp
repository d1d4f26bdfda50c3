// The GEDCOM reader's second half: intermediate records to a database builder, with numbered
// events, notes and places and the last record of a cross-reference winning.
#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <span>

#include "model/GEDCOMParser.hpp"
#include "model/GEDCOMRecords.hpp"
#include "model/shared/Parallel.hpp"

namespace GEDCOMParser {
namespace {

std::string withoutAtSigns(std::string_view xref)
{
    std::string id;
    id.reserve(xref.size());
    for (char c : xref) {
        if (c != '@')
            id += c;
    }
    return id;
}

// "E12" and "E0012": the handle and the identifier of a numbered record.
std::string numberedHandle(char prefix, std::size_t number)
{
    std::array<char, 24> buffer{};
    buffer[0] = prefix;
    const auto end = std::to_chars(buffer.data() + 1, buffer.data() + buffer.size(), number).ptr;
    return std::string(buffer.data(), end);
}

std::string numberedId(char prefix, std::size_t number)
{
    std::array<char, 24> buffer{};
    buffer[0] = prefix;
    char* const digits = buffer.data() + 1;
    const auto end = std::to_chars(digits, buffer.data() + buffer.size(), number).ptr;
    const auto count = static_cast<std::size_t>(end - digits);
    if (count >= 4)
        return std::string(buffer.data(), end);
    std::string id(5, '0');
    id[0] = prefix;
    std::copy(digits, end, id.begin() + static_cast<std::ptrdiff_t>(5 - count));
    return id;
}

template <class T>
std::span<const T> entries(const std::vector<T>& all, Span span)
{
    return std::span<const T>(all.data() + span.begin, span.count);
}

// Calls work(begin, end) for consecutive ranges that together cover [0, count), on several
// threads when there is enough to do.
void forEachRange(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work)
{
    constexpr std::size_t rangeSize = 4096;
    const std::size_t ranges = (count + rangeSize - 1) / rangeSize;
    Parallel::forEachIndex(
        ranges, [&](std::size_t r) { work(r * rangeSize, std::min(count, (r + 1) * rangeSize)); },
        ranges > 1 ? Parallel::threadCount() : 1);
}

// Files `count` fresh records under the handles prefix + 1, 2, ... in number order, and
// returns them, to be filled later (on any thread: the records never move). The hashes are
// computed in advance, and the index entries of records a few numbers ahead are fetched while
// the current one is filed.
template <class Record>
std::vector<Record*> addNumbered(HandleMap<Record>& table, char prefix, std::size_t count)
{
    constexpr std::size_t lookAhead = 16;
    std::vector<std::uint64_t> hashes(count);
    forEachRange(count, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            hashes[i] = table.hashFor(numberedHandle(prefix, i + 1));
    });
    table.reserve(table.size() + count);
    std::vector<Record*> records(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (i + lookAhead < count)
            table.prefetchIndex(hashes[i + lookAhead]);
        const auto [it, inserted] = table.tryEmplaceHashed(hashes[i], numberedHandle(prefix, i + 1));
        if (!inserted)
            it->second = Record();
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
    std::uint32_t numberFor(const RawValue& rawName)
    {
        if (!rawName)
            return 0;
        const std::string_view name = Text::trimView(*rawName);
        if (name.empty())
            return 0;
        if (const auto it = numbers_.find(name); it != numbers_.end())
            return it->second;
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
std::vector<Located<Record>> allRecords(std::vector<ParseResult>& parts, RecordList<Record> ParseResult::*list)
{
    std::size_t count = 0;
    for (const ParseResult& part : parts)
        count += (part.*list).size();
    std::vector<Located<Record>> records;
    records.reserve(count);
    for (ParseResult& part : parts) {
        for (auto& [xref, record] : part.*list)
            records.push_back({xref, &record, &part});
    }
    return records;
}

std::vector<std::string> referenceStrings(const ParseResult& parsed, Span span)
{
    std::vector<std::string> strings;
    strings.reserve(span.count);
    for (const auto reference : entries(parsed.references, span))
        strings.emplace_back(reference);
    return strings;
}

// Claims a handle for every record, the last record of a cross-reference winning, and returns
// for each record (in file order) the entry to fill, or null for a record that lost. The
// entries are made in file order, which is then the table's order; a cross-reference used
// twice (rare) is settled by a second pass that finds the winners first.
template <class Record, class Value>
std::vector<Value*> claimHandles(const std::vector<Located<Record>>& records, HandleMap<Value>& table)
{
    constexpr std::size_t lookAhead = 16;
    std::vector<std::uint64_t> hashes;
    hashes.reserve(records.size());
    for (const auto& record : records)
        hashes.push_back(table.hashFor(record.xref));
    table.reserve(table.size() + records.size());

    std::vector<Value*> entries(records.size(), nullptr);
    const auto claim = [&](const std::vector<bool>* winners) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (i + lookAhead < records.size())
                table.prefetchIndex(hashes[i + lookAhead]);
            if (winners && !(*winners)[i])
                continue;
            const auto [it, inserted] = table.tryEmplaceHashed(hashes[i], std::string(records[i].xref));
            if (!inserted)
                return false;
            entries[i] = &it->second;
        }
        return true;
    };
    if (claim(nullptr))
        return entries;

    table.clear();
    std::fill(entries.begin(), entries.end(), nullptr);
    HandleTable<std::string_view, void, Text::Hash, Text::Equal> seen;
    seen.reserve(records.size());
    std::vector<bool> winners(records.size(), false);
    for (std::size_t i = records.size(); i-- > 0;)
        winners[i] = seen.insert(records[i].xref).second;
    claim(&winners);
    return entries;
}

// Where each record's events and notes fall in their number order: each family's events, then
// each person's; notes in person order. Only the records that won count; without the winners
// every record counts.
struct Numbering {
    std::vector<const RawEvent*> rawEvents;
    std::vector<std::uint32_t> familyFirstEvent;
    std::vector<std::uint32_t> personFirstEvent;
    std::vector<std::uint32_t> personFirstNote;
    std::size_t noteCount = 0;
};

Numbering numbering(const std::vector<Located<RawFamily>>& familyRecords,
                    const std::vector<Located<RawIndividual>>& individualRecords,
                    const std::vector<GrampsFamily*>* familyWinners, const std::vector<GrampsPerson*>* personWinners)
{
    Numbering result;
    std::size_t eventCount = 0;
    for (const auto& record : familyRecords)
        eventCount += record.record->events.count;
    for (const auto& record : individualRecords)
        eventCount += record.record->events.count;
    result.rawEvents.reserve(eventCount);
    result.familyFirstEvent.resize(familyRecords.size());
    result.personFirstEvent.resize(individualRecords.size());
    result.personFirstNote.resize(individualRecords.size());
    const auto addEvents = [&](const auto& located) {
        for (const auto& event : entries(located.part->events, located.record->events))
            result.rawEvents.push_back(&event);
    };
    for (std::size_t i = 0; i < familyRecords.size(); ++i) {
        result.familyFirstEvent[i] = static_cast<std::uint32_t>(result.rawEvents.size());
        if (!familyWinners || (*familyWinners)[i])
            addEvents(familyRecords[i]);
    }
    for (std::size_t i = 0; i < individualRecords.size(); ++i) {
        result.personFirstEvent[i] = static_cast<std::uint32_t>(result.rawEvents.size());
        result.personFirstNote[i] = static_cast<std::uint32_t>(result.noteCount);
        if (personWinners && !(*personWinners)[i])
            continue;
        addEvents(individualRecords[i]);
        result.noteCount += individualRecords[i].record->notes.count;
    }
    return result;
}

// The place number of every event (0: none), the places filed at their first use.
std::vector<std::uint32_t> placeNumbers(HandleMap<GrampsPlace>& table, const std::vector<const RawEvent*>& events)
{
    PlaceNumbers places(table);
    std::vector<std::uint32_t> numbers(events.size());
    for (std::size_t k = 0; k < events.size(); ++k)
        numbers[k] = places.numberFor(events[k]->place);
    return numbers;
}

}  // namespace

GrampsDatabaseBuilder assemble(std::vector<ParseResult>& parts)
{
    const ParseResult& whole = parts.front();
    GrampsDatabaseBuilder builder;
    builder.title = whole.header.title.value_or("GEDCOM Family Tree");
    if (whole.homePerson)
        builder.homePersonHandle = std::string(*whole.homePerson);
    builder.fileFormat = "GEDCOM (.ged)";
    builder.schemaVersion = whole.header.schemaVersion.value_or("GEDCOM 5.5.1");
    builder.sourceSoftware = whole.header.sourceSoftware;
    builder.submitterName = whole.header.submitterName;
    builder.submitterEmail.reset();
    builder.characterEncoding = whole.header.characterEncoding.value_or("UTF-8");

    const auto familyRecords = allRecords(parts, &ParseResult::families);
    const auto individualRecords = allRecords(parts, &ParseResult::individuals);
    // The four tables are filed at the same time, each in order on a thread of its own. The
    // numbers of events and notes follow from which records win, which is known in advance
    // unless a cross-reference comes twice; then the numbered records are filed again.
    std::vector<GrampsFamily*> families;
    std::vector<GrampsPerson*> people;
    Numbering order = numbering(familyRecords, individualRecords, nullptr, nullptr);
    std::vector<GrampsEvent*> events;
    std::vector<GrampsNote*> notes;
    std::vector<std::uint32_t> placeOfEvent;
    const auto fileNumbered = [&](std::size_t task) {
        switch (task) {
        case 0:
            families = claimHandles(familyRecords, builder.familiesByHandle);
            people = claimHandles(individualRecords, builder.peopleByHandle);
            break;
        case 1:
            events = addNumbered(builder.eventsByHandle, 'E', order.rawEvents.size());
            break;
        case 2:
            notes = addNumbered(builder.notesByHandle, 'N', order.noteCount);
            break;
        default:
            placeOfEvent = placeNumbers(builder.placesByHandle, order.rawEvents);
            break;
        }
    };
    Parallel::forEachIndex(4, fileNumbered, 4);
    const auto lost = [](const auto& entries) {
        return std::find(entries.begin(), entries.end(), nullptr) != entries.end();
    };
    if (lost(families) || lost(people)) {
        builder.eventsByHandle = HandleMap<GrampsEvent>();
        builder.notesByHandle = HandleMap<GrampsNote>();
        builder.placesByHandle = HandleMap<GrampsPlace>();
        order = numbering(familyRecords, individualRecords, &families, &people);
        for (std::size_t task = 1; task < 4; ++task)
            fileNumbered(task);
    }
    const std::vector<const RawEvent*>& rawEvents = order.rawEvents;
    const std::vector<std::uint32_t>& familyFirstEvent = order.familyFirstEvent;
    const std::vector<std::uint32_t>& personFirstEvent = order.personFirstEvent;
    const std::vector<std::uint32_t>& personFirstNote = order.personFirstNote;

    forEachRange(rawEvents.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const RawEvent& raw = *rawEvents[k];
            GrampsEvent& event = *events[k];
            event.handle = numberedHandle('E', k + 1);
            event.id = numberedId('E', k + 1);
            event.type = raw.type;
            if (raw.date)
                event.date = normalizeDate(*raw.date);
            if (placeOfEvent[k] != 0)
                event.placeHandle = numberedHandle('P', placeOfEvent[k]);
            event.description = raw.desc.copy();
            event.isPrivate = raw.isPrivate;
        }
    });

    forEachRange(families.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (!families[i])
                continue;
            const auto& [xref, raw, part] = familyRecords[i];
            GrampsFamily& family = *families[i];
            family.id = withoutAtSigns(xref);
            family.handle = std::string(xref);
            family.relationship = "Married";
            if (raw->husband)
                family.fatherHandle = std::string(*raw->husband);
            if (raw->wife)
                family.motherHandle = std::string(*raw->wife);
            family.childHandles = referenceStrings(*part, raw->children);
            family.eventHandles.reserve(raw->events.count);
            for (std::uint32_t e = 0; e < raw->events.count; ++e)
                family.eventHandles.push_back(events[familyFirstEvent[i] + e]->handle);
        }
    });

    forEachRange(people.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (!people[i])
                continue;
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
