#pragma once
// The fixed and computed texts of the website export form and its run: the save dialog, the
// progress lines, the privacy banner, the final summary and the messages. Plain C++ without Qt.
#include <cstdint>
#include <string>
#include <string_view>

#include "model/Records.hpp"

namespace HTMLExportTexts {

inline constexpr const char* formTitle = "Export Interactive Website (HTML)";
inline constexpr const char* formSubtitle =
    "Creates a standalone, interactive family tree website for any web browser.";

inline constexpr const char* dialogTitle = "Export Family Tree as Website (HTML)";
inline constexpr const char* dialogPrompt = "Export";

// The progress lines end in three full stops, not in an ellipsis character.
inline constexpr const char* preparing = "Preparing export...";
inline constexpr const char* collecting = "Collecting people and relationships...";
inline constexpr const char* writing = "Writing standalone website...";
inline constexpr const char* completed = "Export successfully completed!";

inline constexpr const char* savedAsDefaults = "Settings saved as new default!";
inline constexpr const char* saveFailedPrefix = "Error saving file: ";

// "FamilyTree_" + the full name + ".html", made into one plain file name.
std::string suggestedFileName(std::string_view fullName);

// The privacy banner: "<count> possibly living person|people will be protected." under a
// protecting mode, "… will be published with full dates and places." under includeEveryone.
std::string livingCountBanner(PrivacyMode mode, std::int64_t count);

// The sentence under the privacy choices that states the living-person rule.
std::string livingRule();

// The last status line of a finished export: "Done — <count> living person|people
// anonymized.|excluded." when the mode protects people and the count is at least 1, else
// "Export successfully completed!".
std::string exportSummary(PrivacyMode mode, std::int64_t possiblyLivingCount);

}  // namespace HTMLExportTexts
