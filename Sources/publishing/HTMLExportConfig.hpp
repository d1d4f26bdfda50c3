#pragma once
// The settings of one website export and the website colour themes. Plain values; the
// settings store fills them and the export form edits a copy.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "model/Records.hpp"

enum class HTMLTheme {
    modernDark,
    cleanLight,
    parchment,
    emeraldForest,
    nordicMidnight,
    royalHeritage,
    slateMinimal,
    customTemplate,
};

inline constexpr std::array<HTMLTheme, 8> allHTMLThemes{
    HTMLTheme::modernDark,     HTMLTheme::cleanLight,    HTMLTheme::parchment,    HTMLTheme::emeraldForest,
    HTMLTheme::nordicMidnight, HTMLTheme::royalHeritage, HTMLTheme::slateMinimal, HTMLTheme::customTemplate};

// The display name, which is also the theme's id and its stored form.
const char* toRawValue(HTMLTheme theme);
// The theme whose display name equals `raw` exactly (letter case included); nothing otherwise.
std::optional<HTMLTheme> htmlThemeFromRawValue(std::string_view raw);

struct HTMLExportConfig {
    // The fourteen fields by name, for the one initialiser:
    // HTMLExportConfig({.title = "…", .subtitle = "…", …}).
    struct Fields {
        std::string title;
        std::string subtitle;
        std::string googleAnalyticsId;  // a measurement ID or a pasted tag snippet; empty = none
        std::string footerText;
        HTMLTheme theme = HTMLTheme::modernDark;
        int generationsPerView = 1;
        bool includeSearch = false;
        PrivacyMode privacyMode = PrivacyMode::includeEveryone;
        std::string customBgColor;  // the custom template's colours, "#rrggbb"
        std::string customTextColor;
        std::string customCardBgColor;
        std::string customAccentColor;
        std::string customFontFamily;  // a CSS font-family list
        std::string customCSS;         // extra CSS after the theme block
    };

    static constexpr int minimumGenerationsPerView = 1;
    static constexpr int maximumGenerationsPerView = 8;

    // Stores every field as given, except generationsPerView, which is brought into 1…8.
    explicit HTMLExportConfig(Fields fields);

    // `value` brought into 1…8 (below 1 gives 1, above 8 gives 8).
    static int clampGenerationsPerView(int value);

    // Later assignments store any value unchanged; readers that need the range clamp again.
    std::string title;
    std::string subtitle;
    std::string googleAnalyticsId;
    std::string footerText;
    HTMLTheme theme;
    int generationsPerView;
    bool includeSearch;
    PrivacyMode privacyMode;
    std::string customBgColor;
    std::string customTextColor;
    std::string customCardBgColor;
    std::string customAccentColor;
    std::string customFontFamily;
    std::string customCSS;
};
