/*
 * Builds small family trees, compares two versions with TreeChange::between and checks the record
 * handles it lists. The result keeps records that were edited, added or removed apart from people
 * whose derived values moved, and has a flag for the header. A second version is made by turning a
 * built tree into a builder, editing that and building again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/TreeChange.hpp"
#include "support/TreeSketch.hpp"

namespace {

using Handles = std::vector<std::string>;

// Each call starts from nothing, so two results are equal in content but separate objects. The kid
// has no year, unlike its parents, so an estimate for it must come from them.
TreeSketch family()
{
    TreeSketch tree;
    tree.person("dad", "Adam", "Berg", 1900)
        .person("mum", "Eva", "Berg", 1902)
        .person("kid", "Karl", "Berg")
        .family("F1", "dad", "mum", {"kid"})
        .place("P1", "Oslo");
    return tree;
}

TEST(TreeChangeTests, SameVersionAndEqualCopiesShowNoChange)
{
    const DatabasePtr tree = family().build();
    EXPECT_TRUE(TreeChange::between(*tree, *tree).empty());
    EXPECT_TRUE(TreeChange::between(*tree, *family().build()).empty());
}

TEST(TreeChangeTests, ListsEditedAddedAndRemovedRecordsWithTheirDerivedEffects)
{
    const DatabasePtr before = family().build();
    GrampsDatabaseBuilder builder = before->makeBuilder();
    builder.peopleByHandle.at("mum").firstName = "Eve";
    builder.placesByHandle.erase("P1");
    GrampsFamily& f1 = builder.familiesByHandle.at("F1");
    // Family and child each hold the link, so it is cut at both ends. That is why F1 and kid both
    // count as edited.
    f1.childHandles.clear();
    builder.peopleByHandle.at("kid").childOfFamilyHandles.clear();
    GrampsPerson newcomer;
    newcomer.handle = "new";
    newcomer.id = "I9";
    builder.peopleByHandle.insert_or_assign("new", newcomer);
    builder.homePersonHandle = "new";
    const DatabasePtr after = std::move(builder).build();

    const TreeChange change = TreeChange::between(*before, *after);
    EXPECT_EQ(change.people, (Handles{"mum", "kid", "new"}));
    EXPECT_EQ(change.families, (Handles{"F1"}));
    EXPECT_EQ(change.places, (Handles{"P1"}));
    EXPECT_TRUE(change.events.empty());
    EXPECT_EQ(change.parentage, (Handles{"kid"}));
    // The child's estimate came from its parents; without them it has none.
    EXPECT_EQ(change.estimates, (Handles{"kid"}));
    EXPECT_TRUE(change.headerChanged);
}

}  // namespace
