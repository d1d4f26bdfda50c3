/*
 * Works out what would go if one person were deleted, and puts it into sentences. compute takes
 * its links from the person's own handle lists, looks the families up in the database and counts;
 * it changes nothing. It first counts the broken links, then collects the families that would be
 * discarded, and last finds the events and notes left without a keeper. lines and isEmpty read
 * only the stored counts and IDs, so a result can be compared with a later one through operator==
 * to see whether the impact has changed.
 */
#include "editing/DeletionImpact.hpp"
#include "model/shared/Format.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "model/shared/Text.hpp"

namespace {

// A linear search by Text::equal rather than by bytes, so a handle is still found when its
// characters are composed differently.
bool contains(std::span<const RecordText> handles, std::string_view handle)
{
    return std::any_of(handles.begin(), handles.end(),
                       [&](const std::string& entry) { return Text::equal(entry, handle); });
}

// "n word" with the plural ending unless n is 1.
std::string counted(std::size_t n, std::string_view word, std::string_view plural)
{
    // With "child" and "ren", 1 gives "1 child" and 2 gives "2 children"; 0 takes the plural too.
    std::string text = Format::decimal(static_cast<std::int64_t>(n));
    text += ' ';
    text += word;
    if (n != 1)
        text += plural;
    return text;
}

// Whether deleting the person leaves the family with no child and fewer than two parents, in
// which case the deletion discards it. The person leaves the child list of the families they
// are a child of and the parent slots of the families they are a parent in; the family's other
// members stay.
bool isDiscardedByDeletion(const GrampsFamily& family, const GrampsPerson& person)
{
    // Which links go is decided by the person's own lists. A family that names the person without
    // being in the matching list keeps that entry, and it still counts as a child or parent left
    // below.
    const bool leavesChildList = contains(person.childOfFamilyHandles, family.handle);
    const bool leavesParentSlots = contains(person.parentInFamilyHandles, family.handle);
    const bool hasChildLeft =
        std::any_of(family.childHandles.begin(), family.childHandles.end(),
                    [&](const std::string& child) { return !(leavesChildList && Text::equal(child, person.handle)); });
    // One remaining child keeps the family, however few parents it has.
    if (hasChildLeft)
        return false;
    // Empty slots count as missing parents. A childless couple losing one partner has 1 parent
    // left and is discarded; a couple losing their only child still has 2 and stays.
    int parentsLeft = 0;
    for (const CompactOptional<RecordText>* slot : {&family.fatherHandle, &family.motherHandle}) {
        if (*slot && !(leavesParentSlots && Text::equal(**slot, person.handle)))
            ++parentsLeft;
    }
    return parentsLeft < 2;
}

}  // namespace

DeletionImpact DeletionImpact::compute(const GrampsPerson& person, const GrampsDatabase& database)
{
    DeletionImpact impact;
    impact.personName = person.fullName();

    // A link counts only when both sides record it: the person lists the family and the family
    // lists the person. Handles that lead to no family are skipped.
    for (const RecordText& handle : person.childOfFamilyHandles) {
        const GrampsFamily* family = database.family(handle);
        if (family && contains(family->childHandles, person.handle))
            ++impact.removedParentLinks;
    }

    for (const RecordText& handle : person.parentInFamilyHandles) {
        const GrampsFamily* family = database.family(handle);
        if (!family)
            continue;
        // Sums over families: two families with 2 and 3 children give 5.
        impact.removedChildLinks += static_cast<int>(family->childHandles.size());
        // A father other than the person is enough. When the person is the father, the mother slot
        // must be filled, so a father on his own separates no marriage.
        const bool hasOtherParent =
            family->fatherHandle && (!Text::equal(*family->fatherHandle, person.handle) || family->motherHandle);
        if (hasOtherParent)
            ++impact.removedSpouseLinks;
    }

    // The families the deletion discards: each family of either list once.
    HandleSet seenFamilies;
    std::vector<const GrampsFamily*> dissolved;
    for (const CompactList<RecordText>* list : {&person.childOfFamilyHandles, &person.parentInFamilyHandles}) {
        for (const RecordText& handle : *list) {
            // insert reports false for a handle already met, so a family that is in both lists, or
            // twice in one, is judged and named once.
            if (!seenFamilies.insert(handle).second)
                continue;
            const GrampsFamily* family = database.family(handle);
            if (family && isDiscardedByDeletion(*family, person))
                dissolved.push_back(family);
        }
    }
    // Runs parallel to dissolved, entry for entry. The keys are composed once here instead of in
    // each comparison of the sort.
    std::vector<std::pair<std::string, std::string>> dissolvedKeys;  // (ID, handle), composed
    for (const GrampsFamily* family : dissolved)
        dissolvedKeys.emplace_back(Text::nfc(family->id), Text::nfc(family->handle));
    // Sorts indices rather than the families, since keys and families sit in two vectors that must
    // stay matched.
    std::vector<std::size_t> order(dissolved.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Compares the IDs as text, so "F10" comes before "F9"; equal IDs are ordered by handle, which
    // makes the result repeatable.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return dissolvedKeys[a] < dissolvedKeys[b]; });
    for (std::size_t index : order)
        impact.dissolvedFamilies.push_back(dissolved[index]->id);

    // Events and notes that nothing else keeps: a family's events always stay, so do events
    // and notes that another person lists.
    HandleSet familyEvents;
    // Takes in the families that would be discarded as well, so their events are not counted as
    // orphaned.
    for (const auto& [handle, family] : database.familiesByHandle)
        familyEvents.insert(family.eventHandles.begin(), family.eventHandles.end());
    HandleSet otherPeoplesEvents;
    HandleSet otherPeoplesNotes;
    for (const auto& [handle, other] : database.peopleByHandle) {
        // The person's own lists must stay out of these sets, otherwise each event and note would
        // seem to be kept by someone.
        if (Text::equal(handle, person.handle))
            continue;
        otherPeoplesEvents.insert(other.eventHandles.begin(), other.eventHandles.end());
        otherPeoplesNotes.insert(other.noteHandles.begin(), other.noteHandles.end());
    }
    for (const RecordText& handle : person.eventHandles) {
        if (!familyEvents.contains(handle) && !otherPeoplesEvents.contains(handle))
            ++impact.orphanedEvents;
    }
    for (const RecordText& handle : person.noteHandles) {
        if (!otherPeoplesNotes.contains(handle))
            ++impact.orphanedNotes;
    }
    return impact;
}

std::vector<std::string> DeletionImpact::lines() const
{
    std::vector<std::string> result;
    // counted takes an unsigned number; each use follows a test for more than zero, so no negative
    // value is converted.
    const auto count = [](int n) { return static_cast<std::size_t>(n); };
    if (removedSpouseLinks > 0)
        result.push_back("Separates " + counted(count(removedSpouseLinks), "marriage", "s") + ".");
    if (removedChildLinks > 0)
        result.push_back("Leaves " + counted(count(removedChildLinks), "child", "ren") + " without this parent.");
    if (removedParentLinks > 0)
        result.push_back("Detaches them from " + counted(count(removedParentLinks), "set", "s") + " of parents.");
    if (!dissolvedFamilies.empty()) {
        std::string ids;
        for (const std::string& id : dissolvedFamilies) {
            if (!ids.empty())
                ids += ", ";
            ids += id;
        }
        result.push_back("Dissolves " + counted(dissolvedFamilies.size(), "family record", "s") +
                         " that would be left empty: " + ids + ".");
    }
    if (orphanedEvents > 0)
        result.push_back("Deletes " + counted(count(orphanedEvents), "event", "s") + " nobody else refers to.");
    if (orphanedNotes > 0)
        result.push_back("Deletes " + counted(count(orphanedNotes), "note", "s") + " nobody else refers to.");
    return result;
}

bool DeletionImpact::isEmpty() const
{
    // The name is left out: an impact with a name but no losses is still empty.
    return removedParentLinks == 0 && removedChildLinks == 0 && removedSpouseLinks == 0 && orphanedEvents == 0 &&
           orphanedNotes == 0 && dissolvedFamilies.empty();
}

bool DeletionImpact::operator==(const DeletionImpact& other) const
{
    // The sizes are compared here so that the loop below can index both lists by one counter. The
    // IDs are compared position by position, which relies on the sorted order compute gives them.
    if (!Text::equal(personName, other.personName) || removedParentLinks != other.removedParentLinks ||
        removedChildLinks != other.removedChildLinks || removedSpouseLinks != other.removedSpouseLinks ||
        orphanedEvents != other.orphanedEvents || orphanedNotes != other.orphanedNotes ||
        dissolvedFamilies.size() != other.dissolvedFamilies.size())
        return false;
    for (std::size_t i = 0; i < dissolvedFamilies.size(); ++i) {
        if (!Text::equal(dissolvedFamilies[i], other.dissolvedFamilies[i]))
            return false;
    }
    return true;
}
