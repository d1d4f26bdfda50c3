#include "model/GrampsDatabase.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// What build() hands to the constructor: the stored fields (persons already derived) and the
// derived tables. The name-ordered list is made by the constructor itself, from the person
// table the database finally owns, so its pointers can never point into a moved-from table.
struct GrampsDatabase::Parts {
    GrampsDatabaseBuilder stored;
    HandleSet handlesWithParents;
    HandleMap<int> estimatedBirthYearByHandle;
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

void takeDateAndPlace(std::optional<GrampsDate>& date, std::optional<std::string>& place,
                      const GrampsEvent& event, const HandleMap<GrampsPlace>& places)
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
// the death evidence is only ever set. The events are looked up with their hashes computed
// beforehand, so the table can fetch the entries of later look-ups while earlier ones run.
void deriveFromEvents(HandleMap<GrampsPerson>& people, const HandleMap<GrampsEvent>& events,
                      const HandleMap<GrampsPlace>& places)
{
    std::size_t references = 0;
    for (const auto& [key, person] : people)
        references += person.eventHandles.size();
    std::vector<std::uint64_t> hashes;
    hashes.reserve(references);
    for (const auto& [key, person] : people)
        for (const std::string& eventHandle : person.eventHandles)
            hashes.push_back(events.hashFor(eventHandle));

    EventKinds kinds;
    HandleTableLookAhead lookAhead(events, hashes);
    for (auto& [key, person] : people) {
        for (const std::string& eventHandle : person.eventHandles) {
            const auto found = events.findHashed(lookAhead.next(), eventHandle);
            if (found == events.end())
                continue;
            if (!person.isPrincipalIn(eventHandle))
                continue;
            deriveFromEvent(person, found->second, kinds(found->second.type), places);
        }
    }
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
    std::vector<std::uint64_t> hashes;
    hashes.reserve(total);
    for (const auto& [key, family] : families)
        if (hasParent(family))
            for (const std::string& child : family.childHandles)
                hashes.push_back(result.hashFor(child));
    HandleTableLookAhead lookAhead(result, hashes);
    for (const auto& [key, family] : families)
        if (hasParent(family))
            for (const std::string& child : family.childHandles)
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
    std::vector<Entry> entries;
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

    std::vector<Entry> sorted(entries.size());
    std::vector<std::size_t> start(ranks + 1);
    const auto countingPass = [&](const std::vector<Entry>& from, std::vector<Entry>& to, std::uint32_t Entry::*field) {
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
const T* lookUp(const HandleMap<T>& table, const std::optional<std::string>& handle)
{
    return handle ? lookUp(table, std::string_view(*handle)) : nullptr;
}

}  // namespace

DatabasePtr GrampsDatabaseBuilder::build() const&
{
    // The database owns its own copies; building the copy leaves this builder untouched.
    return GrampsDatabaseBuilder(*this).build();
}

DatabasePtr GrampsDatabaseBuilder::build() &&
{
    // The person table is derived in place: the records are this builder's own, being moved.
    deriveFromEvents(peopleByHandle, eventsByHandle, placesByHandle);

    GrampsDatabase::Parts parts;
    parts.handlesWithParents = childrenOfFamiliesWithParents(familiesByHandle);
    parts.estimatedBirthYearByHandle = propagateBirthYears(peopleByHandle, familiesByHandle);
    parts.stored = std::move(*this);
    return DatabasePtr(new GrampsDatabase(std::move(parts)));
}

GrampsDatabase::GrampsDatabase(Parts&& parts)
    : title(std::move(parts.stored.title)),
      homePersonHandle(std::move(parts.stored.homePersonHandle)),
      peopleByHandle(std::move(parts.stored.peopleByHandle)),
      familiesByHandle(std::move(parts.stored.familiesByHandle)),
      eventsByHandle(std::move(parts.stored.eventsByHandle)),
      placesByHandle(std::move(parts.stored.placesByHandle)),
      notesByHandle(std::move(parts.stored.notesByHandle)),
      fileFormat(std::move(parts.stored.fileFormat)),
      schemaVersion(std::move(parts.stored.schemaVersion)),
      sourceSoftware(std::move(parts.stored.sourceSoftware)),
      submitterName(std::move(parts.stored.submitterName)),
      submitterEmail(std::move(parts.stored.submitterEmail)),
      characterEncoding(std::move(parts.stored.characterEncoding)),
      allPeople(sortedByName(peopleByHandle)),
      handlesWithParents(std::move(parts.handlesWithParents)),
      estimatedBirthYearByHandle(std::move(parts.estimatedBirthYearByHandle))
{
}

DatabasePtr GrampsDatabase::empty()
{
    // A function-local static is initialised exactly once, even under concurrent first calls.
    static const DatabasePtr shared = GrampsDatabaseBuilder().build();
    return shared;
}

GrampsDatabaseBuilder GrampsDatabase::makeBuilder() const
{
    GrampsDatabaseBuilder builder;
    builder.title = title;
    builder.homePersonHandle = homePersonHandle;
    builder.peopleByHandle = peopleByHandle;
    for (auto& [key, person] : builder.peopleByHandle)
        clearDerived(person);
    builder.familiesByHandle = familiesByHandle;
    builder.eventsByHandle = eventsByHandle;
    builder.placesByHandle = placesByHandle;
    builder.notesByHandle = notesByHandle;
    builder.fileFormat = fileFormat;
    builder.schemaVersion = schemaVersion;
    builder.sourceSoftware = sourceSoftware;
    builder.submitterName = submitterName;
    builder.submitterEmail = submitterEmail;
    builder.characterEncoding = characterEncoding;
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
    for (const std::string& eventHandle : person.eventHandles) {
        const GrampsEvent* found = event(eventHandle);
        if (found && !found->isPrivate && person.isPrincipalIn(eventHandle))
            deriveFromEvent(result, *found, kinds(found->type), placesByHandle);
    }
    return result;
}

const GrampsPerson* GrampsDatabase::person(std::string_view handle) const { return lookUp(peopleByHandle, handle); }
const GrampsFamily* GrampsDatabase::family(std::string_view handle) const { return lookUp(familiesByHandle, handle); }
const GrampsEvent* GrampsDatabase::event(std::string_view handle) const { return lookUp(eventsByHandle, handle); }
const GrampsPlace* GrampsDatabase::place(std::string_view handle) const { return lookUp(placesByHandle, handle); }
const GrampsNote* GrampsDatabase::note(std::string_view handle) const { return lookUp(notesByHandle, handle); }

bool GrampsDatabase::hasParents(const GrampsPerson& person) const
{
    return handlesWithParents.find(person.handle) != handlesWithParents.end();
}

GrampsDatabase::Parents GrampsDatabase::parents(const GrampsPerson& person) const
{
    // Only the first family that yields a father or a mother answers.
    for (const std::string& familyHandle : person.childOfFamilyHandles) {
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
    for (const std::string& familyHandle : person.parentInFamilyHandles) {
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
                                            const std::vector<std::string>& familyHandles,
                                            const std::string* exclude)
{
    std::vector<const GrampsPerson*> result;
    HandleViewSet seen;
    for (const std::string& familyHandle : familyHandles) {
        const GrampsFamily* found = database.family(familyHandle);
        if (!found)
            continue;
        for (const std::string& child : found->childHandles) {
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
