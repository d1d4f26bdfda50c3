/*
 * Draws random edit operations for a derived test class from one seeded generator. A draw picks
 * records from the tree it is given, lets the edit rules or a comparison of drafts decide whether
 * anything comes of it, and gives no operation when the pair is refused or nothing changed. The
 * generator and the allocator are shared by the draws and move on with use, so the order of calls
 * is part of what a seed reproduces.
 */
#pragma once
// The random draws of the seeded edit-session tests, made the way a document window makes its
// operations: drafts diffed against the shown tree, links checked by the edit rules, identities
// from the window's allocator. Each test picks its own operation mix and typed texts.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "editing/GrampsIdentityAllocator.hpp"
#include "editing/PersonDraft.hpp"
#include "editing/TreeEditRules.hpp"
#include "editing/TreeOperation.hpp"
#include "model/GrampsDatabase.hpp"

namespace EditingTest {

// What a session types into the editors.
struct TypedTexts {
    // A list that a draw reaches must hold at least one text, because choose hands its size to
    // pick.
    std::vector<std::string> firstNames;
    std::vector<std::string> surnames;
    std::vector<std::string> dates;
    std::vector<std::string> places;  // besides the names of places the tree has, padded with spaces
    std::vector<std::string> notes;
};

class SessionDraws {
public:
    // The allocator reads the records in use from the loaded tree once, here. Later draws get
    // their tree as an argument and do not seed it again.
    SessionDraws(unsigned seed, const GrampsDatabase& loaded, TypedTexts texts)
        : random_(seed), allocator_(loaded), texts_(std::move(texts))
    {}

protected:
    // Both ends of the distribution are included, so pick(3) gives 0, 1 or 2. The count must be at
    // least 1: it is unsigned, and 0 - 1 would wrap to the largest value.
    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }

    template <class T>
    const T& choose(const std::vector<T>& values)
    {
        return values[pick(values.size())];
    }

    // The reference points into the shown tree, which must have at least one person and outlive
    // the use of the result.
    const GrampsPerson& someone(const GrampsDatabase& shown) { return *shown.allPeople[pick(shown.allPeople.size())]; }

    // Families in handle order, so that a seed draws the same family on every run.
    const GrampsFamily& someFamily(const GrampsDatabase& shown)
    {
        std::vector<const GrampsFamily*> families;
        for (const auto& [handle, family] : shown.familiesByHandle)
            families.push_back(&family);
        std::sort(families.begin(), families.end(), [](auto* a, auto* b) { return a->handle < b->handle; });
        return *families[pick(families.size())];
    }

    // An operation thus carries either the handle of an existing family or a record for a new one,
    // not both.
    std::optional<GrampsNewRecord> newFamilyUnless(const TreeEditOutcome& outcome)
    {
        if (outcome.family() != nullptr)
            return std::nullopt;
        return allocator_.newRecord("F");
    }

    std::string placeText(const GrampsDatabase& shown)
    {
        // About one draw in three takes a name from the tree. The pick comes first in the
        // condition, so it uses up a random number even when the tree has no places.
        if (pick(3) == 0 && !shown.placesByHandle.empty()) {
            std::vector<std::string> names;
            for (const auto& [handle, place] : shown.placesByHandle)
                names.push_back(place.name);
            // Sorting keeps the map's iteration order from influencing which name a seed draws.
            std::sort(names.begin(), names.end());
            return "  " + choose(names) + " ";
        }
        return choose(texts_.places);
    }

    std::optional<TreeOperation> addSpouse(const GrampsDatabase& shown)
    {
        // Two separate statements fix which draw comes first; as arguments of one call their order
        // would be unspecified. Both may land on the same person, and the rules judge that pair
        // too.
        const GrampsPerson& person = someone(shown);
        const GrampsPerson& spouse = someone(shown);
        const TreeEditOutcome outcome = TreeEditRules::validateAddSpouse(person.handle, spouse.handle, shown);
        // Leaving before the operation is built means a refused pair uses up no family ID.
        if (outcome.isRefused())
            return std::nullopt;
        TreeOps::AddSpouse operation{person.handle, spouse.handle, newFamilyUnless(outcome), std::nullopt};
        if (outcome.family() != nullptr)
            operation.familyHandle = outcome.family()->handle;
        return operation;
    }

    std::optional<TreeOperation> addChild(const GrampsDatabase& shown)
    {
        const GrampsPerson& parent = someone(shown);
        const GrampsPerson& child = someone(shown);
        const TreeEditOutcome outcome = TreeEditRules::validateAddChild(parent.handle, child.handle, shown);
        if (outcome.isRefused())
            return std::nullopt;
        // The last two members stand the other way round than in AddSpouse: family handle first,
        // then the new record.
        TreeOps::AddChild operation{parent.handle, child.handle, std::nullopt, newFamilyUnless(outcome)};
        if (outcome.family() != nullptr)
            operation.familyHandle = outcome.family()->handle;
        return operation;
    }

    // One to three fields of someone's editor changed; records for the events and the note the
    // edit may have to create, as the window allocates them.
    std::optional<TreeOperation> personEdit(const GrampsDatabase& shown)
    {
        const GrampsPerson& person = someone(shown);
        const PersonDraft baseline = PersonDraft::fromPerson(person, shown);
        PersonDraft draft = baseline;
        // The same field can come up twice, and then the later value replaces the earlier one, so
        // three rounds may change a single field.
        for (std::size_t changes = 1 + pick(3); changes > 0; --changes) {
            switch (pick(8)) {
            case 0:
                draft.firstName = choose(texts_.firstNames);
                break;
            case 1:
                draft.surname = choose(texts_.surnames);
                break;
            case 2:
                // The temporary vector lives until the end of the statement, so the chosen value
                // is copied before the reference dangles.
                draft.gender = choose(std::vector<Gender>{Gender::male, Gender::female, Gender::unknown});
                break;
            case 3:
                draft.birthDateText = choose(texts_.dates);
                break;
            case 4:
                draft.birthPlace = placeText(shown);
                break;
            case 5:
                draft.deathDateText = choose(texts_.dates);
                break;
            case 6:
                draft.deathPlace = placeText(shown);
                break;
            default:
                draft.noteText = choose(texts_.notes);
                break;
            }
        }
        PersonEdit edit = draft.edit(baseline, person.handle);
        // A drawn value may equal what the editor already showed, which leaves nothing to edit.
        if (edit.isEmpty())
            return std::nullopt;
        // A new event is asked for only when the person has neither date nor place. Someone with a
        // birth place but no date who gets a date text needs no new record.
        if ((edit.birthDateText || edit.birthPlace) && !person.birthDate && !person.hasBirthPlace())
            edit.birthEventToCreate = allocator_.newRecord("E");
        if ((edit.deathDateText || edit.deathPlace) && !person.deathDate && !person.hasDeathPlace())
            edit.deathEventToCreate = allocator_.newRecord("E");
        if (edit.noteText && DraftLookup::firstNote(person, shown.notesByHandle) == nullptr)
            edit.noteToCreate = allocator_.newRecord("N");
        return edit;
    }

    std::optional<TreeOperation> familyEdit(const GrampsDatabase& shown)
    {
        const GrampsFamily& family = someFamily(shown);
        const FamilyDraft baseline = FamilyDraft::fromFamily(family, shown);
        FamilyDraft draft = baseline;
        if (pick(2) == 0)
            draft.marriageDateText = choose(texts_.dates);
        else
            draft.marriagePlace = placeText(shown);
        FamilyEdit edit = draft.edit(baseline, family.handle);
        if (edit.isEmpty())
            return std::nullopt;
        // Here the event itself is looked up, so a marriage event without date or place still
        // counts as existing.
        if (DraftLookup::marriageEvent(family, shown.eventsByHandle) == nullptr)
            edit.eventToCreate = allocator_.newRecord("E");
        return edit;
    }

    std::mt19937 random_;
    GrampsIdentityAllocator allocator_;
    TypedTexts texts_;
};

}  // namespace EditingTest
