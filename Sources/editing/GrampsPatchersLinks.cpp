// The link operations: a parent, a spouse or a child put into or taken out of a family. Gramps
// XML writes every link twice (the family's "father", "mother" and "childref", the person's
// "childof" and "parentin"); these patchers keep both directions in step.
#include <algorithm>

#include "editing/GrampsPatchers.hpp"
#include "editing/GrampsPatchersSupport.hpp"
#include "editing/XMLPatch.hpp"

namespace GrampsPatchers {

namespace Support {

namespace {

// Follows the person's references of one kind in document order and keeps those whose family is in
// the map. An unknown person gives an empty list. A family referenced twice comes out twice, so a
// caller must cope with repeats; discardIfPointless drops them itself.
std::vector<pugi::xml_node> referencedFamilies(std::string_view referenceName, std::string_view personHandle,
                                               PatchContext& context)
{
    std::vector<pugi::xml_node> families;
    const pugi::xml_node person = lookup(context.peopleByHandle, personHandle);
    if (!person)
        return families;
    for (const pugi::xml_node reference : XMLPatch::children(person, referenceName)) {
        if (const pugi::xml_node family = lookup(context.familiesByHandle, reference.attribute("hlink").value()))
            families.push_back(family);
    }
    return families;
}

// The element names that go before a new reference of this kind inside a person. Every name other
// than "childof" gets the "parentin" list, so a third kind of reference needs a branch of its own
// here.
std::span<const std::string_view> predecessorsOf(std::string_view referenceName)
{
    if (referenceName == "childof")
        return personChildOf;
    return personParentIn;
}

}  // namespace

const char* slotName(ParentRole role)
{
    return role == ParentRole::father ? "father" : "mother";
}

// The first "childof" that resolves decides, in document order and not by handle. applySetParent
// puts a parent into this one family, while applyRemoveParent goes through all of childFamilies.
pugi::xml_node childFamily(std::string_view personHandle, PatchContext& context)
{
    const pugi::xml_node person = lookup(context.peopleByHandle, personHandle);
    if (!person)
        return {};
    for (const pugi::xml_node reference : XMLPatch::children(person, "childof")) {
        if (const pugi::xml_node family = lookup(context.familiesByHandle, reference.attribute("hlink").value()))
            return family;
    }
    return {};
}

std::vector<pugi::xml_node> childFamilies(std::string_view personHandle, PatchContext& context)
{
    return referencedFamilies("childof", personHandle, context);
}

std::vector<pugi::xml_node> parentFamilies(std::string_view personHandle, PatchContext& context)
{
    return referencedFamilies("parentin", personHandle, context);
}

// Collects "childof" and "parentin" links together in document order, including repeats and
// handles that resolve to no family; only references without an "hlink" are left out. The handles
// are copies, so they stay usable after the person element is removed, and discardIfPointless
// accepts such a raw list.
std::vector<std::string> relatedFamilies(pugi::xml_node person)
{
    std::vector<std::string> handles;
    for (pugi::xml_node child = person.first_child(); child; child = child.next_sibling()) {
        if (!XMLPatch::isElementNamed(child, "childof") && !XMLPatch::isElementNamed(child, "parentin"))
            continue;
        if (const pugi::xml_attribute link = child.attribute("hlink"))
            handles.emplace_back(link.value());
    }
    return handles;
}

// Gives a family with no parent and no child, so the caller has to fill it within the same
// operation. Without a relationship no "rel" element is written.
pugi::xml_node makeFamily(const GrampsNewRecord& record, std::optional<std::string_view> relationship,
                          PatchContext& context)
{
    context.claim(record);
    const pugi::xml_node family = appendRecord(context, "families", "family", record.handle, record.id);
    if (relationship) {
        const pugi::xml_node rel = insertChild(family, "rel", 0);
        XMLPatch::setAttribute(rel, "type", *relationship);
    }
    // Registering the element lets lookup find the new family by its handle, both for the rest of
    // this operation and for later ones in the run.
    context.familiesByHandle.insert_or_assign(record.handle, family);
    return family;
}

// Gives nothing both for a missing slot element and for one without an "hlink". Code that must
// know whether the element itself is there asks XMLPatch::firstChild instead.
std::optional<std::string> slotOccupant(ParentRole role, pugi::xml_node family)
{
    const pugi::xml_node slot = XMLPatch::firstChild(family, slotName(role));
    if (!slot)
        return std::nullopt;
    const pugi::xml_attribute link = slot.attribute("hlink");
    if (!link)
        return std::nullopt;
    return std::string(link.value());
}

// Replaces whoever holds the slot, or empties it when no person is given, and brings the
// "parentin" of both the new and the previous holder in line. The person side is skipped for a
// handle that is not in the file, so callers check a new holder with requirePerson first.
void setParentSlot(ParentRole role, std::optional<std::string_view> personHandle, pugi::xml_node family,
                   PatchContext& context)
{
    // Has to be read before the slot elements are removed, or the previous holder would be lost
    // and would keep a "parentin" to a family they have left.
    const std::optional<std::string> previous = slotOccupant(role, family);
    for (const pugi::xml_node slot : XMLPatch::children(family, slotName(role)))
        XMLPatch::remove(slot);
    if (personHandle) {
        const pugi::xml_node slot = role == ParentRole::father
                                        ? insertChild(family, "father", positionAfter({"rel"}, family))
                                        : insertChild(family, "mother", positionAfter({"father", "rel"}, family));
        XMLPatch::setAttribute(slot, "hlink", *personHandle);
        addReference("parentin", *personHandle, family, context);
        // Runs after the new slot is written because the check reads the family's current slots.
        // With father A and mother B, setting father C leaves A in neither slot, so A loses
        // "parentin". Setting A as father again skips this and keeps the existing reference.
        if (previous && !sameHandle(*previous, *personHandle))
            removeParentInIfUnused(*previous, family, context);
    } else if (previous) {
        removeParentInIfUnused(*previous, family, context);
    }
    XMLPatch::touch(family);
}

// Writes both directions of a child link. A child that is already listed leaves the family as it
// is, with no second "childref" and no new change stamp, so applySetParent can call this for a
// family the child already belongs to.
void addChildRef(std::string_view childHandle, pugi::xml_node family, PatchContext& context)
{
    const auto children = XMLPatch::children(family, "childref");
    if (std::any_of(children.begin(), children.end(),
                    [&](pugi::xml_node reference) { return linksTo(reference, childHandle); }))
        return;
    const pugi::xml_node reference = insertChild(family, "childref", positionAfter(familyChildRef, family));
    XMLPatch::setAttribute(reference, "hlink", childHandle);
    addReference("childof", childHandle, family, context);
    XMLPatch::touch(family);
}

// Writes only the person's side of a link; the family's side is up to the caller. Repeating it is
// harmless: a person who already has the reference is neither changed nor touched.
void addReference(std::string_view referenceName, std::string_view personHandle, pugi::xml_node family,
                  PatchContext& context)
{
    const pugi::xml_node person = lookup(context.peopleByHandle, personHandle);
    const pugi::xml_attribute familyHandle = family.attribute("handle");
    if (!person || !familyHandle)
        return;
    const auto existing = XMLPatch::children(person, referenceName);
    if (std::any_of(existing.begin(), existing.end(),
                    [&](pugi::xml_node reference) { return linksTo(reference, familyHandle.value()); }))
        return;
    const pugi::xml_node reference =
        insertChild(person, referenceName, positionAfter(predecessorsOf(referenceName), person));
    XMLPatch::setAttribute(reference, "hlink", familyHandle.value());
    XMLPatch::touch(person);
}

// Removes every matching reference, repeats included, and touches the person only when one was
// found. An unknown person is passed over quietly, which lets a link be taken out when only the
// family's side of it exists.
void removeReference(std::string_view referenceName, std::string_view personHandle, std::string_view familyHandle,
                     PatchContext& context)
{
    const pugi::xml_node person = lookup(context.peopleByHandle, personHandle);
    if (!person)
        return;
    for (const pugi::xml_node reference : XMLPatch::children(person, referenceName)) {
        if (!linksTo(reference, familyHandle))
            continue;
        XMLPatch::remove(reference);
        XMLPatch::touch(person);
    }
}

// Keeps the rule that a person has "parentin" for as long as they hold at least one slot of the
// family. Call it after the slots have changed, since it judges by what the family holds now.
void removeParentInIfUnused(std::string_view personHandle, pugi::xml_node family, PatchContext& context)
{
    const pugi::xml_attribute familyHandle = family.attribute("handle");
    if (!familyHandle)
        return;
    for (const ParentRole role : allParentRoles) {
        if (const auto occupant = slotOccupant(role, family); occupant && sameHandle(*occupant, personHandle))
            return;
    }
    removeReference("parentin", personHandle, familyHandle.value(), context);
}

// A family is kept when it has a child or both parent slots. A couple without children stays; a
// single parent whose last child was taken out does not. Call this after all links of the
// operation are changed, as it looks at the family's final state.
void discardIfPointless(std::vector<std::string> familyHandles, PatchContext& context)
{
    const HandleOrder less;
    // std::unique drops only neighbours that are equal, so the sort has to come first. It also
    // sets the order in which the families are removed.
    std::sort(familyHandles.begin(), familyHandles.end(), less);
    familyHandles.erase(std::unique(familyHandles.begin(), familyHandles.end(),
                                    [](const std::string& a, const std::string& b) { return sameHandle(a, b); }),
                        familyHandles.end());
    for (const std::string& handle : familyHandles) {
        const auto found = context.familiesByHandle.find(handle);
        if (found == context.familiesByHandle.end())
            continue;
        const pugi::xml_node family = found->second;
        // Counts slot elements, not resolved people: a "father" whose person is not in the file
        // still counts as a parent.
        const int slots =
            (XMLPatch::firstChild(family, "father") ? 1 : 0) + (XMLPatch::firstChild(family, "mother") ? 1 : 0);
        if (XMLPatch::firstChild(family, "childref") || slots >= 2)
            continue;
        // Goes through all people and not just the holders of the family's slots, because a person
        // may carry a reference that the family does not return. Any left behind would name a
        // family that is gone.
        for (const auto& [personHandle, person] : context.peopleByHandle) {
            for (const std::string_view referenceName : {"childof", "parentin"}) {
                for (const pugi::xml_node reference : XMLPatch::children(person, referenceName)) {
                    if (!linksTo(reference, handle))
                        continue;
                    XMLPatch::remove(reference);
                    XMLPatch::touch(person);
                }
            }
        }
        // A bookmark must not point at a record that is gone.
        for (pugi::xml_node section = context.root.first_child(); section; section = section.next_sibling()) {
            if (!XMLPatch::isElementNamed(section, "bookmarks"))
                continue;
            for (const pugi::xml_node bookmark : XMLPatch::children(section, "bookmark")) {
                if (linksTo(bookmark, handle))
                    XMLPatch::remove(bookmark);
            }
        }
        XMLPatch::remove(family);
        // The map entry must go together with the element, or a later lookup would return a node
        // that is no longer in the document.
        context.familiesByHandle.erase(found);
    }
}

}  // namespace Support

using namespace Support;

namespace {

// Called at the start of an operation, before it changes anything, so an unknown handle ends it
// with no half-made link.
pugi::xml_node requirePerson(std::string_view handle, PatchContext& context)
{
    const pugi::xml_node person = lookup(context.peopleByHandle, handle);
    if (!person)
        throw GrampsWriteError::personNotFound(handle);
    return person;
}

// Clears every slot of the family that the person holds; whether any was.
bool clearSlotsOf(std::string_view personHandle, pugi::xml_node family, PatchContext& context)
{
    bool cleared = false;
    for (const ParentRole role : allParentRoles) {
        if (const auto occupant = slotOccupant(role, family); occupant && sameHandle(*occupant, personHandle)) {
            // With the same person in both slots, the first pass keeps their "parentin" because
            // the other slot still names them, and the second pass removes it.
            setParentSlot(role, std::nullopt, family, context);
            cleared = true;
        }
    }
    return cleared;
}

// Returns a copy, which outlives the family element when discardIfPointless removes it.
std::string handleOf(pugi::xml_node family)
{
    return family.attribute("handle").value();
}

}  // namespace

void applySetParent(const TreeOps::SetParent& operation, PatchContext& context)
{
    requirePerson(operation.childHandle, context);
    requirePerson(operation.parentHandle, context);
    // An existing family wins over the one the operation brings: familyToCreate is used only when
    // no "childof" of the child resolves.
    pugi::xml_node family = childFamily(operation.childHandle, context);
    if (!family) {
        if (!operation.familyToCreate)
            throw GrampsWriteError::verificationFailed("no family to put the parent link in");
        family = makeFamily(*operation.familyToCreate, std::nullopt, context);
    }
    addChildRef(operation.childHandle, family, context);
    // The slot belongs to the family, so the other children listed in it get the new parent too,
    // and the parent who held this role before is replaced.
    setParentSlot(operation.role, operation.parentHandle, family, context);
}

void applyRemoveParent(const TreeOps::RemoveParent& operation, PatchContext& context)
{
    // Only the child has to exist. A parent handle that holds no slot in these families simply
    // clears nothing.
    requirePerson(operation.childHandle, context);
    // The parent leaves every family the child belongs to, as the window shows the child's
    // parents from all of them.
    std::vector<std::string> familyHandles;
    for (const pugi::xml_node family : childFamilies(operation.childHandle, context)) {
        familyHandles.push_back(handleOf(family));
        clearSlotsOf(operation.parentHandle, family, context);
    }
    // Removing a parent rarely ends a family here, since one that still lists the child is kept
    // even with no parent left. What can go is a family that the child names but that has no
    // "childref" and fewer than two parents.
    discardIfPointless(std::move(familyHandles), context);
}

void applyAddSpouse(const TreeOps::AddSpouse& operation, PatchContext& context)
{
    const pugi::xml_node person = requirePerson(operation.personHandle, context);
    const pugi::xml_node spouse = requirePerson(operation.spouseHandle, context);

    pugi::xml_node family;
    // A family to create takes precedence over a chosen handle. It starts with both slots empty,
    // so it reaches the branch below that seats both people.
    if (operation.familyToCreate) {
        family = makeFamily(*operation.familyToCreate, std::string_view("Married"), context);
    } else if (operation.familyHandle) {
        // The family that the edit rules chose: the spouse takes its free slot.
        family = lookup(context.familiesByHandle, *operation.familyHandle);
    } else {
        // No family chosen: the first family, by handle, in which the person holds one slot
        // and the other is free (the replay's choice).
        for (const auto& [handle, candidate] : context.familiesByHandle) {
            const auto father = slotOccupant(ParentRole::father, candidate);
            const auto mother = slotOccupant(ParentRole::mother, candidate);
            // The other slot must be free, so a family in which the person already has a partner
            // is passed over.
            if ((father && sameHandle(*father, operation.personHandle) && !mother) ||
                (mother && sameHandle(*mother, operation.personHandle) && !father)) {
                family = candidate;
                break;
            }
        }
    }
    if (!family)
        throw GrampsWriteError::verificationFailed("no family to put the spouse in");

    const bool hasFather = static_cast<bool>(XMLPatch::firstChild(family, "father"));
    const bool hasMother = static_cast<bool>(XMLPatch::firstChild(family, "mother"));
    // When one slot is taken, the spouse gets the other whatever their gender; gender matters only
    // for a family with no parent yet.
    if (!hasFather && hasMother) {
        setParentSlot(ParentRole::father, operation.spouseHandle, family, context);
    } else if (hasFather && !hasMother) {
        setParentSlot(ParentRole::mother, operation.spouseHandle, family, context);
    } else if (!hasFather && !hasMother) {
        // A new couple: a male spouse, or a spouse of a woman, is the father.
        const bool spouseIsFather = genderOf(spouse) == Gender::male || genderOf(person) == Gender::female;
        // The person takes the role the spouse does not. A woman with a spouse of unknown gender
        // is the mother and the spouse the father; when both genders are unknown, the spouse is
        // the mother and the person the father.
        const ParentRole spouseRole = spouseIsFather ? ParentRole::father : ParentRole::mother;
        const ParentRole personRole = spouseIsFather ? ParentRole::mother : ParentRole::father;
        setParentSlot(spouseRole, operation.spouseHandle, family, context);
        setParentSlot(personRole, operation.personHandle, family, context);
    }
}

void applyRemoveSpouse(const TreeOps::RemoveSpouse& operation, PatchContext& context)
{
    // A family that is already gone leaves nothing to unlink, so the operation ends without an
    // error, unlike adding a spouse, which needs a family to write to.
    const pugi::xml_node family = lookup(context.familiesByHandle, operation.familyHandle);
    if (!family)
        return;
    clearSlotsOf(operation.spouseHandle, family, context);
    // A "parentin" of a spouse who held no slot goes as well: it no longer links anything.
    removeParentInIfUnused(operation.spouseHandle, family, context);
    // For a couple without children one slot is left, so the family goes and the remaining partner
    // loses "parentin" as well. With a child listed, the family stays with one parent.
    discardIfPointless({handleOf(family)}, context);
}

void applyAddChild(const TreeOps::AddChild& operation, PatchContext& context)
{
    const pugi::xml_node parent = requirePerson(operation.parentHandle, context);
    requirePerson(operation.childHandle, context);
    pugi::xml_node family;
    if (operation.familyToCreate) {
        family = makeFamily(*operation.familyToCreate, std::nullopt, context);
        // Any gender other than female, unknown included, makes the parent the father.
        const ParentRole role = genderOf(parent) == Gender::female ? ParentRole::mother : ParentRole::father;
        setParentSlot(role, operation.parentHandle, family, context);
    } else {
        if (operation.familyHandle)
            family = lookup(context.familiesByHandle, *operation.familyHandle);
        // Reached both when no handle was given and when the given one does not resolve. Unlike
        // applyAddSpouse, there is no search for a fitting family.
        if (!family)
            throw GrampsWriteError::verificationFailed("no family to put the child in");
    }
    addChildRef(operation.childHandle, family, context);
}

// Does not require the child to exist, so a "childref" to a person who is not in the file can
// still be taken out.
void applyRemoveChild(const TreeOps::RemoveChild& operation, PatchContext& context)
{
    const pugi::xml_node family = lookup(context.familiesByHandle, operation.familyHandle);
    if (!family)
        return;
    for (const pugi::xml_node reference : XMLPatch::children(family, "childref")) {
        if (!linksTo(reference, operation.childHandle))
            continue;
        XMLPatch::remove(reference);
        XMLPatch::touch(family);
    }
    const std::string familyHandle = handleOf(family);
    // Runs even when no "childref" matched, so a "childof" that only the person's side holds goes
    // too.
    removeReference("childof", operation.childHandle, familyHandle, context);
    // Comes last because the family is judged without the child: with two parents it stays, with
    // one parent and no other child it is removed.
    discardIfPointless({familyHandle}, context);
}

}  // namespace GrampsPatchers
