/*
 * Looks up the updater's display texts by key in a fixed table and fills one argument into a
 * template. Callers first fetch a template with text() and then pass it to format().
 */
#include "updater/UpdateStrings.hpp"

#include <array>
#include <utility>

namespace UpdateStrings {
namespace {

// The size must match the entries: one too many does not compile, one too few leaves an empty
// pair.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> table = {{
    {"update.checking", "Checking for updates\u2026"},
    {"update.current", "Quillomet %@ is up to date."},
    {"update.failed", "Update check failed"},
    {"cancelled", "Cancelled"},
    {"update.localNetwork", "Allow Quillomet to access the local network in the system settings to reach %@."},
    {"update.stage.downloading", "Downloading update\u2026"},
    {"update.stage.verifying", "Verifying download and signature\u2026"},
    {"update.stage.preparingInstaller", "Preparing installer\u2026"},
    {"update.stage.startingInstaller", "Starting installer\u2026"},
    {"update.stage.restarting", "Restarting Quillomet\u2026"},
}};

}  // namespace

std::string text(std::string_view key)
{
    for (const auto& [k, value] : table)
        if (k == key)
            return std::string(value);
    // An unknown key comes back as its own text, so a misspelled key becomes visible to the user
    // instead of failing.
    return std::string(key);
}

std::string format(std::string_view templateText, std::string_view argument)
{
    std::string out(templateText);
    // Replaces the first "%@" only and does not scan the argument: "Quillomet %@ is up to date."
    // with "1.4" gives "Quillomet 1.4 is up to date." A template without one is returned
    // unchanged.
    if (const auto at = out.find("%@"); at != std::string::npos)
        out.replace(at, 2, argument);
    return out;
}

}  // namespace UpdateStrings
