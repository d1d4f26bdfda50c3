#include "model/TreeChange.hpp"

namespace {

template <class Table, class Same>
void collect(std::vector<std::string>& into, const Table& before, const Table& after, Same same)
{
    for (const auto& entry : after) {
        const auto found = before.find(entry.first);
        if (found == before.end() || !same(found->second, entry.second))
            into.push_back(entry.first);
    }
    for (const auto& entry : before)
        if (!after.contains(entry.first))
            into.push_back(entry.first);
}

template <class Record>
bool sameRecord(const Record& left, const Record& right)
{
    return &left == &right || left == right;
}

void collectSetChanges(std::vector<std::string>& into, const HandleSet& before, const HandleSet& after)
{
    for (const std::string& handle : after)
        if (!before.contains(handle))
            into.push_back(handle);
    for (const std::string& handle : before)
        if (!after.contains(handle))
            into.push_back(handle);
}

}  // namespace

bool TreeChange::empty() const
{
    return people.empty() && families.empty() && events.empty() && places.empty() && notes.empty() &&
           estimates.empty() && parentage.empty() && !headerChanged;
}

TreeChange TreeChange::between(const GrampsDatabase& before, const GrampsDatabase& after)
{
    TreeChange change;
    if (&before == &after)
        return change;
    const auto same = [](const auto& left, const auto& right) { return sameRecord(left, right); };
    collect(change.people, before.peopleByHandle, after.peopleByHandle, same);
    collect(change.families, before.familiesByHandle, after.familiesByHandle, same);
    collect(change.events, before.eventsByHandle, after.eventsByHandle, same);
    collect(change.places, before.placesByHandle, after.placesByHandle, same);
    collect(change.notes, before.notesByHandle, after.notesByHandle, same);
    collect(change.estimates, before.estimatedBirthYearByHandle, after.estimatedBirthYearByHandle,
            [](int left, int right) { return left == right; });
    collectSetChanges(change.parentage, before.handlesWithParents, after.handlesWithParents);
    change.headerChanged = before.title != after.title || before.homePersonHandle != after.homePersonHandle ||
                           before.fileFormat != after.fileFormat || before.schemaVersion != after.schemaVersion ||
                           before.sourceSoftware != after.sourceSoftware ||
                           before.submitterName != after.submitterName ||
                           before.submitterEmail != after.submitterEmail ||
                           before.characterEncoding != after.characterEncoding;
    return change;
}
