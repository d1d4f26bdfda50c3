/*
 * Checks the export settings in two respects: themes convert to their display names and back by
 * exact text, and the constructor brings generationsPerView into the range 1 to 8 while it takes
 * over the other fields unchanged. Both tests work on tables and share no state.
 */
#include "publishing/HTMLExportConfig.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>

namespace {

TEST(HTMLExportConfigTests, ThemesAreKnownByTheirExactDisplayNames)
{
    // The display names are shown in pickers and stored in the settings; older settings
    // files must keep reading back as the same themes.
    const struct {
        // The order of the rows counts, because row i is compared with allHTMLThemes[i]. A theme
        // that is added or moved there needs the same change here.
        HTMLTheme theme;
        const char* name;
    } themes[] = {
        {HTMLTheme::modernDark, "Modern Dark"},         {HTMLTheme::cleanLight, "Clean Light"},
        {HTMLTheme::parchment, "Vintage Parchment"},    {HTMLTheme::emeraldForest, "Emerald Forest"},
        {HTMLTheme::nordicMidnight, "Nordic Midnight"}, {HTMLTheme::royalHeritage, "Royal Heritage"},
        {HTMLTheme::slateMinimal, "Monochrome Slate"},  {HTMLTheme::customTemplate, "Custom Template..."},
    };
    // Must be an ASSERT: with a longer theme list the loop below would read past the end of the
    // table.
    ASSERT_EQ(std::size(themes), allHTMLThemes.size());
    for (std::size_t i = 0; i < allHTMLThemes.size(); ++i) {
        EXPECT_EQ(allHTMLThemes[i], themes[i].theme);
        EXPECT_STREQ(toRawValue(themes[i].theme), themes[i].name);
        EXPECT_EQ(htmlThemeFromRawValue(themes[i].name), themes[i].theme);
    }
    // The lookup neither trims nor ignores case, and it takes no enumerator names. The custom
    // template ends in three full stops, so the single character U+2026 does not match.
    for (const char* other : {"", "modern dark", "Modern Dark ", " Clean Light", "Custom Template\u2026",
                              "Custom Template", "Parchment", "modernDark"})
        EXPECT_EQ(htmlThemeFromRawValue(other), std::nullopt) << other;
}

TEST(HTMLExportConfigTests, InitialiserBringsGenerationsPerViewIntoRangeAndKeepsTheRest)
{
    // Both limits are allowed values: 1 and 8 stay, 0 rises to 1 and 9 falls to 8.
    const struct {
        int given;
        int stored;
    } cases[] = {{-7, 1}, {0, 1}, {1, 1}, {4, 4}, {8, 8}, {9, 8}, {12, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // Designated initialisers must follow the order in which the fields are declared. The
        // strings all differ, so two swapped fields would show in the joined texts below, such as
        // "T" + "S" + "G-1" + "F" = "TSG-1F".
        const HTMLExportConfig config({
            .title = "T",
            .subtitle = "S",
            .googleAnalyticsId = "G-1",
            .footerText = "F",
            .theme = HTMLTheme::slateMinimal,
            .generationsPerView = c.given,
            .includeSearch = true,
            .privacyMode = PrivacyMode::excludeLiving,
            .customBgColor = "#1",
            .customTextColor = "#2",
            .customCardBgColor = "#3",
            .customAccentColor = "#4",
            .customFontFamily = "serif",
            .customCSS = "p{}",
        });
        EXPECT_EQ(config.generationsPerView, c.stored);
        EXPECT_EQ(config.title + config.subtitle + config.googleAnalyticsId + config.footerText, "TSG-1F");
        EXPECT_EQ(config.theme, HTMLTheme::slateMinimal);
        EXPECT_TRUE(config.includeSearch);
        EXPECT_EQ(config.privacyMode, PrivacyMode::excludeLiving);
        EXPECT_EQ(config.customBgColor + config.customTextColor + config.customCardBgColor + config.customAccentColor,
                  "#1#2#3#4");
        EXPECT_EQ(config.customFontFamily, "serif");
        EXPECT_EQ(config.customCSS, "p{}");
    }
}

}  // namespace
