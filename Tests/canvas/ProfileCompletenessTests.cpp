/*
 * Checks how a person's record is scored: five items, each known or unknown, a percentage in steps
 * of 20, a colour, a bar width and the texts around them. The first test runs evaluate on whole
 * records, and the later ones test the labels and the small functions that turn a count into a
 * percentage, and a percentage into colour and width. Dates and places are judged from the person
 * record itself, while parents have to be found in the tree, so a missing tree makes them unknown.
 * The items have a fixed order, on which the expected lists rely.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "canvas/ProfileCompleteness.hpp"
#include "model/GrampsDatabase.hpp"

namespace {

using ProfileCompleteness::ScoreColor;

// Uses the handle as ID and first name too, which is enough for a record whose dates, places and
// families are all absent.
GrampsPerson person(std::string handle)
{
    GrampsPerson p;
    p.handle = handle;
    p.id = handle;
    p.firstName = handle;
    return p;
}

// Person "child" with the given record data; a family "F" with the given parents (handles of
// people that may or may not exist in the tree). Dates and places are set after build() so the
// record says exactly what the case says.
struct Case {
    const char* name;
    bool birthDate;
    std::optional<std::string> birthPlace;
    bool deathDate;
    std::optional<std::string> deathPlace;
    std::optional<std::string> father;  // "dad" exists in the tree, "ghost" does not
    std::optional<std::string> mother;
    // When false the tree is still built, but evaluate gets a null pointer in its place.
    bool withDatabase;
    // One flag per item in the order birth date, birth place, death date, death place, parents.
    std::vector<bool> known;
    int percentage;
    ScoreColor color;
};

}  // namespace

TEST(ProfileCompleteness, ScoresEachDatumAndTheWholeRecord)
{
    // Each known item adds 20. In the case of the blank places both dates count but the tab,
    // newline and wide space do not, so the result is 2 * 20 = 40. One parent is as good as two,
    // and a handle with nobody behind it gives nothing.
    const std::vector<Case> cases{
        {"nothing known", false, {}, false, {}, {}, {}, true, {false, false, false, false, false}, 0, ScoreColor::red},
        {"birth date and place only",
         true,
         "Paris",
         false,
         {},
         {},
         {},
         true,
         {true, true, false, false, false},
         40,
         ScoreColor::orange},
        {"everything",
         true,
         "Paris",
         true,
         "Lyon",
         "dad",
         "mum",
         true,
         {true, true, true, true, true},
         100,
         ScoreColor::green},
        {"blank places count as unknown",
         true,
         " \t\n",
         true,
         "\u3000",
         {},
         {},
         true,
         {true, false, true, false, false},
         40,
         ScoreColor::orange},
        {"padded place is known",
         false,
         "  Paris ",
         false,
         {},
         {},
         {},
         true,
         {false, true, false, false, false},
         20,
         ScoreColor::red},
        {"empty place is unknown",
         false,
         "",
         false,
         "",
         {},
         {},
         true,
         {false, false, false, false, false},
         0,
         ScoreColor::red},
        {"a father alone is enough",
         false,
         {},
         false,
         {},
         "dad",
         {},
         true,
         {false, false, false, false, true},
         20,
         ScoreColor::red},
        {"a mother alone is enough",
         false,
         {},
         true,
         {},
         {},
         "mum",
         true,
         {false, false, true, false, true},
         40,
         ScoreColor::orange},
        {"parents not in the tree are unknown",
         false,
         {},
         false,
         {},
         "ghost",
         "ghost",
         true,
         {false, false, false, false, false},
         0,
         ScoreColor::red},
        {"without a tree parents are unknown",
         true,
         "Paris",
         true,
         "Lyon",
         "dad",
         "mum",
         false,
         {true, true, true, true, false},
         80,
         ScoreColor::green},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh builder for each case, so that no family link is left over from the one before.
        GrampsDatabaseBuilder builder;
        GrampsPerson child = person("child");
        // The link is entered on both sides, here on the child and below in the family's child
        // list, so the tree is consistent whichever way it is followed.
        child.childOfFamilyHandles = {"F"};
        builder.peopleByHandle.emplace("child", child);
        builder.peopleByHandle.emplace("dad", person("dad"));
        builder.peopleByHandle.emplace("mum", person("mum"));
        GrampsFamily family;
        family.handle = "F";
        // Copied as it stands, so "ghost" ends up as a parent handle for which the tree holds no
        // person.
        family.fatherHandle = c.father;
        family.motherHandle = c.mother;
        family.childHandles = {"child"};
        builder.familiesByHandle.emplace("F", family);
        const DatabasePtr database = std::move(builder).build();

        // A copy, because the tree's own record stays as built. It keeps the link to family F,
        // through which the parents are found, while its dates and places come from the case.
        GrampsPerson subject = *database->person("child");
        subject.birthDate = c.birthDate ? std::optional(GrampsDate::fromValue("1900")) : std::nullopt;
        subject.birthPlace = c.birthPlace;
        subject.deathDate = c.deathDate ? std::optional(GrampsDate::fromValue("1970-05-02")) : std::nullopt;
        subject.deathPlace = c.deathPlace;

        const ProfileCompleteness::Score score =
            ProfileCompleteness::evaluate(subject, c.withDatabase ? database.get() : nullptr);
        std::vector<bool> known;
        // Reduces the items to their flags, so one comparison covers the number, the order and the
        // result of each.
        for (const ProfileCompleteness::Item& item : score.items)
            known.push_back(item.isKnown);
        EXPECT_EQ(known, c.known);
        EXPECT_EQ(score.percentage, c.percentage);
        EXPECT_EQ(score.color, c.color);
    }
}

TEST(ProfileCompleteness, ItemsComeInDisplayOrderWithTheMarkingTheirButtonSets)
{
    // A record without data and without a tree must still yield all five items, since the page
    // shows a row for each.
    const ProfileCompleteness::Score score = ProfileCompleteness::evaluate(person("p"), nullptr);
    const std::vector<std::pair<std::string, MissingDataFilter>> expected{
        {"Birth Date", MissingDataFilter::birthDate}, {"Birth Place", MissingDataFilter::birthPlace},
        {"Death Date", MissingDataFilter::deathDate}, {"Death Place", MissingDataFilter::deathPlace},
        {"Parents", MissingDataFilter::parents},
    };
    // Has to hold before the loop, which indexes both lists with the same counter.
    ASSERT_EQ(score.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(score.items[i].label, expected[i].first);
        // The filter is what the item's button sets on the tree, so a mismatch with the label
        // would mark the wrong people.
        EXPECT_EQ(score.items[i].filter, expected[i].second);
        EXPECT_EQ(ProfileCompleteness::markTooltip(score.items[i].label),
                  "Highlight all persons missing " + expected[i].first + " in red on the tree");
    }
}

TEST(ProfileCompleteness, PercentageColourAndBarFollowTheKnownCount)
{
    struct Row {
        int known;
        int percentage;
        ScoreColor color;
        double barIn200;  // bar width in a 200-point column
    };
    // The colour turns orange at 40 and green at 80. For three known items the percentage is 60
    // and the bar 200 * 60 / 100 = 120. Zero still shows a stub of 4. Counts outside 0 to 5 are
    // clamped: -1 gives 0 percent and 6 gives 100.
    const std::vector<Row> rows{
        {0, 0, ScoreColor::red, 4.0},       {1, 20, ScoreColor::red, 40.0},     {2, 40, ScoreColor::orange, 80.0},
        {3, 60, ScoreColor::orange, 120.0}, {4, 80, ScoreColor::green, 160.0},  {5, 100, ScoreColor::green, 200.0},
        {-1, 0, ScoreColor::red, 4.0},      {6, 100, ScoreColor::green, 200.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.known);
        const int percentage = ProfileCompleteness::percentage(row.known);
        EXPECT_EQ(percentage, row.percentage);
        // Colour and bar width are fed with the computed percentage, not the expected one, so the
        // functions are tested as a chain.
        EXPECT_EQ(ProfileCompleteness::scoreColor(percentage), row.color);
        EXPECT_DOUBLE_EQ(ProfileCompleteness::barWidth(200.0, percentage), row.barIn200);
    }
    // A column narrower than the stub still shows the stub, even when full.
    EXPECT_DOUBLE_EQ(ProfileCompleteness::barWidth(2.0, 100), 4.0);
    EXPECT_EQ(ProfileCompleteness::headerText(60), "Profile Completeness: 60%");
}

// The text after "Missing" differs from the enumerator's name: anyDate reads "Birth or Death". The
// wording must match what the person page shows in its warning.
TEST(ProfileCompleteness, WarningNamesTheActiveMarkingByItsRawValue)
{
    EXPECT_EQ(ProfileCompleteness::warningText(MissingDataFilter::deathPlace), "Marked in Red: Missing Death Place");
    EXPECT_EQ(ProfileCompleteness::warningText(MissingDataFilter::anyDate), "Marked in Red: Missing Birth or Death");
    EXPECT_EQ(ProfileCompleteness::warningText(MissingDataFilter::parents), "Marked in Red: Missing Parents");
}
