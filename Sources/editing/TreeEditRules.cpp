/*
 * Checks a proposed link in a fixed order and turns the answer into an outcome value. The three
 * validate functions first refuse a person linked to themselves, then handles that do not resolve,
 * then a loop between the two people, and only after that look at the families. Every loop
 * question ends in firstSelfOrAncestorAmong(), which walks up from the would-be parent and looks
 * for the would-be children. Once a family is chosen, loopOfLink() repeats the question for the
 * other people in it, since joining a family links the newcomer to them as well.
 */
#include "editing/TreeEditRules.hpp"

#include <deque>
#include <span>
#include <vector>

#include "model/shared/Text.hpp"

// ---- TreeEditRefusal ------------------------------------------------------------------------

TreeEditRefusal TreeEditRefusal::wouldCreateCycle(std::string descendant, std::string ancestor)
{
    return TreeEditRefusal(WouldCreateCycle{std::move(descendant), std::move(ancestor)});
}

TreeEditRefusal TreeEditRefusal::alreadyRelated(std::string message)
{
    return TreeEditRefusal(AlreadyRelated{std::move(message)});
}

TreeEditRefusal TreeEditRefusal::notFound(std::string handle)
{
    return TreeEditRefusal(NotFound{std::move(handle)});
}

TreeEditRefusal TreeEditRefusal::slotOccupied(ParentRole role, std::string by)
{
    return TreeEditRefusal(SlotOccupied{role, std::move(by)});
}

TreeEditRefusal TreeEditRefusal::sameePerson()
{
    return TreeEditRefusal(SameePerson{});
}

TreeEditRefusal::Kind TreeEditRefusal::kind() const
{
    // The variant's index is cast straight to the enum, so Kind and the alternatives of Reason
    // must stay in the same order.
    return static_cast<Kind>(reason_.index());
}

namespace {

std::string lowerLabel(ParentRole role)
{
    return Text::lower(label(role));
}

// Merges several lambdas into one callable, so that std::visit picks the lambda by the type the
// variant holds. A new alternative without a lambda here fails to compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string TreeEditRefusal::errorDescription() const
{
    return std::visit(Overloaded{
                          [](const WouldCreateCycle& r) {
                              // With descendant "Ann" and ancestor "Bob" this reads "Bob already
                              // descends from Ann": the names stand for the roles in the link
                              // asked for, and the sentence tells the relation that already
                              // exists, which is the reverse.
                              return r.ancestor + " already descends from " + r.descendant +
                                     ". Linking them would make the tree loop back on itself.";
                          },
                          [](const AlreadyRelated& r) { return r.message; },
                          [](const NotFound& r) { return "That person is no longer in the tree (" + r.handle + ")."; },
                          [](const SlotOccupied& r) {
                              return r.by + " is already recorded as the " + lowerLabel(r.role) +
                                     ". Remove them first.";
                          },
                          [](const SameePerson&) { return std::string("A person cannot be related to themselves."); },
                      },
                      reason_);
}

bool TreeEditRefusal::operator==(const TreeEditRefusal& other) const
{
    // Once the indexes are known to match, the std::get calls below cannot throw.
    if (reason_.index() != other.reason_.index())
        return false;
    return std::visit(
        Overloaded{
            [&](const WouldCreateCycle& r) {
                const auto& o = std::get<WouldCreateCycle>(other.reason_);
                return Text::equal(r.descendant, o.descendant) && Text::equal(r.ancestor, o.ancestor);
            },
            [&](const AlreadyRelated& r) {
                return Text::equal(r.message, std::get<AlreadyRelated>(other.reason_).message);
            },
            [&](const NotFound& r) { return Text::equal(r.handle, std::get<NotFound>(other.reason_).handle); },
            [&](const SlotOccupied& r) {
                const auto& o = std::get<SlotOccupied>(other.reason_);
                return r.role == o.role && Text::equal(r.by, o.by);
            },
            [](const SameePerson&) { return true; },
        },
        reason_);
}

// ---- TreeEditOutcome ------------------------------------------------------------------------

TreeEditOutcome TreeEditOutcome::existingFamily(GrampsFamily family)
{
    return TreeEditOutcome(std::move(family));
}

TreeEditOutcome TreeEditOutcome::newFamily()
{
    // The empty alternative stands for a new family, so a caller that gets null from both
    // refusal() and family() knows that it has to create one.
    return TreeEditOutcome(std::monostate{});
}

TreeEditOutcome TreeEditOutcome::refused(TreeEditRefusal refusal)
{
    return TreeEditOutcome(std::move(refusal));
}

bool TreeEditOutcome::isRefused() const
{
    return std::holds_alternative<TreeEditRefusal>(value_);
}

const TreeEditRefusal* TreeEditOutcome::refusal() const
{
    return std::get_if<TreeEditRefusal>(&value_);
}

const GrampsFamily* TreeEditOutcome::family() const
{
    return std::get_if<GrampsFamily>(&value_);
}

bool TreeEditOutcome::operator==(const TreeEditOutcome& other) const
{
    return value_ == other.value_;
}

// ---- Rules ----------------------------------------------------------------------------------

namespace TreeEditRules {

namespace {

bool holds(const CompactOptional<RecordText>& slot, std::string_view handle)
{
    // An empty slot matches nobody, not even an empty handle.
    return slot && Text::equal(*slot, handle);
}

bool contains(std::span<const RecordText> handles, std::string_view handle)
{
    for (const RecordText& entry : handles) {
        if (Text::equal(entry, handle))
            return true;
    }
    return false;
}

// The families of the list that resolve, in list order.
std::vector<const GrampsFamily*> resolvedFamilies(std::span<const RecordText> handles, const GrampsDatabase& database)
{
    // Handles without a record are skipped, so the callers' "first family" is the first one that
    // resolves. With handles F1 and F2 where F1 is missing from the database, front() is F2.
    std::vector<const GrampsFamily*> result;
    for (const RecordText& handle : handles) {
        if (const GrampsFamily* family = database.family(handle))
            result.push_back(family);
    }
    return result;
}

// The first of the candidates that is the person or one of the person's ancestors, walking up
// the parent links (a person's parent families, their father and mother) breadth first, as the
// integrity check walks them; nothing when none is.
const GrampsPerson* firstSelfOrAncestorAmong(const GrampsPerson& person,
                                             const std::vector<const GrampsPerson*>& candidates,
                                             const GrampsDatabase& database)
{
    // The set gives a quick test for each person reached; the list is searched only after a hit,
    // to get back the candidate's own record.
    HandleSet wanted;
    for (const GrampsPerson* candidate : candidates)
        wanted.insert(candidate->handle);
    // A handle enters the queue once at most. This ends the walk even when the loaded tree already
    // contains a loop, and spares repeated work where two lines lead to the same ancestor.
    HandleSet visited{person.handle};
    std::deque<const GrampsPerson*> queue{&person};
    while (!queue.empty()) {
        const GrampsPerson* current = queue.front();
        queue.pop_front();
        // The test comes before the parents are queued, so the starting person counts as a match
        // too. That is how a child who is also the parent is found.
        if (wanted.contains(current->handle)) {
            for (const GrampsPerson* candidate : candidates)
                if (Text::equal(candidate->handle, current->handle))
                    return candidate;
        }
        // All the parent families are followed here, not just the first one that
        // validateSetParent() works with, so a loop through a second set of parents is found as
        // well.
        for (const GrampsFamily* family : resolvedFamilies(current->childOfFamilyHandles, database)) {
            for (const CompactOptional<RecordText>* slot : {&family->fatherHandle, &family->motherHandle}) {
                const GrampsPerson* parent = *slot ? database.person(**slot) : nullptr;
                if (parent && visited.insert(parent->handle).second)
                    queue.push_back(parent);
            }
        }
    }
    return nullptr;
}

// The people of the list that resolve, and `also` when it is not among them.
std::vector<const GrampsPerson*> resolvedPeople(std::span<const RecordText> handles, const GrampsPerson* also,
                                                const GrampsDatabase& database)
{
    std::vector<const GrampsPerson*> people;
    // Starting as true when there is no extra person does two jobs: nothing is appended at the
    // end, and the || below stops before it would dereference the null pointer.
    bool hasAlso = also == nullptr;
    for (const RecordText& handle : handles) {
        if (const GrampsPerson* person = database.person(handle)) {
            people.push_back(person);
            hasAlso = hasAlso || Text::equal(person->handle, also->handle);
        }
    }
    if (!hasAlso)
        people.push_back(also);
    return people;
}

// A link makes every one of the parents a parent of every one of the children (the family's
// other parent and the siblings included). It loops when a child is already one of the
// parent's ancestors, or the parent themselves; the refusal names the first such pair.
std::optional<TreeEditRefusal> loopOfLink(const std::vector<const GrampsPerson*>& parents,
                                          const std::vector<const GrampsPerson*>& children,
                                          const GrampsDatabase& database)
{
    // The parents are tried in list order, and for each one the breadth-first walk returns the
    // child nearest above them, which settles whose names the message shows when several pairs
    // would loop.
    for (const GrampsPerson* parent : parents) {
        if (const GrampsPerson* child = firstSelfOrAncestorAmong(*parent, children, database))
            return TreeEditRefusal::wouldCreateCycle(child->fullName(), parent->fullName());
    }
    return std::nullopt;
}

// The parents a family holds that resolve, and `also` when it is not among them.
std::vector<const GrampsPerson*> parentsOf(const GrampsFamily& family, const GrampsPerson* also,
                                           const GrampsDatabase& database)
{
    // The father comes before the mother, and that order carries through to loopOfLink(), so a
    // loop through the father is reported first.
    std::vector<RecordText> handles;
    for (const CompactOptional<RecordText>* slot : {&family.fatherHandle, &family.motherHandle}) {
        if (*slot)
            handles.push_back(**slot);
    }
    return resolvedPeople(handles, also, database);
}

}  // namespace

bool canTakeSpouse(const GrampsFamily& family, std::string_view person, Gender spouseGender)
{
    // A man needs the father slot free and a woman the mother slot, with the person in the
    // opposite one. A family with both slots empty is turned down, because the person holds
    // neither.
    switch (spouseGender) {
    case Gender::male:
        return !family.fatherHandle && holds(family.motherHandle, person);
    case Gender::female:
        return !family.motherHandle && holds(family.fatherHandle, person);
    case Gender::unknown:
        // A spouse of unknown gender takes whichever slot is free, the father's being tried first.
        // If the person is the mother and there is no father, the answer is true; if both slots
        // are filled it is false.
        if (!family.fatherHandle)
            return holds(family.motherHandle, person);
        return !family.motherHandle && holds(family.fatherHandle, person);
    }
    return false;
}

bool wouldCreateCycle(std::string_view ancestor, std::string_view descendant, const GrampsDatabase& database)
{
    // Compared before the lookups, so a handle paired with itself counts as a loop even when it
    // does not resolve.
    if (Text::equal(ancestor, descendant))
        return true;
    const GrampsPerson* future = database.person(ancestor);
    const GrampsPerson* start = database.person(descendant);
    // A person without a record has no parent links to follow, so no loop is reported. The
    // validate functions have refused such handles as not found before they ask.
    if (!future || !start)
        return false;
    // The walk starts at the future ancestor and goes up. If A is a child of B, then asking
    // whether A may become an ancestor of B starts at A, reaches B through A's parent family and
    // answers true.
    return firstSelfOrAncestorAmong(*future, {start}, database) != nullptr;
}

TreeEditOutcome validateSetParent(std::string_view child, std::string_view parent, ParentRole role,
                                  const GrampsDatabase& database)
{
    if (Text::equal(child, parent))
        return TreeEditOutcome::refused(TreeEditRefusal::sameePerson());
    const GrampsPerson* childPerson = database.person(child);
    if (!childPerson)
        return TreeEditOutcome::refused(TreeEditRefusal::notFound(std::string(child)));
    const GrampsPerson* parentPerson = database.person(parent);
    if (!parentPerson)
        return TreeEditOutcome::refused(TreeEditRefusal::notFound(std::string(parent)));
    // Covers the two people themselves, and is the only loop check needed when a new family is
    // created, since that holds nobody else.
    if (wouldCreateCycle(parent, child, database))
        return TreeEditOutcome::refused(
            TreeEditRefusal::wouldCreateCycle(childPerson->fullName(), parentPerson->fullName()));

    // Only the child's first parent family counts: that is the family the screen shows as the
    // child's parents, and the one the parent goes into.
    const std::vector<const GrampsFamily*> families = resolvedFamilies(childPerson->childOfFamilyHandles, database);
    if (families.empty())
        return TreeEditOutcome::newFamily();
    const GrampsFamily& family = *families.front();
    const CompactOptional<RecordText>& slot = role == ParentRole::father ? family.fatherHandle : family.motherHandle;
    // A free slot still needs the siblings checked. Say C and S are children of one family and P
    // descends from S but not from C: the check above passes, yet P would become the parent of
    // their own ancestor S. The child is added to the list in case the family's own child list
    // lacks them.
    if (!slot) {
        // The parent becomes the parent of the child's siblings too.
        if (auto loop =
                loopOfLink({parentPerson}, resolvedPeople(family.childHandles, childPerson, database), database))
            return TreeEditOutcome::refused(std::move(*loop));
        return TreeEditOutcome::existingFamily(family);
    }
    // Tested before the occupied case, so setting the same parent again is not reported as that
    // person standing in their own way.
    if (Text::equal(*slot, parent))
        return TreeEditOutcome::refused(
            TreeEditRefusal::alreadyRelated("They are already recorded as the " + lowerLabel(role) + "."));
    // An occupant without a record still blocks the slot; the message then shows the raw handle in
    // place of a name.
    const GrampsPerson* occupant = database.person(*slot);
    return TreeEditOutcome::refused(TreeEditRefusal::slotOccupied(role, occupant ? occupant->fullName() : slot->str()));
}

TreeEditOutcome validateAddSpouse(std::string_view person, std::string_view spouse, const GrampsDatabase& database)
{
    if (Text::equal(person, spouse))
        return TreeEditOutcome::refused(TreeEditRefusal::sameePerson());
    const GrampsPerson* personRecord = database.person(person);
    if (!personRecord)
        return TreeEditOutcome::refused(TreeEditRefusal::notFound(std::string(person)));
    const GrampsPerson* spouseRecord = database.person(spouse);
    if (!spouseRecord)
        return TreeEditOutcome::refused(TreeEditRefusal::notFound(std::string(spouse)));
    // The check is one-directional, so it is asked both ways round: either person may be the one
    // who descends from the other.
    if (wouldCreateCycle(spouse, person, database) || wouldCreateCycle(person, spouse, database))
        return TreeEditOutcome::refused(
            TreeEditRefusal::alreadyRelated(personRecord->fullName() + " and " + spouseRecord->fullName() +
                                            " are already ancestor and descendant of one another."));

    const std::vector<const GrampsFamily*> families = resolvedFamilies(personRecord->parentInFamilyHandles, database);
    // This pass over all the families has to finish before a free slot is looked for. If the
    // person has a family F1 without a partner and is coupled with the spouse in F2, a single pass
    // would accept F1 and never see F2.
    for (const GrampsFamily* family : families) {
        if (holds(family->fatherHandle, spouse) || holds(family->motherHandle, spouse))
            return TreeEditOutcome::refused(TreeEditRefusal::alreadyRelated("They are already recorded as a couple."));
    }
    for (const GrampsFamily* family : families) {
        // The first family with room decides. When joining it would make a loop, the link is
        // refused; later families are not tried and no new one is offered instead.
        if (!canTakeSpouse(*family, person, spouseRecord->gender))
            continue;
        // The spouse becomes the parent of the family's children.
        if (auto loop = loopOfLink({spouseRecord}, resolvedPeople(family->childHandles, nullptr, database), database))
            return TreeEditOutcome::refused(std::move(*loop));
        return TreeEditOutcome::existingFamily(*family);
    }
    return TreeEditOutcome::newFamily();
}

TreeEditOutcome validateAddChild(std::string_view parent, std::string_view child, const GrampsDatabase& database)
{
    if (Text::equal(parent, child))
        return TreeEditOutcome::refused(TreeEditRefusal::sameePerson());
    const GrampsPerson* parentPerson = database.person(parent);
    if (!parentPerson)
        return TreeEditOutcome::refused(TreeEditRefusal::notFound(std::string(parent)));
    const GrampsPerson* childPerson = database.person(child);
    if (!childPerson)
        return TreeEditOutcome::refused(TreeEditRefusal::notFound(std::string(child)));
    if (wouldCreateCycle(parent, child, database))
        return TreeEditOutcome::refused(
            TreeEditRefusal::wouldCreateCycle(childPerson->fullName(), parentPerson->fullName()));

    const std::vector<const GrampsFamily*> families = resolvedFamilies(parentPerson->parentInFamilyHandles, database);
    // The child is looked for in every family of the parent, although only the first can receive
    // them. A child already listed in the second family is therefore refused and not added to the
    // first.
    for (const GrampsFamily* family : families) {
        if (contains(family->childHandles, child))
            return TreeEditOutcome::refused(
                TreeEditRefusal::alreadyRelated("They are already recorded as a child of this family."));
    }
    if (families.empty())
        return TreeEditOutcome::newFamily();
    // The family's other parent becomes the child's parent too.
    if (auto loop = loopOfLink(parentsOf(*families.front(), parentPerson, database), {childPerson}, database))
        return TreeEditOutcome::refused(std::move(*loop));
    return TreeEditOutcome::existingFamily(*families.front());
}

}  // namespace TreeEditRules
