#pragma once
// The absolute paths of the system tools the updater runs, and small helpers for their output.
// On this platform they are our own stand-ins, installed together in one folder fixed at build
// time (QUILLOMET_TOOLS_DIR):
//   hdiutil  attach -readonly -nobrowse -plist IMAGE | detach DEVICE | create -srcfolder DIR IMAGE
//   ditto    SOURCE DESTINATION   (a copy that keeps modes, links and times)
//   open     -n APPLICATION       (starts a new instance of a bundle, detached)
#include <string>
#include <string_view>

#include <unicode/utf8.h>

namespace SystemTools {

std::string folder();
std::string diskImageTool();
std::string copyTool();
std::string launcher();

// A tool's output as a message: the UTF-8 text trimmed of white space and line breaks at both
// ends, or the fallback when it is not UTF-8 or nothing remains.
std::string outputText(std::string_view output, std::string_view fallback);

inline bool isValidUTF8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    if (static_cast<std::size_t>(length) != text.size())
        return false;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

}  // namespace SystemTools
