/*
 * Maps each website theme to its stored display name and back, and builds an export configuration
 * from its named fields. Both directions go through toRawValue, so one switch holds the names and
 * the reverse lookup tries each entry of allHTMLThemes against it. The constructor passes the
 * generation count through the same clamp that other code can call later.
 */
#include "publishing/HTMLExportConfig.hpp"

#include <algorithm>
#include <utility>

// htmlThemeFromRawValue matches against these strings, so after a rewording, a value saved under
// the old wording comes back as nullopt.
const char* toRawValue(HTMLTheme theme)
{
    switch (theme) {
    case HTMLTheme::modernDark:
        return "Modern Dark";
    case HTMLTheme::cleanLight:
        return "Clean Light";
    case HTMLTheme::parchment:
        return "Vintage Parchment";
    case HTMLTheme::emeraldForest:
        return "Emerald Forest";
    case HTMLTheme::nordicMidnight:
        return "Nordic Midnight";
    case HTMLTheme::royalHeritage:
        return "Royal Heritage";
    case HTMLTheme::slateMinimal:
        return "Monochrome Slate";
    case HTMLTheme::customTemplate:
        return "Custom Template...";  // three full stops
    }
    return "";
}

std::optional<HTMLTheme> htmlThemeFromRawValue(std::string_view raw)
{
    // Stored names are matched byte for byte: they are our own tags, not user text.
    for (HTMLTheme theme : allHTMLThemes) {
        if (raw == toRawValue(theme))
            return theme;
    }
    return std::nullopt;
}

int HTMLExportConfig::clampGenerationsPerView(int value)
{
    // std::clamp needs a lower bound no greater than the upper one, so the two constants must keep
    // that order.
    return std::clamp(value, minimumGenerationsPerView, maximumGenerationsPerView);
}

HTMLExportConfig::HTMLExportConfig(Fields fields)
    : title(std::move(fields.title)), subtitle(std::move(fields.subtitle)),
      googleAnalyticsId(std::move(fields.googleAnalyticsId)), footerText(std::move(fields.footerText)),
      theme(fields.theme), generationsPerView(clampGenerationsPerView(fields.generationsPerView)),
      includeSearch(fields.includeSearch), privacyMode(fields.privacyMode),
      customBgColor(std::move(fields.customBgColor)), customTextColor(std::move(fields.customTextColor)),
      customCardBgColor(std::move(fields.customCardBgColor)), customAccentColor(std::move(fields.customAccentColor)),
      customFontFamily(std::move(fields.customFontFamily)), customCSS(std::move(fields.customCSS))
{}
