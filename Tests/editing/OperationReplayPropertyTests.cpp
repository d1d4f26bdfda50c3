// Random, seeded edit sessions on a real Gramps export, built the way a document window
// builds its operations (edit rules, allocator, drafts): the incremental replay must agree
// with a replay of the whole log, undo must walk back through the same trees down to the
// loaded one, and no step may damage the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "EditSessionSupport.hpp"
#include "ReplayTestTree.hpp"
#include "editing/GrampsIdentityAllocator.hpp"
#include "editing/GrampsIntegrityCheck.hpp"
#include "editing/GrampsOperationPreview.hpp"
#include "editing/PersonDraft.hpp"
#include "editing/TreeEditRules.hpp"
#include "editing/TreeOperation.hpp"
#include "model/GenealogyImporter.hpp"

namespace {

DatabasePtr loadExample()
{
    static const DatabasePtr database = [] {
        std::ifstream file(QUILLOMET_TESTDATA "/gramps/example.gramps", std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        return GenealogyImporter::importData(bytes, "example.gramps");
    }();
    return database;
}

std::set<std::string> problems(const GrampsDatabase& database)
{
    std::set<std::string> descriptions;
    for (const auto& problem : GrampsIntegrity::check(database))
        descriptions.insert(problem.description());
    return descriptions;
}

// Operations as the window's view model makes them against the tree as shown, with edge cases
// (links to undo that are not there, records that are gone) the replay must shrug off.
class SessionGenerator : public EditingTest::SessionDraws {
public:
    SessionGenerator(unsigned seed, const GrampsDatabase& loaded)
        : SessionDraws(seed, loaded,
                       // Dates of every form, blanks, and place names that match existing places
                       // only up to letter case and spaces.
                       {.firstNames = {"", "Eva", " eva"},
                        .surnames = {"", "Berg", "berg"},
                        .dates = {"", "  ", "1900", "about 3.4.1901", "zwischen 1900 und 1910", "Spring 1900",
                                  "1900-13", "bef 12/1899"},
                        .places = {"", " ", "Kiel", "KIEL", "Nowhere Town"},
                        .notes = {"", " \n", "A note", "Another note "}})
    {}

    // One operation for the shown tree, or nothing when the rules refused the attempt.
    std::optional<TreeOperation> next(const GrampsDatabase& shown)
    {
        if (shown.allPeople.empty())
            return createPerson();
        switch (pick(12)) {
        case 0:
            return createPerson();
        case 1: {
            const GrampsPerson& person = someone(shown);
            return TreeOps::DeletePerson{person.handle, person.fullName()};
        }
        case 2: {
            // Mostly a free parent slot, as a user would fill it.
            const GrampsPerson* child = &someone(shown);
            for (int attempt = 0; attempt < 20; ++attempt) {
                const auto parents = shown.parents(*child);
                if (parents.father == nullptr || parents.mother == nullptr)
                    break;
                child = &someone(shown);
            }
            const GrampsPerson& parent = someone(shown);
            const auto parents = shown.parents(*child);
            ParentRole role = pick(2) == 0 ? ParentRole::father : ParentRole::mother;
            if (pick(4) != 0 && parents.father == nullptr)
                role = ParentRole::father;
            else if (pick(4) != 0 && parents.mother == nullptr)
                role = ParentRole::mother;
            const TreeEditOutcome outcome = TreeEditRules::validateSetParent(child->handle, parent.handle, role, shown);
            if (outcome.isRefused())
                return std::nullopt;
            return TreeOps::SetParent{child->handle, parent.handle, role, newFamilyUnless(outcome)};
        }
        case 3: {
            const GrampsPerson& child = someoneWithParents(shown);
            const auto parents = shown.parents(child);
            const GrampsPerson* parent = pick(2) == 0 ? parents.father : parents.mother;
            return TreeOps::RemoveParent{child.handle, parent != nullptr ? parent->handle : someone(shown).handle};
        }
        case 4:
            return addSpouse(shown);
        case 5: {
            const GrampsFamily& family = someFamily(shown);
            const auto& slot = pick(2) == 0 ? family.fatherHandle : family.motherHandle;
            return TreeOps::RemoveSpouse{family.handle, slot.value_or(someone(shown).handle)};
        }
        case 6:
            return addChild(shown);
        case 7: {
            const GrampsFamily& family = someFamily(shown);
            const std::string child = family.childHandles.empty()
                                          ? someone(shown).handle
                                          : family.childHandles[pick(family.childHandles.size())];
            return TreeOps::RemoveChild{family.handle, child};
        }
        case 8:
            return familyEdit(shown);
        case 9:
            return missingRecordOperation();
        default:
            return personEdit(shown);
        }
    }

private:
    const GrampsPerson& someoneWithParents(const GrampsDatabase& shown)
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const GrampsPerson& person = someone(shown);
            if (shown.hasParents(person))
                return person;
        }
        return someone(shown);
    }

    TreeOperation createPerson()
    {
        const std::vector<std::string> names{"", "Anna", " Ole ", "Ümit"};
        const Gender gender = choose(std::vector<Gender>{Gender::male, Gender::female, Gender::unknown});
        return TreeOps::CreatePerson{allocator_.newRecord("I"), choose(names), choose(names), gender};
    }

    // Operations whose records are gone (a stale editor, say) must change nothing.
    TreeOperation missingRecordOperation()
    {
        const std::string gone = "_no-such-record";
        switch (pick(4)) {
        case 0:
            return TreeOps::DeletePerson{gone, "Nobody"};
        case 1:
            return TreeOps::RemoveChild{gone, gone};
        case 2:
            return FamilyEdit{gone, "1900", "Kiel", allocator_.newRecord("E")};
        default: {
            PersonEdit edit;
            edit.personHandle = gone;
            edit.firstName = "Ghost";
            return edit;
        }
        }
    }
};

TEST(OperationReplayProperty, RandomSessionsOnARealTreeReplayUndoAndStayIntact)
{
    const DatabasePtr loaded = loadExample();
    ASSERT_GT(loaded->peopleByHandle.size(), 2000u);
    const std::set<std::string> loadedProblems = problems(*loaded);
    constexpr int kSessions = 3;
    constexpr int kSteps = 30;

    for (unsigned seed = 1; seed <= kSessions; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SessionGenerator generator(seed, *loaded);
        std::vector<TreeOperation> log;
        std::vector<GrampsDatabaseBuilder> states{loaded->makeBuilder()};  // state after k operations
        GrampsDatabaseBuilder incremental = loaded->makeBuilder();
        DatabasePtr shown = loaded;

        for (int step = 0; step < kSteps; ++step) {
            std::optional<TreeOperation> operation = generator.next(*shown);
            if (!operation)
                continue;
            SCOPED_TRACE("step " + std::to_string(step) + ": " + TreeOps::printedForm(*operation));
            log.push_back(*operation);
            GrampsOperationPreview::apply(*operation, incremental);
            shown = incremental.build();
            states.push_back(incremental);

            std::vector<std::string> newProblems;
            for (const std::string& problem : problems(*shown)) {
                if (!loadedProblems.contains(problem))
                    newProblems.push_back(problem);
            }
            ASSERT_EQ(newProblems, std::vector<std::string>{});
        }
        ASSERT_GE(log.size(), static_cast<std::size_t>(kSteps / 2));

        // Undo, one operation at a time, down to nothing: each rebuild is the tree that was
        // shown at that point, and the last one is the loaded tree itself.
        for (std::size_t applied = log.size() + 1; applied-- > 0;) {
            GrampsDatabaseBuilder replayed = loaded->makeBuilder();
            GrampsOperationPreview::apply(std::span(log).first(applied), replayed);
            ASSERT_EQ(EditingTest::differences(replayed, states[applied]), "") << "after undoing to " << applied;
        }
        const DatabasePtr undone = loaded->makeBuilder().build();
        EXPECT_EQ(EditingTest::differences(*undone, *loaded), "");
        EXPECT_EQ(undone->homePersonHandle, loaded->homePersonHandle);
        EXPECT_EQ(undone->title, loaded->title);
    }
}

}  // namespace
