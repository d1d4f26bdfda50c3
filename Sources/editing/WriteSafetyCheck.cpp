/*
 * Parses edited Gramps XML output again and throws a GrampsWriteError unless the result is the old
 * tree plus the requested operations. Both verify overloads lead through readBack to
 * verifyReadBack, which asks three things: that no consistency problem is new, that the net effect
 * of the operations is there, and that records out of their reach are unchanged. An expectation is
 * tested only when no later operation overrides it, so the operations must come in the order they
 * were applied. Neither database is modified and nothing is kept between calls; a normal return is
 * the only sign of success.
 */
#include "editing/WriteSafetyCheck.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "editing/GrampsIntegrityCheck.hpp"
#include "editing/PatchContext.hpp"
#include "model/GrampsParser.hpp"
#include "model/shared/Parallel.hpp"
#include "model/shared/Text.hpp"

namespace GrampsWriter {

namespace {

// Because this never returns, callers can dereference a pointer right after `if (p == nullptr)
// fail(...)`, and the catch block in readBack needs no return value.
[[noreturn]] void fail(const std::string& reason)
{
    throw GrampsWriteError::verificationFailed(reason);
}

// Handles, names and texts are compared through this one function, so a change here shifts what
// counts as equal in the helpers and expect functions below.
bool same(std::string_view a, std::string_view b)
{
    return Text::equal(a, b);
}

// Two absent values are equal, and an absent one never equals a present one. Once has_value()
// agrees on both sides, testing `a` alone is enough to make both dereferences valid.
template <class Text>
bool sameOptional(const CompactOptional<Text>& a, const CompactOptional<Text>& b)
{
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
}

// Order and length both count. The four-iterator form of std::equal returns false for {A, B}
// against {A} instead of reading past the shorter list, and {A, B} against {B, A} differs too.
bool sameList(std::span<const RecordText> a, std::span<const RecordText> b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const RecordText& x, const RecordText& y) { return same(x, y); });
}

// Names are stored trimmed in the file, so what was typed is compared trimmed.
bool sameTrimmed(std::string_view expected, std::string_view actual)
{
    return same(Text::trimView(expected), Text::trimView(actual));
}

// The records of a table in ascending handle order: one fixed walk order for every check.
template <class Record>
std::vector<const Record*> inHandleOrder(const HandleMap<Record>& table)
{
    std::vector<const Record*> records;
    records.reserve(table.size());
    for (const auto& entry : table)
        records.push_back(&entry.second);
    const HandleOrder less;
    std::sort(records.begin(), records.end(),
              [&](const Record* a, const Record* b) { return less(a->handle, b->handle); });
    return records;
}

// Returns nullptr for an unknown handle. The pointer leads into the table itself, so it is valid
// only as long as the table is not changed.
template <class Record>
const Record* find(const HandleMap<Record>& table, std::string_view handle)
{
    const auto found = table.find(handle);
    return found == table.end() ? nullptr : &found->second;
}

// An existing place is reused for a typed name ignoring letter case and surrounding spaces, so
// "KIEL" has taken effect when the event now names "Kiel".
bool samePlaceName(std::string_view expected, std::string_view actual)
{
    return same(Text::lower(Text::trimView(expected)), Text::lower(Text::trimView(actual)));
}

// --- Net effect -----------------------------------------------------------------------------

// Whether an operation after position `index` satisfies the predicate: an expectation that a
// later operation of the same save overrides is not tested.
bool overriddenLater(std::span<const TreeOperation> operations, std::size_t index,
                     const std::function<bool(const TreeOperation&)>& overrides)
{
    // Starts at index + 1, so an operation never overrides itself: with three operations, index 0
    // looks at 1 and 2, while index 2 looks at nothing and is always tested.
    for (std::size_t later = index + 1; later < operations.size(); ++later) {
        if (overrides(operations[later]))
            return true;
    }
    return false;
}

// Used by the expect functions as an override: a person deleted later in the same save can no
// longer show the effect of an earlier operation.
bool deletes(const TreeOperation& operation, std::string_view handle)
{
    const auto* deletion = std::get_if<TreeOps::DeletePerson>(&operation);
    return deletion != nullptr && same(deletion->handle, handle);
}

// For links between two people, where deleting either end takes the link away.
bool deletesAny(const TreeOperation& operation, std::string_view first, std::string_view second)
{
    return deletes(operation, first) || deletes(operation, second);
}

// A later edit of the same person that sets the field again.
bool editsFieldAgain(const TreeOperation& operation, std::string_view person,
                     std::optional<std::string> PersonEdit::*textField)
{
    const auto* edit = std::get_if<PersonEdit>(&operation);
    return edit != nullptr && same(edit->personHandle, person) && (edit->*textField).has_value();
}

// Separate from editsFieldAgain because the gender is not an optional string, so the member
// pointer used there cannot select it.
bool editsGenderAgain(const TreeOperation& operation, std::string_view person)
{
    const auto* edit = std::get_if<PersonEdit>(&operation);
    return edit != nullptr && same(edit->personHandle, person) && edit->gender.has_value();
}

// --- Expected changes per operation --------------------------------------------------------

void expectPersonEdit(const PersonEdit& edit, const GrampsDatabase& before, const GrampsDatabase& after,
                      std::span<const TreeOperation> operations, std::size_t index)
{
    // The record from `before` supplies the ID quoted in the messages, so an edit of a person who
    // is not in `before` is not tested here.
    const GrampsPerson* old = before.person(edit.personHandle);
    if (old == nullptr)
        return;
    const std::string_view handle = edit.personHandle;
    if (overriddenLater(operations, index, [&](const TreeOperation& op) { return deletes(op, handle); }))
        return;
    const GrampsPerson* now = after.person(handle);
    if (now == nullptr)
        fail("edited person " + old->id + " is missing");
    // True when no later edit of this person sets the same field. With a first edit of first name
    // "Ana" and surname "Berg" and a second of first name "Anna", the first edit is tested for
    // "Berg" only and the second for "Anna".
    const auto finalField = [&](std::optional<std::string> PersonEdit::*field) {
        return !overriddenLater(operations, index,
                                [&](const TreeOperation& op) { return editsFieldAgain(op, handle, field); });
    };
    // A field the edit leaves unset is no expectation at all, so the cheap test for a value comes
    // first and guards the dereference at the end.
    if (edit.firstName && finalField(&PersonEdit::firstName) && !sameTrimmed(*edit.firstName, now->firstName))
        fail("first name of " + old->id + " did not take effect");
    if (edit.surname && finalField(&PersonEdit::surname) && !sameTrimmed(*edit.surname, now->surname))
        fail("surname of " + old->id + " did not take effect");
    if (edit.gender &&
        !overriddenLater(operations, index, [&](const TreeOperation& op) { return editsGenderAgain(op, handle); }) &&
        *edit.gender != now->gender)
        fail("gender of " + old->id + " did not take effect");
    // Places are compared by name, not by handle, and more loosely than the names above, because
    // the event may now point to an existing place spelled with other capitals.
    if (edit.birthPlace && finalField(&PersonEdit::birthPlace) &&
        !samePlaceName(*edit.birthPlace, now->birthPlace.value_or("")))
        fail("birth place of " + old->id + " did not take effect");
    if (edit.deathPlace && finalField(&PersonEdit::deathPlace) &&
        !samePlaceName(*edit.deathPlace, now->deathPlace.value_or("")))
        fail("death place of " + old->id + " did not take effect");
}

// Looks only for the handle the operation assigned to the new person; the names and gender are not
// compared.
void expectCreatePerson(const TreeOps::CreatePerson& operation, const GrampsDatabase& after,
                        std::span<const TreeOperation> operations, std::size_t index)
{
    const std::string_view handle = operation.record.handle;
    if (overriddenLater(operations, index, [&](const TreeOperation& op) { return deletes(op, handle); }))
        return;
    if (after.person(handle) == nullptr)
        fail("the new person was not written");
}

void expectSetParent(const TreeOps::SetParent& operation, const GrampsDatabase& after,
                     std::span<const TreeOperation> operations, std::size_t index)
{
    const std::string_view child = operation.childHandle;
    const std::string_view parent = operation.parentHandle;
    // SetParent does not name an existing family it used, so a later RemoveSpouse of the parent or
    // RemoveChild of the child counts as an override whatever family it names. An extra match here
    // only skips a test; a missing one would reject a correct save.
    const bool undone = overriddenLater(operations, index, [&](const TreeOperation& op) {
        if (deletesAny(op, child, parent))
            return true;
        if (const auto* removal = std::get_if<TreeOps::RemoveParent>(&op))
            return same(removal->childHandle, child) && same(removal->parentHandle, parent);
        if (const auto* other = std::get_if<TreeOps::SetParent>(&op))  // the slot filled again
            return same(other->childHandle, child) && other->role == operation.role;
        // Taking the parent out of a family may empty the very slot this operation filled.
        if (const auto* removal = std::get_if<TreeOps::RemoveSpouse>(&op))
            return same(removal->spouseHandle, parent);
        if (const auto* removal = std::get_if<TreeOps::RemoveChild>(&op))
            return same(removal->childHandle, child);
        return false;
    });
    if (undone)
        return;
    const GrampsPerson* person = after.person(child);
    if (person == nullptr)
        fail("the child is missing");
    // The link is read the way the tree resolves it, from the child through its family to the
    // slot. The right person in the wrong slot fails as well, since only the slot for `role` is
    // looked at.
    const GrampsDatabase::Parents parents = after.parents(*person);
    const GrampsPerson* inSlot = operation.role == ParentRole::father ? parents.father : parents.mother;
    if (inSlot == nullptr || !same(inSlot->handle, parent))
        fail(std::string("the ") + (operation.role == ParentRole::father ? "father" : "mother") +
             " link was not written");
}

void expectRemoveParent(const TreeOps::RemoveParent& operation, const GrampsDatabase& after,
                        std::span<const TreeOperation> operations, std::size_t index)
{
    const std::string_view child = operation.childHandle;
    const std::string_view parent = operation.parentHandle;
    // Only operations that can bring the link back count here. Deletions are left out on purpose
    // of the rule: a deleted parent cannot reappear in a slot, and a deleted child is accepted
    // below.
    const bool undone = overriddenLater(operations, index, [&](const TreeOperation& op) {
        if (const auto* link = std::get_if<TreeOps::SetParent>(&op))
            return same(link->childHandle, child) && same(link->parentHandle, parent);
        if (const auto* link = std::get_if<TreeOps::AddChild>(&op))
            return same(link->childHandle, child) && same(link->parentHandle, parent);
        // The new couple may share the family the child belongs to, which would make this person a
        // parent again; the operation does not tell, so either partner matches.
        if (const auto* link = std::get_if<TreeOps::AddSpouse>(&op))  // back into the child's family
            return same(link->personHandle, parent) || same(link->spouseHandle, parent);
        return false;
    });
    if (undone)
        return;
    const GrampsPerson* person = after.person(child);
    // A child who is gone has no parent link left, so the removal holds. Contrast expectSetParent,
    // where a missing child is a failure.
    if (person == nullptr)
        return;
    const GrampsDatabase::Parents parents = after.parents(*person);
    // The operation carries no role, so the parent must be absent from both slots.
    if ((parents.father != nullptr && same(parents.father->handle, parent)) ||
        (parents.mother != nullptr && same(parents.mother->handle, parent)))
        fail("the parent link is still there");
}

void expectAddSpouse(const TreeOps::AddSpouse& operation, const GrampsDatabase& after,
                     std::span<const TreeOperation> operations, std::size_t index)
{
    const std::string_view person = operation.personHandle;
    const std::string_view spouse = operation.spouseHandle;
    // A later RemoveParent counts too: it takes a person out of a child's parent families, and one
    // of those may be the family that joins this couple.
    const bool undone = overriddenLater(operations, index, [&](const TreeOperation& op) {
        if (deletesAny(op, person, spouse))
            return true;
        if (const auto* removal = std::get_if<TreeOps::RemoveSpouse>(&op))
            return same(removal->spouseHandle, person) || same(removal->spouseHandle, spouse);
        if (const auto* removal = std::get_if<TreeOps::RemoveParent>(&op))
            return same(removal->parentHandle, person) || same(removal->parentHandle, spouse);
        return false;
    });
    if (undone)
        return;
    const GrampsPerson* found = after.person(person);
    if (found == nullptr)
        fail("the person gained no spouse");
    // Tested from one side only, by listing the partners of `personHandle`. An entry can have no
    // spouse, as in a family with one free slot, hence the null test before the handle is read.
    const auto spouses = after.spouses(*found);
    const bool linked = std::any_of(spouses.begin(), spouses.end(), [&](const GrampsDatabase::Spouse& entry) {
        return entry.spouse != nullptr && same(entry.spouse->handle, spouse);
    });
    if (!linked)
        fail("the spouse link was not written");
}

void expectRemoveSpouse(const TreeOps::RemoveSpouse& operation, const GrampsDatabase& after,
                        std::span<const TreeOperation> operations, std::size_t index)
{
    const std::string_view spouse = operation.spouseHandle;
    // Both AddSpouse and SetParent put a person into a parent slot, so either can place the
    // removed spouse in this family again.
    const bool undone = overriddenLater(operations, index, [&](const TreeOperation& op) {
        if (const auto* link = std::get_if<TreeOps::AddSpouse>(&op))
            return same(link->personHandle, spouse) || same(link->spouseHandle, spouse);
        if (const auto* link = std::get_if<TreeOps::SetParent>(&op))
            return same(link->parentHandle, spouse);
        return false;
    });
    if (undone)
        return;
    // Reads the family record directly, since the person may rightly stay a spouse in other
    // families. A family that no longer exists cannot hold the spouse and passes.
    const GrampsFamily* family = after.family(operation.familyHandle);
    if (family == nullptr)
        return;
    if ((family->fatherHandle && same(*family->fatherHandle, spouse)) ||
        (family->motherHandle && same(*family->motherHandle, spouse)))
        fail("the spouse is still in the family record");
}

void expectAddChild(const TreeOps::AddChild& operation, const GrampsDatabase& after,
                    std::span<const TreeOperation> operations, std::size_t index)
{
    const std::string_view parent = operation.parentHandle;
    const std::string_view child = operation.childHandle;
    // RemoveChild and RemoveSpouse match on the person alone, without comparing families, because
    // the family this child went into may be one the operation created.
    const bool undone = overriddenLater(operations, index, [&](const TreeOperation& op) {
        if (deletesAny(op, parent, child))
            return true;
        if (const auto* removal = std::get_if<TreeOps::RemoveChild>(&op))
            return same(removal->childHandle, child);
        if (const auto* removal = std::get_if<TreeOps::RemoveParent>(&op))
            return same(removal->childHandle, child) && same(removal->parentHandle, parent);
        if (const auto* removal = std::get_if<TreeOps::RemoveSpouse>(&op))
            return same(removal->spouseHandle, parent);
        return false;
    });
    if (undone)
        return;
    const GrampsPerson* found = after.person(parent);
    if (found == nullptr)
        fail("the parent is missing");
    // Searches the children the tree finds for the parent, not one particular family, so the test
    // is the same for an existing family and a newly created one.
    const auto children = after.children(*found);
    if (std::none_of(children.begin(), children.end(),
                     [&](const GrampsPerson* entry) { return same(entry->handle, child); }))
        fail("the child link was not written");
}

void expectRemoveChild(const TreeOps::RemoveChild& operation, const GrampsDatabase& after,
                       std::span<const TreeOperation> operations, std::size_t index)
{
    const std::string_view child = operation.childHandle;
    const bool undone = overriddenLater(operations, index, [&](const TreeOperation& op) {
        const auto* link = std::get_if<TreeOps::AddChild>(&op);
        return link != nullptr && same(link->childHandle, child);
    });
    if (undone)
        return;
    // Only the named family is examined; the child may still be listed in another one. As with a
    // removed spouse, a family that is gone passes.
    const GrampsFamily* family = after.family(operation.familyHandle);
    if (family == nullptr)
        return;
    if (std::any_of(family->childHandles.begin(), family->childHandles.end(),
                    [&](const std::string& handle) { return same(handle, child); }))
        fail("the child is still listed in the family");
}

// --- Bystanders -----------------------------------------------------------------------------

// The union of a person field over the handles of the set that the database holds.
HandleSet reachable(const HandleSet& people, const GrampsDatabase& database,
                    CompactList<RecordText> GrampsPerson::*field)
{
    // Handles the database does not hold are skipped. This is normal: a person created by the save
    // is missing from `before`, and a deleted one from `after`.
    HandleSet handles;
    for (const RecordText& handle : people) {
        if (const GrampsPerson* person = database.person(handle))
            handles.insert((person->*field).begin(), (person->*field).end());
    }
    return handles;
}

// Compares a person's own data and family links. The family lists are compared in order, so moving
// a family to another position counts as an alteration. Events and notes are judged separately as
// records of their own.
bool samePerson(const GrampsPerson& a, const GrampsPerson& b)
{
    return same(a.firstName, b.firstName) && same(a.surname, b.surname) && a.gender == b.gender &&
           a.birthDate == b.birthDate && a.deathDate == b.deathDate && sameOptional(a.birthPlace, b.birthPlace) &&
           sameOptional(a.deathPlace, b.deathPlace) && sameList(a.childOfFamilyHandles, b.childOfFamilyHandles) &&
           sameList(a.parentInFamilyHandles, b.parentInFamilyHandles);
}

// --- Comparing in parts ---------------------------------------------------------------------

// The entries of a table: each record with the handle it is filed under.
template <class Record>
using Entries = std::vector<std::pair<const RecordText*, const Record*>>;

// Gives the table positions, which forPart needs to cut it into ranges. The pairs point into the
// table, so it must outlive them and stay unchanged.
template <class Record>
Entries<Record> entriesOf(const HandleMap<Record>& table)
{
    Entries<Record> entries;
    entries.reserve(table.size());
    for (const auto& [handle, record] : table)
        entries.emplace_back(&handle, &record);
    return entries;
}

// Visits one of `parts` adjacent ranges. Each range ends where the next begins, so together they
// cover every entry exactly once: 10 entries in 4 parts give the bounds 0, 2, 5, 7, 10. With fewer
// entries than parts some ranges are empty, as 2 entries in 4 parts give 0, 0, 1, 1, 2. `parts`
// must not be zero.
template <class Record, class Visit>
void forPart(const Entries<Record>& entries, std::size_t parts, std::size_t part, Visit visit)
{
    const std::size_t begin = entries.size() * part / parts;
    const std::size_t end = entries.size() * (part + 1) / parts;
    for (std::size_t i = begin; i < end; ++i)
        visit(*entries[i].first, *entries[i].second);
}

// The failing record with the lowest handle seen, and why it fails.
class FirstFailure {
public:
    // `reason` is a callable, so the message is built only when this handle becomes the lowest so
    // far, not for every failing record.
    template <class Reason>
    void note(const std::string& handle, Reason reason)
    {
        if (!first_ || less_(handle, first_->first))
            first_.emplace(handle, reason());
    }
    // Keeps the lower of the two handles. Since the lowest of all parts wins, the outcome does not
    // depend on how the table was cut or in which order the parts finished.
    void merge(FirstFailure&& other)
    {
        if (other.first_ && (!first_ || less_(other.first_->first, first_->first)))
            first_ = std::move(other.first_);
    }
    // Throws only here, after the merge, so that a part which finishes early cannot decide which
    // record is named.
    void failIfAny() const
    {
        if (first_)
            fail(first_->second);
    }

private:
    HandleOrder less_;
    std::optional<std::pair<std::string, std::string>> first_;  // handle, reason
};

}  // namespace

// Collects children and any parents present into a set, so a person entered twice appears once.
HandleSet familyMembers(const GrampsFamily& family)
{
    HandleSet members(family.childHandles.begin(), family.childHandles.end());
    if (family.fatherHandle)
        members.insert(*family.fatherHandle);
    if (family.motherHandle)
        members.insert(*family.motherHandle);
    return members;
}

// For callers that have no problem list of the old tree at hand; the check of `before` is run here
// first.
void verify(std::string_view output, const GrampsDatabase& before, std::span<const TreeOperation> operations)
{
    verify(output, before, GrampsIntegrity::check(before), operations);
}

void verify(std::string_view output, const GrampsDatabase& before,
            const std::vector<GrampsIntegrity::Problem>& problemsBefore, std::span<const TreeOperation> operations)
{
    // The pointer returned by readBack lives until the end of this full expression, so the
    // database stays valid for the whole call.
    verifyReadBack(*readBack(output), before, problemsBefore, operations);
}

// Turns a parser error into a verification failure, so that output which cannot be read is
// reported like any other failed test. Other exceptions pass through unchanged.
DatabasePtr readBack(std::string_view output)
{
    try {
        return GrampsParser::parseConcurrently(output, "Family Tree");
    } catch (const GrampsParser::GrampsParserError& error) {
        fail("the edited document no longer parses (" + error.message() + ")");
    }
}

void verifyReadBack(const GrampsDatabase& after, const GrampsDatabase& before,
                    const std::vector<GrampsIntegrity::Problem>& problemsBefore,
                    std::span<const TreeOperation> operations)
{
    // The consistency check of the output runs beside the other tests; its verdict still
    // comes first.
    auto problemsAfter = std::async(std::launch::async, [&after] { return GrampsIntegrity::check(after); });
    // A failure of the other tests is held back, not thrown, because the consistency verdict has
    // to be known first. If the expected changes fail, the bystanders are not examined.
    std::exception_ptr otherFailure;
    try {
        verifyExpectedChanges(before, after, operations);
        verifyBystanders(before, after, operations);
    } catch (...) {
        otherFailure = std::current_exception();
    }

    // Compared in full and as multisets: a problem the file already had as often is no news,
    // however many problems the tree has.
    std::unordered_map<GrampsIntegrity::Problem, std::size_t> known;
    // Counts how often each problem occurred. If `before` had one twice and `after` has it three
    // times, the first two use up the count and the third is fresh.
    for (const GrampsIntegrity::Problem& problem : problemsBefore)
        ++known[problem];
    std::vector<GrampsIntegrity::Problem> fresh;
    // get() waits for the background check, and rethrows if that check itself threw.
    for (GrampsIntegrity::Problem& problem : problemsAfter.get()) {
        const auto found = known.find(problem);
        if (found != known.end() && found->second > 0)
            --found->second;
        else
            fresh.push_back(std::move(problem));
    }
    if (!fresh.empty()) {
        // Describes the first fresh problem and only counts the rest: three fresh ones end in
        // "(and 2 more)".
        std::string reason = "the edit would leave the tree inconsistent \u2014 " + fresh.front().description();
        if (fresh.size() >= 2)
            reason += " (and " + std::to_string(fresh.size() - 1) + " more)";
        fail(reason);
    }
    // Reached only when the edit added no consistency problem; the held failure then leaves with
    // its original type and message.
    if (otherFailure)
        std::rethrow_exception(otherFailure);
}

// Walks the operations in order and stops at the first whose effect is missing. Each expect
// function receives the whole list and its own index, so that it can look for later overrides.
void verifyExpectedChanges(const GrampsDatabase& before, const GrampsDatabase& after,
                           std::span<const TreeOperation> operations)
{
    for (std::size_t index = 0; index < operations.size(); ++index) {
        const TreeOperation& operation = operations[index];
        if (const auto* edit = std::get_if<PersonEdit>(&operation)) {
            expectPersonEdit(*edit, before, after, operations, index);
        } else if (const auto* create = std::get_if<TreeOps::CreatePerson>(&operation)) {
            expectCreatePerson(*create, after, operations, index);
        } else if (const auto* deletion = std::get_if<TreeOps::DeletePerson>(&operation)) {
            if (after.person(deletion->handle) != nullptr)
                fail(deletion->displayName + " is still in the file");
        } else if (const auto* setParent = std::get_if<TreeOps::SetParent>(&operation)) {
            expectSetParent(*setParent, after, operations, index);
        } else if (const auto* removeParent = std::get_if<TreeOps::RemoveParent>(&operation)) {
            expectRemoveParent(*removeParent, after, operations, index);
        } else if (const auto* addSpouse = std::get_if<TreeOps::AddSpouse>(&operation)) {
            expectAddSpouse(*addSpouse, after, operations, index);
        } else if (const auto* removeSpouse = std::get_if<TreeOps::RemoveSpouse>(&operation)) {
            expectRemoveSpouse(*removeSpouse, after, operations, index);
        } else if (const auto* addChild = std::get_if<TreeOps::AddChild>(&operation)) {
            expectAddChild(*addChild, after, operations, index);
        } else if (const auto* removeChild = std::get_if<TreeOps::RemoveChild>(&operation)) {
            expectRemoveChild(*removeChild, after, operations, index);
        }
        // A marriage edit is not tested here; its events count as touched.
    }
}

// Requires every person, event, note and place of `before` to survive unchanged unless the
// operations could reach it. The exemptions are gathered first, from people to their events and
// notes; then the tables are compared. Records found only in `after` are not judged here.
void verifyBystanders(const GrampsDatabase& before, const GrampsDatabase& after,
                      std::span<const TreeOperation> operations)
{
    HandleSet touched;
    for (const TreeOperation& operation : operations) {
        for (std::string& handle : TreeOps::affectedHandles(operation))
            touched.insert(std::move(handle));
    }
    // One pass over the families: a family that shares a member with the touched people at
    // that moment brings in all its members.
    for (const GrampsFamily* family : inHandleOrder(before.familiesByHandle)) {
        // `touched` grows during the walk, so the result depends on the order. With A touched,
        // family 1 {A, B} brings in B, and then family 2 {B, C} brings in C; visited the other way
        // round, family 2 would share nobody yet and C would stay a bystander. The fixed handle
        // order makes the outcome repeatable.
        bool shares = std::any_of(family->childHandles.begin(), family->childHandles.end(),
                                  [&](const std::string& h) { return touched.contains(h); });
        for (const CompactOptional<RecordText>* parent : {&family->fatherHandle, &family->motherHandle})
            shares = shares || (*parent && touched.contains(**parent));
        if (!shares)
            continue;
        touched.insert(family->childHandles.begin(), family->childHandles.end());
        for (const CompactOptional<RecordText>* parent : {&family->fatherHandle, &family->motherHandle}) {
            if (*parent)
                touched.insert(**parent);
        }
    }

    // Taken from both databases, since an edit can detach an event from a person, seen only in
    // `before`, or attach one, seen only in `after`.
    HandleSet touchedEvents = reachable(touched, before, &GrampsPerson::eventHandles);
    touchedEvents.merge(reachable(touched, after, &GrampsPerson::eventHandles));
    // A marriage edit changes events that hang on the family, not on a person, so reachable()
    // cannot find them.
    for (const TreeOperation& operation : operations) {
        if (const auto* edit = std::get_if<FamilyEdit>(&operation)) {
            for (const GrampsDatabase* database : {&before, &after}) {
                if (const GrampsFamily* family = database->family(edit->familyHandle))
                    touchedEvents.insert(family->eventHandles.begin(), family->eventHandles.end());
            }
        }
    }
    HandleSet touchedNotes = reachable(touched, before, &GrampsPerson::noteHandles);
    touchedNotes.merge(reachable(touched, after, &GrampsPerson::noteHandles));

    // Each kind of record is compared in parts side by side. Of the records that fail, the one
    // with the lowest handle is named: the same as a walk in ascending handle order, without
    // sorting. The kinds are reported in the order people, events, notes, places.
    const Entries<GrampsPerson> people = entriesOf(before.peopleByHandle);
    const Entries<GrampsEvent> events = entriesOf(before.eventsByHandle);
    const Entries<GrampsNote> notes = entriesOf(before.notesByHandle);
    const Entries<GrampsPlace> places = entriesOf(before.placesByHandle);
    // One number of parts for all four kinds, derived from the total of records. Each part yields
    // four tasks, so 3 parts give 12.
    const std::size_t parts = Parallel::partsFor(people.size() + events.size() + notes.size() + places.size());
    using Parts = std::vector<FirstFailure>;
    // Sized before any task runs, with one slot per part and kind. Each task writes only its own
    // slot and otherwise just reads shared data, so no lock is needed.
    Parts personFailures(parts), eventFailures(parts), noteFailures(parts), placeFailures(parts);
    std::vector<std::function<void()>> tasks;
    for (std::size_t part = 0; part < parts; ++part) {
        // `part` is captured by value because the tasks run after this loop, when the loop
        // variable is gone; the rest is captured by reference and outlives them.
        tasks.emplace_back([&, part] {
            forPart(people, parts, part, [&](const std::string& handle, const GrampsPerson& person) {
                if (touched.contains(handle))
                    return;
                const GrampsPerson* now = after.person(handle);
                if (now == nullptr)
                    personFailures[part].note(handle, [&] { return "person " + person.id + " disappeared"; });
                else if (!samePerson(person, *now))
                    personFailures[part].note(handle, [&] { return "unrelated person " + person.id + " was altered"; });
            });
        });
        tasks.emplace_back([&, part] {
            forPart(events, parts, part, [&](const std::string& handle, const GrampsEvent& event) {
                if (touchedEvents.contains(handle))
                    return;
                // Compares type, date and the handle of the place. The name behind that handle is
                // covered by the place comparison below.
                const GrampsEvent* now = find(after.eventsByHandle, handle);
                if (now == nullptr)
                    eventFailures[part].note(handle, [&] { return "event " + event.id + " disappeared"; });
                else if (!same(event.type, now->type) || event.date != now->date ||
                         !sameOptional(event.placeHandle, now->placeHandle))
                    eventFailures[part].note(handle, [&] { return "unrelated event " + event.id + " was altered"; });
            });
        });
        tasks.emplace_back([&, part] {
            forPart(notes, parts, part, [&](const std::string& handle, const GrampsNote& record) {
                if (touchedNotes.contains(handle))
                    return;
                // Spaces around the text are ignored, so a difference in outer whitespace alone is
                // no alteration.
                const GrampsNote* now = find(after.notesByHandle, handle);
                if (now == nullptr)
                    noteFailures[part].note(handle, [&] { return "note " + record.id + " disappeared"; });
                else if (!same(Text::trimView(record.text), Text::trimView(now->text)))
                    noteFailures[part].note(handle, [&] { return "unrelated note " + record.id + " was altered"; });
            });
        });
        tasks.emplace_back([&, part] {
            forPart(places, parts, part, [&](const std::string& handle, const GrampsPlace& place) {
                // Places have no exemption: each one must keep its handle and name whatever the
                // operations were. Giving an event another place must therefore not rename the old
                // place record.
                const GrampsPlace* now = find(after.placesByHandle, handle);
                if (now == nullptr || !same(place.name, now->name))
                    placeFailures[part].note(handle, [&] { return "place " + place.name + " was altered or removed"; });
            });
        });
    }
    // The tasks only record failures. All of them must have finished before the slots are read and
    // merged below.
    Parallel::forEachIndex(tasks.size(), [&](std::size_t i) { tasks[i](); });
    // failIfAny throws for the first kind with a failure, so an altered person is reported even
    // when an event failed as well.
    for (Parts* failures : {&personFailures, &eventFailures, &noteFailures, &placeFailures}) {
        FirstFailure first;
        for (FirstFailure& part : *failures)
            first.merge(std::move(part));
        first.failIfAny();
    }
}

}  // namespace GrampsWriter
