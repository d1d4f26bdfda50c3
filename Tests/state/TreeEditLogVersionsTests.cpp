// Random edit sequences, with undo and redo, through the edit log: after every step the version
// the log shows must equal a tree built from scratch from the same records, and the change
// between two shown versions must be what a full comparison finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "SyntheticTree.hpp"
#include "editing/PersonDraft.hpp"
#include "editing/TreeEditRules.hpp"
#include "editing/TreeOperation.hpp"
#include "model/GrampsParser.hpp"
#include "model/TreeChange.hpp"
#include "state/TreeEditLog.hpp"
#include "support/VersionChecks.hpp"

namespace {

using VersionChecks::differencesFromScratch;

std::vector<std::string> sorted(std::vector<std::string> handles)
{
    // The vector came in by value, so sorting it leaves the caller's list in its own order.
    std::sort(handles.begin(), handles.end());
    return handles;
}

// The change between two versions, against the change between from-scratch builds of both
// (which share nothing, so every record is compared).
void expectSameChange(const DatabasePtr& before, const DatabasePtr& after)
{
    // Each mismatch below is reported without stopping, so one run shows every list that differs.
    // The first five lists must agree in order too; estimates and parentage only have to hold the
    // same handles the same number of times.
    const TreeChange quick = TreeChange::between(*before, *after);
    const TreeChange full = TreeChange::between(*before->makeBuilder().build(), *after->makeBuilder().build());
    EXPECT_EQ(quick.people, full.people);
    EXPECT_EQ(quick.families, full.families);
    EXPECT_EQ(quick.events, full.events);
    EXPECT_EQ(quick.places, full.places);
    EXPECT_EQ(quick.notes, full.notes);
    // The derived tables of an updated version list new entries in another order.
    EXPECT_EQ(sorted(quick.estimates), sorted(full.estimates));
    EXPECT_EQ(sorted(quick.parentage), sorted(full.parentage));
}

// Operations of every kind, made as the view model makes them: links checked by the rules,
// records to create allocated only where the replay finds nothing to change.
class RandomEdits {
public:
    // The same seed and base give the same edits again: draws come straight from the generator by
    // remainder, not through a library distribution whose results may differ between platforms.
    RandomEdits(std::uint32_t seed, const GrampsDatabase& base) : random_(seed), allocator_(base) {}

    TreeOperation next(const GrampsDatabase& tree)
    {
        // A kind that the tree or the rules don't allow is dropped and a new one drawn. The loop
        // can't get stuck on a tree without people or families, because kind 2, creating a person,
        // always yields an operation.
        for (;;) {
            if (std::optional<TreeOperation> operation = attempt(tree, random_() % 10))
                return std::move(*operation);
        }
    }

    // Draws from the same generator as the edits, so an extra call shifts everything that follows.
    // The bound must not be zero.
    std::uint32_t roll(std::uint32_t below) { return random_() % below; }

private:
    template <class T>
    const T& pick(const std::vector<T>& from)
    {
        // The list must not be empty. The result refers into it, so a caller passing a temporary
        // list has to copy the value before that list is gone, as maybe() does by returning an
        // optional of its own.
        return from[random_() % from.size()];
    }

    const GrampsPerson* somebody(const GrampsDatabase& tree)
    {
        return tree.allPeople.empty() ? nullptr : tree.allPeople[random_() % tree.allPeople.size()];
    }

    const GrampsFamily* someFamily(const GrampsDatabase& tree)
    {
        if (tree.familiesByHandle.empty())
            return nullptr;
        // The remainder is below the size, so the step from the first entry never reaches the end.
        // The pointer leads into the tree and lasts only as long as that version does.
        return &std::next(tree.familiesByHandle.begin(), random_() % tree.familiesByHandle.size())->second;
    }

    std::optional<std::string> maybe(const std::vector<std::string>& values)
    {
        // Half the time the field stays absent. A drawn empty string is something else: the field
        // is present and holds empty text.
        if (random_() % 2 == 0)
            return std::nullopt;
        return pick(values);
    }

    PersonEdit personEdit(const GrampsDatabase& tree, const GrampsPerson& person)
    {
        static const std::vector<std::string> names = {"Anna", "Berg", "Zoë", "anna", "Ölund", "Müller", ""};
        static const std::vector<std::string> dates = {"1850", "abt 1900", "1722-03-04", "bef 1990", "", "1990"};
        static const std::vector<std::string> places = {"Paris", "Lyon", "New Place", ""};
        PersonEdit edit;
        edit.personHandle = person.handle;
        // Seven optional texts absent at 1 in 2 each and gender absent at 3 in 4 leave about 3 in
        // 512 draws without a field, which are drawn again.
        do {
            edit.firstName = maybe(names);
            edit.surname = maybe(names);
            // The cast relies on the values 0 to 2 being genders.
            if (random_() % 4 == 0)
                edit.gender = static_cast<Gender>(random_() % 3);
            edit.birthDateText = maybe(dates);
            edit.birthPlace = maybe(places);
            edit.deathDateText = maybe(dates);
            edit.deathPlace = maybe(places);
            edit.noteText = maybe({"A note", "Another note", ""});
        } while (edit.isEmpty());
        // Presence counts here, not content: a birth date of "" on a person without a birth event
        // still gets a record to create. With an event already there, none is allocated.
        if ((edit.birthDateText || edit.birthPlace) &&
            !DraftLookup::personEventToEdit(EventType::isBirth, person, tree.eventsByHandle))
            edit.birthEventToCreate = allocator_.newRecord("E");
        if ((edit.deathDateText || edit.deathPlace) &&
            !DraftLookup::personEventToEdit(EventType::isDeath, person, tree.eventsByHandle))
            edit.deathEventToCreate = allocator_.newRecord("E");
        if (edit.noteText && !DraftLookup::firstNote(person, tree.notesByHandle))
            edit.noteToCreate = allocator_.newRecord("N");
        return edit;
    }

    // Call this only after the outcome is known not to be refused, so that refused links use up no
    // new record.
    std::optional<GrampsNewRecord> newFamilyUnless(const TreeEditOutcome& outcome)
    {
        if (outcome.family())
            return std::nullopt;
        return allocator_.newRecord("F");
    }

    std::optional<TreeOperation> attempt(const GrampsDatabase& tree, std::uint32_t kind)
    {
        // Both people are drawn for every kind, even those that use one or none. They may turn out
        // to be the same person; for the links, the rules decide about such a pair.
        const GrampsPerson* person = somebody(tree);
        const GrampsPerson* other = somebody(tree);
        // Past this check both pointers are set, except for kind 2, which reads neither and so
        // also works on an empty tree.
        if (kind != 2 && (!person || !other))
            return std::nullopt;
        switch (kind) {
        case 0:
            return personEdit(tree, *person);
        case 1: {
            const GrampsFamily* family = someFamily(tree);
            if (!family)
                return std::nullopt;
            FamilyEdit edit;
            edit.familyHandle = family->handle;
            edit.marriageDateText = "1870";
            edit.marriagePlace = random_() % 2 ? "Paris" : "Chapel";
            if (!DraftLookup::marriageEvent(*family, tree.eventsByHandle))
                edit.eventToCreate = allocator_.newRecord("E");
            return edit;
        }
        case 2:
            // Braces evaluate their items from left to right, so the surname is drawn before the
            // gender; with parentheses the order, and thus the sequence for a seed, could vary.
            return TreeOps::CreatePerson{allocator_.newRecord("I"), "New", random_() % 2 ? "Berg" : "Aalto",
                                         static_cast<Gender>(random_() % 3)};
        case 3:
            return TreeOps::DeletePerson{person->handle, person->fullName()};
        case 4: {
            const ParentRole role = random_() % 2 ? ParentRole::father : ParentRole::mother;
            const TreeEditOutcome outcome = TreeEditRules::validateSetParent(person->handle, other->handle, role, tree);
            if (outcome.isRefused())
                return std::nullopt;
            return TreeOps::SetParent{person->handle, other->handle, role, newFamilyUnless(outcome)};
        }
        case 5: {
            const GrampsDatabase::Parents parents = tree.parents(*person);
            // The mother is removed only when there is no father.
            const GrampsPerson* parent = parents.father ? parents.father : parents.mother;
            if (!parent)
                return std::nullopt;
            return TreeOps::RemoveParent{person->handle, parent->handle};
        }
        case 6: {
            const TreeEditOutcome outcome = TreeEditRules::validateAddSpouse(person->handle, other->handle, tree);
            if (outcome.isRefused())
                return std::nullopt;
            // Exactly one of the two family fields is filled: the handle of the family the rules
            // found, or a new record when they found none. AddChild below takes the same pair in
            // the opposite order.
            std::optional<std::string> family;
            if (outcome.family())
                family = outcome.family()->handle;
            return TreeOps::AddSpouse{person->handle, other->handle, newFamilyUnless(outcome), family};
        }
        case 7: {
            const auto spouses = tree.spouses(*person);
            if (spouses.empty())
                return std::nullopt;
            return TreeOps::RemoveSpouse{spouses.front().family->handle, spouses.front().spouse->handle};
        }
        case 8: {
            const TreeEditOutcome outcome = TreeEditRules::validateAddChild(person->handle, other->handle, tree);
            if (outcome.isRefused())
                return std::nullopt;
            std::optional<std::string> family;
            if (outcome.family())
                family = outcome.family()->handle;
            return TreeOps::AddChild{person->handle, other->handle, family, newFamilyUnless(outcome)};
        }
        default: {
            // Takes the first child of the first family found with children, which may be a
            // sibling of the drawn person. Handles that lead to no family are skipped.
            for (const RecordText& handle : person->parentInFamilyHandles) {
                const GrampsFamily* family = tree.family(handle);
                if (family && !family->childHandles.empty())
                    return TreeOps::RemoveChild{family->handle, family->childHandles.front()};
            }
            return std::nullopt;
        }
        }
    }

    std::mt19937 random_;
    // Built from the base once and kept for the whole sequence, across undos, so later records
    // come from the same allocator as earlier ones.
    GrampsIdentityAllocator allocator_;
};

void replayRandomEdits(const DatabasePtr& base, std::uint32_t seed, int steps)
{
    // Checking the base first means that a later difference comes from an edit and not from the
    // starting tree. A failed assertion leaves only this function, so the calling test goes on to
    // its next seed or size.
    ASSERT_EQ(differencesFromScratch(*base), "");
    TreeEditLog log;
    log.reset(base);
    RandomEdits edits(seed, *base);
    DatabasePtr shown = log.replay();
    for (int step = 0; step < steps; ++step) {
        // Of ten rolls, 0 undoes, 1 redoes and 2 to 9 append an edit. An undo at the start or a
        // redo at the end moves nothing, and the step is still checked.
        const std::uint32_t move = edits.roll(10);
        std::string what;
        if (move == 0) {
            log.undo();
            what = "undo";
        } else if (move == 1) {
            log.redo();
            what = "redo";
        } else {
            // The edit must be made from the version last shown, since its handles and its choice
            // of records to create have to fit the tree it will be applied to.
            TreeOperation operation = edits.next(*shown);
            // Printed before the append, which moves the operation away.
            what = TreeOps::printedForm(operation);
            log.append(std::move(operation));
        }
        SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
        const DatabasePtr next = log.replay();
        ASSERT_TRUE(next);
        ASSERT_EQ(differencesFromScratch(*next), "");
        expectSameChange(shown, next);
        // Holding the previous version until here keeps it alive for the comparison, even if the
        // log has let go of it.
        shown = next;
    }
}

TEST(TreeEditLogVersions, RandomEditsOfTheExampleFileMatchBuildsFromScratch)
{
    std::ifstream in(QUILLOMET_TESTDATA "/gramps/example.gramps", std::ios::binary);
    // An unopened file reads as no bytes, which the next assertion catches before parsing.
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(bytes.empty());
    const DatabasePtr base = GrampsParser::parse(bytes, "example");
    // The parsed base is shared by the three runs, while each run starts a log of its own.
    for (const std::uint32_t seed : {1U, 2U, 3U})
        replayRandomEdits(base, seed, 150);
}

TEST(TreeEditLogVersions, RandomEditsOfGeneratedTreesMatchBuildsFromScratch)
{
    for (const std::size_t people : {std::size_t{300}, std::size_t{4000}}) {
        SCOPED_TRACE(std::to_string(people) + " people");
        // The tree size doubles as the seed for the edits, so the two sizes also get different
        // sequences.
        replayRandomEdits(SyntheticTree::makeBuilder({people, 17}).build(), static_cast<std::uint32_t>(people), 120);
    }
}

// An edit of one person in a large tree shares almost every record with the version before.
TEST(TreeEditLogVersions, AnEditSharesTheRecordsItLeftAlone)
{
    const DatabasePtr base = SyntheticTree::makeBuilder({20000, 5}).build();
    TreeEditLog log;
    log.reset(base);
    PersonEdit edit;
    edit.personHandle = base->allPeople[1234]->handle;
    edit.surname = "Zed";
    // The edit is copied into the log, so its handle can still be read at the end.
    log.append(edit);
    const DatabasePtr edited = log.replay();
    std::size_t shared = 0;
    // Compares addresses, not contents: a person counts only if both versions point to the very
    // same object. The base must therefore stay alive throughout.
    for (const auto& [handle, person] : base->peopleByHandle)
        shared += edited->person(handle) == &person ? 1 : 0;
    // At most 999 people may have been made anew, so 20000 people need at least 19001 shared. The
    // subtraction is unsigned and needs a tree of 1000 people or more.
    EXPECT_GT(shared, base->peopleByHandle.size() - 1000);
    EXPECT_EQ(edited->eventsByHandle.size(), base->eventsByHandle.size());
    EXPECT_EQ(TreeChange::between(*base, *edited).people, std::vector<std::string>{edit.personHandle});
}

}  // namespace
