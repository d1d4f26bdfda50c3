// The sidebar's person list (search, gender filter, orders), the missing-data marking and the
// view-model choices' raw values.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <QSignalSpy>

#include "model/shared/Text.hpp"

#include "ViewModelTestSupport.hpp"
#include "state/PersonList.hpp"

using namespace TestTrees;

namespace {

// allPeople (surname order): I18 (no name), I10 Adler, I1 Berg, F1 Endyear, I20 Nobirth,
// I7 Range, I2 Voss, I3 Zeller.
DatabasePtr sampleTree()
{
    // The data is built for overlapping hits: "anna" occurs in two first names, in Susanna and in
    // Savannah, and three people share the birth year 1802. Handles differ from identifiers so
    // that a test can tell which of the two a lookup uses. Fields not named keep their defaults.
    return tree({
        {.handle = "p1",
         .id = "I1",
         .firstName = "Anna",
         .surname = "Berg",
         .gender = Gender::female,
         .birthDate = year(1802),
         .birthPlace = "Hamburg",
         .deathDate = year(1870),
         .deathPlace = "Kiel"},
        {.handle = "p2",
         .id = "I2",
         .firstName = "Susanna",
         .surname = "Voss",
         .gender = Gender::female,
         .birthDate = year(1790),
         .birthPlace = "Bremen"},
        {.handle = "p3",
         .id = "I10",
         .firstName = "Bernd",
         .surname = "Adler",
         .gender = Gender::male,
         .birthDate = year(1802),
         .deathPlace = "Savannah"},
        {.handle = "p4",
         .id = "I3",
         .firstName = "anna",
         .surname = "Zeller",
         .gender = Gender::female,
         .birthDate = year(1802)},
        {.handle = "p5", .id = "I18", .firstName = "", .surname = "", .gender = Gender::unknown},
        // Death known only by the end of a range.
        {.handle = "p6",
         .id = "F1",
         .firstName = "Carl",
         .surname = "Endyear",
         .gender = Gender::male,
         .deathDate = GrampsDate::fromRange("", "1850", false)},
        // Birth known only by the end of a range: not searchable by that year.
        {.handle = "p7",
         .id = "I7",
         .firstName = "Dora",
         .surname = "Range",
         .gender = Gender::female,
         .birthDate = GrampsDate::fromRange("", "1850", false)},
        {.handle = "p8",
         .id = "I20",
         .firstName = "Emil",
         .surname = "Nobirth",
         .gender = Gender::male,
         .deathDate = year(1799)},
    });
}

}  // namespace

TEST(PersonList, SearchLooksAtNameIdentifierYearsAndPlaces)
{
    const PersonSearchIndex index(sampleTree());
    struct Case {
        std::string query;
        std::vector<std::string> expected;  // in surname order
    };
    // Space around a query is dropped and its letter case ignored; a query of nothing but space
    // lists everybody. "anna berg" matches because first name and surname form one text with a
    // single space between them. The last query is built with its length of 5, since without it
    // the string would end at the NUL and become "an", which does find people.
    const std::vector<Case> cases = {
        {"", {"I18", "I10", "I1", "F1", "I20", "I7", "I2", "I3"}},
        {" \n\t ", {"I18", "I10", "I1", "F1", "I20", "I7", "I2", "I3"}},
        // Name in any letter case, inside a longer name, and a death place (Savannah).
        {"  ANNA \n", {"I10", "I1", "I2", "I3"}},
        // Birth years 1802, death year 1850 (range end), identifier I18; not 1790, 1799, I2.
        {"18", {"I18", "I10", "I1", "F1", "I3"}},
        {"1850", {"F1"}},
        {"1799", {"I20"}},
        {"kiel", {"I1"}},
        {"BREMEN", {"I2"}},
        {"hamburg", {"I1"}},
        {"unknown", {"I18"}},
        {"i20", {"I20"}},
        {"anna berg", {"I1"}},
        // No text spans two fields or two people.
        {"berg\nkiel", {}},
        {"bergi1", {}},
        {"bremenanna", {}},
        {"nobody", {}},
        {std::string("an\0na", 5), {}},
    };
    // With every gender admitted and the surname order, the query alone decides which rows appear.
    for (const Case& c : cases) {
        const PersonRows rows = PersonList::filter(index, c.query, GenderFilter::all, PersonSortOrder::surname);
        EXPECT_EQ(ids(rows), c.expected) << "query \"" << c.query << '"';
    }
}

TEST(PersonList, SearchFoldsLetterCaseBeyondAscii)
{
    const PersonSearchIndex index(tree({
        {.handle = "a",
         .id = "I1",
         .firstName = "Jürgen",
         .surname = "Öztürk",
         .gender = Gender::male,
         .birthPlace = "Straße"},
        {.handle = "b", .id = "I2", .firstName = "Élise", .surname = "Ångström", .gender = Gender::female},
    }));
    // Folding has to go further than lowering ASCII letters: ß becomes "ss", so STRASSE finds
    // Straße, and an E followed by a combining accent has to equal the single character É.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"JÜRGEN", {"I1"}},
        {"öztürk", {"I1"}},
        {"STRASSE", {"I1"}},
        {"élise ÅNGSTRÖM", {"I2"}},
        // The same text in decomposed form (E + combining acute).
        {"E\xCC\x81lise", {"I2"}},
    };
    for (const auto& [query, expected] : cases) {
        const PersonRows rows = PersonList::filter(index, query, GenderFilter::all, PersonSortOrder::surname);
        EXPECT_EQ(ids(rows), expected) << query;
    }
}

// Places are folded once per tree and shared by the people born or dead there: a person is
// found by either of its places, by none it lacks, and never by text that runs from one field
// or place into the next.
TEST(PersonList, SearchFindsPeopleByEitherPlace)
{
    // Kiel is a birth place for I2 and a death place for I3, and Kielce contains it, so one place
    // text must lead to people in either role. I4 has no place, and I6 has an empty birth place
    // beside a real death place; neither may shift the places of the others.
    const DatabasePtr db = tree({
        {.handle = "a",
         .id = "I1",
         .firstName = "Ada",
         .surname = "Aal",
         .birthDate = year(1850),
         .birthPlace = "Ja\xC3\xA9n",
         .deathPlace = "\xC3\x85RHUS"},
        {.handle = "b", .id = "I2", .firstName = "Bob", .surname = "Bell", .birthPlace = "Kiel"},
        {.handle = "c", .id = "I3", .firstName = "Cy", .surname = "Cole", .birthPlace = "Bremen", .deathPlace = "Kiel"},
        {.handle = "d", .id = "I4", .firstName = "Dan", .surname = "Dorn"},
        {.handle = "e", .id = "I5", .firstName = "Eve", .surname = "Eck", .birthPlace = "Kielce"},
        {.handle = "f", .id = "I6", .firstName = "Fay", .surname = "Fink", .birthPlace = "", .deathPlace = "Hamburg"},
    });
    const PersonSearchIndex index(db);
    // "b" mixes both kinds of hit: I2 by the name Bob, I3 by Bremen and I6 by Hamburg, joined into
    // one list in surname order. In the query "kiel" with a NUL, the length 5 keeps the NUL, so it
    // would match only if something between two stored texts could be searched.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {"I1", "I2", "I3", "I4", "I5", "I6"}},
        // One place shared by a birth and a death, and a longer place that contains it.
        {"KIEL", {"I2", "I3", "I5"}},
        {"kielc", {"I5"}},
        // Only a birth place, only a death place.
        {"bremen", {"I3"}},
        {"hamburg", {"I6"}},
        // Folded beyond ASCII, in either composition; accents still count.
        {"JA\xC3\x89N", {"I1"}},
        {"Ja"
         "e\xCC\x81"
         "n",
         {"I1"}},
        {"jaen", {}},
        {"\xC3\xA5rhus", {"I1"}},
        {"aarhus", {}},
        // Found by name between people found by place.
        {"b", {"I2", "I3", "I6"}},
        // Nothing spans a place's end: not into the other place, not from a year into a place,
        // not into the next place met in the tree.
        {"\xC3\xA9n\xC3\xA5", {}},
        {"1850ja", {}},
        {"bremenkiel", {}},
        {"kielkiel", {}},
        {"kielbremen", {}},
        {std::string("kiel\0", 5), {}},
        {"dorn", {"I4"}},
    };
    for (const auto& [query, expected] : cases) {
        const PersonRows rows = PersonList::filter(index, query, GenderFilter::all, PersonSortOrder::surname);
        EXPECT_EQ(ids(rows), expected) << query;
    }
}

TEST(PersonList, FastSearchAgreesWithFieldByFieldContainment)
{
    // Names and places of many lengths, so that hits fall on every byte position of the
    // joined text, its end included; every short piece of every field is searched for.
    const std::vector<std::string> words = {"Al",         "Bo", "Ceci",        "Dagmar", "Eberhardina",
                                            "Fynn",       "Gö", "Hannelore",   "Ira",    "Jo",
                                            "Karl-Heinz", "Lu", "Maximiliane", "Nö",     "Ottilie"};
    std::vector<PersonSpec> people;
    // The steps 7 and 5 through the fifteen words pair names and places of different lengths. For
    // i = 1 the surname is words[10], Karl-Heinz, and the death place words[6] + "stadt", Göstadt.
    // Every third person has no death place.
    for (std::size_t i = 0; i < 40; ++i) {
        const std::string& first = words[i % words.size()];
        const std::string& last = words[(i * 7 + 3) % words.size()];
        std::optional<std::string> place;
        if (i % 3 != 0)
            place = words[(i * 5 + 1) % words.size()] + "stadt";
        // Birth places shared by several people, some also somebody's death place.
        std::optional<std::string> birthPlace;
        // Where i % 4 is 1 there is no birth place. For the others the index (i * 3 + 2) % 6 is 2
        // for even i and 5 for odd i, so the birth place is Cecistadt or Fynndorf and many people
        // share each.
        if (i % 4 != 1)
            birthPlace = words[(i * 3 + 2) % 6] + (i % 2 == 0 ? "stadt" : "dorf");
        // Identifiers run from X0 to X1443, so their lengths vary as well. Birth years run from
        // 1700 to 1973. The empty braces before the last value leave out the death date.
        people.push_back({"h" + std::to_string(i),
                          "X" + std::to_string(i * 37),
                          first,
                          last,
                          Gender::unknown,
                          year(1700 + static_cast<int>(i) * 7),
                          birthPlace,
                          {},
                          place});
    }
    const DatabasePtr db = tree(people);
    const PersonSearchIndex index(db);

    // The plain counterpart of the index: the folded texts of one person, kept apart. The year can
    // be dereferenced unchecked because the loop above gives everybody a birth year. No death year
    // is listed because nobody has a death date.
    const auto fieldsOf = [](const GrampsPerson& person) {
        std::vector<std::string> fields = {Text::foldForSearch(person.fullName()), Text::foldForSearch(person.id),
                                           std::to_string(*person.birthDate->year())};
        if (person.birthPlace)
            fields.push_back(Text::foldForSearch(*person.birthPlace));
        if (person.deathPlace)
            fields.push_back(Text::foldForSearch(*person.deathPlace));
        return fields;
    };
    // The set drops the many pieces that fields have in common, so each is searched for once.
    std::set<std::string> queries;
    for (const GrampsPerson* person : db->allPeople) {
        for (const std::string& field : fieldsOf(*person)) {
            // Positions are bytes, not characters, so some pieces start or end inside the two
            // bytes of an ö. The pieces come from folded fields and need no further folding. The
            // field "x0" gives "x", "x0" and "0".
            for (std::size_t start = 0; start < field.size(); ++start) {
                for (std::size_t length = 1; length <= 6 && start + length <= field.size(); ++length)
                    queries.insert(field.substr(start, length));
            }
        }
    }
    for (const std::string& query : queries) {
        std::vector<std::uint32_t> expected;
        for (std::size_t i = 0; i < db->allPeople.size(); ++i) {
            const auto fields = fieldsOf(*db->allPeople[i]);
            // One field must hold the whole query, so a hit that runs from one field into the next
            // would show up as a row too many.
            if (std::any_of(fields.begin(), fields.end(),
                            [&](const std::string& field) { return Text::containsFolded(field, query); }))
                expected.push_back(static_cast<std::uint32_t>(i));
        }
        // matching answers with row numbers in allPeople, in ascending order, which is how
        // expected was filled. The assertion ends the test at the first difference; otherwise one
        // fault could print thousands of queries.
        ASSERT_EQ(index.matching(query), expected) << '"' << query << '"';
    }
}

// A tree of many thousands is folded in ranges on several threads: every person's text is still
// found at its own row, across the seams between the ranges.
TEST(PersonList, SearchOfALargeTreeFindsEveryPersonAtItsRow)
{
    const std::vector<std::string> words = {"Al",           "Bo",    "Ceci", "Dagmar",
                                            "G\xC3\xB6ran", "Hanne", "Ira",  "N\xC3\xB6lle"};
    std::vector<PersonSpec> people;
    constexpr std::size_t count = 30000;
    // The number always has six digits and stands between Q and Z, so no identifier is contained
    // in another and a search for one must give exactly one row. The words give only 64 different
    // full names for 30000 people.
    for (std::size_t i = 0; i < count; ++i)
        people.push_back({"h" + std::to_string(i),
                          "Q" + std::to_string(100000 + i) + "Z",
                          words[i % words.size()],
                          words[(i / words.size()) % words.size()],
                          Gender::unknown,
                          year(1500 + static_cast<int>(i % 400)),
                          {},
                          {},
                          std::nullopt});
    const DatabasePtr db = tree(people);
    const PersonSearchIndex index(db);
    ASSERT_EQ(index.size(), count);
    // The stride is a prime, so the 31 rows tested fall at varied offsets, not at the same place
    // in blocks of a round size. The person is read from allPeople by row, as the tree is in
    // surname order and not in the order of the specs.
    for (std::size_t row = 0; row < count; row += 997) {
        const GrampsPerson& person = *db->allPeople[row];
        EXPECT_EQ(index.matching(Text::foldForSearch(person.id)),
                  std::vector<std::uint32_t>{static_cast<std::uint32_t>(row)})
            << person.id;
    }
    // Common words test long results. A surname hit lies in a block of neighbouring rows, a
    // first-name hit is scattered through the tree, and a person with the word in both names must
    // still be listed once.
    for (const std::string& word : {std::string("g\xC3\xB6ran"), std::string("dagmar")}) {
        std::vector<std::uint32_t> expected;
        for (std::size_t row = 0; row < count; ++row)
            if (Text::containsFolded(Text::foldForSearch(db->allPeople[row]->fullName()), word))
                expected.push_back(static_cast<std::uint32_t>(row));
        EXPECT_EQ(index.matching(word), expected) << word;
    }
}

// The index of an edited large tree, made from the previous one (whose text lies in several
// pieces), finds what an index made afresh finds.
TEST(PersonList, TheIndexOfAnEditedLargeTreeEqualsOneMadeAfresh)
{
    const std::vector<std::string> words = {"Al", "Bo", "Ceci", "Dagmar", "G\xC3\xB6ran", "Hanne", "Ira"};
    std::vector<PersonSpec> people;
    // Being a compile-time constant, count can be used in the edits below although their lambdas
    // capture nothing.
    constexpr std::size_t count = 20000;
    for (std::size_t i = 0; i < count; ++i)
        people.push_back({"h" + std::to_string(i), "Q" + std::to_string(100000 + i) + "Z", words[i % words.size()],
                          words[(i / words.size()) % words.size()], Gender::unknown,
                          year(1500 + static_cast<int>(i % 400))});
    // A few places, most people without one.
    for (std::size_t i = 0; i < count; i += 5)
        people[i].birthPlace = words[(i / 5) % words.size()] + "feld";
    // The steps 5 and 11 overlap, so some people have both places, some one and most none. Birth
    // places end in "feld" and death places start with "Alt", so the two sets have no place in
    // common until an edit mixes them.
    for (std::size_t i = 2; i < count; i += 11)
        people[i].deathPlace = "Alt" + words[(i / 11) % words.size()];
    const DatabasePtr before = tree(people);
    // All cases start from this one index, so making a new index from it must leave it unchanged;
    // otherwise a case would depend on those before it.
    const PersonSearchIndex previous(before);

    struct Case {
        const char* reason;
        std::function<void(std::vector<PersonSpec>&)> edit;
    };
    // The edits differ in what they do to the rows. A new surname Zz moves a person to the end of
    // the order. Erasing one person and adding an Aaberg, who sorts before every Al, shifts the
    // rows of nearly all the others, so text taken over must be matched to new rows.
    const std::vector<Case> cases = {{"one renamed", [](auto& edited) { edited[8192].firstName = "Xaver"; }},
                                     {"another renamed", [](auto& edited) { edited[count - 3].surname = "Zz"; }},
                                     {"added and removed",
                                      [](auto& edited) {
                                          edited.erase(edited.begin() + 100);
                                          edited.push_back({"new", "Q1Z", "Nils", "Aaberg", Gender::male, year(1999)});
                                      }},
                                     // Places the previous index has, in another spelling, and
                                     // places it lacks, on a changed and on an added person.
                                     {"places changed", [](auto& edited) {
                                          // "ALTBO" folds to the same text as the known death
                                          // place Altbo and is now a birth place.
                                          edited[9000].birthPlace = "ALTBO";
                                          edited[9001].deathPlace = "Ja\xC3\xA9n";
                                          // This person had a birth place, since 10 is a multiple
                                          // of 5, and must no longer be found by it.
                                          edited[10].birthPlace.reset();
                                          // Alfeld was known only as a birth place until now.
                                          edited[12].deathPlace = "Alfeld";
                                          // The added person dies in the place that edited[9001]
                                          // has just brought in, so one new place arrives twice in
                                          // a single edit.
                                          edited.push_back({.handle = "new",
                                                            .id = "Q2Z",
                                                            .firstName = "Nils",
                                                            .surname = "Aaberg",
                                                            .birthPlace = "\xC3\x85RHUS",
                                                            .deathPlace = "Ja\xC3\xA9n"});
                                      }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Each case edits its own copy, so that the tree differs from before by that one edit.
        std::vector<PersonSpec> edited = people;
        c.edit(edited);
        const DatabasePtr after = tree(edited);
        // The change has to be measured from the very tree that previous was made from; measured
        // from another one, it would not say which of its texts still hold.
        const PersonSearchIndex followed(previous, after, TreeChange::between(*before, *after));
        const PersonSearchIndex afresh(after);
        ASSERT_EQ(followed.size(), afresh.size());
        // q108192z and q119997z are the identifiers of the two renamed people, who must still be
        // found by them. "dfeld" occurs in no place: no word ends in d. The empty query compares
        // the complete list of rows.
        for (const char* query : {"", "xaver", "zz", "nils", "g\xC3\xB6ran", "q108192z", "q119997z", "1999", "a",
                                  "feld", "alfeld", "altbo", "ja\xC3\xA9n", "\xC3\xA5rhus", "dfeld"})
            EXPECT_EQ(followed.matching(query), afresh.matching(query)) << query;
    }
}

// Indexes made one from another over several edits: each takes over the places of the one
// before, adds those an edit brings, and finds what a search field by field finds.
TEST(PersonList, ThePlacesOfEditsInARowAreFound)
{
    // Just fifty surnames and one place for a third of the people keep the texts highly
    // repetitive, so the edits stand out in the results.
    std::vector<PersonSpec> people;
    for (std::size_t i = 0; i < 9000; ++i) {
        people.push_back({.handle = "h" + std::to_string(i),
                          .id = "I" + std::to_string(i),
                          .firstName = "Ann",
                          .surname = "S" + std::to_string(i % 50)});
        if (i % 3 == 0)
            people.back().birthPlace = "Kiel";
    }
    // The edits add up. Person 5 gets a new place, person 6 takes the same one in other letters,
    // and then person 5 loses it, so it must now lead to person 6 alone. Next one Kiel becomes
    // Kielce and a newcomer brings Århus in capitals. Last, "Kiel" turns up as a first name, so a
    // known place text must also be found as a name.
    const std::vector<std::function<void(std::vector<PersonSpec>&)>> edits = {
        [](auto& edited) { edited[5].deathPlace = "Ja\xC3\xA9n"; },
        [](auto& edited) {
            edited[6].birthPlace = "JA\xC3\x89N";
            edited[8500].deathPlace = "\xC3\x85rhus";
        },
        [](auto& edited) { edited[5].deathPlace.reset(); },
        [](auto& edited) {
            edited[0].birthPlace = "Kielce";
            edited.push_back(
                {.handle = "x", .id = "X", .firstName = "Ole", .surname = "S1", .deathPlace = "\xC3\x85RHUS"});
        },
        [](auto& edited) { edited[8999].firstName = "Kiel"; },
    };
    // Years are left out because nobody here has a date. Each field is folded and tested by
    // itself, so the expected rows owe nothing to an index.
    const auto containsAnywhere = [](const GrampsPerson& person, const std::string& query) {
        std::vector<std::string> fields = {person.fullName(), person.id};
        if (person.birthPlace)
            fields.push_back(*person.birthPlace);
        if (person.deathPlace)
            fields.push_back(*person.deathPlace);
        return std::any_of(fields.begin(), fields.end(), [&](const std::string& field) {
            return Text::containsFolded(Text::foldForSearch(field), query);
        });
    };
    DatabasePtr before = tree(people);
    auto index = std::make_unique<PersonSearchIndex>(before);
    for (std::size_t step = 0; step < edits.size(); ++step) {
        // people keeps the edits of all earlier rounds; the whole tree is then built again from
        // it.
        edits[step](people);
        const DatabasePtr after = tree(people);
        // The new index is made while the old one still exists; the old one is released only by
        // the move further down, after the searches.
        auto next = std::make_unique<PersonSearchIndex>(*index, after, TreeChange::between(*before, *after));
        for (const char* text : {"kiel", "kielce", "ja\xC3\xA9n", "\xC3\xA5rhus", "ann", "s1", "ole"}) {
            const std::string query = Text::foldForSearch(text);
            std::vector<std::uint32_t> expected;
            for (std::size_t i = 0; i < after->allPeople.size(); ++i) {
                if (containsAnywhere(*after->allPeople[i], query))
                    expected.push_back(static_cast<std::uint32_t>(i));
            }
            EXPECT_EQ(next->matching(query), expected) << "edit " << step << ", " << query;
        }
        // Index and tree advance together, so the next change is measured from the tree this index
        // describes. From the second round on, the index followed was itself made from another, so
        // something lost or misplaced in one round would show in the next.
        index = std::move(next);
        before = after;
    }
}

TEST(PersonList, GenderFilterAndOrders)
{
    const PersonSearchIndex index(sampleTree());
    struct Case {
        GenderFilter gender;
        PersonSortOrder order;
        std::string query;
        std::vector<std::string> expected;
    };
    // Ties in the birth year go by full name, first name first: Carl Endyear, Dora Range and Emil
    // Nobirth stand in that order among those without a year. Dora's birth has just the end of a
    // range, and that does not count as a birth year here. "18" among the men finds I10 by 1802
    // and F1 by 1850.
    const std::vector<Case> cases = {
        {GenderFilter::male, PersonSortOrder::surname, "", {"I10", "F1", "I20"}},
        // Unknown gender appears only under "all".
        {GenderFilter::female, PersonSortOrder::surname, "", {"I1", "I7", "I2", "I3"}},
        // 1790 first; the three born 1802 by full name regardless of letter case (Anna Berg,
        // anna Zeller, Bernd Adler); then everybody without a birth year, also by full name.
        {GenderFilter::all, PersonSortOrder::birthYear, "", {"I2", "I1", "I3", "I10", "F1", "I7", "I20", "I18"}},
        // Runs of digits compare by value (I2 before I10), F before I.
        {GenderFilter::all, PersonSortOrder::id, "", {"F1", "I1", "I2", "I3", "I7", "I10", "I18", "I20"}},
        {GenderFilter::female, PersonSortOrder::birthYear, "anna", {"I2", "I1", "I3"}},
        {GenderFilter::male, PersonSortOrder::id, "18", {"F1", "I10"}},
    };
    for (const Case& c : cases) {
        const PersonRows rows = PersonList::filter(index, c.query, c.gender, c.order);
        EXPECT_EQ(ids(rows), c.expected) << toRawValue(c.gender) << " / " << toRawValue(c.order) << " / " << c.query;
    }
}

TEST(PersonList, TheWholeTreeWithoutAnIndexIsTheUnfilteredSurnameList)
{
    // Besides a filled tree there are two without people, one built from no specs and the shared
    // empty one. Both have to give an empty list that still holds its tree.
    for (const DatabasePtr& database : {sampleTree(), tree({}), GrampsDatabase::empty()}) {
        const PersonRows whole = PersonList::wholeTree(database);
        // The index is a temporary that is gone after this statement, so the rows must not depend
        // on it when they are compared below.
        const PersonRows listed =
            PersonList::filter(PersonSearchIndex(database), "", GenderFilter::all, PersonSortOrder::surname);
        // These are lists of pointers into the same tree, so equality means the same records in
        // the same order, not just equal names.
        EXPECT_EQ(whole.people(), listed.people());
        EXPECT_EQ(whole.database(), database);
    }
    // No tree at all gives no rows rather than a failure.
    EXPECT_TRUE(PersonList::wholeTree(nullptr).empty());
}

TEST(PersonList, SortsKeepTheNameOrderOfEqualKeys)
{
    // Same full name and year, and the same identifier: the tree's own order stands.
    const DatabasePtr db = tree({
        {.handle = "h1",
         .id = "I5",
         .firstName = "Hans",
         .surname = "Muster",
         .gender = Gender::male,
         .birthDate = year(1900)},
        {.handle = "h2",
         .id = "I5",
         .firstName = "Hans",
         .surname = "Muster",
         .gender = Gender::male,
         .birthDate = year(1900)},
        {.handle = "h3",
         .id = "I5",
         .firstName = "HANS",
         .surname = "MUSTER",
         .gender = Gender::male,
         .birthDate = year(1900)},
    });
    const PersonSearchIndex index(db);
    // The order is read from the tree and not assumed to be h1, h2, h3, because the build settles
    // the order of people with equal names itself. Handles are compared, as identifiers and names
    // cannot tell the three apart.
    std::vector<std::string> treeOrder;
    for (const GrampsPerson* person : db->allPeople)
        treeOrder.push_back(person->handle);
    // Each order sees equal keys for all three, as HANS MUSTER differs only in letter case, so a
    // sort that is not stable could swap them.
    for (PersonSortOrder order : allPersonSortOrders) {
        const PersonRows rows = PersonList::filter(index, "", GenderFilter::all, order);
        std::vector<std::string> handles;
        for (const GrampsPerson* person : rows.people())
            handles.push_back(person->handle);
        EXPECT_EQ(handles, treeOrder) << toRawValue(order);
    }
}

TEST(PersonList, FewAndManyMatchesSortAlike)
{
    // I1 ... I100, born 1999 down to 1900.
    std::vector<PersonSpec> people;
    // The birth year falls as the number rises, so sorting by year must give exactly the reverse
    // of sorting by identifier.
    for (int n = 1; n <= 100; ++n)
        people.push_back(
            {"h" + std::to_string(n), "I" + std::to_string(n), "Anna", "Test", Gender::female, year(2000 - n)});
    const PersonSearchIndex index(tree(people));
    const auto expected = [](std::vector<int> numbers, bool descending) {
        std::sort(numbers.begin(), numbers.end());
        if (descending)
            std::reverse(numbers.begin(), numbers.end());
        std::vector<std::string> result;
        for (int n : numbers)
            result.push_back("I" + std::to_string(n));
        return result;
    };
    std::vector<int> all;
    for (int n = 1; n <= 100; ++n)
        all.push_back(n);
    const std::vector<int> some = {1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 100};  // "i1"
    const std::vector<int> few = {10, 100};                                          // "i10"
    // The results hold 100, 12 and 2 of the 100 people, so a small selection and the whole list
    // must come out in the same order, however each is sorted.
    for (const auto& [query, numbers] :
         {std::pair{std::string(""), all}, std::pair{std::string("i1"), some}, std::pair{std::string("i10"), few}}) {
        EXPECT_EQ(ids(PersonList::filter(index, query, GenderFilter::all, PersonSortOrder::id)),
                  expected(numbers, false))
            << query;
        EXPECT_EQ(ids(PersonList::filter(index, query, GenderFilter::all, PersonSortOrder::birthYear)),
                  expected(numbers, true))
            << query;
    }
}

TEST(PersonList, MissingDataMarkingAndReasons)
{
    struct Case {
        MissingDataFilter filter;
        PersonSpec person;
        std::optional<std::string> reason;
    };
    const std::optional<std::string> none;
    // A place of blanks counts as unknown, as " \n" shows. anyDate names both dates if both are
    // missing, and otherwise the one that is. Having no record of a death is enough to be marked;
    // nothing asks whether the person may still be alive.
    const std::vector<Case> cases = {
        {MissingDataFilter::none, {"x", "I1", "A", "B"}, none},
        {MissingDataFilter::birthDate, {"x", "I1", "A", "B"}, "Unknown Birth Date"},
        {MissingDataFilter::birthDate,
         {.handle = "x", .id = "I1", .firstName = "A", .surname = "B", .gender = Gender::male, .birthDate = year(1900)},
         none},
        {MissingDataFilter::birthPlace,
         {.handle = "x",
          .id = "I1",
          .firstName = "A",
          .surname = "B",
          .gender = Gender::male,
          .birthDate = year(1900),
          .birthPlace = " \n"},
         "Unknown Birth Place"},
        {MissingDataFilter::birthPlace,
         {.handle = "x", .id = "I1", .firstName = "A", .surname = "B", .gender = Gender::male, .birthPlace = "Kiel"},
         none},
        {MissingDataFilter::deathDate,
         {.handle = "x", .id = "I1", .firstName = "A", .surname = "B", .gender = Gender::male, .birthDate = year(1900)},
         "Unknown Death Date"},
        {MissingDataFilter::deathPlace,
         {.handle = "x", .id = "I1", .firstName = "A", .surname = "B", .gender = Gender::male, .deathDate = year(1950)},
         "Unknown Death Place"},
        {MissingDataFilter::deathPlace,
         {.handle = "x", .id = "I1", .firstName = "A", .surname = "B", .gender = Gender::male, .deathPlace = "Kiel"},
         none},
        {MissingDataFilter::anyDate, {"x", "I1", "A", "B"}, "Unknown Birth & Death Dates"},
        {MissingDataFilter::anyDate,
         {.handle = "x", .id = "I1", .firstName = "A", .surname = "B", .gender = Gender::male, .deathDate = year(1950)},
         "Unknown Birth Date"},
        // A living person: birth date, no death date.
        {MissingDataFilter::anyDate,
         {.handle = "x", .id = "I1", .firstName = "A", .surname = "B", .gender = Gender::male, .birthDate = year(1990)},
         "Unknown Death Date"},
        {MissingDataFilter::anyDate,
         {.handle = "x",
          .id = "I1",
          .firstName = "A",
          .surname = "B",
          .gender = Gender::male,
          .birthDate = year(1900),
          .deathDate = year(1950)},
         none},
    };
    // The tree passed along is empty and does not contain the person. The filters tested here must
    // therefore get by with the person's own record.
    const DatabasePtr db = tree({});
    for (const Case& c : cases) {
        // single owns the record that person refers to, so it has to live until both checks are
        // done.
        const DatabasePtr single = builder({c.person}).build();
        const GrampsPerson& person = *single->allPeople.front();
        // The mark and the reason must agree: a person is marked exactly when there is a reason to
        // show.
        EXPECT_EQ(PersonList::isMissingData(person, c.filter, db.get()), c.reason.has_value()) << toRawValue(c.filter);
        EXPECT_EQ(PersonList::missingReason(person, c.filter, db.get()), c.reason) << toRawValue(c.filter);
    }
}

TEST(PersonList, MissingParentsNeedsAFamilyWithAParent)
{
    // One known parent is enough, so withFather is not marked although the mother is missing.
    // Being a child in f2 does not help, because that family names neither parent.
    const DatabasePtr db = tree(
        {
            {"dad", "I1", "Dad", "A"},
            {"withFather", "I2", "Kid", "A"},
            {"emptyFamily", "I3", "Kid", "B"},
            {"loose", "I4", "Kid", "C"},
        },
        {
            {"f1", "dad", std::nullopt, {"withFather"}},
            {"f2", std::nullopt, std::nullopt, {"emptyFamily"}},
        });
    // The person always comes from db, whichever tree is passed on, so the calls with nullptr
    // differ from the others in the tree alone.
    const auto reason = [&](const char* handle, const GrampsDatabase* database) {
        return PersonList::missingReason(*db->person(handle), MissingDataFilter::parents, database);
    };
    EXPECT_EQ(reason("withFather", db.get()), std::nullopt);
    EXPECT_EQ(reason("emptyFamily", db.get()), "Parents Unknown (End of Line)");
    EXPECT_EQ(reason("loose", db.get()), "Parents Unknown (End of Line)");
    // Without a tree shown nobody is marked for lacking parents.
    EXPECT_EQ(reason("loose", nullptr), std::nullopt);
    EXPECT_FALSE(PersonList::isMissingData(*db->person("loose"), MissingDataFilter::parents, nullptr));
}

TEST(PersonList, ViewModelRebuildsOnlyWhenAnInputChanges)
{
    TemporarySettings temp;
    QuillometViewModel model(false, temp.services());
    model.setDatabase(sampleTree());
    // Created after the tree is set, so the list built for the tree itself is not counted.
    QSignalSpy rebuilt(&model, &QuillometViewModel::filteredPeopleChanged);

    model.setSortOrder(PersonSortOrder::surname);  // unchanged
    model.setGenderFilter(GenderFilter::all);      // unchanged
    model.setSearchQuery(QString());               // unchanged
    // This value does change, but the filter marks people and does not select them, so the list
    // need not be built again.
    model.setMissingDataFilter(MissingDataFilter::parents);
    EXPECT_EQ(rebuilt.count(), 0);

    model.setSearchQuery(QStringLiteral("anna"));
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_EQ(ids(model.filteredPeople()), (std::vector<std::string>{"I10", "I1", "I2", "I3"}));
    // Spaces around the same search make a different text: rebuilt, same result.
    model.setSearchQuery(QStringLiteral(" anna "));
    EXPECT_EQ(rebuilt.count(), 2);
    // The order and the gender each cause one rebuild of their own, taking the count from 2 to 4.
    // The gender filter then drops I10, who is male.
    model.setSortOrder(PersonSortOrder::id);
    model.setGenderFilter(GenderFilter::female);
    EXPECT_EQ(rebuilt.count(), 4);
    EXPECT_EQ(ids(model.filteredPeople()), (std::vector<std::string>{"I1", "I2", "I3"}));

    // Rows are keyed by handle: the list finds a person by handle, not by identifier.
    EXPECT_EQ(model.filteredPeople().rowOf("p2"), 1u);
    EXPECT_EQ(model.filteredPeople().rowOf("I2"), std::nullopt);
}

TEST(ViewModelEnums, RawValuesAreExact)
{
    // Going to the raw value and back must give the same choice; if two choices shared a raw
    // value, one of them would come back as the other.
    for (MissingDataFilter filter : allMissingDataFilters)
        EXPECT_EQ(missingDataFilterFromRawValue(toRawValue(filter)), filter);
    for (PersonSortOrder order : allPersonSortOrders)
        EXPECT_EQ(personSortOrderFromRawValue(toRawValue(order)), order);
    for (GenderFilter filter : allGenderFilters)
        EXPECT_EQ(genderFilterFromRawValue(toRawValue(filter)), filter);
    for (InspectorTab tab : allInspectorTabs)
        EXPECT_EQ(inspectorTabFromRawValue(toRawValue(tab)), tab);

    // Menu labels are not raw values; the sort order's name needs its en dash; case counts.
    EXPECT_EQ(missingDataFilterFromRawValue("Birth"), std::nullopt);
    EXPECT_EQ(personSortOrderFromRawValue("Last Name (A-Z)"), std::nullopt);
    // The escapes are the three UTF-8 bytes of the en dash. Z can follow directly because it is no
    // hexadecimal digit; a letter from A to F would be read as part of the escape.
    EXPECT_EQ(personSortOrderFromRawValue("Last Name (A\xE2\x80\x93Z)"), PersonSortOrder::surname);
    EXPECT_EQ(inspectorTabFromRawValue("check"), std::nullopt);
    // The raw value differs from the enumerator's name, so renaming the enumerator must leave this
    // text as it is.
    EXPECT_EQ(inspectorTabFromRawValue("Check"), InspectorTab::plausibility);
}
