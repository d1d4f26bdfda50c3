/*
 * Builds the parts of an exported page that vary with its settings or data, as strings. The style
 * rule comes from getThemeCSS, which either pairs a built-in table of values with the variable
 * names by position or derives the same variables from the fields of a custom theme; both ways
 * write through appendDeclaration. The other functions escape text or JSON, word the privacy
 * notice and choose the analytics block. They share only constants and keep nothing between calls,
 * so their order does not matter.
 */
#include "publishing/HTMLExportBlocks.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "model/shared/Format.hpp"
#include "model/shared/Text.hpp"

namespace HTMLExportManager {
namespace {

// The sixteen colour variables of a theme, in the order the rule declares them.
constexpr std::array<const char*, 16> themeVariables{
    "--bg",           "--text",         "--text-muted",  "--header-bg", "--nav-bg", "--border",
    "--card-bg",      "--card-border",  "--card-shadow", "--modal-bg",  "--btn-bg", "--accent",
    "--accent-hover", "--accent-light", "--accent-glow", "--edge-color"};

using ThemeValues = std::array<const char*, themeVariables.size()>;

// Values pair with themeVariables by index, so their order is fixed: the sixth, "#334155", becomes
// "--border" and the ninth is the shadow. A table with too many values does not compile, but one
// with too few ends in null pointers, which appendDeclaration cannot take as text.
constexpr ThemeValues modernDark{
    "#0f172a", "#f8fafc", "#94a3b8", "rgba(15, 23, 42, 0.85)",         "#1e293b",
    "#334155", "#1e293b", "#334155", "0 4px 12px rgba(0, 0, 0, 0.25)", "#1e293b",
    "#334155", "#38bdf8", "#0284c7", "rgba(56, 189, 248, 0.15)",       "rgba(56, 189, 248, 0.35)",
    "#38bdf8"};
constexpr ThemeValues cleanLight{
    "#f8fafc", "#0f172a", "#64748b", "rgba(255, 255, 255, 0.9)",       "#ffffff",
    "#e2e8f0", "#ffffff", "#cbd5e1", "0 3px 10px rgba(0, 0, 0, 0.06)", "#ffffff",
    "#f1f5f9", "#2563eb", "#1d4ed8", "rgba(37, 99, 235, 0.1)",         "rgba(37, 99, 235, 0.25)",
    "#2563eb"};
constexpr ThemeValues parchment{
    "#fbf8f1", "#3c2a21", "#855844", "rgba(247, 241, 230, 0.9)",         "#ede4d3",
    "#dfd3c3", "#fffbf5", "#d5c7b3", "0 3px 8px rgba(60, 42, 33, 0.08)", "#fffbf5",
    "#dfd3c3", "#8e5837", "#694025", "rgba(142, 88, 55, 0.12)",          "rgba(142, 88, 55, 0.25)",
    "#8e5837"};
constexpr ThemeValues emeraldForest{
    "#06281e", "#ecfdf5", "#6ee7b7", "rgba(6, 40, 30, 0.88)",         "#0d382b",
    "#134e3a", "#0d382b", "#134e3a", "0 4px 14px rgba(0, 0, 0, 0.3)", "#0d382b",
    "#134e3a", "#10b981", "#059669", "rgba(16, 185, 129, 0.16)",      "rgba(16, 185, 129, 0.35)",
    "#10b981"};
constexpr ThemeValues nordicMidnight{
    "#0b0f19", "#f1f5f9", "#94a3b8", "rgba(11, 15, 25, 0.88)",         "#151c2c",
    "#222f46", "#151c2c", "#283852", "0 4px 14px rgba(0, 0, 0, 0.35)", "#151c2c",
    "#222f46", "#06b6d4", "#0891b2", "rgba(6, 182, 212, 0.16)",        "rgba(6, 182, 212, 0.35)",
    "#06b6d4"};
constexpr ThemeValues royalHeritage{
    "#1a0b14", "#fdf4f8", "#f472b6", "rgba(26, 11, 20, 0.88)",         "#291220",
    "#431d34", "#291220", "#431d34", "0 4px 14px rgba(0, 0, 0, 0.35)", "#291220",
    "#431d34", "#f59e0b", "#d97706", "rgba(245, 158, 11, 0.16)",       "rgba(245, 158, 11, 0.35)",
    "#f59e0b"};
// The only table whose edge colour, "#a1a1aa", differs from its accent, "#e4e4e7".
constexpr ThemeValues slateMinimal{
    "#18181b", "#fafafa", "#a1a1aa", "rgba(24, 24, 27, 0.9)",         "#27272a",
    "#3f3f46", "#27272a", "#3f3f46", "0 4px 12px rgba(0, 0, 0, 0.3)", "#27272a",
    "#3f3f46", "#e4e4e7", "#f4f4f5", "rgba(228, 228, 231, 0.18)",     "rgba(228, 228, 231, 0.3)",
    "#a1a1aa"};

const ThemeValues& builtInValues(HTMLTheme theme)
{
    switch (theme) {
    case HTMLTheme::modernDark:
        return modernDark;
    case HTMLTheme::cleanLight:
        return cleanLight;
    case HTMLTheme::parchment:
        return parchment;
    case HTMLTheme::emeraldForest:
        return emeraldForest;
    case HTMLTheme::nordicMidnight:
        return nordicMidnight;
    case HTMLTheme::royalHeritage:
        return royalHeritage;
    case HTMLTheme::slateMinimal:
        return slateMinimal;
    // Has no table of its own, so it leaves the switch and gets modernDark, as does a value
    // outside the enumerators.
    case HTMLTheme::customTemplate:
        break;
    }
    return modernDark;
}

// Writes the value as it stands, so text from the configuration has to go through withoutStyleEnd
// first.
void appendDeclaration(std::string& rule, std::string_view variable, std::string_view value)
{
    rule += "            ";
    rule += variable;
    rule += ": ";
    rule += value;
    rule += ";\n";
}

constexpr std::string_view ruleOpening = "        :root {\n";
constexpr std::string_view ruleClosing = "        }\n";

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with every "</style" in any letter case written as "<\/style".
std::string withoutStyleEnd(std::string_view text)
{
    constexpr std::string_view styleEnd = "</style";
    std::string result;
    result.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const bool matches =
            text.size() - pos >= styleEnd.size() &&
            std::equal(styleEnd.begin(), styleEnd.end(), text.begin() + static_cast<std::ptrdiff_t>(pos),
                       [](char expected, char actual) { return expected == asciiLower(actual); });
        if (matches) {
            // The backslash parts "<" from "/", so an HTML parser finds no end tag here. The
            // match's own letter case is lost: "</STYLE>" becomes "<\/style>".
            result += "<\\/style";
            pos += styleEnd.size();
        } else {
            result += text[pos++];
        }
    }
    return result;
}

// A custom field made safe for the style element, or its default when it is empty.
std::string customValue(const std::string& value, std::string_view fallback)
{
    return withoutStyleEnd(value.empty() ? fallback : std::string_view(value));
}

std::string customThemeCSS(const HTMLExportConfig& config)
{
    const std::string background = customValue(config.customBgColor, "#111827");
    const std::string text = customValue(config.customTextColor, "#f9fafb");
    const std::string card = customValue(config.customCardBgColor, "#1f2937");
    const std::string accent = customValue(config.customAccentColor, "#f59e0b");
    const std::string font = customValue(config.customFontFamily, "system-ui, -apple-system, sans-serif");

    std::string rule(ruleOpening);
    appendDeclaration(rule, "--bg", background);
    appendDeclaration(rule, "--text", text);
    // Two more hex digits after a six-digit colour are its alpha: the default text colour gives
    // "#f9fafb99", and 0x99 of 0xFF is 153 of 255, or 60 % opaque.
    appendDeclaration(rule, "--text-muted", text + "99");
    appendDeclaration(rule, "--header-bg", background + "ee");
    appendDeclaration(rule, "--nav-bg", card);
    appendDeclaration(rule, "--border", card);
    appendDeclaration(rule, "--card-bg", card);
    appendDeclaration(rule, "--card-border", accent + "55");
    appendDeclaration(rule, "--card-shadow", "0 4px 14px rgba(0, 0, 0, 0.35)");
    appendDeclaration(rule, "--modal-bg", card);
    appendDeclaration(rule, "--btn-bg", card);
    appendDeclaration(rule, "--accent", accent);
    appendDeclaration(rule, "--accent-hover", accent);
    appendDeclaration(rule, "--accent-light", accent + "25");
    appendDeclaration(rule, "--accent-glow", accent + "45");
    appendDeclaration(rule, "--edge-color", accent);
    appendDeclaration(rule, "--font-family", font);
    rule += ruleClosing;
    // Placed after the rule, so a declaration here that is as specific as one above, such as
    // another ":root" colour, overrides it.
    rule += withoutStyleEnd(config.customCSS);
    return rule;
}

bool isMeasurementID(std::string_view id)
{
    // True for empty text as well, so the caller has to rule that out before.
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

}  // namespace

void appendScriptSafeJSON(std::string& out, std::string_view json)
{
    // Runs without any of the five characters are copied whole; U+2028 and U+2029 are the
    // UTF-8 sequences E2 80 A8 and E2 80 A9.
    std::size_t copied = 0;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c != '<' && c != '>' && c != '&' && c != '\xE2')
            continue;
        const char* escape = nullptr;
        std::size_t length = 1;
        switch (c) {
        case '<':
            escape = "\\u003C";
            break;
        case '>':
            escape = "\\u003E";
            break;
        case '&':
            escape = "\\u0026";
            break;
        default:
            if (json.substr(i, 3) == "\xE2\x80\xA8")
                escape = "\\u2028";
            else if (json.substr(i, 3) == "\xE2\x80\xA9")
                escape = "\\u2029";
            // Set for each 0xE2 lead byte but used only when an escape was found: the euro sign,
            // E2 82 AC, finds none and stays in the run being copied.
            length = 3;
        }
        if (!escape)
            continue;
        // Copies the pending run, then the escape. For "a<b" the match is at 1: "a" and the escape
        // go out, copied becomes 2, and i is set to 1 so that the loop's increment lands on "b".
        out.append(json, copied, i - copied);
        out += escape;
        copied = i + length;
        i = copied - 1;
    }
    // The run after the last escape, or the whole text when nothing was escaped.
    out.append(json, copied);
}

std::string escapeHTML(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        // Handled in the same pass as the rest, so the ampersands of added entities are not
        // escaped again; text that already holds "&lt;" does become "&amp;lt;".
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        case '"':
            result += "&quot;";
            break;
        // A single quote stays as it is, so the result fits attribute values in double quotes, not
        // in single ones.
        default:
            result += c;
        }
    }
    return result;
}

std::string buildPrivacyNotice(PrivacyMode mode, std::size_t protectedCount)
{
    if (mode == PrivacyMode::includeEveryone || protectedCount < 1)
        return {};
    std::string notice = "<p class=\"privacy-notice\">Out of respect for privacy, ";
    if (protectedCount == 1) {
        notice += "1 person";
    } else {
        Format::appendDecimal(notice, static_cast<std::int64_t>(protectedCount));
        notice += " people";
    }
    notice += " who may still be living are ";
    notice += mode == PrivacyMode::excludeLiving ? "omitted from" : "shown without personal details on";
    notice += " this page.</p>";
    return notice;
}

std::string buildGoogleAnalyticsSnippet(std::string_view id)
{
    const std::string trimmed = Text::trim(id);
    if (trimmed.empty())
        return {};
    // Has to come before the ID check, which would refuse a snippet for its "<". The search is
    // case-sensitive: text with only "<SCRIPT" goes on to that check and is refused.
    if (trimmed.find("<script") != std::string::npos)
        return trimmed;
    if (!isMeasurementID(trimmed))
        return {};
    // The ID lands in a URL and in a single-quoted script string; letters, digits, "-" and "_"
    // cannot end either.
    return "    <!-- Google tag (gtag.js) -->\n"
           "    <script async src=\"https://www.googletagmanager.com/gtag/js?id=" +
           trimmed +
           "\"></script>\n"
           "    <script>\n"
           "      window.dataLayer = window.dataLayer || [];\n"
           "      function gtag(){dataLayer.push(arguments);}\n"
           "      gtag('js', new Date());\n"
           "      gtag('config', '" +
           trimmed +
           "');\n"
           "    </script>\n";
}

std::string getThemeCSS(const HTMLExportConfig& config)
{
    // Tested first, because builtInValues would answer this theme with modernDark.
    if (config.theme == HTMLTheme::customTemplate)
        return customThemeCSS(config);
    const ThemeValues& values = builtInValues(config.theme);
    std::string rule(ruleOpening);
    for (std::size_t i = 0; i < themeVariables.size(); ++i)
        appendDeclaration(rule, themeVariables[i], values[i]);
    rule += ruleClosing;
    return rule;
}

}  // namespace HTMLExportManager
