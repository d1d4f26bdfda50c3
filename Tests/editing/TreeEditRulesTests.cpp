#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editing/DeletionImpact.hpp"
#include "editing/GrampsOperationPreview.hpp"
#include "editing/TreeEditRules.hpp"
#include "model/GrampsDatabase.hpp"

namespace {

struct PersonSpec {
    std::string handle;
    std::string firstName{};
    Gender gender = Gender::unknown;
    std::vector<RecordText> childOf{};
    std::vector<RecordText> parentIn{};
    std::vector<RecordText> events{};
    std::vector<RecordText> notes{};
};

struct FamilySpec {
    std::string handle;
    std::optional<std::string> father{};
    std::optional<std::string> mother{};
    std::vector<RecordText> children{};
    std::vector<RecordText> events{};
    std::string id{};  // defaults to "F-" + handle
};

DatabasePtr makeTree(const std::vector<PersonSpec>& people, const std::vector<FamilySpec>& families,
                     const std::vector<std::string>& eventHandles = {},
                     const std::vector<std::string>& noteHandles = {})
{
    GrampsDatabaseBuilder builder;
    for (const PersonSpec& entry : people) {
        GrampsPerson person;
        person.id = "I-" + entry.handle;
        person.handle = entry.handle;
        person.firstName = entry.firstName.empty() ? entry.handle : entry.firstName;
        person.surname = "Berg";
        person.gender = entry.gender;
        person.childOfFamilyHandles = entry.childOf;
        person.parentInFamilyHandles = entry.parentIn;
        person.eventHandles = entry.events;
        person.noteHandles = entry.notes;
        builder.peopleByHandle[person.handle] = person;
    }
    for (const FamilySpec& entry : families) {
        GrampsFamily family;
        family.id = entry.id.empty() ? "F-" + entry.handle : entry.id;
        family.handle = entry.handle;
        family.fatherHandle = entry.father;
        family.motherHandle = entry.mother;
        family.childHandles = entry.children;
        family.eventHandles = entry.events;
        builder.familiesByHandle[family.handle] = family;
    }
    for (const std::string& handle : eventHandles) {
        GrampsEvent event;
        event.id = "E-" + handle;
        event.handle = handle;
        event.type = "Birth";
        builder.eventsByHandle[handle] = event;
    }
    for (const std::string& handle : noteHandles) {
        GrampsNote note;
        note.id = "N-" + handle;
        note.handle = handle;
        note.text = "note";
        builder.notesByHandle[handle] = note;
    }
    return std::move(builder).build();
}

const std::nullopt_t none = std::nullopt;
const Gender male = Gender::male;
const Gender female = Gender::female;
const Gender unknown = Gender::unknown;

// Four generations, a man with one full and one half-empty family, a woman alone in hers,
// a child whose first parent family has a father and whose second has none, and dangling
// family handles in front of real ones.
//
//   Gus + Gina (FG) -> Frank;  Frank + Mia (F1) -> Carl, Cora;  Carl (F3, alone) -> Gwen (F4, alone) -> Hugo
//   Sam + Xena (FS1) -> Zoe;  Sam alone (FS2) -> Zack;  Pia alone as mother (FP)
//   Kim: child of FK1 (father Yves, no mother), then of FK2 (no parents)
//   Lars (male), Wera (female), Uli (unknown): no families;  Orla: parent families all dangling
DatabasePtr ruleTree()
{
    return makeTree(
        {
            {"gus", "Gus", male, {}, {"FG"}},
            {"gina", "Gina", female, {}, {"FG"}},
            {"frank", "Frank", male, {"FG"}, {"F1"}},
            {"mia", "Mia", female, {}, {"F1"}},
            {"carl", "Carl", male, {"F1"}, {"F3"}},
            {"cora", "Cora", female, {"F1"}},
            {"gwen", "Gwen", female, {"F3"}, {"F4"}},
            {"hugo", "Hugo", male, {"F4"}},
            {"sam", "Sam", male, {}, {"lost", "FS1", "FS2"}},
            {"xena", "Xena", female, {}, {"FS1"}},
            {"zoe", "Zoe", female, {"FS1"}},
            {"zack", "Zack", male, {"FS2"}},
            {"pia", "Pia", female, {}, {"FP"}},
            {"kim", "Kim", unknown, {"FK1", "FK2"}},
            {"yves", "Yves", male, {}, {"FK1"}},
            {"lars", "Lars", male},
            {"wera", "Wera", female},
            {"uli", "Uli", unknown},
            {"orla", "Orla", female, {"gone1", "gone2"}},
            {"ned", "Ned", male, {"FN"}},
        },
        {
            {"FG", "gus", "gina", {"frank"}},
            {"F1", "frank", "mia", {"carl", "cora"}},
            {"F3", "carl", none, {"gwen"}},
            {"F4", none, "gwen", {"hugo"}},
            {"FS1", "sam", "xena", {"zoe"}},
            {"FS2", "sam", none, {"zack"}},
            {"FP", none, "pia", {}},
            {"FK1", "yves", none, {"kim"}},
            {"FK2", none, none, {"kim"}},
            {"FN", "ghost-father", none, {"ned"}},
        });
}

using Rule = std::function<TreeEditOutcome(const GrampsDatabase&)>;

Rule setParent(std::string child, std::string parent, ParentRole role)
{
    return [=](const GrampsDatabase& db) { return TreeEditRules::validateSetParent(child, parent, role, db); };
}
Rule addSpouse(std::string person, std::string spouse)
{
    return [=](const GrampsDatabase& db) { return TreeEditRules::validateAddSpouse(person, spouse, db); };
}
Rule addChild(std::string parent, std::string child)
{
    return [=](const GrampsDatabase& db) { return TreeEditRules::validateAddChild(parent, child, db); };
}

TEST(TreeEditRules, RefusesWithTheRightReasonAndMessage)
{
    const DatabasePtr tree = ruleTree();
    using R = TreeEditRefusal;
    struct Case {
        std::string name;
        Rule rule;
        R expected;
        std::string message;
    };
    const std::vector<Case> cases{
        // The same person is refused before anything is looked up.
        {"parent of self", setParent("frank", "frank", ParentRole::father), R::sameePerson(),
         "A person cannot be related to themselves."},
        {"spouse of self", addSpouse("nobody", "nobody"), R::sameePerson(),
         "A person cannot be related to themselves."},
        {"child of self", addChild("mia", "mia"), R::sameePerson(), "A person cannot be related to themselves."},
        // Missing people, the first named role first.
        {"missing child", setParent("ghost", "alsoGhost", ParentRole::mother), R::notFound("ghost"),
         "That person is no longer in the tree (ghost)."},
        {"missing parent", setParent("kim", "ghost", ParentRole::mother), R::notFound("ghost"),
         "That person is no longer in the tree (ghost)."},
        {"missing person", addSpouse("ghost", "alsoGhost"), R::notFound("ghost"),
         "That person is no longer in the tree (ghost)."},
        {"missing spouse", addSpouse("lars", "ghost"), R::notFound("ghost"),
         "That person is no longer in the tree (ghost)."},
        {"missing parent of child", addChild("ghost", "alsoGhost"), R::notFound("ghost"),
         "That person is no longer in the tree (ghost)."},
        {"missing child of parent", addChild("lars", "ghost"), R::notFound("ghost"),
         "That person is no longer in the tree (ghost)."},
        // A great-grandchild as father: the walk goes through every generation.
        {"great-grandchild as father", setParent("frank", "hugo", ParentRole::father),
         R::wouldCreateCycle("Frank Berg", "Hugo Berg"),
         "Hugo Berg already descends from Frank Berg. Linking them would make the tree loop back on itself."},
        {"ancestor as child", addChild("hugo", "gus"), R::wouldCreateCycle("Gus Berg", "Hugo Berg"),
         "Hugo Berg already descends from Gus Berg. Linking them would make the tree loop back on itself."},
        // The first parent family decides, even when a later one has the slot free.
        {"father slot taken", setParent("kim", "lars", ParentRole::father),
         R::slotOccupied(ParentRole::father, "Yves Berg"),
         "Yves Berg is already recorded as the father. Remove them first."},
        {"occupant not in the tree", setParent("ned", "lars", ParentRole::father),
         R::slotOccupied(ParentRole::father, "ghost-father"),
         "ghost-father is already recorded as the father. Remove them first."},
        {"same father again", setParent("carl", "frank", ParentRole::father),
         R::alreadyRelated("They are already recorded as the father."), "They are already recorded as the father."},
        {"same mother again", setParent("cora", "mia", ParentRole::mother),
         R::alreadyRelated("They are already recorded as the mother."), "They are already recorded as the mother."},
        {"couple exists", addSpouse("mia", "frank"), R::alreadyRelated("They are already recorded as a couple."),
         "They are already recorded as a couple."},
        {"couple in a later family", addSpouse("sam", "xena"),
         R::alreadyRelated("They are already recorded as a couple."), "They are already recorded as a couple."},
        {"grandparent as spouse", addSpouse("carl", "gus"),
         R::alreadyRelated("Carl Berg and Gus Berg are already ancestor and descendant of one another."),
         "Carl Berg and Gus Berg are already ancestor and descendant of one another."},
        {"grandchild as spouse", addSpouse("gus", "carl"),
         R::alreadyRelated("Gus Berg and Carl Berg are already ancestor and descendant of one another."),
         "Gus Berg and Carl Berg are already ancestor and descendant of one another."},
        {"child listed in a later family", addChild("sam", "zack"),
         R::alreadyRelated("They are already recorded as a child of this family."),
         "They are already recorded as a child of this family."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TreeEditOutcome outcome = c.rule(*tree);
        ASSERT_TRUE(outcome.isRefused());
        EXPECT_EQ(outcome.family(), nullptr);
        EXPECT_EQ(*outcome.refusal(), c.expected);
        EXPECT_EQ(outcome.refusal()->errorDescription(), c.message);
    }
}

TEST(TreeEditRules, ChoosesTheFamilyToUse)
{
    const DatabasePtr tree = ruleTree();
    struct Case {
        std::string name;
        Rule rule;
        std::optional<std::string> family;  // nothing: a new family is needed
    };
    const std::vector<Case> cases{
        {"child without parent family", setParent("lars", "wera", ParentRole::mother), none},
        {"parent families all dangling", setParent("orla", "lars", ParentRole::father), none},
        {"free mother slot of the first family", setParent("kim", "wera", ParentRole::mother), "FK1"},
        {"free father slot", setParent("hugo", "lars", ParentRole::father), "F4"},
        // The spouse's slot follows the spouse's gender; the person must hold the other slot.
        {"wife for a man alone in a later family", addSpouse("sam", "wera"), "FS2"},
        {"husband for a man", addSpouse("sam", "lars"), none},
        {"spouse of unknown gender for a man", addSpouse("sam", "uli"), "FS2"},
        {"husband for a woman alone", addSpouse("pia", "lars"), "FP"},
        {"spouse of unknown gender for a woman", addSpouse("pia", "uli"), "FP"},
        {"wife for a woman alone", addSpouse("pia", "wera"), none},
        {"person without family", addSpouse("lars", "wera"), none},
        // A child goes into the parent's first family that resolves, whoever else is in it.
        {"first resolving family of the parent", addChild("sam", "lars"), "FS1"},
        {"parent without family", addChild("lars", "wera"), none},
        {"parent alone in family", addChild("pia", "uli"), "FP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TreeEditOutcome outcome = c.rule(*tree);
        ASSERT_FALSE(outcome.isRefused()) << outcome.refusal()->errorDescription();
        EXPECT_EQ(outcome.refusal(), nullptr);
        if (c.family) {
            ASSERT_NE(outcome.family(), nullptr);
            EXPECT_EQ(*outcome.family(), *tree->family(*c.family));
            EXPECT_EQ(outcome, TreeEditOutcome::existingFamily(*tree->family(*c.family)));
        } else {
            EXPECT_EQ(outcome.family(), nullptr);
            EXPECT_EQ(outcome, TreeEditOutcome::newFamily());
        }
    }
}

TEST(TreeEditRules, CycleWalkFollowsEveryGenerationAndStopsOnLoops)
{
    // ruleTree plus a damaged corner: Ann and Bob are each other's parent, Dan descends from
    // both through a diamond (two families of the same couple).
    const DatabasePtr tree = makeTree(
        {
            {"gus", "Gus", male, {}, {"FG"}},
            {"frank", "Frank", male, {"FG"}, {"F1"}},
            {"carl", "Carl", male, {"F1"}, {"F3"}},
            {"hugo", "Hugo", male, {"F3"}},
            {"cora", "Cora", female, {"F1"}},
            {"ann", "Ann", female, {"FB"}, {"FA"}},
            {"bob", "Bob", male, {"FA"}, {"FB", "FD1", "FD2"}},
            {"dan", "Dan", male, {"FD1", "FD2"}},
        },
        {
            {"FG", "gus", none, {"frank"}},
            {"F1", "frank", none, {"carl", "cora", "ghost"}},
            {"F3", "carl", none, {"hugo"}},
            {"FA", none, "ann", {"bob"}},
            {"FB", "bob", none, {"ann"}},
            {"FD1", "bob", none, {"dan"}},
            {"FD2", "bob", none, {"dan"}},
        });
    struct Case {
        std::string ancestor;
        std::string descendant;
        bool expected;
    };
    const std::vector<Case> cases{
        {"gus", "gus", true},                               // the same person
        {"ghost", "ghost", true},                           // the same handle, even when nobody has it
        {"hugo", "gus", true},                              // three generations down
        {"cora", "frank", true},   {"gus", "hugo", false},  // already an ancestor: linking again closes no loop
        {"cora", "carl", false},                            // siblings
        {"frank", "ghost", false},                          // the future descendant is not in the tree
        {"ghost", "frank", false}, {"dan", "ann", true},    // through a loop and a diamond
        {"gus", "ann", false},                              // the walk through the loop ends
        {"ann", "bob", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ancestor + " above " + c.descendant);
        EXPECT_EQ(TreeEditRules::wouldCreateCycle(c.ancestor, c.descendant, *tree), c.expected);
    }
}

TEST(TreeEditRefusal, EqualityComparesCaseAndPayload)
{
    using R = TreeEditRefusal;
    EXPECT_EQ(R::notFound("caf\u00e9"), R::notFound("cafe\u0301"));  // canonically equivalent
    EXPECT_NE(R::notFound("a"), R::notFound("A"));
    EXPECT_NE(R::notFound("a"), R::alreadyRelated("a"));
    EXPECT_NE(R::slotOccupied(ParentRole::father, "Yves"), R::slotOccupied(ParentRole::mother, "Yves"));
    EXPECT_NE(R::wouldCreateCycle("A", "B"), R::wouldCreateCycle("B", "A"));
    EXPECT_EQ(R::sameePerson(), R::sameePerson());
    EXPECT_EQ(R::slotOccupied(ParentRole::mother, "Mia").kind(), R::Kind::slotOccupied);
    EXPECT_EQ(R::slotOccupied(ParentRole::mother, "Mia").errorDescription(),
              "Mia is already recorded as the mother. Remove them first.");
}

// ---- Deletion impact --------------------------------------------------------------------------

DeletionImpact impact(std::string name, int parentLinks, int childLinks, int spouseLinks,
                      std::vector<std::string> dissolved, int events, int notes)
{
    DeletionImpact result;
    result.personName = std::move(name);
    result.removedParentLinks = parentLinks;
    result.removedChildLinks = childLinks;
    result.removedSpouseLinks = spouseLinks;
    result.dissolvedFamilies = std::move(dissolved);
    result.orphanedEvents = events;
    result.orphanedNotes = notes;
    return result;
}

std::string describe(const DeletionImpact& i)
{
    std::string text = i.personName + " parents=" + std::to_string(i.removedParentLinks) +
                       " children=" + std::to_string(i.removedChildLinks) +
                       " spouses=" + std::to_string(i.removedSpouseLinks) + " dissolved=[";
    for (const std::string& id : i.dissolvedFamilies)
        text += id + ";";
    return text + "] events=" + std::to_string(i.orphanedEvents) + " notes=" + std::to_string(i.orphanedNotes);
}

// A family is discarded when, without the deleted person, it has no child and fewer than two
// parents: so a childless couple goes when one of them is deleted, and a one-parent family goes
// with its only child.
DatabasePtr deletionTree()
{
    return makeTree(
        {
            {"solo", "Solo", male, {}, {"FSOLO"}},
            {"hans", "Hans", male, {}, {"FCOUPLE"}},
            {"hilde", "Hilde", female, {}, {"FCOUPLE"}},
            {"dad", "Dad", male, {}, {"FKIDS", "FONE"}},
            {"mum", "Mum", female, {}, {"FKIDS"}},
            {"kid1", "Kid1", male, {"FKIDS"}},
            {"kid2", "Kid2", female, {"FKIDS", "FNOBODY"}},
            {"only", "Only", male, {"FONE", "FBARE", "nowhere"}},
            {"twin", "Twin", male, {"FTWO"}},
            {"pa", "Pa", male, {}, {"FTWO"}},
            {"ma", "Ma", female, {}, {"FTWO"}},
            {"claim", "Claim", male, {"FOTHER"}, {"FOTHER2"}},
            {"other", "Other", male, {"FOTHER"}},
            {"loop", "Loop", male, {"FSELF"}, {"FSELF", "FSELF"}},
            {"mom2", "Mom2", female, {}, {"FZ", "FA", "FM"}},
        },
        {
            {"FSOLO", "solo", none, {}},
            {"FCOUPLE", "hans", "hilde", {}},
            {"FKIDS", "dad", "mum", {"kid1", "kid2"}},
            {"FONE", "dad", none, {"only"}},
            {"FNOBODY", none, none, {"kid2"}},
            {"FBARE", none, none, {"only", "only"}},
            {"FTWO", "pa", "ma", {"twin"}},
            {"FOTHER", none, none, {"other"}},  // lists someone else, not the claimant
            {"FOTHER2", "pa", none, {}},        // names someone else as father
            {"FSELF", "loop", none, {"loop"}},  // the person is parent and child of it
            {"FZ", none, "mom2", {}, {}, "F0010"},
            {"FA", none, "mom2", {}, {}, "F0002"},
            {"FM", none, "mom2", {}, {}, "F0003a"},
        });
}

TEST(DeletionImpact, CountsLinksAndTheFamiliesTheDeletionDiscards)
{
    const DatabasePtr tree = deletionTree();
    struct Case {
        std::string person;
        DeletionImpact expected;
    };
    const std::vector<Case> cases{
        {"solo", impact("Solo Berg", 0, 0, 0, {"F-FSOLO"}, 0, 0)},
        // The marriage is separated and the childless family is discarded with it.
        {"hans", impact("Hans Berg", 0, 0, 1, {"F-FCOUPLE"}, 0, 0)},
        {"hilde", impact("Hilde Berg", 0, 0, 1, {"F-FCOUPLE"}, 0, 0)},
        // Dad: two children and a marriage in FKIDS, one child in FONE where he is alone.
        {"dad", impact("Dad Berg", 0, 3, 1, {}, 0, 0)},
        {"mum", impact("Mum Berg", 0, 2, 1, {}, 0, 0)},
        // The only child of a one-parent family and of a parentless one: both go. The
        // parentless family lists them twice, still one set of parents per list entry.
        {"only", impact("Only Berg", 2, 0, 0, {"F-FBARE", "F-FONE"}, 0, 0)},
        {"twin", impact("Twin Berg", 1, 0, 0, {}, 0, 0)},
        {"kid1", impact("Kid1 Berg", 1, 0, 0, {}, 0, 0)},
        {"kid2", impact("Kid2 Berg", 2, 0, 0, {"F-FNOBODY"}, 0, 0)},
        // One-sided links: the families keep their other members (FOTHER its child), or are
        // discarded for what they are (FOTHER2: one parent, no child).
        {"claim", impact("Claim Berg", 0, 0, 1, {"F-FOTHER2"}, 0, 0)},
        // A family in both lists is reported once.
        {"loop", impact("Loop Berg", 1, 2, 0, {"F-FSELF"}, 0, 0)},
        // Dissolved IDs ascend by text.
        {"mom2", impact("Mom2 Berg", 0, 0, 0, {"F0002", "F0003a", "F0010"}, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.person);
        const DeletionImpact actual = DeletionImpact::compute(*tree->person(c.person), *tree);
        EXPECT_EQ(actual, c.expected) << describe(actual);
    }
}

TEST(DeletionImpact, DissolvedFamiliesAreThoseTheReplayDiscards)
{
    // The confirmation must name exactly the families that the deletion really removes.
    const DatabasePtr tree = deletionTree();
    for (const GrampsPerson* person : tree->allPeople) {
        SCOPED_TRACE(person->handle);
        GrampsDatabaseBuilder builder = tree->makeBuilder();
        GrampsOperationPreview::applyDeletePerson({person->handle, person->fullName()}, builder);
        std::vector<std::string> removed;
        for (const auto& [handle, family] : tree->familiesByHandle) {
            if (!builder.familiesByHandle.contains(handle))
                removed.push_back(family.id);
        }
        std::sort(removed.begin(), removed.end());
        EXPECT_EQ(DeletionImpact::compute(*person, *tree).dissolvedFamilies, removed);
    }
}

TEST(DeletionImpact, CountsOnlyEventsAndNotesThatNothingElseKeeps)
{
    const DatabasePtr tree = makeTree(
        {
            {"eva",
             "Eva",
             female,
             {},
             {"FM"},
             {"own", "shared", "wedding", "own2", "own2", "dangling"},
             {"mine", "ours", "mine2"}},
            {"ivo", "Ivo", male, {}, {"FM"}, {"shared", "wedding"}, {"ours"}},
            {"kid", "Kid", male, {"FM"}},
        },
        {{"FM", "ivo", "eva", {"kid"}, {"wedding"}}}, {"own", "shared", "wedding", "own2"}, {"mine", "ours", "mine2"});
    // own: nobody else; shared: Ivo lists it; wedding: the family lists it; own2 twice in
    // Eva's list counts twice; a dangling handle is nobody else's either.
    EXPECT_EQ(DeletionImpact::compute(*tree->person("eva"), *tree), impact("Eva Berg", 0, 1, 1, {}, 4, 2));
    // Ivo's events are the family's or Eva's; his note is Eva's too.
    EXPECT_EQ(DeletionImpact::compute(*tree->person("ivo"), *tree), impact("Ivo Berg", 0, 1, 1, {}, 0, 0));
}

TEST(DeletionImpact, WritesOneSentencePerItemInAFixedOrder)
{
    struct Case {
        std::string name;
        DeletionImpact impact;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {"nothing", impact("A", 0, 0, 0, {}, 0, 0), {}},
        {"one of each",
         impact("A", 1, 1, 1, {"F0001"}, 1, 1),
         {"Separates 1 marriage.", "Leaves 1 child without this parent.", "Detaches them from 1 set of parents.",
          "Dissolves 1 family record that would be left empty: F0001.", "Deletes 1 event nobody else refers to.",
          "Deletes 1 note nobody else refers to."}},
        {"several of each",
         impact("A", 2, 3, 2, {"F0001", "F0007"}, 12, 2),
         {"Separates 2 marriages.", "Leaves 3 children without this parent.", "Detaches them from 2 sets of parents.",
          "Dissolves 2 family records that would be left empty: F0001, F0007.",
          "Deletes 12 events nobody else refers to.", "Deletes 2 notes nobody else refers to."}},
        {"children only", impact("A", 0, 1000, 0, {}, 0, 0), {"Leaves 1000 children without this parent."}},
        {"dissolved only",
         impact("A", 0, 0, 0, {"F1"}, 0, 0),
         {"Dissolves 1 family record that would be left empty: F1."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.impact.lines(), c.lines);
        EXPECT_EQ(c.impact.isEmpty(), c.lines.empty());
    }
}

}  // namespace
