// The relative picker's candidates: the finder answers every person from sets computed once,
// and must list exactly the people the edit rules accept when asked one by one; the search
// text narrows the list by name, ID and recorded birth year.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "editor/RelativeCandidates.hpp"
#include "model/GrampsDatabase.hpp"
#include "support/TreeSketch.hpp"

namespace {

// IDs as "I" and the handle without its leading "_": "_0012" has the ID "I0012".
std::string idOf(const std::string& handle)
{
    // The handle must hold at least one character, since substr throws when asked to start past
    // the end.
    return "I" + handle.substr(1);
}

// A random tree: people, and families with random parents and children. Some parents do not
// name their family back, and loops are possible, as in files that other programs wrote.
DatabasePtr randomTree(std::mt19937& random, int people, int families)
{
    TreeSketch tree;
    std::uniform_int_distribution<int> anyone(0, people - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int i = 0; i < people; ++i) {
        const std::string handle = "_" + std::to_string(i);
        const Gender gender = i % 3 == 0 ? Gender::male : i % 3 == 1 ? Gender::female : Gender::unknown;
        tree.person(handle, "P" + std::to_string(i), "S", gender, idOf(handle));
    }
    for (int f = 0; f < families; ++f) {
        const std::string handle = "_F" + std::to_string(f);
        std::optional<std::string> parents[2];
        bool namesItBack[2] = {true, true};
        for (int parent = 0; parent < 2; ++parent) {
            // Each parent slot is filled in 80 of 100 cases, and 8 of 100 of those parents will
            // lack the link back. Both slots may draw the same person.
            if (percent(random) < 80) {
                parents[parent] = "_" + std::to_string(anyone(random));
                namesItBack[parent] = percent(random) >= 8;
            }
        }
        // Gives none to three children with equal chance. They are drawn from everybody, so a
        // child can repeat or be its own parent.
        std::vector<std::string> children(static_cast<std::size_t>(percent(random) % 4));
        for (std::string& child : children)
            child = "_" + std::to_string(anyone(random));
        tree.family(handle, parents[0], parents[1], children);
        // The family is added first with its links in both directions, and only then is the link
        // back removed from the chosen parents.
        for (int parent = 0; parent < 2; ++parent) {
            // The flag turns false only where a parent was drawn, so the optional read below is
            // never empty.
            if (namesItBack[parent])
                continue;
            CompactList<RecordText>& listed = tree.personRecord(*parents[parent]).parentInFamilyHandles;
            listed.erase(std::find(listed.begin(), listed.end(), handle));
        }
    }
    return tree.build();
}

std::vector<std::string> handles(const std::vector<const GrampsPerson*>& people)
{
    // The order is kept, so comparing two such lists also compares how they are sorted.
    std::vector<std::string> result;
    for (const GrampsPerson* person : people)
        result.push_back(person->handle);
    return result;
}

}  // namespace

TEST(RelativeCandidates, ListExactlyWhomTheRulesAcceptOnRandomTrees)
{
    // The fixed seed repeats the same trees in each run, so a reported round can be looked at
    // again.
    std::mt19937 random(20261217);
    for (int round = 0; round < 60; ++round) {
        // Trees have 12 to 41 people and two thirds as many families, 8 for the smallest and 27
        // for the largest. Small trees make loops and shared relatives frequent.
        const int people = 12 + round % 30;
        const DatabasePtr database = randomTree(random, people, people * 2 / 3);
        for (int sample = 0; sample < 4; ++sample) {
            const std::string edited = "_" + std::to_string(std::uniform_int_distribution<int>(0, people - 1)(random));
            for (RelationshipSlot slot : allRelationshipSlots) {
                std::vector<std::string> expected;
                // Expected handles are gathered in the order of allPeople, so the finder has to
                // match that order as well as the selection.
                for (const GrampsPerson* person : database->allPeople) {
                    if (person->handle != edited &&
                        RelativeCandidates::acceptedByRules(*database, edited, person->handle, slot))
                        expected.push_back(person->handle);
                }
                // The finder is tied to one person and one slot, so each combination needs its
                // own.
                const RelativeCandidateFinder finder(database, edited, slot);
                ASSERT_EQ(handles(finder.candidates("")), expected)
                    << "round " << round << ", edited " << edited << ", slot " << rawValue(slot);
            }
        }
    }
}

TEST(RelativeCandidates, HideTheEditedPersonAndThoseWhoWouldCloseALoop)
{
    // Grandfather -> father -> edited -> child; a stranger beside them.
    TreeSketch tree;
    for (const auto& [handle, name, gender] :
         std::vector<std::tuple<std::string, std::string, Gender>>{{"_g", "Gustav", Gender::male},
                                                                   {"_f", "Fritz", Gender::male},
                                                                   {"_e", "Emil", Gender::male},
                                                                   {"_c", "Carla", Gender::female},
                                                                   {"_s", "Sophie", Gender::female}})
        tree.person(handle, name, "Berg", gender, idOf(handle));
    // Only fathers are named, so the mother slots stay free while the father slots of "_f", "_e"
    // and "_c" are taken.
    tree.family("_F1", "_g", std::nullopt, {"_f"})
        .family("_F2", "_f", std::nullopt, {"_e"})
        .family("_F3", "_e", std::nullopt, {"_c"});
    const DatabasePtr database = tree.build();

    // People in name order: Carla, Emil, Fritz, Gustav, Sophie.
    struct Case {
        const char* edited;
        RelationshipSlot slot;
        std::vector<std::string> expected;
        const char* why;
    };
    // In the first case "_e" and "_c" descend from "_f", which leaves "_g" and "_s". Gustav is
    // listed for the mother slot although he is male and already the father, so neither fact is a
    // reason for refusal.
    const std::vector<Case> cases{
        {"_f", RelationshipSlot::mother, {"_g", "_s"}, "a parent may not descend from the child"},
        {"_f", RelationshipSlot::father, {}, "the father slot is taken"},
        {"_e", RelationshipSlot::child, {"_s"}, "ancestors and present children are refused"},
        {"_e", RelationshipSlot::spouse, {"_s"}, "ancestors and descendants are refused"},
        {"_s", RelationshipSlot::spouse, {"_c", "_e", "_f", "_g"}, "a stranger may marry anybody"},
    };
    for (const Case& c : cases) {
        const RelativeCandidateFinder finder(database, std::string(c.edited), c.slot);
        EXPECT_EQ(handles(finder.candidates("")), c.expected) << c.why;
    }
    // With no edited person, no tree or a handle the tree does not know, the list is empty; the
    // finder must not fail.
    EXPECT_TRUE(RelativeCandidateFinder(database, std::nullopt, RelationshipSlot::child).candidates("").empty());
    EXPECT_TRUE(RelativeCandidateFinder(nullptr, std::string("_e"), RelationshipSlot::child).candidates("").empty());
    EXPECT_TRUE(
        RelativeCandidateFinder(database, std::string("_gone"), RelationshipSlot::child).candidates("").empty());
}

TEST(RelativeCandidates, SearchByNameIdAndRecordedBirthYear)
{
    TreeSketch tree;
    tree.person("_0012", "Anna", "Smith", Gender::female, idOf("_0012"))
        .born("_0012", 1850)
        .person("_0020", "Hans", "M\u00fcller", Gender::male, idOf("_0020"))
        .person("_0031", "", "", Gender::unknown, idOf("_0031"))
        .person("_1850", "Karl", "Weiss", Gender::male, idOf("_1850"))
        .person("_0099", "Edith", "Smith", Gender::female, idOf("_0099"));
    const DatabasePtr database = tree.build();
    // The tree has no families, so no rule refuses anybody here and the typed text alone decides
    // who is listed.
    const RelativeCandidateFinder finder(database, std::string("_0099"), RelationshipSlot::spouse);

    struct Case {
        const char* typed;
        std::vector<std::string> expected;
        const char* why;
    };
    // Anna is searched as something like "anna smith i0012", which is why "smith i00" can match
    // across the blank. Karl has no birth year and is found by "1850" through his ID only. The
    // full list has the person without names first, then Müller, Smith and Weiss; Edith is missing
    // as the edited person.
    const std::vector<Case> cases{
        {"SMITH", {"_0012"}, "case is ignored by lower-casing; the edited Edith Smith is never listed"},
        {"smith i00", {"_0012"}, "name and ID are joined by a blank"},
        {"1850", {"_0012", "_1850"}, "the recorded birth year, and an ID holding the digits"},
        {"Muller", {}, "accents are not folded"},
        {"m\u00fcller", {"_0020"}, "the accented name itself matches"},
        {"unknown", {"_0031"}, "a person without names is found under the fallback name"},
        {"  anna \n", {"_0012"}, "blanks and line breaks at both ends are trimmed"},
        {"   ", {"_0031", "_0020", "_0012", "_1850"}, "a blank text lists everybody, in name order"},
    };
    // The same finder serves all searches, so one search must not change what the next one finds.
    for (const Case& c : cases)
        EXPECT_EQ(handles(finder.candidates(c.typed)), c.expected) << c.why;
}
