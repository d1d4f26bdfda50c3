/*
 * Finds contradictions in a family tree: references to records that do not exist, links that only
 * one side knows, families without members and people who are their own ancestors. discover cuts
 * the people, families and events into parts, checks them as parallel tasks that each write to a
 * slot of their own, and then joins the slots in a fixed order, so the result does not depend on
 * hashing or thread timing. ParentLinks works in two steps: its parts are resolved in those tasks,
 * and the walk for loops runs afterwards on one thread. check finally sorts the findings by kind.
 * The database is only read, and must not change meanwhile because pointers into its tables are
 * held throughout.
 */
#include "editing/GrampsIntegrityCheck.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "model/shared/Parallel.hpp"
#include "model/shared/Text.hpp"

namespace GrampsIntegrity {

namespace {

using Kind = Problem::Kind;

// Sorting rank: loops first, then dangling references, one-sided links, empty families.
int rank(Kind kind)
{
    // A higher rank comes earlier in the report, since orderByKind sorts in descending order.
    switch (kind) {
    case Kind::cycle:
        return 3;
    case Kind::danglingReference:
        return 2;
    case Kind::oneSidedRelationship:
        return 1;
    case Kind::emptyFamily:
        return 0;
    }
    return 0;
}

// Compares with Text::equal, so a handle spelled in another canonically equivalent form still
// counts as listed. The search is linear and stops at the first match.
bool contains(std::span<const RecordText> handles, std::string_view handle)
{
    return std::any_of(handles.begin(), handles.end(),
                       [&](const std::string& entry) { return Text::equal(entry, handle); });
}

// A text as it sorts: its NFC form. ASCII text is already in NFC and is viewed in place; any
// other text is composed once into `composed`, whose elements never move.
std::string_view sortForm(std::string_view text, std::deque<std::string>& composed)
{
    if (Text::isAscii(text))
        return text;
    // Appending to a deque leaves its existing elements where they are, so the views handed out
    // earlier stay valid. In a vector, growth could move short strings along with their
    // characters.
    return composed.emplace_back(Text::nfc(text));
}

// A text's first eight bytes as a big-endian number, zero-padded: when two prefixes differ,
// they order the texts as their bytes do, without reading the texts themselves again.
std::uint64_t bytePrefix(std::string_view text)
{
    std::uint64_t prefix = 0;
    const std::size_t count = std::min<std::size_t>(text.size(), 8);
    // "I1" gives 0x4931000000000000. The cast keeps bytes from 0x80 up from being sign-extended
    // over the bytes already collected. Padding makes a text and the same text followed by a zero
    // byte look alike, so equal prefixes prove nothing and the caller must compare the full keys.
    for (std::size_t i = 0; i < 8; ++i)
        prefix = (prefix << 8) | (i < count ? static_cast<unsigned char>(text[i]) : 0U);
    return prefix;
}

// Sorts the items in ascending order of a text key (composed first), ties broken by handle, so
// that a walk does not depend on a table's hashing. Texts are compared as UTF-8 bytes, which is
// Unicode scalar order.
template <class Item, class Key, class Handle>
void sortByKeyAndHandle(std::vector<Item>& items, Key key, Handle handle)
{
    // The views point into the records' own texts or into `composed`, so both must stay in place
    // until the sort is over. The index leads back to the item, which lets the sort move these
    // small entries instead of the items.
    struct Entry {
        std::uint64_t keyPrefix;
        std::string_view key;
        std::string_view handle;
        std::size_t index;
    };
    std::deque<std::string> composed;
    std::vector<Entry> entries;
    entries.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string_view sortKey = sortForm(key(items[i]), composed);
        entries.push_back({bytePrefix(sortKey), sortKey, sortForm(handle(items[i]), composed), i});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // The prefixes settle most comparisons of differing keys cheaply when the keys differ
        // early; only on a tie are the full keys read, and only for equal keys the handles.
        if (a.keyPrefix != b.keyPrefix)
            return a.keyPrefix < b.keyPrefix;
        if (const int order = a.key.compare(b.key); order != 0)
            return order < 0;
        return a.handle < b.handle;
    });
    // Items are moved only now that the order is settled. Each index occurs once, so no item is
    // moved from twice.
    std::vector<Item> sorted;
    sorted.reserve(items.size());
    for (const Entry& entry : entries)
        sorted.push_back(std::move(items[entry.index]));
    items = std::move(sorted);
}

// Gives pointers into the table in its hash order, which is arbitrary. They are valid only as long
// as the table's records stay where they are.
template <class Record>
std::vector<const Record*> recordsOf(const HandleMap<Record>& table)
{
    std::vector<const Record*> records;
    records.reserve(table.size());
    for (const auto& entry : table)
        records.push_back(&entry.second);
    return records;
}

std::vector<const GrampsPerson*> peopleByHandleOrder(const GrampsDatabase& database)
{
    std::vector<const GrampsPerson*> people = recordsOf(database.peopleByHandle);
    // The return type must be spelled out as a reference: without it the lambda would return a
    // copy, and the sort would keep a view of a text that is already destroyed.
    const auto handle = [](const GrampsPerson* person) -> const RecordText& { return person->handle; };
    sortByKeyAndHandle(people, handle, handle);
    return people;
}

// --- Working in parallel ---------------------------------------------------------------------

// [begin, end) of part `part` when `count` items are cut into `parts` parts.
std::pair<std::size_t, std::size_t> partRange(std::size_t count, std::size_t parts, std::size_t part)
{
    // Ten items in three parts give [0, 3), [3, 6) and [6, 10). Each part begins where the one
    // before ends, so joining the parts in order restores the list. With fewer items than parts
    // some ranges are empty.
    return {count * part / parts, count * (part + 1) / parts};
}

// --- Loops ----------------------------------------------------------------------------------

// Record addresses to their position in a list, for lookups in a walk that visits every
// person: open addressing over a power-of-two table.
class PositionTable {
public:
    explicit PositionTable(const std::vector<const GrampsPerson*>& people)
    {
        // The table is at least twice as large as the list, so at least half of the slots stay
        // empty and a probe for a free one ends. For 100 people the capacity goes from 16 up to
        // 256, since 128 is still below 200.
        std::size_t capacity = 16;
        while (capacity < people.size() * 2)
            capacity *= 2;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        for (std::size_t i = 0; i < people.size(); ++i) {
            std::size_t at = home(people[i]);
            // A taken slot sends the search on to the next one, and the mask wraps it from the
            // last slot to the first.
            while (slots_[at].person != nullptr)
                at = (at + 1) & mask_;
            slots_[at] = {people[i], static_cast<std::uint32_t>(i)};
        }
    }

    // The position of the person; every person asked for is in the list.
    std::uint32_t operator[](const GrampsPerson* person) const
    {
        std::size_t at = home(person);
        // There is no stop at an empty slot: the search ends only at the person itself, so asking
        // for someone outside the list would never return.
        while (slots_[at].person != person)
            at = (at + 1) & mask_;
        return slots_[at].position;
    }

private:
    struct Slot {
        const GrampsPerson* person = nullptr;
        std::uint32_t position = 0;
    };
    std::size_t home(const GrampsPerson* person) const
    {
        // Addresses of records share their lowest bits through alignment and often lie close
        // together. The multiplication spreads the differences upward, and the bits from 32 up
        // pick the slot. The mask works as a remainder because the capacity is a power of two.
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(person));
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ULL) >> 32) & mask_;
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// The parents of each person of a list, as positions in the list: the father and then the
// mother of each parent family that resolves, as far as they resolve, repeats kept. Filled in
// parts, each a range of the list.
class ParentLinks {
public:
    // Keeps references to the database and the list, so both must outlive this object. The result
    // vectors get their full number of parts here, so that no task has to resize them while others
    // are writing.
    ParentLinks(const GrampsDatabase& database, const std::vector<const GrampsPerson*>& people, std::size_t parts)
        : database_(database), people_(people), positions_(people), parts_(parts), parents_(parts), counts_(parts)
    {}

    // Writes only to the two vectors of its own part and otherwise reads shared data, so different
    // parts can run at the same time. It appends, so each part must be resolved exactly once.
    void resolvePart(std::size_t part)
    {
        const auto [begin, end] = partRange(people_.size(), parts_, part);
        std::vector<std::uint32_t>& parents = parents_[part];
        std::vector<std::uint32_t>& counts = counts_[part];
        counts.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t before = parents.size();
            for (const RecordText& handle : people_[i]->childOfFamilyHandles) {
                const GrampsFamily* family = database_.family(handle);
                // A family that does not resolve adds no parent here; checkPerson reports it.
                if (!family)
                    continue;
                for (const CompactOptional<RecordText>* slot : {&family->fatherHandle, &family->motherHandle}) {
                    if (*slot) {
                        if (const GrampsPerson* parent = database_.person(**slot))
                            parents.push_back(positions_[parent]);
                    }
                }
            }
            // People without known parents get a count of 0. Leaving them out would shift the
            // counts of everyone after them against the list.
            counts.push_back(static_cast<std::uint32_t>(parents.size() - before));
        }
    }

    // The people at which a depth-first walk up the parent links closes a loop, in the order of
    // the list; the walk starts from each person in that order. Every part must be resolved.
    std::vector<const GrampsPerson*> cycleRoots() const
    {
        // The parts are flattened into one array with running offsets. If three people have 2, 0
        // and 1 parents, firstParent becomes 0, 2, 2, 3: the second person's range is empty and
        // the third's is [2, 3). The extra entry at the end spares the last person a special case.
        std::vector<std::size_t> firstParent;  // person i's parents: [firstParent[i], firstParent[i + 1])
        firstParent.reserve(people_.size() + 1);
        std::vector<std::uint32_t> parentList;
        firstParent.push_back(0);
        for (std::size_t part = 0; part < parts_; ++part) {
            parentList.insert(parentList.end(), parents_[part].begin(), parents_[part].end());
            for (const std::uint32_t count : counts_[part])
                firstParent.push_back(firstParent.back() + count);
        }

        // An explicit stack, so deep trees cannot overflow the call stack. A person marked
        // inProgress is on the current path; meeting one again closes a loop. Marks persist
        // across start points, so everyone is walked at most once.
        enum : std::uint8_t { unvisited, inProgress, done };
        std::vector<std::uint8_t> marks(people_.size(), unvisited);
        std::vector<bool> isRoot(people_.size(), false);
        struct Frame {
            std::uint32_t person;
            std::size_t next;  // in parentList
        };
        std::vector<Frame> stack;
        // Each start climbs through all ancestors not yet visited before the next start is tried.
        // People reached from an earlier start are skipped, so their loops are not reported a
        // second time from another entry point.
        for (std::uint32_t start = 0; start < people_.size(); ++start) {
            if (marks[start] != unvisited)
                continue;
            marks[start] = inProgress;
            stack.push_back({start, firstParent[start]});
            while (!stack.empty()) {
                Frame& top = stack.back();
                // All parents of this person have been followed, so they leave the current path.
                // From then on, meeting them again means a shared ancestor and not a loop.
                if (top.next == firstParent[top.person + 1]) {
                    marks[top.person] = done;
                    stack.pop_back();
                    continue;
                }
                // The position is advanced before anything is pushed, because push_back may move
                // the frames and leave `top` dangling.
                const std::uint32_t parent = parentList[top.next++];
                if (marks[parent] == inProgress) {
                    // If A and B are each other's parent and A comes first in the list, the walk
                    // goes from A to B and meets A again, so only A is marked. A flag rather than
                    // a list entry keeps a person who closes several loops from appearing twice.
                    isRoot[parent] = true;
                } else if (marks[parent] == unvisited) {
                    marks[parent] = inProgress;
                    stack.push_back({parent, firstParent[parent]});
                }
            }
        }
        // Collected by position, so the roots come in list order and not in the order in which the
        // walk met them.
        std::vector<const GrampsPerson*> roots;
        for (std::size_t i = 0; i < people_.size(); ++i) {
            if (isRoot[i])
                roots.push_back(people_[i]);
        }
        return roots;
    }

private:
    const GrampsDatabase& database_;
    const std::vector<const GrampsPerson*>& people_;
    const PositionTable positions_;
    const std::size_t parts_;
    // Both are indexed by part: the parent positions of that part's people one after another, and
    // how many of them belong to each person.
    std::vector<std::vector<std::uint32_t>> parents_;
    std::vector<std::vector<std::uint32_t>> counts_;
};

// --- The findings ---------------------------------------------------------------------------

using Findings = std::vector<Problem>;

void addProblem(Findings& found, Kind kind, std::string detail)
{
    found.push_back({kind, std::move(detail)});
}

// Looks at the links from the person's side, while checkFamily looks from the family's. The side
// that makes the claim reports the missing answer, so a one-sided link yields one finding and not
// two. A handle listed twice is checked, and reported, twice.
void checkPerson(const GrampsPerson& person, const GrampsDatabase& database, Findings& found)
{
    const RecordText& id = person.id;
    for (const RecordText& handle : person.childOfFamilyHandles) {
        const GrampsFamily* family = database.family(handle);
        if (!family)
            addProblem(found, Kind::danglingReference,
                       id + " is a child of family " + handle + ", which does not exist");
        else if (!contains(family->childHandles, person.handle))
            addProblem(found, Kind::oneSidedRelationship,
                       id + " claims family " + family->id +
                           " as parents, but that family does not list them as a child");
    }
    for (const RecordText& handle : person.parentInFamilyHandles) {
        const GrampsFamily* family = database.family(handle);
        if (!family)
            addProblem(found, Kind::danglingReference,
                       id + " is a parent in family " + handle + ", which does not exist");
        else if (!(family->fatherHandle && Text::equal(*family->fatherHandle, person.handle)) &&
                 !(family->motherHandle && Text::equal(*family->motherHandle, person.handle)))
            addProblem(found, Kind::oneSidedRelationship,
                       id + " claims to be a parent in family " + family->id +
                           ", which names neither them as father nor as mother");
    }
    for (const RecordText& handle : person.eventHandles) {
        if (!database.event(handle))
            addProblem(found, Kind::danglingReference, id + " refers to event " + handle + ", which does not exist");
    }
    for (const RecordText& handle : person.noteHandles) {
        if (!database.note(handle))
            addProblem(found, Kind::danglingReference, id + " refers to note " + handle + ", which does not exist");
    }
}

void checkFamily(const GrampsFamily& family, const GrampsDatabase& database, Findings& found)
{
    const std::string prefix = "family " + family.id;
    // Father and mother go through the same checks; the word beside each slot is used only in the
    // messages.
    const std::pair<const CompactOptional<RecordText>*, const char*> slots[] = {{&family.fatherHandle, "father"},
                                                                                {&family.motherHandle, "mother"}};
    for (const auto& [slot, role] : slots) {
        // An unnamed parent is no finding in itself; it matters only for the emptiness test at the
        // end.
        if (!*slot)
            continue;
        const GrampsPerson* parent = database.person(**slot);
        if (!parent)
            addProblem(found, Kind::danglingReference,
                       prefix + " names " + **slot + " as " + role + ", who does not exist");
        else if (!contains(parent->parentInFamilyHandles, family.handle))
            addProblem(found, Kind::oneSidedRelationship,
                       prefix + " names " + parent->id + " as " + role + ", but " + parent->id +
                           " does not list that family");
    }
    for (const RecordText& handle : family.childHandles) {
        const GrampsPerson* child = database.person(handle);
        if (!child)
            addProblem(found, Kind::danglingReference, prefix + " lists child " + handle + ", who does not exist");
        else if (!contains(child->childOfFamilyHandles, family.handle))
            addProblem(found, Kind::oneSidedRelationship,
                       prefix + " lists " + child->id + " as a child, but " + child->id + " does not list that family");
    }
    for (const RecordText& handle : family.eventHandles) {
        if (!database.event(handle))
            addProblem(found, Kind::danglingReference,
                       prefix + " refers to event " + handle + ", which does not exist");
    }
    // Only what the family names counts, not whether it resolves: a family whose single child
    // handle leads nowhere has a dangling reference but is not empty. Events do not keep a family
    // from being empty.
    if (!family.fatherHandle && !family.motherHandle && family.childHandles.empty())
        addProblem(found, Kind::emptyFamily, prefix + " has no parents and no children");
}

// An event without a place is complete; only a place that is named and cannot be found is
// reported.
void checkEvent(const GrampsEvent& event, const GrampsDatabase& database, Findings& found)
{
    if (event.placeHandle && !database.place(*event.placeHandle))
        addProblem(found, Kind::danglingReference,
                   "event " + event.id + " refers to place " + *event.placeHandle + ", which does not exist");
}

// The records of a list that have findings, with them, checked in parts; in the list's order.
template <class Record>
using Flagged = std::vector<std::pair<const Record*, Findings>>;

// Checks one part of a list and keeps only the records with findings, so that later sorting
// touches few entries. `flagged` must belong to this part alone, because other parts are filled at
// the same time.
template <class Record, class Check>
void checkPart(const std::vector<const Record*>& records, std::size_t parts, std::size_t part, Check check,
               Flagged<Record>& flagged)
{
    const auto [begin, end] = partRange(records.size(), parts, part);
    Findings findings;
    for (std::size_t i = begin; i < end; ++i) {
        check(*records[i], findings);
        // The exchange hands the findings over and leaves an empty vector for the next record;
        // without that, findings would be repeated under the records that follow.
        if (!findings.empty())
            flagged.emplace_back(records[i], std::exchange(findings, {}));
    }
}

// Moves the findings out, so the flagged entries must not be read for their texts afterwards.
template <class Record>
void appendFindings(Flagged<Record>& flagged, Findings& found)
{
    for (auto& [record, findings] : flagged)
        std::move(findings.begin(), findings.end(), std::back_inserter(found));
}

// The parts joined, sorted by the key and then the handle of their records.
template <class Record, class Key>
Flagged<Record> sortedFlagged(std::vector<Flagged<Record>>& parts, Key key)
{
    Flagged<Record> all;
    for (Flagged<Record>& part : parts)
        std::move(part.begin(), part.end(), std::back_inserter(all));
    // The key and handle are read through the record pointer, so their texts stay put while the
    // entries themselves are moved about.
    sortByKeyAndHandle(
        all, [&](const auto& entry) -> const RecordText& { return key(*entry.first); },
        [](const auto& entry) -> const RecordText& { return entry.first->handle; });
    return all;
}

// The findings in order of discovery: people (ascending handle), families (ascending ID),
// events' places (ascending handle), loops. The walks run side by side, each cut into parts;
// families and events are checked in any order and only those with findings are sorted, so
// the result is the same as one walk after another in those orders.
std::vector<Problem> discover(const GrampsDatabase& database)
{
    // People are sorted before the checks because both the order of their findings and the
    // starting points of the loop walk depend on it.
    const std::vector<const GrampsPerson*> people = peopleByHandleOrder(database);
    const std::vector<const GrampsFamily*> families = recordsOf(database.familiesByHandle);
    const std::vector<const GrampsEvent*> events = recordsOf(database.eventsByHandle);
    // One number of parts, taken from the total, serves all three lists; a short list simply gets
    // some empty ranges.
    const std::size_t parts = Parallel::partsFor(people.size() + families.size() + events.size());

    // The result slots are created at full size before any task exists, since the tasks hold
    // references to them.
    ParentLinks links(database, people, parts);
    std::vector<Flagged<GrampsPerson>> personParts(parts);
    std::vector<Flagged<GrampsFamily>> familyParts(parts);
    std::vector<Flagged<GrampsEvent>> eventParts(parts);
    std::vector<std::function<void()>> tasks;
    for (std::size_t part = 0; part < parts; ++part) {
        // `part` is captured by value because the loop variable changes and is gone by the time
        // the task runs; the rest outlives the tasks and is captured by reference.
        tasks.emplace_back([&, part] { links.resolvePart(part); });
        tasks.emplace_back([&, part] {
            checkPart(
                people, parts, part,
                [&](const GrampsPerson& person, Findings& found) { checkPerson(person, database, found); },
                personParts[part]);
        });
        tasks.emplace_back([&, part] {
            checkPart(
                families, parts, part,
                [&](const GrampsFamily& family, Findings& found) { checkFamily(family, database, found); },
                familyParts[part]);
        });
        tasks.emplace_back([&, part] {
            checkPart(
                events, parts, part,
                [&](const GrampsEvent& event, Findings& found) { checkEvent(event, database, found); },
                eventParts[part]);
        });
    }
    // With a single part the work stays on one thread. Everything below reads what the tasks
    // wrote, so all of them must have finished first.
    Parallel::forEachIndex(
        tasks.size(), [&](std::size_t i) { tasks[i](); }, parts > 1 ? Parallel::threadCount() : 1);

    Findings found;
    // The list of people was already sorted and its parts are consecutive, so joining them in
    // order is enough here.
    for (Flagged<GrampsPerson>& part : personParts)
        appendFindings(part, found);
    Flagged<GrampsFamily> flaggedFamilies =
        sortedFlagged(familyParts, [](const GrampsFamily& family) -> const RecordText& { return family.id; });
    appendFindings(flaggedFamilies, found);
    Flagged<GrampsEvent> flaggedEvents =
        sortedFlagged(eventParts, [](const GrampsEvent& event) -> const RecordText& { return event.handle; });
    appendFindings(flaggedEvents, found);
    // Safe to ask only now that every part of the links is resolved. Each closing person gives one
    // finding, which comes last in discovery order although loops rank first in the report.
    for (const GrampsPerson* person : links.cycleRoots())
        addProblem(found, Kind::cycle, person->fullName() + " is their own ancestor");
    return found;
}

void orderByKind(std::vector<Problem>& problems)
{
    // The sort must be stable: findings of the same kind keep their order of discovery, which
    // makes the report repeatable.
    std::stable_sort(problems.begin(), problems.end(),
                     [](const Problem& a, const Problem& b) { return rank(a.kind) > rank(b.kind); });
}

}  // namespace

const char* toRawValue(Problem::Kind kind)
{
    // These texts are also what kindFromRawValue matches and what description prints, so changing
    // one affects both.
    switch (kind) {
    case Kind::danglingReference:
        return "danglingReference";
    case Kind::oneSidedRelationship:
        return "oneSidedRelationship";
    case Kind::cycle:
        return "cycle";
    case Kind::emptyFamily:
        return "emptyFamily";
    }
    return "";
}

std::optional<Problem::Kind> kindFromRawValue(std::string_view raw)
{
    // Goes through the kinds by name and reuses toRawValue, so a new kind has to be added to this
    // list to be recognised. The match is exact, including upper and lower case.
    for (Kind kind : {Kind::danglingReference, Kind::oneSidedRelationship, Kind::cycle, Kind::emptyFamily}) {
        if (raw == toRawValue(kind))
            return kind;
    }
    return std::nullopt;
}

std::string Problem::description() const
{
    return std::string(toRawValue(kind)) + ": " + detail;
}

bool Problem::operator==(const Problem& other) const
{
    // Details that differ only in their Unicode composition count as equal, which is why hashValue
    // takes Text::hash and not a hash of the bytes.
    return kind == other.kind && Text::equal(detail, other.detail);
}

std::size_t Problem::hashValue() const
{
    const std::size_t kindHash = std::hash<int>{}(static_cast<int>(kind));
    return Text::hash(detail) ^ (kindHash + 0x9e3779b97f4a7c15ULL + (kindHash << 6) + (kindHash >> 2));
}

std::vector<Problem> check(const GrampsDatabase& database)
{
    std::vector<Problem> problems = discover(database);
    orderByKind(problems);
    return problems;
}

std::vector<Problem> check(const GrampsDatabase& database, std::size_t limit)
{
    std::vector<Problem> problems = discover(database);
    // The cut follows the order of discovery and comes before the sort by kind. With a limit of 1,
    // a person's dangling reference is kept and a loop, discovered later, is dropped. The limit
    // shortens the result, not the search.
    if (problems.size() > limit)
        problems.resize(limit);
    orderByKind(problems);
    return problems;
}

// Returns the handles as the families name them, without looking the people up, so some may lead
// to no one. Families that do not exist are skipped, and a parent named by two families appears
// twice.
std::vector<std::string> parentHandles(const GrampsPerson& person, const GrampsDatabase& database)
{
    std::vector<std::string> result;
    for (const RecordText& handle : person.childOfFamilyHandles) {
        const GrampsFamily* family = database.family(handle);
        if (!family)
            continue;
        if (family->fatherHandle)
            result.push_back(*family->fatherHandle);
        if (family->motherHandle)
            result.push_back(*family->motherHandle);
    }
    return result;
}

// Runs only the loop search, with the same order of people as check, so it names the same people
// as the cycle findings there.
std::vector<std::string> ancestorCycleRoots(const GrampsDatabase& database)
{
    const std::vector<const GrampsPerson*> people = peopleByHandleOrder(database);
    const std::size_t parts = Parallel::partsFor(people.size());
    ParentLinks links(database, people, parts);
    std::vector<std::function<void()>> tasks;
    for (std::size_t part = 0; part < parts; ++part)
        tasks.emplace_back([&, part] { links.resolvePart(part); });
    // cycleRoots reads the links of all parts, so it has to come after this call.
    Parallel::forEachIndex(
        tasks.size(), [&](std::size_t i) { tasks[i](); }, parts > 1 ? Parallel::threadCount() : 1);
    std::vector<std::string> result;
    for (const GrampsPerson* person : links.cycleRoots())
        result.push_back(person->handle);
    return result;
}

}  // namespace GrampsIntegrity
