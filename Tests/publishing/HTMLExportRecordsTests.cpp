// Which people the website publishes, in what form, and where its chart starts.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "WebsiteTestSupport.hpp"

namespace {

using nlohmann::json;
using namespace WebsiteTestSupport;

// A family around the living-person rule's edge in the page's year (2026):
//   old (born 1926, exactly 100 years back) and edge (born 1927, 99 years back), the parents
//   of young (born 1990); young is married to spouse (died 2001) and is the father of child
//   (born 2015); buried (born 1990) has only a burial; secret is a private person with a
//   death date; unknown has no dates and no relatives to estimate from.
DatabasePtr edgeTree()
{
    TreeSketch tree = WebsiteTestSupport::sketch();
    tree.person("old", "Olga", "Aalto", Gender::female);
    tree.born("old", thisYear - 100);
    tree.person("edge", "Edgar", "Aalto", Gender::male);
    tree.born("edge", thisYear - 99);
    tree.person("young", "Yann", "Aalto", Gender::male);
    tree.born("young", 1990);
    tree.person("spouse", "Sara", "Berg", Gender::female);
    tree.born("spouse", 1960);
    tree.died("spouse", 2001);
    tree.person("child", "Chris", "Aalto");
    tree.born("child", 2015);
    tree.person("buried", "Bert", "Cole", Gender::male);
    tree.born("buried", 1990);
    tree.addEvent("buried", "Burial", std::nullopt);
    // person() returns the sketch, so personRecord() can be chained to reach the record and set
    // its flag. The death date below would settle the question by itself; the flag has to outweigh
    // it.
    tree.person("secret", "Sven", "Dahl", Gender::male).personRecord("secret").isPrivate = true;
    tree.born("secret", 1800);
    tree.died("secret", 1870);
    tree.person("unknown", "Una", "Eng", Gender::female);
    tree.family("F1", "edge", "old", {"young"});
    tree.family("F2", "young", "spouse", {"child"}, "Married");
    return tree.build();
}

// The sets compare by handle alone, so a difference here means a person too many or too few, not
// another order of the records.
std::set<std::string> keysOf(const std::map<std::string, json>& records)
{
    std::set<std::string> keys;
    for (const auto& [handle, record] : records)
        keys.insert(handle);
    return keys;
}

std::set<std::string> anonymised(const std::map<std::string, json>& records)
{
    std::set<std::string> handles;
    // This is the mark written into the published record, not the flag stored in the tree: a
    // flagged person published in full has false here, an unflagged one who is anonymised has
    // true.
    for (const auto& [handle, record] : records)
        if (record.at("isPrivate").get<bool>())
            handles.insert(handle);
    return handles;
}

// Runs one tree through the three modes and compares who is published, who is anonymised and what
// the footer says. old and edge stand one year apart, so a limit off by one in either direction
// moves one of them to the wrong side.
TEST(WebsiteRecords, PrivacyModesFollowTheLivingRuleAtItsEdge)
{
    const DatabasePtr database = edgeTree();
    const std::set<std::string> everyone{"old", "edge", "young", "spouse", "child", "buried", "secret", "unknown"};
    // Protected: edge (99 years), young, child (recent births), secret (private person, even
    // with a death date), unknown (no estimate). Not: old (exactly 100 years), spouse (died),
    // buried (a burial is evidence of death).
    const std::set<std::string> living{"edge", "young", "child", "secret", "unknown"};
    std::set<std::string> published;
    for (const std::string& handle : everyone)
        if (!living.contains(handle))
            published.insert(handle);

    const struct {
        PrivacyMode mode;
        std::set<std::string> records;
        std::set<std::string> anonymised;
        std::string notice;
    } cases[] = {
        {PrivacyMode::includeEveryone, everyone, {}, ""},
        {PrivacyMode::anonymizeLiving, everyone, living,
         "<p class=\"privacy-notice\">Out of respect for privacy, 5 people who may still be living are shown "
         "without personal details on this page.</p>"},
        {PrivacyMode::excludeLiving,
         published,
         {},
         "<p class=\"privacy-notice\">Out of respect for privacy, 5 people who may still be living are omitted "
         "from this page.</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toRawValue(c.mode));
        const std::string html = page(*database, "old", config(c.mode));
        const auto records = recordsByHandle(html);
        EXPECT_EQ(keysOf(records), c.records);
        EXPECT_EQ(anonymised(records), c.anonymised);
        const std::string footer = between(html, "<footer>", "</footer>");
        if (c.notice.empty())
            EXPECT_EQ(footer.find("privacy-notice"), std::string::npos);
        else
            EXPECT_NE(footer.find(c.notice), std::string::npos) << footer;
    }
}

// The flag on the person has no effect in this mode: neither name nor dates are withheld, and the
// record is not marked.
TEST(WebsiteRecords, EveryoneIncludedPublishesAPrivatePersonInFull)
{
    const auto records = recordsByHandle(page(*edgeTree(), "old", config(PrivacyMode::includeEveryone)));
    const json& secret = records.at("secret");
    EXPECT_EQ(secret.at("fullName"), "Sven Dahl");
    EXPECT_EQ(secret.at("id"), "I-secret");
    EXPECT_EQ(secret.at("birthDate"), "1800");
    EXPECT_EQ(secret.at("isPrivate"), false);
}

// Lisa gets a birth, a place, a note and a gender so that there is something to withhold. Her
// father has died, so his name stands in her record in clear.
TEST(WebsiteRecords, AnonymisedPersonKeepsHandleAndRelativesOnly)
{
    TreeSketch tree = WebsiteTestSupport::sketch();
    tree.person("father", "Adam", "Aalto", Gender::male);
    tree.born("father", 1950);
    tree.died("father", 2000);
    tree.person("living", "Lisa", "Aalto", Gender::female);
    tree.place("P1", "Turku");
    tree.addEvent("living", "Birth", thisYear - 40, "P1");
    tree.addNote("living", "A note about Lisa");
    tree.family("F1", "father", std::nullopt, {"living"});
    const auto records = recordsByHandle(page(*tree.build(), "father", config(PrivacyMode::anonymizeLiving)));

    // The complete object is compared, so a member added to the record later fails here until it
    // is listed. Withheld texts become empty strings and withheld lists empty arrays; the members
    // do not go missing. Even the known gender turns into "U".
    const json expected = {
        {"id", ""},
        {"handle", "living"},
        {"firstName", "Living person"},
        {"surname", ""},
        {"fullName", "Living person"},
        {"gender", "U"},
        {"birthDate", ""},
        {"birthPlace", ""},
        {"deathDate", ""},
        {"deathPlace", ""},
        {"age", ""},
        {"lifeSpan", "details withheld"},
        {"isPrivate", true},
        {"fatherHandle", "father"},
        {"fatherName", "Adam Aalto"},
        {"motherHandle", ""},
        {"motherName", ""},
        {"spouses", json::array()},
        {"children", json::array()},
        {"notes", json::array()},
        {"events", json::array()},
    };
    EXPECT_EQ(records.at("living"), expected);
    // The replacement name also has to reach the entries about her in other people's records, here
    // the father's list of children.
    EXPECT_EQ(records.at("father").at("children"),
              json::parse(R"([{"handle":"living","name":"Living person","lifeSpan":"details withheld"}])"));
}

// Leaving out a record is not enough: the records that remain carry handles and names of
// relatives, and an entry for an excluded person would still give the name away.
TEST(WebsiteRecords, ExcludedPersonLeavesNoTraceInRelatives)
{
    const auto records = recordsByHandle(page(*edgeTree(), "old", config(PrivacyMode::excludeLiving)));
    // young is left out: the parents' children and the partner's spouses skip him.
    EXPECT_EQ(records.at("old").at("children"), json::array());
    EXPECT_EQ(records.at("spouse").at("spouses"), json::array());
    EXPECT_EQ(records.at("spouse").at("children"), json::array());  // child is living too
    EXPECT_EQ(records.at("old").at("spouses"), json::array());      // edge is living
}

// The dates are impossible for a family, a father born 70 years after his child, but they give the
// combination needed: dad counts as living (2026 - 1990 = 36 years) while mum and kid have died.
TEST(WebsiteRecords, ChildOfExcludedParentHasThatParentEmpty)
{
    TreeSketch tree = WebsiteTestSupport::sketch();
    tree.person("dad", "Dan", "Fry", Gender::male);
    tree.born("dad", 1990);
    tree.person("mum", "Mia", "Fry", Gender::female);
    tree.born("mum", 1900);
    tree.died("mum", 1980);
    tree.person("kid", "Kai", "Fry", Gender::male);
    tree.born("kid", 1920);
    tree.died("kid", 1990);
    tree.family("F1", "dad", "mum", {"kid"});
    const auto records = recordsByHandle(page(*tree.build(), "kid", config(PrivacyMode::excludeLiving)));
    ASSERT_FALSE(records.contains("dad"));
    const json& kid = records.at("kid");
    EXPECT_EQ(kid.at("fatherHandle"), "");
    EXPECT_EQ(kid.at("fatherName"), "");
    EXPECT_EQ(kid.at("motherHandle"), "mum");
    EXPECT_EQ(kid.at("motherName"), "Mia Fry");
}

TEST(WebsiteRecords, PublishedPersonCarriesEveryMember)
{
    TreeSketch tree = WebsiteTestSupport::sketch();
    tree.place("P1", "Turku");
    // This place exists but has no name, unlike "nowhere" below, which no place() call defines.
    // The events tell the two apart: an empty place member against none.
    tree.place("P2", "");
    // The spaces around the first name are kept in firstName but are gone from fullName, which
    // gives "Anna Berg".
    tree.person("p", "  Anna ", "Berg", Gender::female);
    tree.addEvent("p", "Birth", 1900, "P1");
    tree.addEvent("p", "Death", 1950, "P2");
    tree.addEvent("p", "Census", std::nullopt, "nowhere").lastEvent().description = "Counted";
    tree.addEvent("p", "Residence", 1920, std::nullopt).lastEvent().isPrivate = true;  // private: left out
    tree.addNote("p", "First note");
    tree.addNote("p", "");                   // empty: left out
    tree.addNote("p", "Hidden note", true);  // private: left out
    tree.addNote("p", " spaced ");
    tree.person("h1", "Hugo", "Berg", Gender::male);
    tree.died("h1", 1940);
    tree.person("h2", "Ivan", "Cole", Gender::male).personRecord("h2").isPrivate = true;
    tree.person("kid", "Kim", "Berg");
    tree.born("kid", 1925);
    tree.died("kid", 1999);
    // F1 is given no relationship argument at all while F2 passes an empty one, the two cases told
    // apart in the expected spouses.
    tree.family("F1", "h1", "p", {"kid"});
    tree.family("F2", "h2", "p", {}, "");
    const auto records = recordsByHandle(page(*tree.build(), "p", config(PrivacyMode::anonymizeLiving)));

    // The age is the difference of the two years, 1950 - 1900 = 50. The order inside the arrays
    // counts in this comparison, the order of an object's members does not.
    const json expected = {
        {"id", "I-p"},
        {"handle", "p"},
        {"firstName", "  Anna "},
        {"surname", "Berg"},
        {"fullName", "Anna Berg"},
        {"gender", "F"},
        {"birthDate", "1900"},
        {"birthPlace", "Turku"},
        {"deathDate", "1950"},
        {"deathPlace", ""},
        {"age", "50 years"},
        {"lifeSpan", "* 1900   \u271D 1950"},
        {"isPrivate", false},
        {"fatherHandle", ""},
        {"fatherName", ""},
        {"motherHandle", ""},
        {"motherName", ""},
        // No relationship text gives "Spouse"; an empty one stays empty.
        {"spouses", json::parse(R"([{"handle":"h1","name":"Hugo Berg","relation":"Spouse"},
                                    {"handle":"h2","name":"Living person","relation":""}])")},
        {"children", json::parse(R"([{"handle":"kid","name":"Kim Berg","lifeSpan":"* 1925   \u271D 1999"}])")},
        {"notes", json::parse(R"(["First note", " spaced "])")},
        // The empty place name stays; a place that does not resolve gives no member.
        {"events", json::parse(R"([{"type":"Birth","date":"1900","place":"Turku"},
                                   {"type":"Death","date":"1950","place":""},
                                   {"type":"Census","date":"","description":"Counted"}])")},
    };
    EXPECT_EQ(records.at("p"), expected);
    EXPECT_EQ(records.at("kid").at("motherName"), "Anna Berg");
}

// Dates, places, life span and age are derived from events, so dropping a private event from the
// events list alone would still reveal it. Everyone is included here, so that only the event flags
// do the hiding.
TEST(WebsiteRecords, PrivateEventsDoNotReachThePageThroughDerivedFields)
{
    TreeSketch tree = WebsiteTestSupport::sketch();
    tree.place("P1", "Hidden Town");
    tree.place("P2", "Open Town");
    tree.person("p", "Paul", "Gray", Gender::male);
    // The private birth comes before the open one: simply taking the first birth would publish
    // 1901, while the expected values come from the second, 1902.
    tree.addEvent("p", "Birth", 1901, "P1").lastEvent().isPrivate = true;
    tree.addEvent("p", "Birth", 1902, "P2");
    tree.addEvent("p", "Death", 1971, "P1").lastEvent().isPrivate = true;
    tree.person("q", "Quinn", "Gray");
    // The only death of q is private, and the baptism below does not replace the missing birth, so
    // the life span becomes "* ?" without a death part.
    tree.addEvent("q", "Death", 1990, "P1").lastEvent().isPrivate = true;
    tree.addEvent("q", "Baptism", 1930);
    tree.family("F1", "p", std::nullopt, {"q"});
    const std::string html = page(*tree.build(), "p", config(PrivacyMode::includeEveryone));
    const auto records = recordsByHandle(html);

    const json& p = records.at("p");
    EXPECT_EQ(p.at("birthDate"), "1902");
    EXPECT_EQ(p.at("birthPlace"), "Open Town");
    EXPECT_EQ(p.at("deathDate"), "");
    EXPECT_EQ(p.at("deathPlace"), "");
    EXPECT_EQ(p.at("lifeSpan"), "* 1902");
    EXPECT_EQ(p.at("age"), "");  // 124 years: too old to be shown as living
    EXPECT_EQ(p.at("events").size(), 1u);
    EXPECT_EQ(p.at("children").at(0).at("lifeSpan"), "* ?");
    const json& q = records.at("q");
    EXPECT_EQ(q.at("deathDate"), "");
    EXPECT_EQ(q.at("lifeSpan"), "* ?");
    // Searching the complete page also covers the second copy of the data, embedded for the first
    // chart, and texts outside the records.
    EXPECT_EQ(html.find("Hidden Town"), std::string::npos);
    EXPECT_EQ(html.find("1901"), std::string::npos);
    EXPECT_EQ(html.find("1971"), std::string::npos);
}

// The root moves away from the focus only when that person exists but is excluded, and only if
// there is a published record to move to.
TEST(WebsiteRecords, ChartStartsFromTheFocusOrTheFirstPublishedPerson)
{
    // The table below keeps plain references to the databases, so these named pointers have to
    // outlive the loop.
    const DatabasePtr database = edgeTree();
    TreeSketch livingOnly = WebsiteTestSupport::sketch();
    // Without dates or relatives Ann counts as living, which leaves excludeLiving with no record
    // at all.
    livingOnly.person("a", "Ann", "Able");
    const DatabasePtr nobodyPublished = livingOnly.build();
    TreeSketch empty = WebsiteTestSupport::sketch();
    const DatabasePtr emptyTree = empty.build();

    // With young excluded, the people left are an Aalto, a Berg and a Cole, so old comes first by
    // surname and becomes the root.
    const struct {
        const char* why;
        const GrampsDatabase& database;
        std::string focus;
        PrivacyMode mode;
        std::string root;
    } cases[] = {
        {"published focus", *database, "young", PrivacyMode::anonymizeLiving, "young"},
        {"excluded focus: first record by surname and first name", *database, "young", PrivacyMode::excludeLiving,
         "old"},
        {"focus outside the tree stays", *database, "stranger", PrivacyMode::excludeLiving, "stranger"},
        {"nobody published: focus stays", *nobodyPublished, "a", PrivacyMode::excludeLiving, "a"},
        {"empty tree", *emptyTree, "ghost", PrivacyMode::includeEveryone, "ghost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string html = page(c.database, c.focus, config(c.mode));
        EXPECT_EQ(rootHandle(html), c.root);
    }
    // A tree without people still gives a readable data element that holds an empty array.
    EXPECT_EQ(people(page(*emptyTree, "ghost", config())), json::array());
}

}  // namespace
