#pragma once
// The file name the save dialogs of the exports propose for a tree: "FamilyTree_" followed by
// the focus person's full name, made into one plain file name. Plain C++ without Qt.
#include <string>
#include <string_view>

namespace ExportFileName {

// "FamilyTree_" + `fullName` + `extension` (given with its dot, e.g. ".html"), with every blank,
// "/" and control character of the name (C0 with NUL, DEL, C1) replaced by "_". Other
// characters are kept as they are.
std::string suggested(std::string_view fullName, std::string_view extension);

}  // namespace ExportFileName
