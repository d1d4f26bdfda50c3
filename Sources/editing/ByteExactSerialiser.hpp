#pragma once
// Writes a patched document back as bytes that differ from the file only where the document
// changed. Every part that is as it was in the file (by its fingerprint) is copied byte for
// byte from the file's text, so untouched records keep their escaping, quoting, attribute order
// and empty-tag forms, and so do the unchanged parts of a changed record; only elements that
// changed get a new start or end tag, and new nodes are written by pugixml (raw, nothing
// indented, empty elements in the short form). The bytes outside the root element (the XML
// declaration, the document type, comments, the final line break) are kept verbatim, and the
// result is in the file's encoding.
#include "editing/OpenDocument.hpp"
#include "model/shared/LargeBuffer.hpp"

namespace GrampsWriter {

// The document of `open` as bytes; the runs of records are written side by side on several
// threads. `open` must have its fingerprints taken before the document was patched.
LargeBuffer serialise(const OpenDocument& open);

}  // namespace GrampsWriter
