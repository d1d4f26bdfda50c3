// The assembled website page: its texts, the embedded data and the safety of both.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "WebsiteTestSupport.hpp"
#include "model/shared/Text.hpp"

namespace {

using nlohmann::json;
using namespace WebsiteTestSupport;

// Texts that would end an element, start one, or end a script string if written as they are.
const std::string hostile = "</script><script>alert(1)</script></style>\u2028\u2029&<>\"'";

TEST(WebsitePage, HostileTextsStayDataInEveryField)
{
    TreeSketch tree = WebsiteTestSupport::sketch();
    tree.place("P1", "Place " + hostile);
    tree.person("p", "First " + hostile, "Last " + hostile, Gender::male);
    tree.addEvent("p", "Birth", 1900, "P1").lastEvent().description = "Description " + hostile;
    tree.addEvent("p", "Custom " + hostile, std::nullopt);
    tree.addNote("p", "Note " + hostile);
    tree.person("q", "Q", "Q");
    tree.family("F1", "q", std::nullopt, {"p"});
    tree.person("r", "R", "R");
    tree.family("F2", "p", "r", {}, "Relation " + hostile);
    const DatabasePtr database = tree.build();
    HTMLExportConfig settings = config();
    settings.title = "Title " + hostile;
    settings.subtitle = "Subtitle " + hostile;
    settings.footerText = "Footer " + hostile;
    const std::string html = page(*database, "p", settings);

    // Exactly the page's own elements: the viewer's script, the data element and the script that
    // reads it, one style, nothing opened by the data.
    const std::string lower = Text::lower(html);
    EXPECT_EQ(occurrences(lower, "<script"), 3u);
    EXPECT_EQ(occurrences(lower, "</script"), 3u);
    EXPECT_EQ(occurrences(html, dataElementStart), 1u);
    EXPECT_EQ(occurrences(lower, "<style"), 1u);
    EXPECT_EQ(occurrences(lower, "</style"), 1u);

    // Both copies of the data have none of "<", ">", "&", U+2028, U+2029 and read back exactly.
    for (const std::string& data : {allPeopleText(html), firstViewText(html)}) {
        EXPECT_EQ(data.find_first_of("<>&"), std::string::npos);
        EXPECT_EQ(data.find("\u2028"), std::string::npos);
        EXPECT_EQ(data.find("\u2029"), std::string::npos);
    }
    const auto records = recordsByHandle(html);
    EXPECT_EQ(firstViewPeople(html), json::array({records.at("p"), records.at("q")})) << "p and its father q";
    const json& record = records.at("p");
    EXPECT_EQ(record.at("firstName"), "First " + hostile);
    EXPECT_EQ(record.at("surname"), "Last " + hostile);
    EXPECT_EQ(record.at("birthPlace"), "Place " + hostile);
    EXPECT_EQ(record.at("notes").at(0), "Note " + hostile);
    EXPECT_EQ(record.at("events").at(1).at("type"), "Custom " + hostile);
    EXPECT_EQ(record.at("events").at(0).at("description"), "Description " + hostile);
    EXPECT_EQ(record.at("spouses").at(0).at("relation"), "Relation " + hostile);
    EXPECT_EQ(records.at("q").at("children").at(0).at("name"), record.at("fullName"));

    // The page's own texts are entities.
    const std::string expectedTitle = "Title &lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;&lt;/style&gt;"
                                      "\u2028\u2029&amp;&lt;&gt;&quot;'";
    EXPECT_EQ(between(html, "<title>", "</title>"), expectedTitle);
    EXPECT_EQ(between(html, "<h1>", "</h1>"), expectedTitle);
    EXPECT_NE(html.find("<p>Subtitle &lt;/script&gt;"), std::string::npos);
    EXPECT_NE(html.find("Footer &lt;/script&gt;"), std::string::npos);
}

TEST(WebsitePage, RootHandleIsWrittenAsAScriptString)
{
    TreeSketch tree = WebsiteTestSupport::sketch();
    const std::string handle = "h\"\\</script>\u2028&";
    tree.person(handle, "Odd", "Handle");
    const std::string html = page(*tree.build(), handle, config());
    EXPECT_EQ(between(html, "const INITIAL_ROOT_HANDLE = \"", "\";\n"), "h\\\"\\\\\\u003C/script\\u003E\\u2028\\u0026");
    EXPECT_EQ(rootHandle(html), handle);
}

TEST(WebsitePage, ScriptTagEscapingReplacesTheFiveCharacters)
{
    const struct {
        std::string json;
        std::string escaped;
    } cases[] = {
        {R"(["a<b>c&d"])", R"(["a\u003Cb\u003Ec\u0026d"])"},
        {"[\"\u2028\u2029\"]", R"(["\u2028\u2029"])"},
        {R"(["</script>"])", R"(["\u003C/script\u003E"])"},
        {"[\"\u00e9\u2027\u202a\"]", "[\"\u00e9\u2027\u202a\"]"},  // neighbours of U+2028 stay
        {"[\"\xe2\x80\"]", "[\"\xe2\x80\"]"},                      // a cut sequence stays as it is
        {"{}", "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const std::string escaped = HTMLExportManager::escapeJSONForScriptTag(c.json);
        EXPECT_EQ(escaped, c.escaped);
        if (json::accept(c.json)) {
            EXPECT_EQ(json::parse(escaped), json::parse(c.json));
        }
    }
}

TEST(WebsitePage, PageHoldsTheConfiguredPiecesAndLoadsNothingFromElsewhere)
{
    TreeSketch tree = WebsiteTestSupport::sketch();
    tree.person("p", "Pia", "Holm");
    const DatabasePtr database = tree.build();
    HTMLExportConfig settings = config();
    settings.generationsPerView = 12;  // stored unchanged after the initialiser
    const std::string html = page(*database, "p", settings);

    EXPECT_NE(html.find(">Show 12 Generations from Here</button>"), std::string::npos);
    EXPECT_NE(html.find("const GENERATIONS_PER_VIEW = 8;"), std::string::npos);
    EXPECT_NE(html.find("Footer &middot; Exported on 17 Dec 2026, 09:00"), std::string::npos);
    EXPECT_NE(html.find("id=\"searchInput\""), std::string::npos);
    EXPECT_EQ(html.find("{{"), std::string::npos) << "every marker of the page is filled";
    EXPECT_EQ(html.find("<!DOCTYPE html>\n<html lang=\"en\">"), 0u);
    for (const char* outside : {"src=\"http", "href=\"http", "url(", "@import", "googletagmanager"})
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;

    settings.includeSearch = false;
    settings.googleAnalyticsId = "G-TEST1";
    const std::string withoutSearch = page(*database, "p", settings);
    EXPECT_EQ(withoutSearch.find("id=\"searchInput\""), std::string::npos);
    EXPECT_EQ(withoutSearch.find("class=\"header-search\""), std::string::npos);
    // The analytics block follows the title in the head.
    const std::string head = between(withoutSearch, "</title>", "<style>");
    EXPECT_NE(head.find("googletagmanager.com/gtag/js?id=G-TEST1"), std::string::npos);
}

// Four generations above a root, with relatives off the line of ancestors. Everyone has died
// except the mother, a private person, whom the privacy modes protect. In the order of the
// tree's people: fm, mm, mf, m, aunt, c, fff, ff, f, r, s.
DatabasePtr ancestorTree()
{
    TreeSketch tree = sketch();
    const auto add = [&](const std::string& handle, const std::string& first, const std::string& surname) {
        tree.person(handle, first, surname, 1900, 1990);
        return &tree.personRecord(handle);
    };
    add("r", "Rob", "Root");
    add("f", "Fred", "Root");
    add("m", "Mia", "Moss")->isPrivate = true;
    add("ff", "Frank", "Root");
    add("fm", "Fay", "Fern");
    add("mf", "Max", "Moss");
    add("mm", "Lea", "Lind");
    add("fff", "Finn", "Root");
    add("aunt", "Ada", "Root");
    add("c", "Cleo", "Root");
    add("s", "Sue", "Sand");
    tree.family("F1", "f", "m", {"r"});
    tree.family("F2", "ff", "fm", {"f", "aunt"});
    tree.family("F3", "mf", "mm", {"m"});
    tree.family("F4", "fff", std::nullopt, {"ff"});
    tree.family("F5", "r", "s", {"c"});
    return tree.build();
}

std::vector<std::string> handlesOf(const json& records)
{
    std::vector<std::string> handles;
    for (const json& record : records)
        handles.push_back(record.at("handle").get<std::string>());
    return handles;
}

TEST(WebsitePage, ScriptStartsWithExactlyTheRecordsOfTheFirstChart)
{
    const DatabasePtr database = ancestorTree();
    const std::vector<std::string> everyone{"fm", "mm", "mf", "m", "aunt", "c", "fff", "ff", "f", "r", "s"};
    const struct {
        const char* why;
        PrivacyMode mode;
        int generations;
        std::string focus;
        std::vector<std::string> firstView;
    } cases[] = {
        {"three generations", PrivacyMode::includeEveryone, 3, "r", {"fm", "mm", "mf", "m", "ff", "f", "r"}},
        {"an anonymised mother keeps her parents on the chart",
         PrivacyMode::anonymizeLiving,
         3,
         "r",
         {"fm", "mm", "mf", "m", "ff", "f", "r"}},
        {"an excluded mother ends her line", PrivacyMode::excludeLiving, 3, "r", {"fm", "ff", "f", "r"}},
        {"four generations", PrivacyMode::includeEveryone, 4, "r", {"fm", "mm", "mf", "m", "fff", "ff", "f", "r"}},
        {"one generation", PrivacyMode::includeEveryone, 1, "r", {"r"}},
        {"from a grandparent", PrivacyMode::includeEveryone, 3, "ff", {"fff", "ff"}},
        {"excluded focus: from the first record", PrivacyMode::excludeLiving, 3, "m", {"fm"}},
        {"focus outside the tree", PrivacyMode::includeEveryone, 3, "stranger", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        HTMLExportConfig settings = config(c.mode);
        settings.generationsPerView = c.generations;
        const std::string html = page(*database, c.focus, settings);

        // The data element holds every published record, in the tree's order.
        const json all = people(html);
        std::vector<std::string> published = everyone;
        if (c.mode == PrivacyMode::excludeLiving)
            std::erase(published, "m");
        EXPECT_EQ(handlesOf(all), published);

        // The script's records are the very same records, in the same order.
        json expected = json::array();
        for (const json& record : all)
            if (std::find(c.firstView.begin(), c.firstView.end(), record.at("handle")) != c.firstView.end())
                expected.push_back(record);
        EXPECT_EQ(firstViewPeople(html), expected);
        EXPECT_EQ(handlesOf(expected), c.firstView);
    }
    // The anonymised mother appears in both places as the page shows her.
    const json first = firstViewPeople(page(*database, "r", config(PrivacyMode::anonymizeLiving)));
    EXPECT_EQ(first.at(3).at("fullName"), "Living person");
    EXPECT_EQ(first.at(3).at("fatherHandle"), "mf");
}

}  // namespace
