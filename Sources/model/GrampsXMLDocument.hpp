#pragma once
// The strict reading of a Gramps XML document. pugixml accepts some input that is not
// well-formed XML; these checks reject what a strict reader would reject and a Gramps file never
// contains (a bare '&', stray top-level text, more or less than one root element).
#include <pugixml.hpp>

#include <string_view>

namespace GrampsXMLDocument {

// Parses into `document`; false for anything that is not one well-formed element tree.
// `buffer` (the same bytes as `source`) is parsed in place and must outlive the document.
bool load(pugi::xml_document& document, std::string_view source, char* buffer);

}  // namespace GrampsXMLDocument
