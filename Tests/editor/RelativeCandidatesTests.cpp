// The relative picker's candidates: the finder answers every person from sets computed once,
// and must list exactly the people the edit rules accept when asked one by one; the search
// text narrows the list by name, ID and recorded birth year.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "editor/RelativeCandidates.hpp"
#include "model/GrampsDatabase.hpp"

namespace {

GrampsPerson makePerson(const std::string& handle, const std::string& first, const std::string& surname,
                        Gender gender, std::optional<int> birthYear = std::nullopt)
{
    GrampsPerson person;
    person.handle = handle;
    person.id = "I" + handle.substr(1);
    person.firstName = first;
    person.surname = surname;
    person.gender = gender;
    if (birthYear)
        person.birthDate = GrampsDate::fromValue(std::to_string(*birthYear));
    return person;
}

// A random tree: people, and families with random parents and children. Some parents do not
// name their family back, and loops are possible, as in files that other programs wrote.
DatabasePtr randomTree(std::mt19937& random, int people, int families)
{
    GrampsDatabaseBuilder builder;
    std::uniform_int_distribution<int> anyone(0, people - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int i = 0; i < people; ++i) {
        const std::string handle = "_" + std::to_string(i);
        const Gender gender = i % 3 == 0 ? Gender::male : i % 3 == 1 ? Gender::female : Gender::unknown;
        builder.peopleByHandle.emplace(handle, makePerson(handle, "P" + std::to_string(i), "S", gender));
    }
    for (int f = 0; f < families; ++f) {
        GrampsFamily family;
        family.handle = "_F" + std::to_string(f);
        family.id = "F" + std::to_string(f);
        auto link = [&](const std::string& person, bool asParent) {
            if (asParent && percent(random) < 8)
                return;  // the parent does not name the family back
            auto& record = builder.peopleByHandle.at(person);
            (asParent ? record.parentInFamilyHandles : record.childOfFamilyHandles).push_back(family.handle);
        };
        if (percent(random) < 80) {
            family.fatherHandle = "_" + std::to_string(anyone(random));
            link(*family.fatherHandle, true);
        }
        if (percent(random) < 80) {
            family.motherHandle = "_" + std::to_string(anyone(random));
            link(*family.motherHandle, true);
        }
        const int children = percent(random) % 4;
        for (int c = 0; c < children; ++c) {
            family.childHandles.push_back("_" + std::to_string(anyone(random)));
            link(family.childHandles.back(), false);
        }
        builder.familiesByHandle.emplace(family.handle, std::move(family));
    }
    return std::move(builder).build();
}

std::vector<std::string> handles(const std::vector<const GrampsPerson*>& people)
{
    std::vector<std::string> result;
    for (const GrampsPerson* person : people)
        result.push_back(person->handle);
    return result;
}

}  // namespace

TEST(RelativeCandidates, ListExactlyWhomTheRulesAcceptOnRandomTrees)
{
    std::mt19937 random(20261217);
    for (int round = 0; round < 60; ++round) {
        const int people = 12 + round % 30;
        const DatabasePtr database = randomTree(random, people, people * 2 / 3);
        for (int sample = 0; sample < 4; ++sample) {
            const std::string edited = "_" + std::to_string(std::uniform_int_distribution<int>(0, people - 1)(random));
            for (RelationshipSlot slot : allRelationshipSlots) {
                std::vector<std::string> expected;
                for (const GrampsPerson* person : database->allPeople) {
                    if (person->handle != edited &&
                        RelativeCandidates::acceptedByRules(*database, edited, person->handle, slot))
                        expected.push_back(person->handle);
                }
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
    GrampsDatabaseBuilder builder;
    for (const auto& [handle, name, gender] : std::vector<std::tuple<std::string, std::string, Gender>>{
             {"_g", "Gustav", Gender::male}, {"_f", "Fritz", Gender::male}, {"_e", "Emil", Gender::male},
             {"_c", "Carla", Gender::female}, {"_s", "Sophie", Gender::female}})
        builder.peopleByHandle.emplace(handle, makePerson(handle, name, "Berg", gender));
    auto family = [&](const std::string& handle, const std::string& father, const std::string& child) {
        GrampsFamily record;
        record.handle = handle;
        record.fatherHandle = father;
        record.childHandles = {child};
        builder.peopleByHandle.at(father).parentInFamilyHandles.push_back(handle);
        builder.peopleByHandle.at(child).childOfFamilyHandles.push_back(handle);
        builder.familiesByHandle.emplace(handle, record);
    };
    family("_F1", "_g", "_f");
    family("_F2", "_f", "_e");
    family("_F3", "_e", "_c");
    const DatabasePtr database = std::move(builder).build();

    // People in name order: Carla, Emil, Fritz, Gustav, Sophie.
    struct Case {
        const char* edited;
        RelationshipSlot slot;
        std::vector<std::string> expected;
        const char* why;
    };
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
    EXPECT_TRUE(RelativeCandidateFinder(database, std::nullopt, RelationshipSlot::child).candidates("").empty());
    EXPECT_TRUE(RelativeCandidateFinder(nullptr, std::string("_e"), RelationshipSlot::child).candidates("").empty());
    EXPECT_TRUE(RelativeCandidateFinder(database, std::string("_gone"), RelationshipSlot::child).candidates("").empty());
}

TEST(RelativeCandidates, SearchByNameIdAndRecordedBirthYear)
{
    GrampsDatabaseBuilder builder;
    builder.peopleByHandle.emplace("_0012", makePerson("_0012", "Anna", "Smith", Gender::female, 1850));
    builder.peopleByHandle.emplace("_0020", makePerson("_0020", "Hans", "M\u00fcller", Gender::male));
    builder.peopleByHandle.emplace("_0031", makePerson("_0031", "", "", Gender::unknown));
    builder.peopleByHandle.emplace("_1850", makePerson("_1850", "Karl", "Weiss", Gender::male));
    builder.peopleByHandle.emplace("_0099", makePerson("_0099", "Edith", "Smith", Gender::female));
    const DatabasePtr database = std::move(builder).build();
    const RelativeCandidateFinder finder(database, std::string("_0099"), RelationshipSlot::spouse);

    struct Case {
        const char* typed;
        std::vector<std::string> expected;
        const char* why;
    };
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
    for (const Case& c : cases)
        EXPECT_EQ(handles(finder.candidates(c.typed)), c.expected) << c.why;
}
