/*
 * Works out which records differ between two versions of a tree, as lists of handles plus one flag
 * for the header. Each table pair goes through collect, which leaves the walk to the table's
 * forEachDifference and gathers the keys it reports. The header fields are compared directly.
 */
#include "model/TreeChange.hpp"

namespace {

// Only the blocks the two tables do not share are looked at: a shared element is the same
// record in both. Tables not made from one another share nothing and are compared whole.
template <class Table, class Same>
void collect(std::vector<std::string>& into, const Table& before, const Table& after, Same same)
{
    // Map elements are pairs, of which only the key is kept; set elements are the handles
    // themselves. The same function receives differences from both sides.
    const auto add = [&](const auto& element) {
        if constexpr (requires { element.first; })
            into.push_back(element.first);
        else
            into.push_back(element);
    };
    Table::forEachDifference(before, after, same, add, add);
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
    // The same object cannot differ from itself, so all the tables are skipped.
    if (&before == &after)
        return change;
    // Compares only the values, through each record's operator==.
    const auto same = [](const auto& left, const auto& right) { return left.second == right.second; };
    collect(change.people, before.peopleByHandle, after.peopleByHandle, same);
    collect(change.families, before.familiesByHandle, after.familiesByHandle, same);
    collect(change.events, before.eventsByHandle, after.eventsByHandle, same);
    collect(change.places, before.placesByHandle, after.placesByHandle, same);
    collect(change.notes, before.notesByHandle, after.notesByHandle, same);
    collect(change.estimates, before.estimatedBirthYearByHandle, after.estimatedBirthYearByHandle, same);
    // A set has no value beside its key, so a handle in both versions is unchanged; only gains and
    // losses are reported.
    collect(change.parentage, before.handlesWithParents, after.handlesWithParents,
            [](const std::string&, const std::string&) { return true; });
    change.headerChanged =
        before.title != after.title || before.homePersonHandle != after.homePersonHandle ||
        before.fileFormat != after.fileFormat || before.schemaVersion != after.schemaVersion ||
        before.sourceSoftware != after.sourceSoftware || before.submitterName != after.submitterName ||
        before.submitterEmail != after.submitterEmail || before.characterEncoding != after.characterEncoding;
    return change;
}
