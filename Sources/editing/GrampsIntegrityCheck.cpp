#include "editing/GrampsIntegrityCheck.hpp"

#include <algorithm>
#include <utility>

#include "model/Text.hpp"

namespace GrampsIntegrity {

namespace {

using Kind = Problem::Kind;

// The state of a person during the loop search: on the current path, or fully walked.
enum class Mark { inProgress, done };

// Sorting rank: loops first, then dangling references, one-sided links, empty families.
int rank(Kind kind)
{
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

bool contains(const std::vector<std::string>& handles, std::string_view handle)
{
    return std::any_of(handles.begin(), handles.end(),
                       [&](const std::string& entry) { return Text::equal(entry, handle); });
}

// The records of a table in ascending order of a text key (composed first), ties broken by
// handle, so the walk does not depend on the table's hashing.
template <class Record, class Key>
std::vector<const Record*> sortedRecords(const HandleMap<Record>& table, Key key)
{
    std::vector<std::pair<std::pair<std::string, std::string>, const Record*>> entries;
    entries.reserve(table.size());
    for (const auto& [handle, record] : table)
        entries.push_back({{Text::nfc(key(record)), Text::nfc(handle)}, &record});
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const Record*> result;
    result.reserve(entries.size());
    for (const auto& entry : entries)
        result.push_back(entry.second);
    return result;
}

std::vector<const GrampsPerson*> peopleByHandleOrder(const GrampsDatabase& database)
{
    return sortedRecords(database.peopleByHandle, [](const GrampsPerson& person) { return person.handle; });
}

// The findings in order of discovery: people, families, events, loops.
std::vector<Problem> discover(const GrampsDatabase& database)
{
    std::vector<Problem> found;
    const auto add = [&](Kind kind, std::string detail) { found.push_back({kind, std::move(detail)}); };

    for (const GrampsPerson* person : peopleByHandleOrder(database)) {
        const std::string& id = person->id;
        for (const std::string& handle : person->childOfFamilyHandles) {
            const GrampsFamily* family = database.family(handle);
            if (!family)
                add(Kind::danglingReference, id + " is a child of family " + handle + ", which does not exist");
            else if (!contains(family->childHandles, person->handle))
                add(Kind::oneSidedRelationship, id + " claims family " + family->id +
                                                     " as parents, but that family does not list them as a child");
        }
        for (const std::string& handle : person->parentInFamilyHandles) {
            const GrampsFamily* family = database.family(handle);
            if (!family)
                add(Kind::danglingReference, id + " is a parent in family " + handle + ", which does not exist");
            else if (!(family->fatherHandle && Text::equal(*family->fatherHandle, person->handle)) &&
                     !(family->motherHandle && Text::equal(*family->motherHandle, person->handle)))
                add(Kind::oneSidedRelationship,
                    id + " claims to be a parent in family " + family->id +
                        ", which names neither them as father nor as mother");
        }
        for (const std::string& handle : person->eventHandles) {
            if (!database.event(handle))
                add(Kind::danglingReference, id + " refers to event " + handle + ", which does not exist");
        }
        for (const std::string& handle : person->noteHandles) {
            if (!database.note(handle))
                add(Kind::danglingReference, id + " refers to note " + handle + ", which does not exist");
        }
    }

    const auto families =
        sortedRecords(database.familiesByHandle, [](const GrampsFamily& family) { return family.id; });
    for (const GrampsFamily* family : families) {
        const std::string prefix = "family " + family->id;
        const std::pair<const std::optional<std::string>*, const char*> slots[] = {
            {&family->fatherHandle, "father"}, {&family->motherHandle, "mother"}};
        for (const auto& [slot, role] : slots) {
            if (!*slot)
                continue;
            const GrampsPerson* parent = database.person(**slot);
            if (!parent)
                add(Kind::danglingReference, prefix + " names " + **slot + " as " + role + ", who does not exist");
            else if (!contains(parent->parentInFamilyHandles, family->handle))
                add(Kind::oneSidedRelationship, prefix + " names " + parent->id + " as " + role + ", but " +
                                                    parent->id + " does not list that family");
        }
        for (const std::string& handle : family->childHandles) {
            const GrampsPerson* child = database.person(handle);
            if (!child)
                add(Kind::danglingReference, prefix + " lists child " + handle + ", who does not exist");
            else if (!contains(child->childOfFamilyHandles, family->handle))
                add(Kind::oneSidedRelationship, prefix + " lists " + child->id + " as a child, but " + child->id +
                                                    " does not list that family");
        }
        for (const std::string& handle : family->eventHandles) {
            if (!database.event(handle))
                add(Kind::danglingReference, prefix + " refers to event " + handle + ", which does not exist");
        }
        if (!family->fatherHandle && !family->motherHandle && family->childHandles.empty())
            add(Kind::emptyFamily, prefix + " has no parents and no children");
    }

    const auto events = sortedRecords(database.eventsByHandle, [](const GrampsEvent& event) { return event.handle; });
    for (const GrampsEvent* event : events) {
        if (event->placeHandle && !database.place(*event->placeHandle))
            add(Kind::danglingReference,
                "event " + event->id + " refers to place " + *event->placeHandle + ", which does not exist");
    }

    for (const std::string& handle : ancestorCycleRoots(database)) {
        const GrampsPerson* person = database.person(handle);
        add(Kind::cycle, (person ? person->fullName() : handle) + " is their own ancestor");
    }
    return found;
}

void orderByKind(std::vector<Problem>& problems)
{
    std::stable_sort(problems.begin(), problems.end(),
                     [](const Problem& a, const Problem& b) { return rank(a.kind) > rank(b.kind); });
}

}  // namespace

const char* toRawValue(Problem::Kind kind)
{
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
    if (problems.size() > limit)
        problems.resize(limit);
    orderByKind(problems);
    return problems;
}

std::vector<std::string> parentHandles(const GrampsPerson& person, const GrampsDatabase& database)
{
    std::vector<std::string> result;
    for (const std::string& handle : person.childOfFamilyHandles) {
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

std::vector<std::string> ancestorCycleRoots(const GrampsDatabase& database)
{
    // Depth-first up the parent links with an explicit stack, so deep trees cannot overflow
    // the call stack. A person marked inProgress is on the current path; meeting one again
    // closes a loop. Marks persist across start points, so everyone is walked at most once.
    struct Frame {
        const GrampsPerson* person;
        std::vector<std::string> parents;
        std::size_t next = 0;
    };
    HandleMap<Mark> marks;
    HandleSet roots;
    std::vector<Frame> stack;
    for (const GrampsPerson* start : peopleByHandleOrder(database)) {
        if (marks.contains(start->handle))
            continue;
        marks.emplace(start->handle, Mark::inProgress);
        stack.push_back({start, parentHandles(*start, database)});
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next == top.parents.size()) {
                marks[top.person->handle] = Mark::done;
                stack.pop_back();
                continue;
            }
            const std::string parentHandle = top.parents[top.next++];
            const auto mark = marks.find(parentHandle);
            if (mark != marks.end()) {
                if (mark->second == Mark::inProgress)
                    roots.insert(mark->first);
                continue;
            }
            const GrampsPerson* parent = database.person(parentHandle);
            if (!parent)
                continue;  // a dangling link, reported by the family pass
            marks.emplace(parent->handle, Mark::inProgress);
            stack.push_back({parent, parentHandles(*parent, database)});
        }
    }
    std::vector<std::string> result(roots.begin(), roots.end());
    std::sort(result.begin(), result.end(),
              [](const std::string& a, const std::string& b) { return Text::nfc(a) < Text::nfc(b); });
    return result;
}

}  // namespace GrampsIntegrity
