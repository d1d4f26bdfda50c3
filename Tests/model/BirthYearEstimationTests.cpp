/*
 * Checks how birth years are estimated from recorded dates and family links: a dated person is a
 * seed, and years spread from seeds to relatives, 28 years per generation, nearest seed first.
 * Small trees have results worked out by hand, and random ones are compared with a plain second
 * implementation. Estimates can also be kept together with their links and updated after edits;
 * those tests compare each update with a fresh walk of the whole tree. Small builder functions
 * turn short specs into the person and family tables that all of this runs on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model/GrampsDatabase.hpp"

namespace {

// The estimation written out the plain way: every sibling pair stored as two links. The
// production code must give exactly the same result on any input.
HandleMap<int> naiveEstimates(const HandleMap<GrampsPerson>& people, const HandleMap<GrampsFamily>& families)
{
    // Tells what the neighbour is to the person the walk stands on, so a child is born later and a
    // parent earlier.
    enum class Relation { child, parent, peer };
    const auto offset = [](Relation relation) {
        return relation == Relation::child ? 28 : relation == Relation::parent ? -28 : 0;
    };
    // Each person's links keep the order in which they were added. That order decides which year
    // wins when two links could date the same neighbour.
    HandleMap<std::vector<std::pair<std::string, Relation>>> graph;
    // A link is stored at both ends, with the relation seen from each: for a parent and a child,
    // the parent's entry says child and the child's entry says parent. Years can thus flow up as
    // well as down.
    const auto connect = [&](const std::string& a, const std::string& b, Relation ab, Relation ba) {
        graph[a].emplace_back(b, ab);
        graph[b].emplace_back(a, ba);
    };
    // Families are linked in the table's own iteration order, which is part of the result where
    // two paths are equally short.
    for (const auto& [key, family] : families) {
        std::vector<std::string> parents;
        if (family.fatherHandle)
            parents.push_back(*family.fatherHandle);
        if (family.motherHandle)
            parents.push_back(*family.motherHandle);
        // Spouses count as the same age. If one person is named as both father and mother, the
        // link leads back to that person and has no effect, since the walk skips whoever has a
        // year.
        if (parents.size() == 2)
            connect(parents[0], parents[1], Relation::peer, Relation::peer);
        // Parent links go in before the sibling links of the same family, so a relative who is
        // both is reached as a child first.
        for (const std::string& parent : parents)
            for (const RecordText& child : family.childHandles)
                connect(parent, child, Relation::child, Relation::parent);
        const auto& children = family.childHandles;
        // The number of pairs grows with the square of the family: 800 children make 319,600
        // pairs, each stored twice.
        for (std::size_t i = 0; i < children.size(); ++i)
            for (std::size_t j = i + 1; j < children.size(); ++j)
                connect(children[i], children[j], Relation::peer, Relation::peer);
    }
    HandleMap<int> result;
    // Picks the seeds. A birth year is taken as it is; failing that, the death year or else the
    // end year of the death date counts less 28, so a death in 1950 gives 1922. The end year of a
    // birth date is not used.
    for (const auto& [key, person] : people) {
        if (person.birthDate && person.birthDate->year())
            result[key] = *person.birthDate->year();
        else if (person.deathDate && person.deathDate->year())
            result[key] = *person.deathDate->year() - 28;
        else if (person.deathDate && person.deathDate->endYear())
            result[key] = *person.deathDate->endYear() - 28;
    }
    std::vector<std::string> queue;
    for (const auto& [key, year] : result)
        queue.push_back(key);
    // Sorting frees the result from the table's order. Strings compare byte by byte as unsigned
    // values, which for UTF-8 is the order of the code points.
    std::sort(queue.begin(), queue.end());
    // Seeds stand first in the queue and newly dated people join at the end, so the walk goes out
    // in rings and everybody is reached over the fewest links. The size is read anew each time
    // because the queue grows.
    for (std::size_t position = 0; position < queue.size(); ++position) {
        // A copy, because adding to the queue below may move its strings.
        const std::string current = queue[position];
        const int year = result.at(current);
        const auto links = graph.find(current);
        if (links == graph.end())
            continue;
        // The first year a person gets is final. This protects the recorded years and also ends
        // the walk when the links form a loop.
        for (const auto& [neighbour, relation] : links->second) {
            if (result.count(neighbour))
                continue;
            result[neighbour] = year + offset(relation);
            queue.push_back(neighbour);
        }
    }
    return result;
}

// The handles on which two results disagree (at most a few), for a readable failure.
std::vector<std::string> disagreements(const HandleMap<int>& actual, const HandleMap<int>& expected)
{
    std::vector<std::string> result;
    // Stops collecting after five entries, so a broken result on a large tree still gives a
    // readable message.
    const auto note = [&](const std::string& handle, const char* what) {
        if (result.size() < 5)
            result.push_back(handle + ": " + what);
    };
    // Two passes are needed: this one finds missing and wrong years, the next finds handles that
    // should not be there. An empty list therefore means that both tables are equal.
    for (const auto& [handle, year] : expected) {
        const auto found = actual.find(handle);
        if (found == actual.end())
            note(handle, "missing");
        else if (found->second != year)
            note(handle, ("got " + std::to_string(found->second) + ", want " + std::to_string(year)).c_str());
    }
    for (const auto& [handle, year] : actual)
        if (!expected.count(handle))
            note(handle, "unexpected");
    return result;
}

GrampsDate yearDate(int year)
{
    // A date with a plain year, which makes a seed as either birth or death.
    GrampsDate date;
    date.setRawValue(std::to_string(year));
    date.setYear(year);
    date.kind = GrampsDate::Kind::exact;
    return date;
}

GrampsDate endYearOnly(int year)
{
    // Has an end year but no year of its own, so it seeds a person only as a death date, through
    // the last of the three choices.
    GrampsDate date;
    date.setRawValue("before " + std::to_string(year));
    date.setEndYear(year);
    date.kind = GrampsDate::Kind::range;
    return date;
}

GrampsDate textual(const std::string& text)
{
    // Text without any year: the date is present but gives no seed. It shows whether the code asks
    // for the year and not just for the date.
    GrampsDate date;
    date.setRawValue(text);
    return date;
}

// A person reduced to what the estimation reads; an empty date stands for one that was never
// recorded.
struct PersonSpec {
    std::string handle;
    std::optional<GrampsDate> birth;
    std::optional<GrampsDate> death;
};
// The handles named here need not belong to any person in the table, which some cases use on
// purpose.
struct FamilySpec {
    std::string handle;
    std::optional<std::string> father;
    std::optional<std::string> mother;
    std::vector<std::string> children;
};

// The table is keyed by handle, so a handle given twice keeps the later entry.
HandleMap<GrampsPerson> peopleOf(const std::vector<PersonSpec>& entries)
{
    HandleMap<GrampsPerson> people;
    for (const PersonSpec& entry : entries) {
        GrampsPerson person;
        person.id = entry.handle;
        person.handle = entry.handle;
        person.birthDate = entry.birth;
        person.deathDate = entry.death;
        people[entry.handle] = person;
    }
    return people;
}

// Only the families' side of the links is filled in. The persons get no list of their families, so
// the estimates have to come from the family table alone.
HandleMap<GrampsFamily> familiesOf(const std::vector<FamilySpec>& entries)
{
    HandleMap<GrampsFamily> families;
    for (const FamilySpec& entry : entries) {
        GrampsFamily family;
        family.id = entry.handle;
        family.handle = entry.handle;
        family.fatherHandle = entry.father;
        family.motherHandle = entry.mother;
        family.childHandles.assign(entry.children.begin(), entry.children.end());
        families[entry.handle] = family;
    }
    return families;
}

TEST(BirthYearEstimation, EstimatesFollowTheNearestSeed)
{
    // One expected table serves both implementations.
    struct Case {
        const char* name;
        std::vector<PersonSpec> people;
        std::vector<FamilySpec> families;
        HandleMap<int> expected;
    };
    const std::optional<std::string> none;
    // In the case with a longer path, the seeds "a" and "z" are walked first and date "m" with
    // 1728 and "t" with 1928. Only then does "m" give "x" 1756, and the 1784 that "x" would give
    // "t" comes too late. In the case with two seeds beside one person, "a-seed" sorts first, so
    // the kid gets 1900 + 28 and not 1800 + 28.
    const std::vector<Case> cases = {
        {"no families: exactly the seeds",
         {{"a", yearDate(1900), std::nullopt},
          {"b", std::nullopt, yearDate(1950)},
          {"c", std::nullopt, std::nullopt},
          {"d", textual("about then"), std::nullopt},
          {"e", textual("unknown"), endYearOnly(1950)}},
         {},
         {{"a", 1900}, {"b", 1922}, {"e", 1922}}},
        {"two generations down from a birth year",
         {{"gp", yearDate(1900), std::nullopt}, {"p", std::nullopt, std::nullopt}, {"c", std::nullopt, std::nullopt}},
         {{"f1", "gp", none, {"p"}}, {"f2", none, "p", {"c"}}},
         {{"gp", 1900}, {"p", 1928}, {"c", 1956}}},
        {"death year seeds; parents and spouse follow",
         {{"x", std::nullopt, yearDate(1950)},
          {"w", std::nullopt, std::nullopt},
          {"fa", std::nullopt, std::nullopt},
          {"mo", std::nullopt, std::nullopt}},
         {{"marriage", "x", "w", {}}, {"birth", "fa", "mo", {"x"}}},
         {{"x", 1922}, {"w", 1922}, {"fa", 1894}, {"mo", 1894}}},
        {"two seeds next to one person: the first handle wins",
         {{"b-seed", yearDate(1800), std::nullopt},
          {"a-seed", yearDate(1900), std::nullopt},
          {"kid", std::nullopt, std::nullopt}},
         {{"f", "b-seed", "a-seed", {"kid"}}},
         {{"a-seed", 1900}, {"b-seed", 1800}, {"kid", 1928}}},
        {"one link from a seed beats a longer path from an earlier seed",
         {{"a", yearDate(1700), std::nullopt},
          {"m", std::nullopt, std::nullopt},
          {"z", yearDate(1900), std::nullopt},
          {"t", std::nullopt, std::nullopt}},
         {{"f1", "a", none, {"m"}}, {"f2", "m", none, {"x"}}, {"f3", "z", none, {"t"}}, {"f4", "x", none, {"t"}}},
         {{"a", 1700}, {"m", 1728}, {"z", 1900}, {"t", 1928}, {"x", 1756}}},
        {"father only, three undated children",
         {{"dad", yearDate(1870), std::nullopt},
          {"c1", std::nullopt, std::nullopt},
          {"c2", std::nullopt, std::nullopt},
          {"c3", std::nullopt, std::nullopt}},
         {{"f", "dad", none, {"c1", "c2", "c3"}}},
         {{"dad", 1870}, {"c1", 1898}, {"c2", 1898}, {"c3", 1898}}},
        {"a missing father is a node that passes estimates on",
         {{"kid", yearDate(1950), std::nullopt}, {"half", std::nullopt, std::nullopt}},
         {{"f1", "ghost", none, {"kid"}}, {"f2", "ghost", none, {"half", "unknownKid"}}},
         {{"kid", 1950}, {"ghost", 1922}, {"half", 1950}, {"unknownKid", 1950}}},
        {"recorded birth years are never changed",
         {{"p", yearDate(1900), std::nullopt},
          {"c", yearDate(1800), std::nullopt},
          {"s", yearDate(2000), yearDate(1990)}},
         {{"f", "p", "s", {"c"}}},
         {{"p", 1900}, {"c", 1800}, {"s", 2000}}},
        {"siblings come after the parent links of their family",
         // A damaged family in which the seeded person is both father and child: the other
         // child is reached as a child (+28) before as a sibling (+0).
         {{"x", yearDate(1900), std::nullopt}, {"y", std::nullopt, std::nullopt}},
         {{"f", "x", none, {"y", "x"}}},
         {{"x", 1900}, {"y", 1928}}},
        {"sibling group reached from one of its members",
         {{"c3", yearDate(1910), std::nullopt}, {"c1", std::nullopt, std::nullopt}, {"c2", std::nullopt, std::nullopt}},
         {{"f", none, none, {"c1", "c2", "c3", "c1", "c4"}}},
         {{"c1", 1910}, {"c2", 1910}, {"c3", 1910}, {"c4", 1910}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HandleMap<GrampsPerson> people = peopleOf(c.people);
        const HandleMap<GrampsFamily> families = familiesOf(c.families);
        EXPECT_EQ(GrampsDatabaseBuilder::propagateBirthYears(people, families), c.expected);
        // The plain version is held to the same table, since the random tests rely on it as their
        // measure.
        EXPECT_EQ(naiveEstimates(people, families), c.expected);
    }
}

TEST(BirthYearEstimation, SeedsAreWalkedInCodePointOrderOfTheirHandles)
{
    // Every seed is a parent of "kid"; the seed walked first gives the kid its year.
    struct Case {
        // In the order they are listed, which decides their years; the winner often stands second,
        // so walking in listed order would be noticed.
        std::vector<std::string> seeds;
        std::string first;
    };
    // The long handles agree in their first 17 bytes, so a comparison that stopped early could not
    // tell them apart.
    const std::vector<Case> cases = {
        {{"B", "a"}, "B"},                     // not case-insensitive
        {{"I9", "I10"}, "I10"},                // not numeric
        {{"\xC3\xA9", "z"}, "z"},              // é is U+00E9, after z
        {{"abcdefg", "abcdefgh"}, "abcdefg"},  // a prefix sorts first
        {{"_0123456789abcdef0", "_0123456789abcdef"}, "_0123456789abcdef"},
        {{"_0123456789abcdefB", "_0123456789abcdefA"}, "_0123456789abcdefA"},
        {{"_0123456789abcdef\xC3\xA9", "_0123456789abcdefz"}, "_0123456789abcdefz"},
        {{"ab\x01", "ab"}, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        std::vector<PersonSpec> people{{"kid", std::nullopt, std::nullopt}};
        std::vector<FamilySpec> families;
        HandleMap<int> expected;
        for (std::size_t i = 0; i < c.seeds.size(); ++i) {
            // The seeds get 1800 and 1810, so the kid's year shows which was walked first. For
            // "I9" and "I10" the winner is the second one, and the kid must get 1838 and not 1828.
            const int year = 1800 + 10 * static_cast<int>(i);
            people.push_back({c.seeds[i], yearDate(year), std::nullopt});
            // Each seed has a family of its own with the kid, so all seeds are exactly one link
            // away and only their order can decide.
            families.push_back({"f" + std::to_string(i), c.seeds[i], std::nullopt, {"kid"}});
            expected[c.seeds[i]] = year;
            if (c.seeds[i] == c.first)
                expected["kid"] = year + 28;
        }
        const HandleMap<GrampsPerson> peopleTable = peopleOf(people);
        const HandleMap<GrampsFamily> familyTable = familiesOf(families);
        EXPECT_EQ(GrampsDatabaseBuilder::propagateBirthYears(peopleTable, familyTable), expected);
        EXPECT_EQ(naiveEstimates(peopleTable, familyTable), expected);
    }
}

TEST(BirthYearEstimation, OrderOfFamiliesDecidesBetweenEquallyShortPaths)
{
    // "y" is both a sibling of the seed (family "sib") and its child (family "own"); whichever
    // family is linked first decides, and families are linked in the table's iteration order.
    const HandleMap<GrampsPerson> people =
        peopleOf({{"x", yearDate(1900), std::nullopt}, {"y", std::nullopt, std::nullopt}});
    const HandleMap<GrampsFamily> families =
        familiesOf({{"sib", std::nullopt, std::nullopt, {"x", "y"}}, {"own", "x", std::nullopt, {"y"}}});
    // The iteration order of the table is not fixed, so the expected year is derived from it. If
    // "sib" comes first, "y" takes 1900 as a sibling, otherwise 1928 as a child. Both functions
    // are given this same table object and see the same order.
    const bool siblingFirst = families.begin()->first == "sib";
    const HandleMap<int> expected{{"x", 1900}, {"y", siblingFirst ? 1900 : 1928}};
    EXPECT_EQ(GrampsDatabaseBuilder::propagateBirthYears(people, families), expected);
    EXPECT_EQ(naiveEstimates(people, families), expected);
}

// Seeded random trees with dangling handles, repeated children, parents listed among their own
// children, a person as both father and mother, and large sibling groups.
struct RandomTree {
    // Holds fewer people than the families may name; the rest are dangling handles.
    HandleMap<GrampsPerson> people;
    HandleMap<GrampsFamily> families;
};

RandomTree randomTree(std::uint32_t seed, std::size_t personCount, std::size_t familyCount, std::size_t largeFamilySize)
{
    std::mt19937 random(seed);
    // Takes the remainder directly because the numbers of mt19937 are fixed by the standard, while
    // the results of the standard distributions may differ between libraries. The bound must not
    // be zero.
    const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    RandomTree tree;
    std::vector<PersonSpec> entries;
    for (std::size_t i = 0; i < personCount; ++i) {
        PersonSpec entry{"P" + std::to_string(i), std::nullopt, std::nullopt};
        // Of 100 people about 12 get a birth year, 4 a death year, 2 only an end year of death and
        // 2 an unreadable birth date. The other 80 have no date and depend on their relatives.
        const std::size_t roll = below(100);
        if (roll < 12)
            entry.birth = yearDate(1500 + static_cast<int>(below(500)));
        else if (roll < 16)
            entry.death = yearDate(1550 + static_cast<int>(below(500)));
        else if (roll < 18)
            entry.death = endYearOnly(1550 + static_cast<int>(below(500)));
        else if (roll < 20)
            entry.birth = textual("unreadable");
        entries.push_back(entry);
    }
    tree.people = peopleOf(entries);

    // One draw in twenty names a handle with "X", which is not in the person table. With 50 people
    // these run from X0 to X12, few enough for several families to share one and be joined by it.
    // The added one keeps the bound above zero in tiny trees.
    const auto someone = [&]() -> std::string {
        if (below(20) == 0)
            return "X" + std::to_string(below(personCount / 4 + 1));  // names nobody
        return "P" + std::to_string(below(personCount));
    };
    std::vector<FamilySpec> families;
    for (std::size_t i = 0; i < familyCount; ++i) {
        FamilySpec family{"F" + std::to_string(i), std::nullopt, std::nullopt, {}};
        if (below(10) < 8)
            family.father = someone();
        // When there is a father, about one mother in fifty is the same person.
        if (below(10) < 8)
            family.mother = below(50) == 0 && family.father ? *family.father : someone();
        // The first two families get the large size, all others none to six children.
        const std::size_t size = i < 2 ? largeFamilySize : below(7);
        for (std::size_t c = 0; c < size; ++c) {
            // Three rolls in a hundred repeat a child already listed and one adds the father as
            // his own child. A roll below 3 with no child listed yet falls through to the father's
            // case.
            const std::size_t roll = below(100);
            if (roll < 3 && !family.children.empty())
                family.children.push_back(family.children[below(family.children.size())]);
            else if (roll < 4 && family.father)
                family.children.push_back(*family.father);
            else
                family.children.push_back(someone());
        }
        families.push_back(family);
    }
    tree.families = familiesOf(families);
    return tree;
}

// Where `estimates` differ from a walk of the whole tree.
std::vector<std::string> fromWholeWalk(const HandleMap<int>& estimates, const RandomTree& tree)
{
    // The whole walk is a fair measure for kept estimates because another test compares it with
    // the plain implementation on trees of the same kind.
    return disagreements(estimates, GrampsDatabaseBuilder::propagateBirthYears(tree.people, tree.families));
}

// A random tree, its links kept for later edits, and the estimates made on them.
struct KeptTree {
    RandomTree tree;
    // Carried from edit to edit: each update changes this table in place and does not start anew.
    HandleMap<int> estimates;
    // The links that match the families as they are now; an edit to the families has to be passed
    // on to them before they are used again.
    std::shared_ptr<BirthYearGraph> graph;
};

KeptTree keptTree(std::uint32_t seed, std::size_t people, std::size_t families, std::size_t largeFamily)
{
    KeptTree kept{randomTree(seed, people, families, largeFamily), {}, nullptr};
    // Starts with an empty table. This form of the call fills in all estimates and also returns
    // the links it walked, which the later calls need.
    kept.graph = GrampsDatabaseBuilder::updateBirthYears(kept.estimates, kept.tree.people, kept.tree.families);
    // Checked before any edit, so a later difference must come from an update and not from the
    // start.
    EXPECT_EQ(fromWholeWalk(kept.estimates, kept.tree), std::vector<std::string>{});
    return kept;
}

TEST(BirthYearEstimation, MatchesThePlainAlgorithmOnRandomTrees)
{
    struct Case {
        std::uint32_t seed;
        std::size_t people;
        std::size_t families;
        std::size_t largeFamily;
    };
    // The sizes cover small trees, trees with more people than families and the reverse, and
    // sibling groups of up to 800.
    const std::vector<Case> cases = {
        {1, 50, 20, 5},       {2, 200, 120, 12},   {3, 1000, 600, 40},
        {4, 3000, 1500, 600}, {5, 3000, 400, 800}, {6, 400, 1200, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        const RandomTree tree = randomTree(c.seed, c.people, c.families, c.largeFamily);
        const HandleMap<int> estimates = GrampsDatabaseBuilder::propagateBirthYears(tree.people, tree.families);
        EXPECT_EQ(disagreements(estimates, naiveEstimates(tree.people, tree.families)), std::vector<std::string>{});
        // Two empty results would also agree, so a minimum is asked for: with 3000 people, more
        // than 300 must have a year. Seeds alone should make up about 18 in 100.
        EXPECT_GT(estimates.size(), c.people / 10);
        // Holds for any tree, whatever the plain version says: a recorded birth year is the
        // estimate.
        for (const auto& [handle, person] : tree.people) {
            if (person.birthDate && person.birthDate->year()) {
                EXPECT_EQ(estimates.at(handle), *person.birthDate->year()) << handle;
            }
        }
    }
}

// A family may spell a person's handle in another normalization form than the person table
// does; the links join the two as the database's tables do, in a walk of the whole tree and on
// links kept for later edits.
TEST(BirthYearEstimation, HandlesMatchUnderCanonicalEquivalence)
{
    const std::string composed = "P\xC3\x89";     // P, then E with acute accent as one code point
    const std::string decomposed = "PE\xCC\x81";  // P, E, then a combining acute accent
    struct Case {
        std::string person;  // as the person table has it
        std::string named;   // as the family names the father
    };
    // Each spelling is used once on either side, and the last case with equal spellings shows the
    // result to expect.
    const std::vector<Case> cases = {{composed, decomposed}, {decomposed, composed}, {composed, composed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.person + " named " + c.named);
        HandleMap<GrampsPerson> people = peopleOf({{c.person, yearDate(1900), {}}, {"C", {}, {}}});
        const HandleMap<GrampsFamily> families = familiesOf({{"F", c.named, std::nullopt, {"C"}}});
        const HandleMap<int> whole = GrampsDatabaseBuilder::propagateBirthYears(people, families);
        // Two entries, the father and the child. Three would mean that the father's two spellings
        // had become two people.
        EXPECT_EQ(whole.size(), 2U);
        // The child has no date, so 1900 + 28 can only arrive over the link through the other
        // spelling.
        EXPECT_EQ(whole.at("C"), 1928);

        HandleMap<int> estimates;
        const std::shared_ptr<BirthYearGraph> graph =
            GrampsDatabaseBuilder::updateBirthYears(estimates, people, families);
        EXPECT_EQ(estimates, whole);
        people.at(c.person).birthDate = yearDate(1800);
        // The changed person is reported under the family's spelling, while the table may hold the
        // other one, so the update has to join the two as well.
        ASSERT_TRUE(GrampsDatabaseBuilder::updateBirthYears(estimates, people, *graph, {c.named}));
        EXPECT_EQ(estimates.size(), 2U);
        // The new year must replace the earlier estimate: 1800 + 28 in place of 1928.
        EXPECT_EQ(estimates.at("C"), 1828);
    }
}

// An edit that changes only persons' dates walks again just the groups linked to them, on the
// links kept from the version before; the result must equal a walk of the whole tree, also
// where the edit removes a group's last seed or gives one to a group without.
TEST(BirthYearEstimation, RedatedPersonsAreEstimatedAgainOnKeptLinks)
{
    struct Case {
        std::uint32_t seed;
        std::size_t people;
        std::size_t families;
        std::size_t largeFamily;
        std::size_t perEdit;  // persons redated at once
    };
    const std::vector<Case> cases = {
        {11, 60, 15, 4, 1},
        {12, 2000, 300, 40, 1},    // many small groups
        {13, 2000, 1500, 200, 3},  // one large group
        {14, 800, 200, 500, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        // The three parts are edited side by side from here on, and the links are used again in
        // every round.
        auto [tree, estimates, graph] = keptTree(c.seed, c.people, c.families, c.largeFamily);
        ASSERT_TRUE(graph);
        std::mt19937 random(c.seed);
        for (int edit = 0; edit < 60; ++edit) {
            SCOPED_TRACE("edit " + std::to_string(edit));
            std::vector<std::string> redated;
            // The same person may be drawn twice in one edit and is then reported twice; the later
            // dates count.
            for (std::size_t i = 0; i < c.perEdit; ++i) {
                const std::string handle = "P" + std::to_string(random() % c.people);
                GrampsPerson& person = tree.people.at(handle);
                // A quarter of the draws give a birth year, a quarter only an end year of death,
                // and half remove both dates. Removing is the most frequent so that groups do lose
                // their last seed.
                switch (random() % 4) {
                case 0:
                    person.birthDate = yearDate(1500 + static_cast<int>(random() % 500));
                    person.deathDate.reset();
                    break;
                case 1:
                    person.birthDate.reset();
                    person.deathDate = endYearOnly(1550 + static_cast<int>(random() % 500));
                    break;
                default:
                    person.birthDate.reset();
                    person.deathDate.reset();
                }
                redated.push_back(handle);
            }
            // The persons are changed first and then reported, since the update reads their dates
            // from the table. True means that the kept links were enough.
            ASSERT_TRUE(GrampsDatabaseBuilder::updateBirthYears(estimates, tree.people, *graph, redated));
            // The estimates are carried on, so an error would spread into later rounds. Stopping
            // at the first difference names the edit that caused it.
            ASSERT_EQ(fromWholeWalk(estimates, tree), std::vector<std::string>{});
        }
        // A person the links were not made with is not guessed at.
        const HandleMap<int> kept = estimates;
        // False says that the links cannot answer. The table must then be just as it was before
        // the call, so that a caller can still do a whole walk.
        EXPECT_FALSE(GrampsDatabaseBuilder::updateBirthYears(estimates, tree.people, *graph, {"newcomer"}));
        EXPECT_EQ(estimates, kept);
    }
}

// Family and person edits on the kept links: families changed, removed and added (a new one
// may take the table place of one removed in the same edit), persons added and removed. After
// every edit the estimates must equal a walk of the whole tree.
TEST(BirthYearEstimation, FamilyEditsRelinkTheKeptGraph)
{
    struct Case {
        std::uint32_t seed;
        std::size_t people;
        std::size_t families;
        std::size_t largeFamily;
        std::size_t perEdit;  // families and persons changed at once
        int edits;
    };
    // The last tree is far larger and each check walks all of it, hence only 20 edits there.
    const std::vector<Case> cases = {
        {21, 60, 15, 4, 1, 80},       {22, 2000, 300, 40, 2, 80},  // many small groups: edits join and split them
        {23, 2000, 1500, 200, 3, 80},                              // one large group
        {24, 800, 200, 500, 2, 80},                                // large sibling groups changed
        {25, 30000, 9000, 30, 4, 20},  // large enough for the groups to be walked on several threads
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        auto [tree, estimates, graph] = keptTree(c.seed, c.people, c.families, c.largeFamily);
        ASSERT_TRUE(graph);
        std::mt19937 random(c.seed);
        const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        // Besides the usual people this draws handles that may come and go during the edits, so a
        // family can name a person before they exist or after they were removed.
        const auto someone = [&]() -> std::string {
            const std::size_t roll = below(20);
            if (roll == 0)
                return "X" + std::to_string(below(c.people / 4 + 1));  // names nobody, or a newcomer
            if (roll == 1)
                return "N" + std::to_string(below(40));  // persons added and removed by the edits
            return "P" + std::to_string(below(c.people));
        };
        // Builds a family under a given handle with the same oddities as the random trees: missing
        // parents, one person as both parents, repeated children.
        const auto randomFamily = [&](const std::string& handle) {
            GrampsFamily family;
            family.handle = handle;
            family.id = handle;
            if (below(10) < 8)
                family.fatherHandle = someone();
            if (below(10) < 8)
                family.motherHandle = below(30) == 0 && family.fatherHandle ? family.fatherHandle->str() : someone();
            const std::size_t size = below(6);
            for (std::size_t i = 0; i < size; ++i) {
                if (below(20) == 0 && !family.childHandles.empty())
                    family.childHandles.push_back(family.childHandles.front());
                else
                    family.childHandles.push_back(someone());
            }
            return family;
        };
        // Counts up over all edits and is never set back, so each added family has a new handle.
        std::size_t newFamilies = 0;
        for (int edit = 0; edit < c.edits; ++edit) {
            SCOPED_TRACE("edit " + std::to_string(edit));
            // The update compares the families before and after the edit, so this copy must be
            // made before anything is changed.
            const HandleMap<GrampsFamily> familiesBefore = tree.families;
            std::vector<std::string> changedFamilies;
            std::vector<std::string> changedPersons;
            for (std::size_t i = 0; i < c.perEdit; ++i) {
                const std::string familyHandle = "F" + std::to_string(below(c.families));
                // Only the families the tree started with are drawn here; those added later with
                // "G" stay as they were made.
                switch (below(6)) {
                case 0:  // removed
                    // Erasing gives zero when an earlier edit has already removed the family, and
                    // then there is no change to report.
                    if (tree.families.erase(familyHandle))
                        changedFamilies.push_back(familyHandle);
                    break;
                case 1: {  // added, taking the place of the last one removed if any
                    const std::string handle = "G" + std::to_string(newFamilies++);
                    tree.families.try_emplace(handle, randomFamily(handle));
                    changedFamilies.push_back(handle);
                    break;
                }
                case 2: {  // a child added to or taken from a family
                    const auto found = tree.families.find(familyHandle);
                    if (found == tree.families.end())
                        break;
                    auto& children = found->second.childHandles;
                    // Taking away needs at least one child, so an empty family always gets one.
                    // The position for a new child may be the end, hence the bound of size plus
                    // one. The place matters because links follow the order of the children.
                    if (!children.empty() && below(2) == 0)
                        children.erase(children.begin() + static_cast<std::ptrdiff_t>(below(children.size())));
                    else
                        children.insert(children.begin() + static_cast<std::ptrdiff_t>(below(children.size() + 1)),
                                        someone());
                    changedFamilies.push_back(familyHandle);
                    break;
                }
                case 3: {  // a parent replaced or removed
                    const auto found = tree.families.find(familyHandle);
                    if (found == tree.families.end())
                        break;
                    // A reference to the optional inside the family, so the lines below change the
                    // table itself. One time in three the parent is removed, otherwise replaced,
                    // possibly by the same person.
                    auto& parent = below(2) == 0 ? found->second.fatherHandle : found->second.motherHandle;
                    if (below(3) == 0)
                        parent.reset();
                    else
                        parent = someone();
                    changedFamilies.push_back(familyHandle);
                    break;
                }
                case 4: {  // a person added (maybe one families already name) or removed
                    const std::string handle = below(2) == 0 ? "N" + std::to_string(below(40)) : someone();
                    // A person who was there is now gone, and one who was not is added, half of
                    // them with a birth year. Families may still name a removed person, who then
                    // loses the recorded date but can pass estimates on.
                    if (tree.people.erase(handle) == 0) {
                        GrampsPerson person;
                        person.handle = handle;
                        person.id = handle;
                        if (below(2) == 0)
                            person.birthDate = yearDate(1500 + static_cast<int>(below(500)));
                        tree.people.try_emplace(handle, person);
                    }
                    changedPersons.push_back(handle);
                    break;
                }
                default: {  // redated
                    // Drawn from the original people only, who may have been removed by an earlier
                    // edit.
                    const std::string handle = "P" + std::to_string(below(c.people));
                    const auto found = tree.people.find(handle);
                    if (found == tree.people.end())
                        break;
                    // The death date is left alone, so a person who loses the birth year may still
                    // be a seed through it.
                    found->second.birthDate.reset();
                    if (below(2) == 0)
                        found->second.birthDate = yearDate(1500 + static_cast<int>(below(500)));
                    changedPersons.push_back(handle);
                }
                }
            }
            // Gets both states of the families together with the handles that changed, and brings
            // the estimates and the links up to date in one call. A handle may be listed more than
            // once if the edit touched it repeatedly.
            GrampsDatabaseBuilder::updateBirthYears(estimates, tree.people, familiesBefore, tree.families, *graph,
                                                    changedFamilies, changedPersons);
            ASSERT_EQ(fromWholeWalk(estimates, tree), std::vector<std::string>{});
        }
        // The links kept through all those edits still serve a date-only edit.
        GrampsPerson& person = tree.people.at("P0");
        person.birthDate = yearDate(1234);
        // Uses the form that takes only persons, which relies on the links being as complete as if
        // they had been made anew.
        ASSERT_TRUE(GrampsDatabaseBuilder::updateBirthYears(estimates, tree.people, *graph, {"P0"}));
        EXPECT_EQ(fromWholeWalk(estimates, tree), std::vector<std::string>{});
    }
}

TEST(BirthYearEstimation, HugeSiblingGroupGetsOneYear)
{
    // Far beyond what pairwise sibling links could hold in memory.
    constexpr std::size_t childCount = 30000;
    // In pairs these children would need about 450 million links, each stored twice.
    std::vector<std::string> children;
    for (std::size_t i = 0; i < childCount; ++i)
        children.push_back("c" + std::to_string(i));
    // Only one child and the mother are in the person table. The other children exist just as
    // names in the family and must get a year all the same.
    const HandleMap<GrampsPerson> people =
        peopleOf({{"c17", yearDate(1777), std::nullopt}, {"mother", std::nullopt, std::nullopt}});
    const HandleMap<GrampsFamily> families = familiesOf({{"f", std::nullopt, "mother", children}});

    const HandleMap<int> estimates = GrampsDatabaseBuilder::propagateBirthYears(people, families);
    // All children, whether in the table or not, and the mother.
    EXPECT_EQ(estimates.size(), childCount + 1);
    // The mother is reached upwards from the one dated child: 1777 - 28. The siblings take 1777
    // unchanged.
    EXPECT_EQ(estimates.at("mother"), 1749);
    EXPECT_TRUE(std::all_of(children.begin(), children.end(),
                            [&](const std::string& child) { return estimates.at(child) == 1777; }));
}

TEST(BirthYearEstimation, ExtremeYearsDoNotOverflow)
{
    // Each step of 28 years would leave the range of int here. Even the seed of "late" is at risk,
    // since INT_MIN + 3 less 28 lies below the smallest value.
    const HandleMap<GrampsPerson> people = peopleOf({{"old", yearDate(INT_MIN), std::nullopt},
                                                     {"young", yearDate(INT_MAX), std::nullopt},
                                                     {"late", std::nullopt, yearDate(INT_MIN + 3)}});
    const HandleMap<GrampsFamily> families = familiesOf({{"f1", "young", std::nullopt, {"kid"}},
                                                         {"f2", std::nullopt, std::nullopt, {"old", "parentOfOld"}},
                                                         {"f3", "grandparent", std::nullopt, {"old"}}});
    // Years stop at the ends of the range: "kid" stays at INT_MAX, and "late" and "grandparent" at
    // INT_MIN. Despite the name, "parentOfOld" is listed as a fellow child of "old" in "f2", so it
    // takes that year without any step.
    const HandleMap<int> expected{{"old", INT_MIN}, {"young", INT_MAX},       {"late", INT_MIN},
                                  {"kid", INT_MAX}, {"parentOfOld", INT_MIN}, {"grandparent", INT_MIN}};
    EXPECT_EQ(GrampsDatabaseBuilder::propagateBirthYears(people, families), expected);
}

}  // namespace
