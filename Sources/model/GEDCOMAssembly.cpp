// The GEDCOM reader's second half: intermediate records to a database builder, with numbered
// events, notes and places and the last record of a cross-reference winning.
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "model/GEDCOMParser.hpp"
#include "model/GEDCOMRecords.hpp"
#include "model/shared/Parallel.hpp"
#include "model/shared/RecordTextPool.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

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

// The identifier from the handle ("E12" to "E0012"): the number at least four digits wide.
std::string numberedId(std::string_view handle)
{
    constexpr std::size_t width = 5;  // the prefix and four digits
    if (handle.size() >= width)
        return std::string(handle);
    std::string id(width, '0');
    id[0] = handle.front();
    std::copy(handle.begin() + 1, handle.end(), id.begin() + static_cast<std::ptrdiff_t>(width - handle.size() + 1));
    return id;
}

template <class Array>
auto entries(const Array& all, Span span)
{
    return std::span(all.data() + span.begin, span.count);
}

// Calls work(begin, end) for consecutive ranges that together cover [0, count), on several
// threads when there is enough to do.
void forEachRange(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work)
{
    constexpr std::size_t rangeSize = 4096;
    Parallel::forEachRange(count, rangeSize, work);
}

// Files `count` fresh records under the handles prefix + 1, 2, ... in number order, each
// passed to fill(number - 1, handle, record) as it is made, and returns them (the records never move,
// so they may be filled further later, on any thread). The table must be empty. The hashes
// are computed and the records made and filled on several threads. The records are made in
// steps that end at the counts of `stepEnds` (the last one `count`), each followed by
// afterStep(step), so that what a step read can be released before the next one.
template <class Record, class Fill, class AfterStep>
std::vector<Record*> addNumbered(HandleMap<Record>& table, char prefix, std::span<const std::size_t> stepEnds,
                                 Fill&& fill, AfterStep&& afterStep)
{
    const std::size_t count = stepEnds.empty() ? 0 : stepEnds.back();
    std::vector<Record*> records(count);
    // The index is sized once for all steps, not grown (and so rebuilt) from step to step; the
    // blocks are still taken step by step, where memory the last step freed can serve.
    table.rehash(static_cast<std::size_t>(std::ceil(static_cast<double>(count) / table.max_load_factor())));
    std::vector<std::uint64_t> hashes;
    for (std::size_t step = 0, first = 0; step < stepEnds.size(); first = stepEnds[step++]) {
        const std::size_t size = stepEnds[step] - first;
        hashes.resize(size);
        forEachRange(size, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                hashes[i] = table.hashFor(numberedHandle(prefix, first + i + 1));
        });
        const auto filed = table.fileMany(
            hashes,
            [&](std::size_t i, auto* place) {
                auto* made = std::construct_at(place, std::piecewise_construct,
                                               std::forward_as_tuple(numberedHandle(prefix, first + i + 1)),
                                               std::forward_as_tuple());
                fill(first + i, made->first, made->second);
            },
            forEachRange);
        for (std::size_t i = 0; i < size; ++i)
            records[first + i] = &filed[i]->second;
        afterStep(step);
    }
    return records;
}

// A record of one of the walked parts, with the part whose shared arrays its spans index.
template <class Record>
struct Located {
    std::string_view xref;
    Record* record;
    ParseResult* part;
};

// The records of all parts in file order; each part's share is listed on a thread of its own.
template <class Record>
std::vector<Located<Record>> allRecords(std::vector<ParseResult>& parts, RecordList<Record> ParseResult::*list)
{
    std::vector<std::size_t> firsts(parts.size() + 1, 0);
    for (std::size_t p = 0; p < parts.size(); ++p)
        firsts[p + 1] = firsts[p] + (parts[p].*list).size();
    std::vector<Located<Record>> records(firsts.back());
    Parallel::forEachIndex(parts.size(), [&](std::size_t p) {
        std::size_t at = firsts[p];
        for (auto& [xref, record] : parts[p].*list)
            records[at++] = {parts[p].view(xref), &record, &parts[p]};
    });
    return records;
}

CompactList<RecordText> referenceStrings(const ParseResult& parsed, Span span)
{
    CompactList<RecordText> strings;
    strings.reserve(span.count);
    for (const auto reference : entries(parsed.references, span))
        strings.emplace_back(parsed.view(reference));
    return strings;
}

// Claims a handle for every record, the last record of a cross-reference winning, and returns
// for each record (in file order) the entry to fill, or null for a record that lost. The
// entries are made in file order, which is then the table's order; a cross-reference used
// twice (rare) is settled by a second pass that finds the winners first.
template <class Record, class Value>
std::vector<Value*> claimHandles(const std::vector<Located<Record>>& records, HandleMap<Value>& table)
{
    std::vector<Value*> entries(records.size(), nullptr);
    // Files the records at `chosen` (all when null); false when a cross-reference came twice.
    const auto claim = [&](const std::vector<std::size_t>* chosen) {
        const std::size_t count = chosen ? chosen->size() : records.size();
        const auto recordAt = [&](std::size_t i) -> const Located<Record>& {
            return records[chosen ? (*chosen)[i] : i];
        };
        std::vector<std::uint64_t> hashes(count);
        forEachRange(count, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                hashes[i] = table.hashFor(recordAt(i).xref);
        });
        const auto filed = table.fileMany(
            hashes,
            [&](std::size_t i, auto* place) {
                std::construct_at(place, std::piecewise_construct, std::forward_as_tuple(recordAt(i).xref),
                                  std::forward_as_tuple());
            },
            forEachRange);
        for (std::size_t i = 0; i < count; ++i) {
            if (!filed[i])
                return false;
            entries[chosen ? (*chosen)[i] : i] = &filed[i]->second;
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
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (winners[i])
            chosen.push_back(i);
    claim(&chosen);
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
    // First where each record's run begins (a short pass over the counts), then the runs' raw
    // events listed on several threads.
    Numbering result;
    result.familyFirstEvent.resize(familyRecords.size());
    result.personFirstEvent.resize(individualRecords.size());
    result.personFirstNote.resize(individualRecords.size());
    std::size_t eventCount = 0;
    for (std::size_t i = 0; i < familyRecords.size(); ++i) {
        result.familyFirstEvent[i] = static_cast<std::uint32_t>(eventCount);
        if (!familyWinners || (*familyWinners)[i])
            eventCount += familyRecords[i].record->events.count;
    }
    for (std::size_t i = 0; i < individualRecords.size(); ++i) {
        result.personFirstEvent[i] = static_cast<std::uint32_t>(eventCount);
        result.personFirstNote[i] = static_cast<std::uint32_t>(result.noteCount);
        if (personWinners && !(*personWinners)[i])
            continue;
        eventCount += individualRecords[i].record->events.count;
        result.noteCount += individualRecords[i].record->notes.count;
    }
    result.rawEvents.resize(eventCount);
    // With every record winning, the events' place numbers in their parts' names become the
    // numbers in the whole (see EventPlaces).
    const bool wholePlaces = !familyWinners && !personWinners;
    const auto listEvents = [&](const auto& records, const std::vector<std::uint32_t>& firstEvent, const auto* winners,
                                PlaceNames ParseResult::*places) {
        forEachRange(records.size(), [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                if (winners && !(*winners)[i])
                    continue;
                ParseResult& part = *records[i].part;
                const RawEvent** at = result.rawEvents.data() + firstEvent[i];
                for (std::uint32_t e = 0; e < records[i].record->events.count; ++e) {
                    RawEvent& event = part.events[records[i].record->events.begin + e];
                    if (wholePlaces && event.placeNumber != 0)
                        event.placeNumber = (part.*places).places[event.placeNumber - 1];
                    *at++ = &event;
                }
            }
        });
    };
    listEvents(familyRecords, result.familyFirstEvent, familyWinners, &ParseResult::familyPlaces);
    listEvents(individualRecords, result.personFirstEvent, personWinners, &ParseResult::individualPlaces);
    return result;
}

// The places of the events, numbered and filed in the order the events (in number order) first
// name them. When every record won, the walk's place names of each part are numbered here, the
// family events' of every part before the individuals' (as the events are numbered), and
// numbering() gives each event the number of its place. Otherwise the names are gathered from
// the numbered events: each range of events gathers its distinct names in its own order of
// first use, on several threads, and the ranges' names are then numbered in range order.
// Either way the numbers are those one pass over the events in number order would give.
class EventPlaces {
public:
    EventPlaces(HandleMap<GrampsPlace>& table, std::vector<ParseResult>& parts) : table_(table)
    {
        for (PlaceNames ParseResult::*kind : {&ParseResult::familyPlaces, &ParseResult::individualPlaces}) {
            for (ParseResult& part : parts) {
                PlaceNames& names = part.*kind;
                names.places.reserve(names.names.size());
                for (const KeptText name : names.names)
                    names.places.push_back(number(part.view(name)));
            }
        }
    }

    EventPlaces(HandleMap<GrampsPlace>& table, const std::vector<ParseResult>& parts,
                const std::vector<const RawEvent*>& events)
        : table_(table), nameInRange_(events.size()), ranges_((events.size() + rangeSize - 1) / rangeSize)
    {
        Parallel::forEachRange(events.size(), rangeSize, [&](std::size_t begin, std::size_t end) {
            Range& range = ranges_[begin / rangeSize];
            PlaceIndex seen;
            for (std::size_t k = begin; k < end; ++k) {
                const std::string_view name = placeName(parts[events[k]->part].view(events[k]->place));
                if (name.empty())
                    continue;
                const auto [entry, added] = seen.try_emplace(name, static_cast<std::uint32_t>(range.names.size() + 1));
                if (added)
                    range.names.push_back(name);
                nameInRange_[k] = entry->second;
            }
        });
        for (Range& range : ranges_) {
            range.places.reserve(range.names.size());
            for (const std::string_view name : range.names)
                range.places.push_back(number(name));
        }
    }

    // The handle of the place of the event numbered `event` (from 0); null for none.
    const std::string* handleOf(std::size_t event, const RawEvent& raw) const
    {
        const std::uint32_t place = ranges_.empty() ? raw.placeNumber : placeInRanges(event);
        return place == 0 ? nullptr : &handles_[place - 1];
    }

private:
    static constexpr std::size_t rangeSize = std::size_t{1} << 15;
    struct Range {
        std::vector<std::string_view> names;  // in order of first use
        std::vector<std::uint32_t> places;    // of those names, in the whole, from 1
    };

    // The number of the place of this name (from 1), filed at its first use.
    std::uint32_t number(std::string_view name)
    {
        const auto [entry, added] = numbers_.try_emplace(name, static_cast<std::uint32_t>(numbers_.size() + 1));
        if (added) {
            GrampsPlace place;
            place.handle = numberedHandle('P', entry->second);
            place.id = numberedId(place.handle);
            place.name = std::string(name);
            handles_.push_back(place.handle);
            std::string handle = place.handle;
            table_.insert_or_assign(std::move(handle), std::move(place));
        }
        return entry->second;
    }

    std::uint32_t placeInRanges(std::size_t event) const
    {
        const std::uint32_t name = nameInRange_[event];
        return name == 0 ? 0 : ranges_[event / rangeSize].places[name - 1];
    }

    HandleMap<GrampsPlace>& table_;
    PlaceIndex numbers_;
    std::vector<std::string> handles_;        // by place number, from 0
    std::vector<std::uint32_t> nameInRange_;  // gathered: per event, from 1 in its range's names; 0 none
    std::vector<Range> ranges_;               // gathered
};

// Hands the heap's free pages back to the system. The walk's records were made on other
// threads than the tables' blocks, so what they freed would otherwise stay resident beside
// the tables and the building of the tree instead of being reused. Only worth it for a large
// file, and once: pages given back are faulted in afresh when used again.
void giveBackFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Hands the pages that lie wholly within `text` back to the system (the text is not read
// again; its content there is lost).
void giveBackText(std::string_view text)
{
#if defined(__linux__)
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = (begin + text.size()) / page * page;
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
    static_cast<void>(text);
#endif
}

// A vector's memory given back, not merely emptied.
template <class T>
void release(T& container)
{
    T().swap(container);
}

// Per person, the event whose date becomes the birth's and the death's (none: no dated one).
struct LifeEvents {
    static constexpr std::uint32_t none = 0xFFFFFFFFU;
    std::uint32_t birth = none;
    std::uint32_t death = none;
};

// What the filling of people and families reads besides the tables: the records with their
// parts, where each record's events and notes fall in number order, and the note records.
struct Filling {
    const std::vector<Located<RawFamily>>& familyRecords;
    const std::vector<Located<RawIndividual>>& individualRecords;
    const Numbering& order;
    const NoteTable& sharedNotes;
    RecordTextPool& placeTexts;  // the birth and death places' texts, which repeat from person to person
};

// Calls filled(begin, end) after each range of families it filled.
template <class Filled>
void fillFamilies(const Filling& from, const std::vector<GrampsFamily*>& families, Filled&& filled)
{
    forEachRange(families.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (!families[i])
                continue;
            const auto& [xref, raw, part] = from.familyRecords[i];
            GrampsFamily& family = *families[i];
            family.id = withoutAtSigns(xref);
            family.handle = std::string(xref);
            family.relationship = "Married";
            if (raw->husband)
                family.fatherHandle = std::string(part->view(raw->husband));
            if (raw->wife)
                family.motherHandle = std::string(part->view(raw->wife));
            family.childHandles = referenceStrings(*part, raw->children);
            family.eventHandles.reserve(raw->events.count);
            for (std::uint32_t e = 0; e < raw->events.count; ++e)
                family.eventHandles.push_back(numberedHandle('E', from.order.familyFirstEvent[i] + e + 1));
        }
        filled(begin, end);
    });
}

// Fills the people but for their birth and death dates, which come from the made events: the
// events that give them are returned per person. Calls filled(begin, end) after each range of
// people it filled.
template <class Filled>
std::vector<LifeEvents> fillPeople(const Filling& from, const std::vector<GrampsPerson*>& people,
                                   const std::vector<GrampsNote*>& notes, Filled&& filled)
{
    std::vector<LifeEvents> lifeEvents(people.size());
    const auto placeText = [&](const ParseResult& part, KeptText place) {
        return place ? CompactOptional<RecordText>(from.placeTexts.share(part.view(place)))
                     : CompactOptional<RecordText>();
    };
    forEachRange(people.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (!people[i])
                continue;
            const auto& [xref, raw, part] = from.individualRecords[i];
            GrampsPerson& person = *people[i];
            person.id = withoutAtSigns(xref);
            person.handle = std::string(xref);
            person.gender = raw->gender;
            person.isPrivate = raw->isPrivate;
            person.firstName = part->view(raw->firstName);
            person.surname = part->view(raw->surname);

            // The first event of a kind that gives a date decides; an event without a date
            // leaves the field open for a later one.
            bool birthDated = false;
            bool deathDated = false;
            person.eventHandles.reserve(raw->events.count);
            for (std::uint32_t e = 0; e < raw->events.count; ++e) {
                const RawEvent& rawEvent = part->events[raw->events.begin + e];
                const std::uint32_t number = from.order.personFirstEvent[i] + e;
                person.eventHandles.push_back(numberedHandle('E', number + 1));
                const std::string_view type = eventTypeName(rawEvent.kind);
                if (type == "Birth" && !birthDated) {
                    birthDated = static_cast<bool>(rawEvent.date);
                    lifeEvents[i].birth = birthDated ? number : LifeEvents::none;
                    person.birthPlace = placeText(*part, rawEvent.place);
                } else if (type == "Death" && !deathDated) {
                    deathDated = static_cast<bool>(rawEvent.date);
                    lifeEvents[i].death = deathDated ? number : LifeEvents::none;
                    person.deathPlace = placeText(*part, rawEvent.place);
                }
            }

            person.noteHandles.reserve(raw->notes.count);
            for (std::uint32_t n = 0; n < raw->notes.count; ++n) {
                RawNote& rawNote = part->noteTexts[raw->notes.begin + n];
                const std::size_t number = from.order.personFirstNote[i] + n;
                GrampsNote& note = *notes[number];
                note.handle = numberedHandle('N', number + 1);
                note.id = numberedId(note.handle);
                // A pointer to a NOTE record (always "@...@") stands for that record.
                const RawNote* shared = rawNote.text.front() == '@' ? from.sharedNotes.find(rawNote.text) : nullptr;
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
        filled(begin, end);
    });
    return lifeEvents;
}

void fillLifeDates(const std::vector<GrampsPerson*>& people, const std::vector<LifeEvents>& lifeEvents,
                   const std::vector<GrampsEvent*>& events)
{
    forEachRange(people.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (lifeEvents[i].birth != LifeEvents::none)
                people[i]->birthDate = events[lifeEvents[i].birth]->date;
            if (lifeEvents[i].death != LifeEvents::none)
                people[i]->deathDate = events[lifeEvents[i].death]->date;
        }
    });
}

// Releases each walked part's arrays as soon as nothing reads them any more: all but the events
// and the kept texts once its people and families are filled, those once the events are made
// too, whichever of the two finishes last. The note records (all in the first part) stay until
// every part is filled.
class PartRelease {
public:
    explicit PartRelease(std::vector<ParseResult>& parts)
        : parts_(parts), unfilled_(parts.size()), pending_(parts.size())
    {
        reset();
    }

    // Both uses of every part to come (again).
    void reset()
    {
        for (std::size_t part = 0; part < parts_.size(); ++part) {
            unfilled_[part].store(parts_[part].individuals.size() + parts_[part].families.size(),
                                  std::memory_order_relaxed);
            pending_[part].store(2, std::memory_order_relaxed);
        }
    }
    // `count` records of the part were filled (none: the part has no records to fill); the last
    // of them release the part's records.
    void recordsFilled(std::size_t part, std::size_t count)
    {
        if (unfilled_[part].fetch_sub(count, std::memory_order_acq_rel) != count)
            return;
        ParseResult& filled = parts_[part];
        release(filled.individuals);
        release(filled.families);
        release(filled.references);
        release(filled.noteTexts);
        done(part);
    }
    void eventsMade(std::size_t part) { done(part); }

private:
    void done(std::size_t part)
    {
        if (pending_[part].fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        release(parts_[part].events);
        release(parts_[part].keptText);
    }

    std::vector<ParseResult>& parts_;
    std::vector<std::atomic<std::size_t>> unfilled_;
    std::vector<std::atomic<int>> pending_;
};

}  // namespace

GrampsDatabaseBuilder assemble(std::vector<ParseResult>& parts, bool givesUpText)
{
    // The parts lie one after another in the text.
    if (givesUpText && !parts.empty()) {
        const char* const end = parts.back().text.data() + parts.back().text.size();
        giveBackText(
            std::string_view(parts.front().text.data(), static_cast<std::size_t>(end - parts.front().text.data())));
    }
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

    std::vector<std::size_t> partSizes;  // individuals of each part
    // The first individual and family of each part in file order, and the counts after the last.
    std::vector<std::size_t> individualFirsts{0};
    std::vector<std::size_t> familyFirsts{0};
    for (const ParseResult& part : parts) {
        partSizes.push_back(part.individuals.size());
        individualFirsts.push_back(individualFirsts.back() + part.individuals.size());
        familyFirsts.push_back(familyFirsts.back() + part.families.size());
    }
    auto familyRecords = allRecords(parts, &ParseResult::families);
    auto individualRecords = allRecords(parts, &ParseResult::individuals);
    // The numbers of events and notes follow from which records win, which is known in advance
    // unless a cross-reference comes twice (rare; then the numbered records are filed again).
    // The events, the largest table, are made beside the rest; people and families are filled
    // meanwhile, without waiting for the events, and each walked part is released as soon as
    // both are done with it, so that the walk's arrays shrink while the tables grow.
    std::vector<GrampsFamily*> families;
    std::vector<GrampsPerson*> people;
    std::optional<EventPlaces> places(std::in_place, builder.placesByHandle, parts);
    Numbering order = numbering(familyRecords, individualRecords, nullptr, nullptr);
    std::vector<GrampsEvent*> events;
    std::vector<GrampsNote*> notes;
    std::vector<LifeEvents> lifeEvents;
    const auto lost = [](const auto& entries) {
        return std::find(entries.begin(), entries.end(), nullptr) != entries.end();
    };
    // The events are made in steps: the families' events, then the people's of a few walked
    // parts after another (steps large enough that each pays for its threads); the parts a step
    // finished are released once their people are filled too.
    constexpr std::size_t eventsPerStep = std::size_t{1} << 18;
    constexpr std::size_t largeFileEvents = std::size_t{1} << 20;
    const bool largeFile = order.rawEvents.size() >= largeFileEvents;
    PartRelease released(parts);
    std::size_t partsMade = 0;  // whose events are all made; by the events' task only
    const auto fileEvents = [&] {
        const std::size_t count = order.rawEvents.size();
        const auto personEventsFrom = [&](std::size_t individual) {
            return individual < order.personFirstEvent.size() ? std::size_t{order.personFirstEvent[individual]} : count;
        };
        std::vector<std::size_t> stepEnds{personEventsFrom(0)};
        std::vector<std::size_t> partsDone{0};  // after each step
        for (std::size_t part = 0, individualEnd = 0; part < parts.size(); ++part) {
            individualEnd += partSizes[part];
            const std::size_t end = personEventsFrom(individualEnd);
            if (end - stepEnds.back() >= eventsPerStep || part + 1 == parts.size()) {
                stepEnds.push_back(end);
                partsDone.push_back(part + 1);
            }
        }
        const auto make = [&](std::size_t k, const std::string& handle, GrampsEvent& event) {
            const RawEvent& raw = *order.rawEvents[k];
            event.handle = handle;
            event.id = numberedId(handle);
            const ParseResult& part = parts[raw.part];
            event.type = eventTypeName(raw.kind);
            if (raw.date)
                event.date = normalizeDate(part.view(raw.date));
            if (const std::string* place = places->handleOf(k, raw))
                event.placeHandle = *place;
            event.description = part.copy(raw.desc);
            event.isPrivate = raw.isPrivate;
        };
        const auto afterStep = [&](std::size_t step) {
            for (; partsMade < partsDone[step]; ++partsMade)
                released.eventsMade(partsMade);
        };
        events = addNumbered(builder.eventsByHandle, 'E', stepEnds, make, afterStep);
    };
    const auto fileNotes = [&] {
        const std::size_t noteCount = order.noteCount;
        notes = addNumbered(
            builder.notesByHandle, 'N', std::span(&noteCount, 1), [](std::size_t, const std::string&, GrampsNote&) {},
            [](std::size_t) {});
    };
    // People and families side by side; each part's records are released as soon as the last of
    // them is filled (see PartRelease).
    const auto fillRecords = [&] {
        RecordTextPool placeTexts;
        const Filling from{familyRecords, individualRecords, order, parts.front().notes, placeTexts};
        // The records [begin, end) of a kind filled, `firsts` being the first record of each part.
        const auto filled = [&](const std::vector<std::size_t>& firsts, std::size_t begin, std::size_t end) {
            auto part =
                static_cast<std::size_t>(std::upper_bound(firsts.begin(), firsts.end(), begin) - firsts.begin()) - 1;
            for (; begin < end; ++part) {
                const std::size_t stop = std::min(end, firsts[part + 1]);
                if (stop > begin)
                    released.recordsFilled(part, stop - begin);
                begin = stop;
            }
        };
        Parallel::forEachIndex(
            2,
            [&](std::size_t task) {
                if (task == 0)
                    lifeEvents = fillPeople(from, people, notes, [&](std::size_t begin, std::size_t end) {
                        filled(individualFirsts, begin, end);
                    });
                else
                    fillFamilies(from, families,
                                 [&](std::size_t begin, std::size_t end) { filled(familyFirsts, begin, end); });
            },
            2);
        for (std::size_t part = 0; part < parts.size(); ++part)
            if (individualFirsts[part] == individualFirsts[part + 1] && familyFirsts[part] == familyFirsts[part + 1])
                released.recordsFilled(part, 0);
        release(familyRecords);
        release(individualRecords);
    };
    bool allWon = true;
    Parallel::forEachIndex(
        2,
        [&](std::size_t task) {
            if (task == 1) {
                fileEvents();
                return;
            }
            Parallel::forEachIndex(
                3,
                [&](std::size_t claim) {
                    if (claim == 0)
                        people = claimHandles(individualRecords, builder.peopleByHandle);
                    else if (claim == 1)
                        families = claimHandles(familyRecords, builder.familiesByHandle);
                    else
                        fileNotes();
                },
                3);
            allWon = !lost(families) && !lost(people);
            if (allWon)
                fillRecords();
        },
        2);
    if (!allWon) {
        builder.eventsByHandle = HandleMap<GrampsEvent>();
        builder.notesByHandle = HandleMap<GrampsNote>();
        builder.placesByHandle = HandleMap<GrampsPlace>();
        order = numbering(familyRecords, individualRecords, &families, &people);
        places.emplace(builder.placesByHandle, parts, order.rawEvents);
        // The events made above are dropped; every part's arrays are read again.
        released.reset();
        partsMade = 0;
        fileNotes();
        fillRecords();
        fileEvents();
    }
    // The last of the walk is released and the freed pages go back (one thread, mostly the
    // system's work) while the life dates, which read only the made events, are copied on the
    // others.
    Parallel::forEachIndex(
        2,
        [&](std::size_t task) {
            if (task == 0) {
                release(order.rawEvents);
                for (ParseResult& part : parts) {
                    release(part.events);
                    part.notes = NoteTable();
                }
                if (largeFile)
                    giveBackFreedMemory();
            } else {
                fillLifeDates(people, lifeEvents, events);
            }
        },
        largeFile ? 2 : 1);
    return builder;
}

}  // namespace GEDCOMParser
