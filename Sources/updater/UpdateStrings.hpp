#pragma once
// The updater's ten keyed texts: installation stages, check results and the local-network hint.
// A text with "%@" is a template for one text argument that its caller fills in.
#include <string>
#include <string_view>

namespace UpdateStrings {

// The table's text for the key, or the key itself when the table has none. Keys are exact.
std::string text(std::string_view key);

// The template with its one "%@" replaced by the argument.
std::string format(std::string_view templateText, std::string_view argument);

}  // namespace UpdateStrings
