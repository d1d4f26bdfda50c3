/*
 * Checks the family queries of a database built in memory: parents, spouses, children, siblings
 * and whether a person may still be living. One small family with deliberate gaps and repeats is
 * built anew for each kinship test, and the answers are turned into handles to be compared with
 * tables of expected names. The living rule has its own database, in which some birth years are
 * given and others have to be estimated from a father.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "model/GrampsDatabase.hpp"

namespace {

// The year is set beside the raw text, so the record carries a usable year whatever the text would
// be read as.
GrampsDate yearDate(int year)
{
    GrampsDate date;
    date.setRawValue(std::to_string(year));
    date.setYear(year);
    date.kind = GrampsDate::Kind::exact;
    return date;
}

// The handle also serves as first name and, with a prefix, as id. The families named here need not
// exist or list the person in return, which is how the tests make one-sided and dangling links.
GrampsPerson makePerson(const std::string& handle, std::vector<RecordText> childOf = {},
                        std::vector<RecordText> parentIn = {})
{
    GrampsPerson person;
    person.id = "I-" + handle;
    person.handle = handle;
    person.firstName = handle;
    person.childOfFamilyHandles = std::move(childOf);
    person.parentInFamilyHandles = std::move(parentIn);
    return person;
}

// A parent can be missing in two ways: nullopt names nobody at all, while a handle without a
// record names someone who cannot be found.
GrampsFamily makeFamily(const std::string& handle, std::optional<std::string> father, std::optional<std::string> mother,
                        std::vector<RecordText> children)
{
    GrampsFamily family;
    family.id = "F-" + handle;
    family.handle = handle;
    family.fatherHandle = std::move(father);
    family.motherHandle = std::move(mother);
    family.childHandles = std::move(children);
    return family;
}

// A null pointer becomes "-", so the tables of expected results can write a missing relative as
// text.
std::string nameOf(const GrampsPerson* person)
{
    return person ? person->handle : "-";
}

std::vector<std::string> namesOf(const std::vector<const GrampsPerson*>& people)
{
    std::vector<std::string> result;
    for (const GrampsPerson* person : people)
        result.push_back(nameOf(person));
    return result;
}

// A small family with a dangling person handle ("ghost", "nobody"), a dangling family handle
// ("lost"), two families of one couple, a person listed in a family it is no parent of, and
// children shared between families.
class KinQueries : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::nullopt_t none = std::nullopt;
        GrampsDatabaseBuilder builder;
        for (GrampsPerson person : {
                 makePerson("G", {}, {"FG"}),
                 makePerson("D", {"FG"}, {"F1", "F2", "lost", "F3", "F4"}),
                 makePerson("M", {}, {"F1", "F2", "F6"}),
                 makePerson("O", {}, {"F4"}),
                 makePerson("W", {}, {"F7"}),
                 makePerson("A", {"lost", "F1", "F3", "F4"}),
                 makePerson("B", {"F1", "F2"}),
                 makePerson("C", {"F2"}),
                 makePerson("H", {"F4"}),
                 makePerson("K", {"F5", "F6", "FG"}),
             })
            builder.peopleByHandle[person.handle] = person;
        for (GrampsFamily family : {
                 makeFamily("FG", "G", none, {"D"}),
                 makeFamily("F1", "D", "M", {"A", "B", "ghost", "A"}),
                 makeFamily("F2", "D", "M", {"C", "B"}),
                 makeFamily("F3", "D", "nobody", {"A"}),
                 makeFamily("F4", "O", none, {"H", "A"}),
                 makeFamily("F5", "nobody", none, {"K"}),
                 makeFamily("F6", none, "M", {"K"}),
                 makeFamily("F7", none, "W", {}),
             })
            builder.familiesByHandle[family.handle] = family;
        // The builder is given up here and the fixture keeps the database for the whole test, so
        // the pointers that the queries return stay usable.
        database = std::move(builder).build();
    }

    // The result is dereferenced unchecked, so the handle must be one of the people added in
    // SetUp.
    const GrampsPerson& person(const std::string& handle) const { return *database->person(handle); }

    DatabasePtr database;
};

TEST_F(KinQueries, Parents)
{
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"A", "D", "M"},  // the missing family "lost" is passed over
        {"D", "G", "-"},  // father only
        {"K", "-", "M"},  // father names nobody; the mother's family ends the search before FG
        {"M", "-", "-"},  // no child-of families
        {"H", "O", "-"},
    };
    for (const auto& [who, father, mother] : cases) {
        SCOPED_TRACE(who);
        // For "K", F5 yields no parent since its father has no record, and F6 then yields "M",
        // which ends the search. Going on to FG would wrongly add "G" as father.
        const GrampsDatabase::Parents parents = database->parents(person(who));
        EXPECT_EQ(nameOf(parents.father), father);
        EXPECT_EQ(nameOf(parents.mother), mother);
        if (parents.father) {
            EXPECT_EQ(parents.father, database->person(father));  // points into the database
        }
    }
}

TEST_F(KinQueries, Spouses)
{
    // Partners come in the order of the person's own family list. For "D" that is F1, F2, the
    // missing "lost", F3 without a known mother, and F4, which leaves three entries.
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> cases = {
        // Twice the same partner with each family; the mother "nobody" gives nothing; in F4 the
        // person is no parent, so the father is the partner.
        {"D", {{"M", "F1"}, {"M", "F2"}, {"O", "F4"}}},
        {"M", {{"D", "F1"}, {"D", "F2"}}},  // F6 has no father
        {"G", {}},                          // father without a mother
        {"W", {}},                          // mother without a father
        {"O", {}},
        {"A", {}},
    };
    for (const auto& [who, expected] : cases) {
        SCOPED_TRACE(who);
        std::vector<std::pair<std::string, std::string>> actual;
        for (const GrampsDatabase::Spouse& spouse : database->spouses(person(who))) {
            // The family has to be the very record in the database, compared by address, and not a
            // copy with the same handle.
            EXPECT_EQ(spouse.family, database->family(spouse.family->handle));
            actual.emplace_back(nameOf(spouse.spouse), spouse.family->handle);
        }
        EXPECT_EQ(actual, expected);
    }
}

TEST_F(KinQueries, ChildrenAndSiblingsAreListedOnceInFirstOrder)
{
    struct Case {
        std::string who;
        std::vector<std::string> children;
        std::vector<std::string> siblings;
    };
    // The links are followed in one direction. "K" names FG among its families and so gets "D" as
    // sibling, but FG does not list "K", so "D" has no sibling and "G" has no second child.
    const std::vector<Case> cases = {
        {"D", {"A", "B", "C", "H"}, {}},
        {"M", {"A", "B", "C", "K"}, {}},
        {"G", {"D"}, {}},
        {"A", {}, {"B", "H"}},  // never itself; half-sibling H from F4; "ghost" resolves to nobody
        {"B", {}, {"A", "C"}},
        {"K", {}, {"D"}},
        {"W", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        EXPECT_EQ(namesOf(database->children(person(c.who))), c.children);
        EXPECT_EQ(namesOf(database->siblings(person(c.who))), c.siblings);
    }
    // The query follows the record passed in, not the one stored under its handle.
    GrampsPerson probe = person("C");
    // "C" is stored with family F2, where its one sibling is "B". The altered copy points to F1
    // instead, and since F1 does not list "C", both of its known children count as siblings.
    probe.childOfFamilyHandles = {"F1"};
    EXPECT_EQ(namesOf(database->siblings(probe)), (std::vector<std::string>{"A", "B"}));
}

TEST(LivingRule, HundredYearsWithoutDeathRecordCountAsDead)
{
    struct Case {
        const char* name;
        GrampsPerson person;
        bool livingIn2026;
    };
    // Without a year the birth date stays absent altogether, which is not the same as a date that
    // lacks a year.
    const auto withBirth = [](const char* handle, std::optional<int> year) {
        GrampsPerson person = makePerson(handle);
        if (year)
            person.birthDate = yearDate(*year);
        return person;
    };
    GrampsPerson privateDead = withBirth("privateDead", 1800);
    // The private mark outweighs the rest: the record has a death date and a birth in 1800, yet
    // the person is expected to count as possibly living.
    privateDead.isPrivate = true;
    privateDead.deathDate = yearDate(1850);
    GrampsPerson textualDeath = withBirth("textualDeath", 2000);
    textualDeath.deathDate = GrampsDate{};
    // The date has text but no year. Its presence alone must count as a death, even for someone
    // born in 2000.
    textualDeath.deathDate->setRawValue("long ago");
    GrampsPerson buried = withBirth("buried", 2000);
    buried.hasDeathEvidence = true;
    // No birth date of its own, but estimated from its father: the estimate decides.
    GrampsPerson estimatedOld = makePerson("estimatedOld", {"oldFamily"});
    GrampsPerson estimatedYoung = makePerson("estimatedYoung", {"youngFamily"});

    // The limit itself counts as dead: 2026 - 1926 = 100 is not living, 2026 - 1927 = 99 is.
    // INT_MIN is there because subtracting it from 2026 does not fit in an int, so the age has to
    // be worked out without overflow.
    const std::vector<Case> cases = {
        {"estimate 1926: exactly 100 years", withBirth("b1926", 1926), false},
        {"estimate 1927", withBirth("b1927", 1927), true},
        {"estimate after the reference year", withBirth("b2030", 2030), true},
        {"no estimate", withBirth("unknown", std::nullopt), true},
        {"private with a death date", privateDead, true},
        {"death date without a year", textualDeath, false},
        {"death evidence only", buried, false},
        {"estimated from an old father", estimatedOld, false},
        {"estimated from a young father", estimatedYoung, true},
        {"absurd year", withBirth("ancient", INT_MIN), false},
    };
    GrampsDatabaseBuilder builder;
    for (const Case& c : cases)
        builder.peopleByHandle[c.person.handle] = c.person;
    // The fathers lie on either side of the limit. A birth in 1897 leads to an estimate of 1925,
    // 28 years later, so 101 years in 2026; by the same step 1899 leads to 1927 and 99 years.
    builder.peopleByHandle["oldFather"] = withBirth("oldFather", 1897);
    builder.peopleByHandle["youngFather"] = withBirth("youngFather", 1899);
    builder.familiesByHandle["oldFamily"] = makeFamily("oldFamily", "oldFather", std::nullopt, {"estimatedOld"});
    builder.familiesByHandle["youngFamily"] =
        makeFamily("youngFamily", "youngFather", std::nullopt, {"estimatedYoung"});
    const DatabasePtr database = builder.build();

    // The years in the cases are chosen around this limit, so a change to it has to show up here
    // first.
    EXPECT_EQ(GrampsDatabase::assumedMaximumLifespan, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(database->isPossiblyLiving(c.person, 2026), c.livingIn2026);
    }
    EXPECT_EQ(database->estimatedBirthYear(estimatedOld), 1925);
    // With neither a birth date nor a family to go by, the estimate is empty instead of being some
    // default year.
    EXPECT_FALSE(database->estimatedBirthYear(makePerson("unknown")));
    // The record passed in has no birth date, so there is no estimate and the person may be
    // living. The stored one would be 99 in 2025 and lead to the same answer.
    EXPECT_TRUE(database->isPossiblyLiving(makePerson("b1926"), 2025));
}

}  // namespace
