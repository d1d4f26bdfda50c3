/*
 * Builds the file name in one pass over the UTF-8 bytes of the person's name, with one underscore
 * for each character it replaces.
 */
#include "publishing/ExportFileName.hpp"

namespace ExportFileName {

std::string suggested(std::string_view fullName, std::string_view extension)
{
    std::string name = "FamilyTree_";
    name.reserve(name.size() + fullName.size() + extension.size());
    for (std::size_t i = 0; i < fullName.size(); ++i) {
        const auto byte = static_cast<unsigned char>(fullName[i]);
        // C1 controls are U+0080…U+009F: 0xC2 followed by 0x80…0x9F.
        if (byte == 0xC2 && i + 1 < fullName.size()) {
            const auto next = static_cast<unsigned char>(fullName[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                name += '_';
                // Skips the control's second byte, so "A", 0xC2, 0x85, "B" becomes "A_B" with a
                // single underscore.
                ++i;
                continue;
            }
        }
        name += (byte < 0x20 || byte == 0x7F || byte == ' ' || byte == '/') ? '_' : fullName[i];
    }
    name += extension;
    return name;
}

}  // namespace ExportFileName
