/*
 * Checks the text content of the person page without creating a widget: the grouped relatives, the
 * notes, and the header with its life events. Each test builds its people, in a tree or as bare
 * records, passes one to PersonDetailPanelContent::make and compares the returned Content with
 * literal expectations. Relatives are first flattened to headings, relations and handles, because
 * handles tell people apart even where their Gramps IDs do not. The tests pass 2024 as the current
 * year, so the ages do not depend on the day the tests run. A null tree is a valid argument and
 * leaves out what has to be looked up in one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "canvas/PersonDetailPanelContent.hpp"
#include "model/GrampsDatabase.hpp"
#include "support/TreeSketch.hpp"

namespace {

using PersonDetailPanelContent::Content;
using PersonDetailPanelContent::EventRow;

// A comparable copy of one section. The defaulted equality covers the heading and the rows in
// order, so a swapped row fails the test just as a missing one does.
struct SectionView {
    std::string heading;
    std::vector<std::pair<std::string, std::string>> rows;  // relation, handle
    bool operator==(const SectionView&) const = default;
};

// Copies the handle out of each row's person, so the result holds plain strings that can be
// compared with literals.
std::vector<SectionView> sections(const Content& content)
{
    std::vector<SectionView> result;
    for (const auto& section : content.relatives) {
        SectionView view{section.heading, {}};
        for (const auto& row : section.rows)
            view.rows.emplace_back(row.relation, row.person->handle);
        result.push_back(view);
    }
    return result;
}

}  // namespace

// Covers one person who is child, partner and parent at once, with overlapping families and
// repeated IDs.
TEST(PersonDetailPanelContent, GroupsRelativesByRelationKeepingEveryPersonApart)
{
    TreeSketch t;
    t.person("me", "Eva", "Lind", Gender::female, "I1");
    t.person("dad", "Karl", "Lind", Gender::male, "I2");
    t.person("sis", "Anna", "Lind", Gender::female, "I3");
    t.person("h1", "Olof", "Lind", Gender::male, "I4");
    t.person("h2", "Nils", "Lind", Gender::male, "I5");
    t.person("h3", "Per", "Lind", Gender::male, "I6");
    // Three children whose Gramps IDs are empty or repeated: each still gets its own row.
    t.person("c1", "Ida", "Lind", Gender::unknown, "");
    t.person("c2", "Ulf", "Lind", Gender::unknown, "I9");
    t.person("c3", "Tor", "Lind", Gender::unknown, "I9");
    // "me" stands among the children of this family too, but must not turn up as her own sibling;
    // the expected sibling count is therefore 1.
    t.family("Fp", "dad", std::nullopt, {"sis", "me"});
    // c2 is a child in this family and in F2. The two families name four children in total, but c2
    // is listed once, which gives "Children (3)".
    t.family("F1", "h1", "me", {"c1", "c2"}, std::string("Married"));
    t.family("F2", "h2", "me", {"c2", "c3"});         // no relationship
    t.family("F3", "h3", "me", {}, std::string(""));  // relationship present but empty
    t.family("F4", std::nullopt, "me", {});           // no partner: no spouse row
    const DatabasePtr db = t.build();

    const Content content = PersonDetailPanelContent::make(*db->person("me"), db.get(), 2024);
    // c2 and c3 share the ID I9 and both remain, so duplicates are recognised by person and not by
    // ID. The father alone makes a Parents section, with no row for the absent mother.
    const std::vector<SectionView> expected{
        {"Parents", {{"Father", "dad"}}},
        {"Spouses & Partners", {{"Married", "h1"}, {"Partner", "h2"}, {"", "h3"}}},
        {"Children (3)", {{"Child", "c1"}, {"Child", "c2"}, {"Child", "c3"}}},
        {"Siblings (1)", {{"Sibling", "sis"}}},
    };
    EXPECT_EQ(sections(content), expected);

    // A person without any relative shows no section at all.
    const Content lonely = PersonDetailPanelContent::make(*db->person("h3"), db.get(), 2024);
    // h3 appears only as the partner in F3, which has no children, so a single section remains,
    // and its relation is the empty text stored in that family.
    EXPECT_EQ(sections(lonely), (std::vector<SectionView>{{"Spouses & Partners", {{"", "me"}}}}));
    // c1 belongs to F1 alone, so c2 is the sibling. c3 shares only the mother, through F2, and is
    // not listed.
    EXPECT_EQ(sections(PersonDetailPanelContent::make(*db->person("c1"), db.get(), 2024)),
              (std::vector<SectionView>{{"Parents", {{"Father", "h1"}, {"Mother", "me"}}},
                                        {"Siblings (1)", {{"Sibling", "c2"}}}}));
}

TEST(PersonDetailPanelContent, NotesSkipMissingAndEmptyOnesAndNeedATree)
{
    TreeSketch t;
    // Four references on one person: one without a note behind it, one to an empty text, one to a
    // normal text and one to two spaces.
    t.person("me", "Eva", "Lind", Gender::unknown, "I1")
        .noteReference("me", "N-missing")
        .note("me", "N-empty", "")
        .note("me", "N1", "Emigrated in 1880.")
        .note("me", "N2", "  ");
    t.person("quiet", "Per", "Lind", Gender::unknown, "I2");
    const DatabasePtr db = t.build();

    const Content withTree = PersonDetailPanelContent::make(*db->person("me"), db.get(), 2024);
    EXPECT_TRUE(withTree.showsNotes);
    // Only a text of length zero is dropped. The two spaces are kept untrimmed, and the notes stay
    // in the order in which they were added.
    EXPECT_EQ(withTree.notes, (std::vector<std::string>{"Emigrated in 1880.", "  "}));

    // The same person without a tree: the record alone yields neither notes nor relatives, and the
    // notes section is hidden.
    const Content withoutTree = PersonDetailPanelContent::make(*db->person("me"), nullptr, 2024);
    EXPECT_FALSE(withoutTree.showsNotes);
    EXPECT_TRUE(withoutTree.notes.empty());
    EXPECT_TRUE(withoutTree.relatives.empty());

    // Here the tree is present but the person has no notes, which hides the section as well.
    EXPECT_FALSE(PersonDetailPanelContent::make(*db->person("quiet"), db.get(), 2024).showsNotes);
}

TEST(PersonDetailPanelContent, HeaderAndLifeEvents)
{
    struct Case {
        const char* name;
        GrampsPerson person;
        std::string badge;
        std::string fullName;
        std::string caption;
        std::vector<std::string> eventLines;  // glyph + " " + date line
        // Runs parallel to eventLines, one entry per event; no value means the event shows no
        // place line.
        std::vector<std::optional<std::string>> places;
        std::optional<std::string> age;
    };
    // With neither name nor gender the header falls back to "Unknown (I9)" and a question mark as
    // the badge.
    GrampsPerson unknown;
    unknown.id = "I9";
    GrampsPerson born;
    born.id = "I1";
    born.firstName = "Eva";
    born.gender = Gender::female;
    born.birthDate = GrampsDate::fromValue("1950-03-04");
    // A place that is present but empty must behave like a missing one and give no place line.
    born.birthPlace = "";
    // Starts as a copy, so the ID, the first name and the birth date carry over from the living
    // case.
    GrampsPerson died = born;
    died.gender = Gender::male;
    died.birthPlace = "Uppsala";
    // The qualifier shows up as "about 2000", and the year still counts for the age: 2000 - 1950 =
    // 50. The living case uses the passed year instead: 2024 - 1950 = 74.
    died.deathDate = GrampsDate::fromValue("2000", std::string_view("abt"));
    died.deathPlace = "Lund";
    GrampsPerson textual;
    textual.id = "I3";
    textual.surname = "Berg";
    // A date that is only text is displayed as written but has no year, so no age line can be
    // worked out.
    textual.birthDate = GrampsDate::fromText("spring");

    const std::vector<Case> cases{
        {"no data at all", unknown, "?", "Unknown (I9)", "ID: I9 \u00B7 Unknown", {}, {}, std::nullopt},
        {"living, empty birth place",
         born,
         "\u2640",
         "Eva",
         "ID: I1 \u00B7 Female",
         {"* Birth: 04.03.1950"},
         {std::nullopt},
         "Age: 74 years (living)"},
        {"dead",
         died,
         "\u2642",
         "Eva",
         "ID: I1 \u00B7 Male",
         {"* Birth: 04.03.1950", "\u271D Death: about 2000"},
         {"Place: Uppsala", "Place: Lund"},
         "Age: 50 years"},
        {"birth without a year",
         textual,
         "?",
         "Berg",
         "ID: I3 \u00B7 Unknown",
         {"* Birth: spring"},
         {std::nullopt},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Content content = PersonDetailPanelContent::make(c.person, nullptr, 2024);
        EXPECT_EQ(content.badgeText, c.badge);
        EXPECT_EQ(content.fullName, c.fullName);
        EXPECT_EQ(content.caption, c.caption);
        std::vector<std::string> lines;
        std::vector<std::optional<std::string>> places;
        // The glyph, date line and place line are derived from each row by separate functions, so
        // they are collected here in event order before comparing.
        for (const EventRow& row : content.events) {
            lines.push_back(PersonDetailPanelContent::glyph(row) + " " + PersonDetailPanelContent::dateLine(row));
            places.push_back(PersonDetailPanelContent::placeLine(row));
        }
        EXPECT_EQ(lines, c.eventLines);
        EXPECT_EQ(places, c.places);
        EXPECT_EQ(content.ageLine, c.age);
    }
}
