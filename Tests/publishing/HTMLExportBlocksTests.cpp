// The setting-dependent pieces of the website page: theme rule, analytics tag, privacy notice.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "WebsiteTestSupport.hpp"
#include "model/shared/Text.hpp"
#include "publishing/HTMLExportBlocks.hpp"

namespace {

using namespace HTMLExportManager;
using WebsiteTestSupport::occurrences;

using Declarations = std::vector<std::pair<std::string, std::string>>;

// The declarations of the one `:root` rule at the start of `css`, in order, and what follows it.
std::pair<Declarations, std::string> readRule(const std::string& css)
{
    // The searches build on each other: the brace is looked for behind the selector, the colon
    // behind pos and the semicolon behind the colon. A value may therefore hold commas, brackets
    // and further colons, but no semicolon or closing brace.
    const std::size_t open = css.find(":root {");
    const std::size_t close = css.find('}', open);
    // The check is an EXPECT because the ASSERT macros of GoogleTest return without a value and so
    // do not compile in a function that returns one.
    EXPECT_EQ(Text::trim(css.substr(0, open)), "");
    Declarations declarations;
    // Seven is the length of ":root {", so reading starts just behind the brace.
    std::size_t pos = open + 7;
    while (pos < close) {
        const std::size_t colon = css.find(':', pos);
        const std::size_t semicolon = css.find(';', colon);
        // Behind the last declaration the next colon or semicolon belongs to the text after the
        // rule, or is npos, which is larger than any position. Either way the loop ends before it
        // takes custom CSS for a declaration.
        if (colon > close || semicolon > close)
            break;
        declarations.emplace_back(Text::trim(css.substr(pos, colon - pos)),
                                  Text::trim(css.substr(colon + 1, semicolon - colon - 1)));
        pos = semicolon + 1;
    }
    return {declarations, css.substr(close + 1)};
}

// Keeps the order of the rule, so comparing the result with a list checks order, gaps and
// duplicates at once.
std::vector<std::string> namesOf(const Declarations& declarations)
{
    std::vector<std::string> names;
    for (const auto& [name, value] : declarations)
        names.push_back(name);
    return names;
}

// A missing variable gives "(none)" and not an empty string, because a variable can be present
// with an empty value, as --card-bg is in the test with the blank field. If a name occurs twice,
// the first value is returned.
std::string valueOf(const Declarations& declarations, const std::string& name)
{
    for (const auto& [key, value] : declarations)
        if (key == name)
            return value;
    return "(none)";
}

// Takes the shared test configuration and changes the theme and some custom fields. A built-in
// theme that let one of these through would show it in a colour, in an extra --font-family or in
// the text behind the rule. Tests of the custom template overwrite all six custom fields.
HTMLExportConfig themed(HTMLTheme theme)
{
    HTMLExportConfig config = WebsiteTestSupport::config();
    config.theme = theme;
    // Custom fields that a built-in theme must ignore.
    config.customBgColor = "#010203";
    config.customAccentColor = "#040506";
    config.customFontFamily = "serif";
    config.customCSS = "body { color: red; }";
    return config;
}

// The order is that in which the rule writes them. The custom template adds --font-family as a
// seventeenth.
const std::vector<std::string> themeVariables{"--bg",           "--text",         "--text-muted",  "--header-bg",
                                              "--nav-bg",       "--border",       "--card-bg",     "--card-border",
                                              "--card-shadow",  "--modal-bg",     "--btn-bg",      "--accent",
                                              "--accent-hover", "--accent-light", "--accent-glow", "--edge-color"};

// Five values of each theme are spelled out. The others are covered only by the list of names and
// by the demand that no two themes have the same declarations, so a changed --border, for one, can
// pass unseen.
TEST(WebsiteTheme, BuiltInThemesSetTheirSixteenColours)
{
    // The header often repeats the background with an alpha: #0f172a is 15, 23, 42. Clean light
    // and parchment do not follow this, so the header is written out in each row.
    const struct {
        HTMLTheme theme;
        const char* background;
        const char* header;
        const char* shadow;
        const char* accentLight;
        const char* edge;
    } cases[] = {
        {HTMLTheme::modernDark, "#0f172a", "rgba(15, 23, 42, 0.85)", "0 4px 12px rgba(0, 0, 0, 0.25)",
         "rgba(56, 189, 248, 0.15)", "#38bdf8"},
        {HTMLTheme::cleanLight, "#f8fafc", "rgba(255, 255, 255, 0.9)", "0 3px 10px rgba(0, 0, 0, 0.06)",
         "rgba(37, 99, 235, 0.1)", "#2563eb"},
        {HTMLTheme::parchment, "#fbf8f1", "rgba(247, 241, 230, 0.9)", "0 3px 8px rgba(60, 42, 33, 0.08)",
         "rgba(142, 88, 55, 0.12)", "#8e5837"},
        {HTMLTheme::emeraldForest, "#06281e", "rgba(6, 40, 30, 0.88)", "0 4px 14px rgba(0, 0, 0, 0.3)",
         "rgba(16, 185, 129, 0.16)", "#10b981"},
        {HTMLTheme::nordicMidnight, "#0b0f19", "rgba(11, 15, 25, 0.88)", "0 4px 14px rgba(0, 0, 0, 0.35)",
         "rgba(6, 182, 212, 0.16)", "#06b6d4"},
        {HTMLTheme::royalHeritage, "#1a0b14", "rgba(26, 11, 20, 0.88)", "0 4px 14px rgba(0, 0, 0, 0.35)",
         "rgba(245, 158, 11, 0.16)", "#f59e0b"},
        // The one theme whose lines differ from its accent.
        {HTMLTheme::slateMinimal, "#18181b", "rgba(24, 24, 27, 0.9)", "0 4px 12px rgba(0, 0, 0, 0.3)",
         "rgba(228, 228, 231, 0.18)", "#a1a1aa"},
    };
    // Holds the themes already read. Comparing each new one with all of these covers every pair
    // once, 21 pairs for seven themes.
    std::vector<Declarations> seen;
    for (const auto& c : cases) {
        SCOPED_TRACE(toRawValue(c.theme));
        const auto [declarations, rest] = readRule(getThemeCSS(themed(c.theme)));
        EXPECT_EQ(namesOf(declarations), themeVariables);
        EXPECT_EQ(valueOf(declarations, "--bg"), c.background);
        EXPECT_EQ(valueOf(declarations, "--header-bg"), c.header);
        EXPECT_EQ(valueOf(declarations, "--card-shadow"), c.shadow);
        EXPECT_EQ(valueOf(declarations, "--accent-light"), c.accentLight);
        EXPECT_EQ(valueOf(declarations, "--edge-color"), c.edge);
        EXPECT_EQ(Text::trim(rest), "") << "the custom CSS belongs to the custom template only";
        for (const Declarations& other : seen)
            EXPECT_NE(other, declarations) << "two themes share every colour";
        seen.push_back(declarations);
    }
}

// The card colour also fills the navigation, border, modal and button variables, and the accent
// fills six. Where a colour must be see-through, two hex digits are appended to the field: #405060
// with 99 becomes #40506099, an alpha of 153 / 255 = 0.6. This reads as an alpha only behind a
// colour of the form #rrggbb. The shadow comes from no field.
TEST(WebsiteTheme, CustomTemplateBuildsItsRuleFromTheFiveFields)
{
    HTMLExportConfig config = themed(HTMLTheme::customTemplate);
    config.customBgColor = "#102030";
    config.customTextColor = "#405060";
    config.customCardBgColor = "#708090";
    config.customAccentColor = "#a0b0c0";
    config.customFontFamily = "Georgia, serif";
    config.customCSS = ".person-card { border-radius: 0; }";
    // Vectors compare in order, so moving a declaration fails the test as well. The field values
    // share no digits pairwise in place, which makes a mix-up of two fields visible.
    const Declarations expected{
        {"--bg", "#102030"},
        {"--text", "#405060"},
        {"--text-muted", "#40506099"},
        {"--header-bg", "#102030ee"},
        {"--nav-bg", "#708090"},
        {"--border", "#708090"},
        {"--card-bg", "#708090"},
        {"--card-border", "#a0b0c055"},
        {"--card-shadow", "0 4px 14px rgba(0, 0, 0, 0.35)"},
        {"--modal-bg", "#708090"},
        {"--btn-bg", "#708090"},
        {"--accent", "#a0b0c0"},
        {"--accent-hover", "#a0b0c0"},
        {"--accent-light", "#a0b0c025"},
        {"--accent-glow", "#a0b0c045"},
        {"--edge-color", "#a0b0c0"},
        {"--font-family", "Georgia, serif"},
    };
    const auto [declarations, rest] = readRule(getThemeCSS(config));
    EXPECT_EQ(declarations, expected);
    EXPECT_EQ(Text::trim(rest), ".person-card { border-radius: 0; }");
}

// A default replaces an empty field before the alpha digits are added, so --header-bg is #111827ee
// and not a bare "ee". The single blank gets no default and reads back as "" because readRule
// trims values. Empty custom CSS has no default either: nothing follows the rule.
TEST(WebsiteTheme, CustomTemplateFillsEmptyFieldsButNotBlankOnes)
{
    HTMLExportConfig config = themed(HTMLTheme::customTemplate);
    config.customBgColor = "";
    config.customTextColor = "";
    config.customCardBgColor = " ";  // not empty: kept
    config.customAccentColor = "";
    config.customFontFamily = "";
    config.customCSS = "";
    const auto [declarations, rest] = readRule(getThemeCSS(config));
    EXPECT_EQ(valueOf(declarations, "--bg"), "#111827");
    EXPECT_EQ(valueOf(declarations, "--header-bg"), "#111827ee");
    EXPECT_EQ(valueOf(declarations, "--text-muted"), "#f9fafb99");
    EXPECT_EQ(valueOf(declarations, "--card-bg"), "");
    EXPECT_EQ(valueOf(declarations, "--accent-glow"), "#f59e0b45");
    EXPECT_EQ(valueOf(declarations, "--font-family"), "system-ui, -apple-system, sans-serif");
    EXPECT_EQ(Text::trim(rest), "");
}

TEST(WebsiteTheme, NoCustomTextCanEndTheStyleElement)
{
    // HTML ends a style element at the first closing tag in any letter case, even inside a CSS
    // string. The text therefore has one closing in upper case before '>' and one in lower case
    // before a blank, since both characters end a tag name.
    const std::string closing = "x</STYLE><script>alert(1)</script></style ";
    HTMLExportConfig config = themed(HTMLTheme::customTemplate);
    config.customBgColor = closing;
    config.customTextColor = closing;
    config.customCardBgColor = closing;
    config.customAccentColor = closing;
    config.customFontFamily = closing;
    config.customCSS = closing;
    const std::string css = getThemeCSS(config);
    // The CSS is lowered first so that the search finds a closing tag in any mix of case.
    EXPECT_EQ(occurrences(Text::lower(css), "</style"), 0u) << css;
    // Every use of the six texts: background 2, text 2, card 5, accent 6, font 1, CSS 1.
    EXPECT_EQ(occurrences(css, "<\\/style><script>"), 17u);
    // Each use of a text carries both closings once, so this count is the same sum as the one
    // before: 2 + 2 + 5 + 6 + 1 + 1 = 17. A new variable made from a custom field changes both
    // numbers.
    EXPECT_EQ(occurrences(css, "<\\/style "), 17u);

    // In the page, the only end of the style element is the page's own.
    TreeSketch tree = WebsiteTestSupport::sketch();
    tree.person("p", "P", "P");
    const std::string html = WebsiteTestSupport::page(*tree.build(), "p", config);
    EXPECT_EQ(occurrences(Text::lower(html), "</style"), 1u);
}

// There are three outcomes: nothing, the standard tag built around an ID, or the pasted text
// itself. An ID ends up inside a URL and a quoted script string, so a quote, a blank or a letter
// outside ASCII makes the whole block empty and is not just dropped from it.
TEST(WebsiteAnalytics, BlockDependsOnWhatWasEntered)
{
    // The ID stands in two places, in the address and in the config call, both times without the
    // blanks and the line break around the input.
    const std::string standard =
        "    <!-- Google tag (gtag.js) -->\n"
        "    <script async src=\"https://www.googletagmanager.com/gtag/js?id=G-AB_12-c\"></script>\n"
        "    <script>\n"
        "      window.dataLayer = window.dataLayer || [];\n"
        "      function gtag(){dataLayer.push(arguments);}\n"
        "      gtag('js', new Date());\n"
        "      gtag('config', 'G-AB_12-c');\n"
        "    </script>\n";
    // A pasted snippet comes back without indentation or a final line break, while the standard
    // block has both.
    const std::string snippet = "<script async src=\"https://example.invalid/tag.js\"></script>";
    const struct {
        const char* why;
        std::string id;
        std::string block;
    } cases[] = {
        {"empty", "", ""},
        {"blanks and line breaks only", " \n\t\r\n ", ""},
        {"measurement ID, trimmed", "  G-AB_12-c\n", standard},
        {"pasted snippet, verbatim but trimmed", "\n " + snippet + " \n", snippet},
        {"quote that would end the script string", "G-1'); alert(1); //", ""},
        {"upper-case tag is no snippet and no ID", "<SCRIPT>alert(1)</SCRIPT>", ""},
        {"non-ASCII letters", "G-\u00c4B", ""},
        {"inner blank", "G-1 2", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(buildGoogleAnalyticsSnippet(c.id), c.block);
    }
}

// The mode decides first: with everyone included, even a count of 5 gives no notice. A count of
// zero gives none in the other modes. Otherwise the mode chooses between "shown without personal
// details" and "omitted", the count between "person" and "people", and the number is written
// without separators, as in 12345.
TEST(WebsitePrivacyNotice, TellsHowManyPeopleWereProtected)
{
    const struct {
        PrivacyMode mode;
        std::size_t count;
        std::string notice;
    } cases[] = {
        {PrivacyMode::includeEveryone, 5, ""},
        {PrivacyMode::anonymizeLiving, 0, ""},
        {PrivacyMode::excludeLiving, 0, ""},
        {PrivacyMode::anonymizeLiving, 1,
         "<p class=\"privacy-notice\">Out of respect for privacy, 1 person who may still be living are shown without "
         "personal details on this page.</p>"},
        {PrivacyMode::excludeLiving, 1,
         "<p class=\"privacy-notice\">Out of respect for privacy, 1 person who may still be living are omitted from "
         "this page.</p>"},
        {PrivacyMode::excludeLiving, 12345,
         "<p class=\"privacy-notice\">Out of respect for privacy, 12345 people who may still be living are omitted "
         "from this page.</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(buildPrivacyNotice(c.mode, c.count), c.notice);
    }
}

}  // namespace
