// A link that would make the tree loop is refused when it is made: the rules for setting a
// parent, adding a spouse and adding a child look at everyone the link makes a relative (the
// family's other parent, the siblings, the family's children), so an accepted link never lets
// the integrity check find a loop.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "editing/GrampsIdentityAllocator.hpp"
#include "editing/GrampsIntegrityCheck.hpp"
#include "editing/GrampsOperationPreview.hpp"
#include "editing/TreeEditRules.hpp"
#include "editing/TreeOperation.hpp"
#include "model/GenealogyImporter.hpp"
#include "support/LinkOperations.hpp"

namespace {

DatabasePtr load(const char* name)
{
    std::ifstream file(std::string(QUILLOMET_TESTDATA "/gramps/") + name, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    return GenealogyImporter::importData(bytes, name);
}

// Looks up the short record id, such as I0006, not the handle that links use. Throwing when nobody
// matches lets callers use the reference without a null check; it stays valid only as long as the
// database does.
const GrampsPerson& byId(const GrampsDatabase& database, std::string_view id)
{
    for (const GrampsPerson* person : database.allPeople)
        if (person->id == id)
            return *person;
    throw std::runtime_error("no person " + std::string(id));
}

// A consistent tree without loops: parents always come earlier in the numbering than their
// children; families have zero to two parents and up to four children.
DatabasePtr randomTree(unsigned seed)
{
    std::mt19937 random(seed);
    // Both bounds of the distribution are inclusive, so this gives 0 to count - 1, and count must
    // be at least 1.
    const auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    const int people = 12 + pick(30);
    GrampsDatabaseBuilder builder;
    for (int i = 0; i < people; ++i) {
        GrampsPerson person;
        person.handle = "p" + std::to_string(i);
        person.id = "I" + std::to_string(i);
        person.firstName = "P" + std::to_string(i);
        person.gender = pick(2) == 0 ? Gender::male : Gender::female;
        builder.peopleByHandle[person.handle] = person;
    }
    const int families = people / 3;
    for (int f = 0; f < families; ++f) {
        GrampsFamily family;
        family.handle = "f" + std::to_string(f);
        family.id = "F" + std::to_string(f);
        // Parents are never among the last four people, so each family has at least four possible
        // children: with 12 people the highest parent is 7, lowest is then 8, and children come
        // from 8 to 11.
        const int father = pick(people - 4);
        const int mother = pick(people - 4);
        // A slot stays empty one time in five, and also when the drawn person has the wrong
        // gender. The gender check also keeps one person out of both slots when the two draws are
        // equal.
        if (pick(5) != 0 && builder.peopleByHandle["p" + std::to_string(father)].gender == Gender::male)
            family.fatherHandle = "p" + std::to_string(father);
        if (pick(5) != 0 && builder.peopleByHandle["p" + std::to_string(mother)].gender == Gender::female)
            family.motherHandle = "p" + std::to_string(mother);
        const int lowest = std::max(father, mother) + 1;
        for (int c = pick(5); c > 0; --c) {
            GrampsPerson& child = builder.peopleByHandle["p" + std::to_string(lowest + pick(people - lowest))];
            // Nobody is a child in two families, nor listed twice in one, so a family can end up
            // with fewer children than drawn.
            if (!child.childOfFamilyHandles.empty())
                continue;
            child.childOfFamilyHandles.push_back(family.handle);
            family.childHandles.push_back(child.handle);
        }
        for (const auto& parent : {family.fatherHandle, family.motherHandle}) {
            if (parent)
                builder.peopleByHandle[*parent].parentInFamilyHandles.push_back(family.handle);
        }
        builder.familiesByHandle[family.handle] = family;
    }
    return builder.build();
}

// Link attempts between someone and a person near them (a few steps along parent, child and
// spouse links), where loops are likely, and now and then anyone.
class LinkAttempts {
public:
    LinkAttempts(unsigned seed, const GrampsDatabase& loaded) : random_(seed), allocator_(loaded) {}

    // Half of the attempts set a parent, a quarter add a spouse and a quarter add a child. The
    // description is written before the rules decide, so it counts only when an operation is
    // returned.
    std::optional<TreeOperation> next(const GrampsDatabase& shown, std::string& description)
    {
        const GrampsPerson& a = someone(shown);
        // Both ways of drawing can give back a itself, so links from a person to themselves are
        // tried too.
        const GrampsPerson& b = pick(4) == 0 ? someone(shown) : near(a, shown);
        switch (pick(4)) {
        case 0:
        case 1: {
            const ParentRole role = pick(2) == 0 ? ParentRole::father : ParentRole::mother;
            description = "set " + b.id + " as " + label(role) + " of " + a.id;
            return LinkOperations::setParent(a, b, role, shown, allocator_);
        }
        case 2:
            description = "add " + b.id + " as spouse of " + a.id;
            return LinkOperations::addSpouse(a, b, shown, allocator_);
        default:
            description = "add " + b.id + " as child of " + a.id;
            return LinkOperations::addChild(a, b, shown, allocator_);
        }
    }

private:
    // A count of 0 would wrap around to the largest value, which is why near stops at an empty
    // list before it picks and someone needs a tree with people in it.
    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }

    const GrampsPerson& someone(const GrampsDatabase& shown) { return *shown.allPeople[pick(shown.allPeople.size())]; }

    const GrampsPerson& near(const GrampsPerson& start, const GrampsDatabase& shown)
    {
        const GrampsPerson* current = &start;
        // Takes one to five steps, each to a random child, parent or spouse of the current person.
        // The walk may turn back, and a person without relatives is returned unchanged.
        for (std::size_t steps = 1 + pick(5); steps > 0; --steps) {
            std::vector<const GrampsPerson*> next = shown.children(*current);
            const GrampsDatabase::Parents parents = shown.parents(*current);
            for (const GrampsPerson* parent : {parents.father, parents.mother})
                if (parent)
                    next.push_back(parent);
            for (const GrampsDatabase::Spouse& spouse : shown.spouses(*current))
                if (spouse.spouse)
                    next.push_back(spouse.spouse);
            if (next.empty())
                break;
            current = next[pick(next.size())];
        }
        return *current;
    }

    std::mt19937 random_;
    GrampsIdentityAllocator allocator_;
};

// Accepted links are applied one after the other; after each, the integrity check finds no
// loop that the tree did not have.
void attemptLinks(const DatabasePtr& loaded, unsigned seed, int attempts)
{
    // Loops that the loaded tree already has are no failure, so later results are compared with
    // this list and not with an empty one.
    const std::vector<std::string> loopsBefore = GrampsIntegrity::ancestorCycleRoots(*loaded);
    LinkAttempts draws(seed, *loaded);
    GrampsDatabaseBuilder builder = loaded->makeBuilder();
    DatabasePtr shown = loaded;
    std::string log;
    int accepted = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::string description;
        // Drawn from the tree as it stands now, so each link is judged with all earlier accepted
        // links in place.
        const std::optional<TreeOperation> operation = draws.next(*shown, description);
        if (!operation)
            continue;
        ++accepted;
        log += description + "\n";
        GrampsOperationPreview::apply(*operation, builder);
        shown = builder.build();
        // A failure leaves only this function, so the callers still run their other seeds. The log
        // gives the accepted links in order, ending with the one that changed the result.
        ASSERT_EQ(GrampsIntegrity::ancestorCycleRoots(*shown), loopsBefore) << "after accepting\n" << log;
    }
    // With integer division, 300 attempts need at least 16 accepted links and 80 need at least 5.
    // Without this floor, rules that refuse everything would pass.
    EXPECT_GT(accepted, attempts / 20) << "the draws should not all be refused";
}

// The loop runs through the wife: a child added to the husband's family becomes her child too, and
// here that child is her own father. The rule therefore has to look past the husband's own
// ancestors.
TEST(LinkLoops, AChildThatIsTheSpousesFatherIsRefused)
{
    const DatabasePtr tree = load("data.gramps");
    const GrampsPerson& husband = byId(*tree, "I0006");
    const GrampsPerson& fatherInLaw = byId(*tree, "I0024");
    const TreeEditOutcome outcome = TreeEditRules::validateAddChild(husband.handle, fatherInLaw.handle, *tree);
    ASSERT_TRUE(outcome.isRefused());
    EXPECT_EQ(outcome.refusal()->kind(), TreeEditRefusal::Kind::wouldCreateCycle);
    EXPECT_NE(outcome.refusal()->errorDescription().find(fatherInLaw.fullName()), std::string::npos);
}

TEST(LinkLoops, RandomLinksOnRealTreesNeverLoop)
{
    for (const char* name : {"data.gramps", "example.gramps"}) {
        SCOPED_TRACE(name);
        const DatabasePtr tree = load(name);
        const bool small = name == std::string("data.gramps");
        for (unsigned seed = 1; seed <= (small ? 4u : 2u); ++seed) {
            SCOPED_TRACE(seed);
            // Each accepted link rebuilds the database and checks it again, so the cost grows with
            // the tree: the example file gets 160 attempts in all, the small one 1200.
            attemptLinks(tree, seed, small ? 300 : 80);
        }
    }
}

TEST(LinkLoops, RandomLinksOnRandomTreesNeverLoop)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        // One seed fixes both the tree and the attempts, so the number in the trace is enough to
        // repeat a failure with the same standard library.
        attemptLinks(randomTree(seed), seed, 80);
    }
}

}  // namespace
