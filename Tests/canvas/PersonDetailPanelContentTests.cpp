#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "canvas/PersonDetailPanelContent.hpp"
#include "model/GrampsDatabase.hpp"

namespace {

using PersonDetailPanelContent::Content;
using PersonDetailPanelContent::EventRow;

struct TreeBuilder {
    GrampsDatabaseBuilder b;

    GrampsPerson& add(const std::string& handle, const std::string& id, const std::string& first,
                      Gender gender = Gender::unknown)
    {
        GrampsPerson p;
        p.handle = handle;
        p.id = id;
        p.firstName = first;
        p.surname = "Lind";
        p.gender = gender;
        return b.peopleByHandle.emplace(handle, p).first->second;
    }

    void family(const std::string& handle, std::optional<std::string> father, std::optional<std::string> mother,
                std::vector<std::string> children, std::optional<std::string> relationship = std::nullopt)
    {
        GrampsFamily f;
        f.handle = handle;
        f.id = handle;
        f.fatherHandle = father;
        f.motherHandle = mother;
        f.childHandles = children;
        f.relationship = std::move(relationship);
        b.familiesByHandle.emplace(handle, f);
        for (const auto& parent : {father, mother}) {
            if (parent && b.peopleByHandle.count(*parent))
                b.peopleByHandle.at(*parent).parentInFamilyHandles.push_back(handle);
        }
        for (const std::string& child : children) {
            if (b.peopleByHandle.count(child))
                b.peopleByHandle.at(child).childOfFamilyHandles.push_back(handle);
        }
    }
};

struct SectionView {
    std::string heading;
    std::vector<std::pair<std::string, std::string>> rows;  // relation, handle
    bool operator==(const SectionView&) const = default;
};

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

TEST(PersonDetailPanelContent, GroupsRelativesByRelationKeepingEveryPersonApart)
{
    TreeBuilder t;
    t.add("me", "I1", "Eva", Gender::female);
    t.add("dad", "I2", "Karl", Gender::male);
    t.add("sis", "I3", "Anna", Gender::female);
    t.add("h1", "I4", "Olof", Gender::male);
    t.add("h2", "I5", "Nils", Gender::male);
    t.add("h3", "I6", "Per", Gender::male);
    // Three children whose Gramps IDs are empty or repeated: each still gets its own row.
    t.add("c1", "", "Ida");
    t.add("c2", "I9", "Ulf");
    t.add("c3", "I9", "Tor");
    t.family("Fp", "dad", std::nullopt, {"sis", "me"});
    t.family("F1", "h1", "me", {"c1", "c2"}, std::string("Married"));
    t.family("F2", "h2", "me", {"c2", "c3"});                 // no relationship
    t.family("F3", "h3", "me", {}, std::string(""));           // relationship present but empty
    t.family("F4", std::nullopt, "me", {});                    // no partner: no spouse row
    const DatabasePtr db = std::move(t.b).build();

    const Content content = PersonDetailPanelContent::make(*db->person("me"), db.get(), 2024);
    const std::vector<SectionView> expected{
        {"Parents", {{"Father", "dad"}}},
        {"Spouses & Partners", {{"Married", "h1"}, {"Partner", "h2"}, {"", "h3"}}},
        {"Children (3)", {{"Child", "c1"}, {"Child", "c2"}, {"Child", "c3"}}},
        {"Siblings (1)", {{"Sibling", "sis"}}},
    };
    EXPECT_EQ(sections(content), expected);

    // A person without any relative shows no section at all.
    const Content lonely = PersonDetailPanelContent::make(*db->person("h3"), db.get(), 2024);
    EXPECT_EQ(sections(lonely), (std::vector<SectionView>{{"Spouses & Partners", {{"", "me"}}}}));
    EXPECT_EQ(sections(PersonDetailPanelContent::make(*db->person("c1"), db.get(), 2024)),
              (std::vector<SectionView>{{"Parents", {{"Father", "h1"}, {"Mother", "me"}}},
                                        {"Siblings (1)", {{"Sibling", "c2"}}}}));
}

TEST(PersonDetailPanelContent, NotesSkipMissingAndEmptyOnesAndNeedATree)
{
    TreeBuilder t;
    GrampsPerson& me = t.add("me", "I1", "Eva");
    me.noteHandles = {"N-missing", "N-empty", "N1", "N2"};
    t.add("quiet", "I2", "Per");
    for (const auto& [handle, text] : std::vector<std::pair<std::string, std::string>>{
             {"N-empty", ""}, {"N1", "Emigrated in 1880."}, {"N2", "  "}}) {
        GrampsNote note;
        note.handle = handle;
        note.text = text;
        t.b.notesByHandle.emplace(handle, note);
    }
    const DatabasePtr db = std::move(t.b).build();

    const Content withTree = PersonDetailPanelContent::make(*db->person("me"), db.get(), 2024);
    EXPECT_TRUE(withTree.showsNotes);
    EXPECT_EQ(withTree.notes, (std::vector<std::string>{"Emigrated in 1880.", "  "}));

    const Content withoutTree = PersonDetailPanelContent::make(*db->person("me"), nullptr, 2024);
    EXPECT_FALSE(withoutTree.showsNotes);
    EXPECT_TRUE(withoutTree.notes.empty());
    EXPECT_TRUE(withoutTree.relatives.empty());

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
        std::vector<std::string> eventLines;           // glyph + " " + date line
        std::vector<std::optional<std::string>> places;
        std::optional<std::string> age;
    };
    GrampsPerson unknown;
    unknown.id = "I9";
    GrampsPerson born;
    born.id = "I1";
    born.firstName = "Eva";
    born.gender = Gender::female;
    born.birthDate = GrampsDate::fromValue("1950-03-04");
    born.birthPlace = "";
    GrampsPerson died = born;
    died.gender = Gender::male;
    died.birthPlace = "Uppsala";
    died.deathDate = GrampsDate::fromValue("2000", std::string_view("abt"));
    died.deathPlace = "Lund";
    GrampsPerson textual;
    textual.id = "I3";
    textual.surname = "Berg";
    textual.birthDate = GrampsDate::fromText("spring");

    const std::vector<Case> cases{
        {"no data at all", unknown, "?", "Unknown (I9)", "ID: I9 \u00B7 Unknown", {}, {}, std::nullopt},
        {"living, empty birth place", born, "\u2640", "Eva", "ID: I1 \u00B7 Female",
         {"* Birth: 04.03.1950"}, {std::nullopt}, "Age: 74 years (living)"},
        {"dead", died, "\u2642", "Eva", "ID: I1 \u00B7 Male",
         {"* Birth: 04.03.1950", "\u271D Death: about 2000"}, {"Place: Uppsala", "Place: Lund"}, "Age: 50 years"},
        {"birth without a year", textual, "?", "Berg", "ID: I3 \u00B7 Unknown",
         {"* Birth: spring"}, {std::nullopt}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Content content = PersonDetailPanelContent::make(c.person, nullptr, 2024);
        EXPECT_EQ(content.badgeText, c.badge);
        EXPECT_EQ(content.fullName, c.fullName);
        EXPECT_EQ(content.caption, c.caption);
        std::vector<std::string> lines;
        std::vector<std::optional<std::string>> places;
        for (const EventRow& row : content.events) {
            lines.push_back(PersonDetailPanelContent::glyph(row) + " " + PersonDetailPanelContent::dateLine(row));
            places.push_back(PersonDetailPanelContent::placeLine(row));
        }
        EXPECT_EQ(lines, c.eventLines);
        EXPECT_EQ(places, c.places);
        EXPECT_EQ(content.ageLine, c.age);
    }
}
