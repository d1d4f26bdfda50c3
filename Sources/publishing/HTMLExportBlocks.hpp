#pragma once
// The pieces of the website page that depend on the export settings: the escaping of the
// page's own texts, the privacy notice, the analytics tag and the theme's style rule. Used by
// generateHTML; declared here so they can be tested on their own.
#include <cstddef>
#include <string>
#include <string_view>

#include "model/Records.hpp"
#include "publishing/HTMLExportConfig.hpp"

namespace HTMLExportManager {

// `text` with "&", "<", ">" and the double quote written as "&amp;", "&lt;", "&gt;", "&quot;".
std::string escapeHTML(std::string_view text);

// Appends JSON text to `out` made safe inside a script element: "<", ">", "&", U+2028 and U+2029
// are written as the escapes \u003C, \u003E, \u0026, \u2028 and \u2029 (see
// escapeJSONForScriptTag).
void appendScriptSafeJSON(std::string& out, std::string_view json);

// The footer's paragraph that tells how many possibly living people were protected; empty
// when everyone is included or nobody was protected.
std::string buildPrivacyNotice(PrivacyMode mode, std::size_t protectedCount);

// The analytics block of the document head for the configured ID, trimmed: nothing for an empty
// ID; a pasted snippet holding "<script" verbatim (running it is its job); the standard Google
// tag for a measurement ID of letters, digits, "-" and "_". Any other text goes into a script,
// so it is refused and gives nothing.
std::string buildGoogleAnalyticsSnippet(std::string_view id);

// The `:root` rule with the theme's colour variables. The custom template's rule is built from
// its five fields (defaults for empty ones) followed by its extra CSS; in all six texts every
// "</style" (any letter case) is written as "<\/style", so none can end the style element.
std::string getThemeCSS(const HTMLExportConfig& config);

}  // namespace HTMLExportManager
