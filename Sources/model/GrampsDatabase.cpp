#include "model/GrampsDatabase.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/BirthYearGraph.hpp"
#include "model/shared/LargeBuffer.hpp"
#include "model/shared/Parallel.hpp"

// What build() hands to the constructor: the stored fields (persons already derived) and the
// derived tables.
struct GrampsDatabase::Parts {
    GrampsDatabaseBuilder stored;
    HandleSet handlesWithParents;
    HandleMap<int> estimatedBirthYearByHandle;
    // The name order, pointing into stored.peopleByHandle (whose elements keep their addresses
    // when the table moves into the database); when absent the constructor sorts anew.
    std::optional<std::vector<const GrampsPerson*>> allPeople;
    std::shared_ptr<BirthYearLinks> birthYearLinks;
};

struct GrampsDatabase::BirthYearLinks {
    std::mutex mutex;
    std::shared_ptr<BirthYearGraph> graph;
    HandleMap<GrampsFamily> families;  // those the graph was last linked for
};

namespace {

using HandleViewSet = HandleTable<std::string_view, void, Text::Hash, Text::Equal>;

// The event-type predicates go through ICU case mapping. A tree uses a handful of distinct type
// texts, so the answers are remembered per exact text instead of case-mapping every event; the
// first few texts are compared directly, which beats hashing them.
class EventKinds {
public:
    struct Kind {
        bool birth = false;
        bool death = false;
        bool impliesDeath = false;
    };

    Kind operator()(const std::string& type)
    {
        for (const auto& [text, kind] : common_)
            if (text == type)
                return kind;
        if (auto found = others_.find(type); found != others_.end())
            return found->second;
        const Kind kind{EventType::isBirth(type), EventType::isDeath(type), EventType::impliesDeath(type)};
        if (common_.size() < commonEntries)
            common_.emplace_back(type, kind);
        else if (others_.size() < maximumEntries)
            others_.emplace(type, kind);
        return kind;
    }

private:
    static constexpr std::size_t commonEntries = 8;
    static constexpr std::size_t maximumEntries = 256;
    std::vector<std::pair<std::string, Kind>> common_;
    std::unordered_map<std::string, Kind> others_;
};

void takeDateAndPlace(CompactOptional<GrampsDate>& date, CompactOptional<RecordText>& place, const GrampsEvent& event,
                      const HandleMap<GrampsPlace>& places)
{
    date = event.date;
    if (!event.placeHandle)
        return;
    if (auto found = places.find(*event.placeHandle); found != places.end())
        place = found->second.name;
}

// One event's share of a person's derived fields: a birth event met while no birth date is known
// sets the birth date and, when its place resolves, the birth place; a death event likewise the
// death's; a death-implying event sets the death evidence.
void deriveFromEvent(GrampsPerson& person, const GrampsEvent& event, EventKinds::Kind kind,
                     const HandleMap<GrampsPlace>& places)
{
    if (kind.impliesDeath)
        person.hasDeathEvidence = true;
    if (kind.birth && !person.birthDate)
        takeDateAndPlace(person.birthDate, person.birthPlace, event, places);
    else if (kind.death && !person.deathDate)
        takeDateAndPlace(person.deathDate, person.deathPlace, event, places);
}

// Fills the persons' derived fields from their events; dates already present are kept, and
// the death evidence is only ever set. Persons are taken in ranges, on several threads for a
// large tree; within a range the events are looked up with their hashes computed beforehand,
// so the table can fetch the entries of later look-ups while earlier ones run.
void deriveFromEvents(const LargeArray<GrampsPerson*>& people, const HandleMap<GrampsEvent>& events,
                      const HandleMap<GrampsPlace>& places)
{
    constexpr std::size_t rangeSize = 8192;
    Parallel::forEachRange(people.size(), rangeSize, [&](std::size_t begin, std::size_t end) {
        std::vector<std::uint64_t> hashes;
        for (std::size_t i = begin; i < end; ++i)
            for (const RecordText& eventHandle : people[i]->eventHandles)
                hashes.push_back(events.hashFor(eventHandle));

        EventKinds kinds;
        HandleTableLookAhead lookAhead(events, hashes);
        for (std::size_t i = begin; i < end; ++i) {
            GrampsPerson& person = *people[i];
            for (const RecordText& eventHandle : person.eventHandles) {
                const auto found = events.findHashed(lookAhead.next(), eventHandle);
                if (found == events.end())
                    continue;
                if (!person.isPrincipalIn(eventHandle))
                    continue;
                deriveFromEvent(person, found->second, kinds(found->second.type), places);
            }
        }
    });
}

void clearDerived(GrampsPerson& person)
{
    person.birthDate.reset();
    person.birthPlace.reset();
    person.deathDate.reset();
    person.deathPlace.reset();
    person.hasDeathEvidence = false;
}

HandleSet childrenOfFamiliesWithParents(const HandleMap<GrampsFamily>& families)
{
    const auto hasParent = [](const GrampsFamily& family) { return family.fatherHandle || family.motherHandle; };
    std::size_t total = 0;
    for (const auto& [key, family] : families)
        if (hasParent(family))
            total += family.childHandles.size();
    HandleSet result;
    result.reserve(total);
    LargeArray<std::uint64_t> hashes;
    hashes.reserve(total);
    for (const auto& [key, family] : families)
        if (hasParent(family))
            for (const RecordText& child : family.childHandles)
                hashes.push_back(result.hashFor(child));
    HandleTableLookAhead lookAhead(result, hashes);
    for (const auto& [key, family] : families)
        if (hasParent(family))
            for (const RecordText& child : family.childHandles)
                result.insertHashed(lookAhead.next(), child);
    return result;
}

// Persons by surname, then first name, in the user's collation; persons of equal names in the
// order of the table. Each distinct name text is given its collation key once and turned into
// a rank, and two stable counting passes over the ranks (first name, then surname) sort.
std::vector<const GrampsPerson*> sortedByName(const HandleMap<GrampsPerson>& people)
{
    using NameIndex =
        HandleTable<std::string_view, std::uint32_t, std::hash<std::string_view>, std::equal_to<std::string_view>>;
    NameIndex nameIndex;
    std::vector<std::string_view> names;
    const auto indexOf = [&](std::string_view name) {
        const auto [entry, inserted] = nameIndex.try_emplace(name, static_cast<std::uint32_t>(names.size()));
        if (inserted)
            names.push_back(name);
        return entry->second;
    };

    struct Entry {
        std::uint32_t surname;
        std::uint32_t firstName;
        const GrampsPerson* person;
    };
    LargeArray<Entry> entries;
    entries.reserve(people.size());
    for (const auto& [key, person] : people)
        entries.push_back({indexOf(person.surname), indexOf(person.firstName), &person});

    std::vector<std::string> keys;
    keys.reserve(names.size());
    for (std::string_view name : names)
        keys.push_back(Text::nameSortKey(name));
    std::vector<std::uint32_t> byKey(names.size());
    std::iota(byKey.begin(), byKey.end(), 0U);
    std::sort(byKey.begin(), byKey.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    // Names with equal keys compare equal and share a rank.
    std::vector<std::uint32_t> rank(names.size());
    std::uint32_t ranks = 0;
    for (std::size_t i = 0; i < byKey.size(); ++i) {
        if (i > 0 && keys[byKey[i]] != keys[byKey[i - 1]])
            ++ranks;
        rank[byKey[i]] = ranks;
    }
    ++ranks;
    for (Entry& entry : entries) {
        entry.surname = rank[entry.surname];
        entry.firstName = rank[entry.firstName];
    }

    LargeArray<Entry> sorted(entries.size());
    std::vector<std::size_t> start(ranks + 1);
    const auto countingPass = [&](const LargeArray<Entry>& from, LargeArray<Entry>& to, std::uint32_t Entry::*field) {
        std::fill(start.begin(), start.end(), 0);
        for (const Entry& entry : from)
            ++start[entry.*field + 1];
        std::partial_sum(start.begin(), start.end(), start.begin());
        for (const Entry& entry : from)
            to[start[entry.*field]++] = entry;
    };
    countingPass(entries, sorted, &Entry::firstName);
    countingPass(sorted, entries, &Entry::surname);

    std::vector<const GrampsPerson*> result;
    result.reserve(entries.size());
    for (const Entry& entry : entries)
        result.push_back(entry.person);
    return result;
}

template <class T>
const T* lookUp(const HandleMap<T>& table, std::string_view handle)
{
    const auto found = table.find(handle);
    return found == table.end() ? nullptr : &found->second;
}

template <class T>
const T* lookUp(const HandleMap<T>& table, const CompactOptional<RecordText>& handle)
{
    return handle ? lookUp(table, std::string_view(*handle)) : nullptr;
}

// The stored fields of a database as they are there, derived fields included; the tables share
// their storage with the database's.
GrampsDatabaseBuilder storedFields(const GrampsDatabase& database)
{
    GrampsDatabaseBuilder builder;
    builder.title = database.title;
    builder.homePersonHandle = database.homePersonHandle;
    builder.peopleByHandle = database.peopleByHandle;
    builder.familiesByHandle = database.familiesByHandle;
    builder.eventsByHandle = database.eventsByHandle;
    builder.placesByHandle = database.placesByHandle;
    builder.notesByHandle = database.notesByHandle;
    builder.fileFormat = database.fileFormat;
    builder.schemaVersion = database.schemaVersion;
    builder.sourceSoftware = database.sourceSoftware;
    builder.submitterName = database.submitterName;
    builder.submitterEmail = database.submitterEmail;
    builder.characterEncoding = database.characterEncoding;
    return builder;
}

}  // namespace

// A new version made from the one a builder was made from: the records the builder changed are
// found by the blocks of its tables that are no longer shared, and only what they touch is
// derived again. Gives up (null) when so much changed that building afresh costs less.
struct GrampsDatabase::Update {
    static DatabasePtr run(const GrampsDatabase& before, GrampsDatabaseBuilder&& after);
};

namespace {

struct Differences {
    std::vector<std::string> changed;  // new in `after`, or different there
    std::vector<std::string> removed;  // in `before` only

    bool empty() const { return changed.empty() && removed.empty(); }
    std::size_t size() const { return changed.size() + removed.size(); }
};

template <class T>
Differences differences(const HandleMap<T>& before, const HandleMap<T>& after)
{
    Differences result;
    HandleMap<T>::forEachDifference(
        before, after, [](const auto& left, const auto& right) { return left.second == right.second; },
        [&](const auto& entry) { result.changed.push_back(entry.first); },
        [&](const auto& entry) { result.removed.push_back(entry.first); });
    return result;
}

// The handles that a scan over a whole table looks for, usually a few. A handle that is byte
// for byte one of a few is found without hashing; only a handle that is not ASCII, or a list
// of them that is not, needs the comparison under canonical equivalence.
class TouchedHandles {
public:
    void add(std::string_view handle)
    {
        if (set_.insert(std::string(handle)).second)
            allAscii_ = allAscii_ && Text::isAscii(handle);
    }
    void add(const std::vector<std::string>& handles)
    {
        for (const std::string& handle : handles)
            add(handle);
    }
    bool empty() const { return set_.empty(); }

    bool contains(std::string_view handle) const
    {
        if (set_.size() > fewHandles)
            return set_.contains(handle);
        for (const RecordText& candidate : set_)
            if (candidate == handle)
                return true;
        if (allAscii_ && Text::isAscii(handle))
            return false;
        for (const RecordText& candidate : set_)
            if (Text::equal(candidate, handle))
                return true;
        return false;
    }

private:
    static constexpr std::size_t fewHandles = 16;
    HandleSet set_;
    bool allAscii_ = true;
};

// The persons whose derived fields may have changed: those changed themselves, and those with
// an event that changed or whose place changed.
HandleViewSet personsToDerive(const GrampsDatabaseBuilder& after, const Differences& people, const Differences& events,
                              const Differences& places)
{
    HandleViewSet result;
    for (const std::string& handle : people.changed)
        result.insert(handle);
    if (events.empty() && places.empty())
        return result;
    TouchedHandles touchedEvents;
    touchedEvents.add(events.changed);
    touchedEvents.add(events.removed);
    if (!places.empty()) {
        TouchedHandles touchedPlaces;
        touchedPlaces.add(places.changed);
        touchedPlaces.add(places.removed);
        for (const auto& [key, event] : after.eventsByHandle)
            if (event.placeHandle && touchedPlaces.contains(*event.placeHandle))
                touchedEvents.add(key);
    }
    if (touchedEvents.empty())
        return result;
    for (const auto& [key, person] : std::as_const(after.peopleByHandle)) {
        for (const RecordText& eventHandle : person.eventHandles) {
            if (touchedEvents.contains(eventHandle)) {
                result.insert(key);
                break;
            }
        }
    }
    return result;
}

void deriveAgain(GrampsPerson& person, const HandleMap<GrampsEvent>& events, const HandleMap<GrampsPlace>& places,
                 EventKinds& kinds)
{
    clearDerived(person);
    for (const RecordText& eventHandle : person.eventHandles) {
        const auto found = events.find(eventHandle);
        if (found == events.end() || !person.isPrincipalIn(eventHandle))
            continue;
        deriveFromEvent(person, found->second, kinds(found->second.type), places);
    }
}

// The parent set of `before` with the children of the changed families looked at again.
HandleSet updatedParentSet(const GrampsDatabase& before, const GrampsDatabaseBuilder& after,
                           const Differences& families)
{
    HandleSet result = before.handlesWithParents;
    if (families.empty())
        return result;
    const auto hasParent = [](const GrampsFamily& family) { return family.fatherHandle || family.motherHandle; };
    HandleViewSet candidates;
    const auto addChildren = [&](const HandleMap<GrampsFamily>& table, const std::string& handle) {
        if (const auto found = table.find(handle); found != table.end())
            for (const RecordText& child : found->second.childHandles)
                candidates.insert(child);
    };
    for (const std::string& handle : families.changed) {
        addChildren(before.familiesByHandle, handle);
        addChildren(after.familiesByHandle, handle);
    }
    for (const std::string& handle : families.removed)
        addChildren(before.familiesByHandle, handle);
    // A child may have parents through a family that did not change.
    HandleViewSet withParents;
    for (const auto& [key, family] : after.familiesByHandle)
        if (hasParent(family))
            for (const RecordText& child : family.childHandles)
                if (candidates.contains(child))
                    withParents.insert(child);
    for (std::string_view child : candidates) {
        if (withParents.contains(child))
            result.insert(std::string(child));
        else
            result.erase(child);
    }
    return result;
}

// `table` made equal to `wanted`, changing only the entries that differ.
struct NameOrder {
    std::string surname;
    std::string firstName;
    std::uint64_t position;

    auto operator<=>(const NameOrder&) const = default;
};

NameOrder nameOrder(const HandleMap<GrampsPerson>& people, const GrampsPerson& person)
{
    return {Text::nameSortKey(person.surname), Text::nameSortKey(person.firstName), people.positionOf(person.handle)};
}

// The name order of `before` kept for everyone but the persons in `moved`, pointing into the
// new person table, with the persons of `moved` still in it inserted where they belong.
std::vector<const GrampsPerson*> updatedNameOrder(const GrampsDatabase& before, const HandleMap<GrampsPerson>& people,
                                                  const HandleViewSet& moved)
{
    const auto replaced = before.peopleByHandle.rangesUnshared(people);
    const auto inReplacedBlock = [&](const GrampsPerson* person) {
        const auto address = reinterpret_cast<std::uintptr_t>(person);
        auto next = std::upper_bound(replaced.begin(), replaced.end(), address,
                                     [](std::uintptr_t value, const auto& range) { return value < range.first; });
        return next != replaced.begin() && address < std::prev(next)->second;
    };
    std::vector<const GrampsPerson*> result;
    result.reserve(people.size());
    for (const GrampsPerson* person : before.allPeople) {
        if (!replaced.empty() && inReplacedBlock(person)) {
            if (moved.contains(person->handle))
                continue;
            person = &people.find(person->handle)->second;
        }
        result.push_back(person);
    }
    for (std::string_view handle : moved) {
        const auto found = people.find(handle);
        if (found == people.end())
            continue;
        const NameOrder order = nameOrder(people, found->second);
        const auto at = std::partition_point(
            result.begin(), result.end(), [&](const GrampsPerson* other) { return nameOrder(people, *other) < order; });
        result.insert(at, &found->second);
    }
    return result;
}

bool hasDates(const GrampsPerson& person)
{
    return person.birthDate || person.deathDate;
}

bool sameDates(const GrampsPerson& a, const GrampsPerson& b)
{
    return a.birthDate == b.birthDate && a.deathDate == b.deathDate;
}

}  // namespace

DatabasePtr GrampsDatabase::Update::run(const GrampsDatabase& before, GrampsDatabaseBuilder&& after)
{
    const Differences changedPeople = differences(before.peopleByHandle, after.peopleByHandle);
    const Differences events = differences(before.eventsByHandle, after.eventsByHandle);
    const Differences places = differences(before.placesByHandle, after.placesByHandle);
    const Differences families = differences(before.familiesByHandle, after.familiesByHandle);
    const std::size_t limit = before.peopleByHandle.size() / 16 + 64;
    if (changedPeople.size() + events.size() + places.size() + families.size() > limit)
        return nullptr;

    EventKinds kinds;
    for (std::string_view handle : personsToDerive(after, changedPeople, events, places))
        deriveAgain(after.peopleByHandle.find(handle)->second, after.eventsByHandle, after.placesByHandle, kinds);
    const Differences people = differences(before.peopleByHandle, after.peopleByHandle);

    // Persons placed anew in the name order, and whether birth years may be estimated anew: the
    // estimates follow the families and the persons' dates only (a person without dates, added
    // or removed, is linked to others through families alone).
    HandleViewSet moved;
    bool estimatesChanged = !families.empty();
    std::vector<std::string> redated;
    std::vector<std::string> addedOrRemoved;
    for (const std::string& handle : people.changed) {
        const auto previous = before.peopleByHandle.find(handle);
        const GrampsPerson& person = std::as_const(after.peopleByHandle).find(handle)->second;
        if (previous == before.peopleByHandle.end()) {
            moved.insert(handle);
            estimatesChanged = estimatesChanged || hasDates(person);
            addedOrRemoved.push_back(handle);
            continue;
        }
        if (previous->second.surname != person.surname || previous->second.firstName != person.firstName ||
            before.peopleByHandle.positionOf(handle) != after.peopleByHandle.positionOf(handle))
            moved.insert(handle);
        if (!sameDates(previous->second, person)) {
            estimatesChanged = true;
            redated.push_back(handle);
        }
    }
    for (const std::string& handle : people.removed) {
        moved.insert(handle);
        estimatesChanged = estimatesChanged || hasDates(before.peopleByHandle.find(handle)->second);
        addedOrRemoved.push_back(handle);
    }
    if (moved.size() > limit)
        return nullptr;

    Parts parts;
    parts.handlesWithParents = updatedParentSet(before, after, families);
    parts.estimatedBirthYearByHandle = before.estimatedBirthYearByHandle;
    // The shared links take the families of the new version (from whichever version they
    // were last linked for, which after an undo is not the version before), and the groups
    // linked to anything that changed since the version before are estimated again.
    parts.birthYearLinks = before.birthYearLinks_;
    if (estimatesChanged) {
        BirthYearLinks& links = *parts.birthYearLinks;
        const std::lock_guard lock(links.mutex);
        if (links.graph) {
            const Differences relinked = differences(links.families, after.familiesByHandle);
            std::vector<std::string> changedFamilies = relinked.changed;
            changedFamilies.insert(changedFamilies.end(), relinked.removed.begin(), relinked.removed.end());
            std::vector<std::string> changed = std::move(redated);
            changed.insert(changed.end(), addedOrRemoved.begin(), addedOrRemoved.end());
            const auto addMembers = [&](const HandleMap<GrampsFamily>& table, const std::string& handle) {
                const auto found = table.find(handle);
                if (found == table.end())
                    return;
                const GrampsFamily& family = found->second;
                for (const auto& parent : {family.fatherHandle, family.motherHandle})
                    if (parent)
                        changed.push_back(*parent);
                changed.insert(changed.end(), family.childHandles.begin(), family.childHandles.end());
            };
            for (const auto* list : {&families.changed, &families.removed})
                for (const std::string& handle : *list) {
                    addMembers(before.familiesByHandle, handle);
                    addMembers(after.familiesByHandle, handle);
                }
            GrampsDatabaseBuilder::updateBirthYears(parts.estimatedBirthYearByHandle, after.peopleByHandle,
                                                    links.families, after.familiesByHandle, *links.graph,
                                                    changedFamilies, changed);
        } else {
            links.graph = GrampsDatabaseBuilder::updateBirthYears(parts.estimatedBirthYearByHandle,
                                                                  after.peopleByHandle, after.familiesByHandle);
        }
        links.families = after.familiesByHandle;
    }
    parts.allPeople = updatedNameOrder(before, after.peopleByHandle, moved);
    parts.stored = std::move(after);
    return DatabasePtr(new GrampsDatabase(std::move(parts)));
}

DatabasePtr GrampsDatabaseBuilder::build() const&
{
    // The database owns its own copies; building the copy leaves this builder untouched.
    return GrampsDatabaseBuilder(*this).build();
}

DatabasePtr GrampsDatabaseBuilder::build() &&
{
    if (basis) {
        const DatabasePtr from = std::exchange(basis, nullptr);
        if (DatabasePtr updated = GrampsDatabase::Update::run(*from, std::move(*this)))
            return updated;
        // Too much changed for an update to pay: everything is derived again.
        for (auto& [key, person] : peopleByHandle)
            clearDerived(person);
    }
    // The person table is derived in place: the records are this builder's own, being moved.
    // Taking them (mutable iteration) also makes every block of the table this builder's alone,
    // so that the work below may read and change it from several threads.
    LargeArray<GrampsPerson*> persons;
    persons.reserve(peopleByHandle.size());
    for (auto& [key, person] : peopleByHandle)
        persons.push_back(&person);

    // Four independent steps side by side: the derived dates; the parent set; the family links
    // of the estimates; the name order (names only, so it may run while the dates are derived). The name order points into the person table, whose elements keep their
    // addresses when the table moves into the database.
    const HandleMap<GrampsPerson>& people = peopleByHandle;
    GrampsDatabase::Parts parts;
    parts.birthYearLinks = std::make_shared<GrampsDatabase::BirthYearLinks>();
    const auto step = [&](std::size_t task) {
        switch (task) {
        case 0:
            deriveFromEvents(persons, eventsByHandle, placesByHandle);
            break;
        case 1:
            parts.handlesWithParents = childrenOfFamiliesWithParents(familiesByHandle);
            break;
        case 2:
            parts.birthYearLinks->graph = linkFamilies(people, familiesByHandle);
            break;
        default:
            parts.allPeople = sortedByName(people);
            break;
        }
    };
    constexpr std::size_t steps = 4;
    Parallel::forEachIndex(steps, step, Parallel::partsFor(persons.size()) > 1 ? steps : 1);
    LargeArray<GrampsPerson*>().swap(persons);
    // The estimates follow the derived dates; the links, kept with the new version, let its
    // first edits estimate again only the groups they touch.
    estimateBirthYears(parts.estimatedBirthYearByHandle, people, *parts.birthYearLinks->graph);
    parts.birthYearLinks->families = familiesByHandle;
    parts.stored = std::move(*this);
    return DatabasePtr(new GrampsDatabase(std::move(parts)));
}

GrampsDatabase::GrampsDatabase(Parts&& parts)
    : title(std::move(parts.stored.title)), homePersonHandle(std::move(parts.stored.homePersonHandle)),
      peopleByHandle(std::move(parts.stored.peopleByHandle)),
      familiesByHandle(std::move(parts.stored.familiesByHandle)),
      eventsByHandle(std::move(parts.stored.eventsByHandle)), placesByHandle(std::move(parts.stored.placesByHandle)),
      notesByHandle(std::move(parts.stored.notesByHandle)), fileFormat(std::move(parts.stored.fileFormat)),
      schemaVersion(std::move(parts.stored.schemaVersion)), sourceSoftware(std::move(parts.stored.sourceSoftware)),
      submitterName(std::move(parts.stored.submitterName)), submitterEmail(std::move(parts.stored.submitterEmail)),
      characterEncoding(std::move(parts.stored.characterEncoding)),
      allPeople(parts.allPeople ? std::move(*parts.allPeople) : sortedByName(peopleByHandle)),
      handlesWithParents(std::move(parts.handlesWithParents)),
      estimatedBirthYearByHandle(std::move(parts.estimatedBirthYearByHandle)),
      birthYearLinks_(std::move(parts.birthYearLinks))
{}

DatabasePtr GrampsDatabase::empty()
{
    // A function-local static is initialised exactly once, even under concurrent first calls.
    static const DatabasePtr shared = GrampsDatabaseBuilder().build();
    return shared;
}

GrampsDatabaseBuilder GrampsDatabaseBuilder::editing(const DatabasePtr& version)
{
    GrampsDatabaseBuilder builder = storedFields(*version);
    builder.basis = version;
    return builder;
}

GrampsDatabaseBuilder GrampsDatabase::makeBuilder() const
{
    GrampsDatabaseBuilder builder = storedFields(*this);
    for (auto& [key, person] : builder.peopleByHandle)
        clearDerived(person);
    return builder;
}

GrampsPerson GrampsDatabase::withoutPrivateEventData(const GrampsPerson& person) const
{
    GrampsPerson result = person;
    result.birthDate.reset();
    result.birthPlace.reset();
    result.deathDate.reset();
    result.deathPlace.reset();
    EventKinds kinds;
    for (const RecordText& eventHandle : person.eventHandles) {
        const GrampsEvent* found = event(eventHandle);
        if (found && !found->isPrivate && person.isPrincipalIn(eventHandle))
            deriveFromEvent(result, *found, kinds(found->type), placesByHandle);
    }
    return result;
}

const GrampsPerson* GrampsDatabase::person(std::string_view handle) const
{
    return lookUp(peopleByHandle, handle);
}
const GrampsFamily* GrampsDatabase::family(std::string_view handle) const
{
    return lookUp(familiesByHandle, handle);
}
const GrampsEvent* GrampsDatabase::event(std::string_view handle) const
{
    return lookUp(eventsByHandle, handle);
}
const GrampsPlace* GrampsDatabase::place(std::string_view handle) const
{
    return lookUp(placesByHandle, handle);
}
const GrampsNote* GrampsDatabase::note(std::string_view handle) const
{
    return lookUp(notesByHandle, handle);
}

bool GrampsDatabase::hasParents(const GrampsPerson& person) const
{
    return handlesWithParents.find(person.handle) != handlesWithParents.end();
}

GrampsDatabase::Parents GrampsDatabase::parents(const GrampsPerson& person) const
{
    // Only the first family that yields a father or a mother answers.
    for (const RecordText& familyHandle : person.childOfFamilyHandles) {
        const GrampsFamily* found = family(familyHandle);
        if (!found)
            continue;
        Parents result{lookUp(peopleByHandle, found->fatherHandle), lookUp(peopleByHandle, found->motherHandle)};
        if (result.father || result.mother)
            return result;
    }
    return {};
}

std::vector<GrampsDatabase::Spouse> GrampsDatabase::spouses(const GrampsPerson& person) const
{
    std::vector<Spouse> result;
    for (const RecordText& familyHandle : person.parentInFamilyHandles) {
        const GrampsFamily* found = family(familyHandle);
        if (!found)
            continue;
        const bool isFather = found->fatherHandle && Text::equal(*found->fatherHandle, person.handle);
        if (const GrampsPerson* partner = lookUp(peopleByHandle, isFather ? found->motherHandle : found->fatherHandle))
            result.push_back({partner, found});
    }
    return result;
}

namespace {

// Children of the listed families, each once at its first occurrence; `exclude` (the person
// asking for siblings) is passed over before the seen test.
std::vector<const GrampsPerson*> childrenOf(const GrampsDatabase& database,
                                            const CompactList<RecordText>& familyHandles, const RecordText* exclude)
{
    std::vector<const GrampsPerson*> result;
    HandleViewSet seen;
    for (const RecordText& familyHandle : familyHandles) {
        const GrampsFamily* found = database.family(familyHandle);
        if (!found)
            continue;
        for (const RecordText& child : found->childHandles) {
            if (exclude && Text::equal(child, *exclude))
                continue;
            if (!seen.insert(child).second)
                continue;
            if (const GrampsPerson* person = database.person(child))
                result.push_back(person);
        }
    }
    return result;
}

}  // namespace

std::vector<const GrampsPerson*> GrampsDatabase::children(const GrampsPerson& person) const
{
    return childrenOf(*this, person.parentInFamilyHandles, nullptr);
}

std::vector<const GrampsPerson*> GrampsDatabase::siblings(const GrampsPerson& person) const
{
    return childrenOf(*this, person.childOfFamilyHandles, &person.handle);
}

std::optional<int> GrampsDatabase::estimatedBirthYear(const GrampsPerson& person) const
{
    const auto found = estimatedBirthYearByHandle.find(person.handle);
    if (found == estimatedBirthYearByHandle.end())
        return std::nullopt;
    return found->second;
}

bool GrampsDatabase::isPossiblyLiving(const GrampsPerson& person, int referenceYear) const
{
    if (person.isPrivate)
        return true;
    if (person.deathDate || person.hasDeathEvidence)
        return false;
    const std::optional<int> estimate = estimatedBirthYear(person);
    if (!estimate)
        return true;
    // In 64 bits: an absurd year from a damaged file must not overflow the subtraction.
    const std::int64_t age = std::int64_t{referenceYear} - std::int64_t{*estimate};
    return age < assumedMaximumLifespan;
}

void GrampsDatabase::releaseBirthYearLinks() const
{
    if (!birthYearLinks_)
        return;
    std::shared_ptr<BirthYearGraph> graph;  // freed after the lock is let go
    const std::lock_guard lock(birthYearLinks_->mutex);
    graph = std::exchange(birthYearLinks_->graph, nullptr);
    birthYearLinks_->families = {};
}

std::size_t GrampsDatabase::birthYearLinksBytes() const
{
    if (!birthYearLinks_)
        return 0;
    const std::lock_guard lock(birthYearLinks_->mutex);
    return birthYearLinks_->graph ? birthYearLinks_->graph->bytes() : 0;
}
