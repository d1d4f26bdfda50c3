/*
 * Builds tool paths from one folder fixed at compile time and turns raw tool output into a
 * message.
 */
#include "updater/SystemTools.hpp"

#include "model/shared/Text.hpp"

namespace SystemTools {

#ifndef QUILLOMET_TOOLS_DIR
#define QUILLOMET_TOOLS_DIR "/usr/libexec/quillomet"
#endif

std::string folder()
{
    return QUILLOMET_TOOLS_DIR;
}
std::string diskImageTool()
{
    return folder() + "/hdiutil";
}
std::string copyTool()
{
    return folder() + "/ditto";
}
std::string launcher()
{
    return folder() + "/open";
}

std::string outputText(std::string_view output, std::string_view fallback)
{
    // The UTF-8 check covers the whole output, so one bad byte yields the fallback rather than a
    // partial message.
    if (!isValidUTF8(output))
        return std::string(fallback);
    std::string text = Text::trim(output);
    return text.empty() ? std::string(fallback) : text;
}

}  // namespace SystemTools
