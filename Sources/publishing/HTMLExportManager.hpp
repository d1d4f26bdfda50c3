#pragma once
// The website generator: turns a family tree into one standalone HTML page, an interactive
// ancestor chart with a person drawer and an optional search box. The people are embedded as
// one JSON array in a data element after the viewer script, and the few records the first chart
// reads also in front of it, so a browser draws that chart before it has read a large tree. The
// styles and the viewer script are inline; nothing is loaded from elsewhere except the optional
// analytics tag.
//
// Plain C++ without Qt. generateHTML is a pure function of its inputs: it reads the immutable
// database and its own copy of the configuration, touches no shared state and may run on a
// background thread while other threads read the same database.
#include <string>
#include <string_view>

#include "model/GrampsDatabase.hpp"
#include "publishing/HTMLExportConfig.hpp"

namespace HTMLExportManager {

// The moment a page is made: the reference year of the living-person rule and of every age
// shown, and the export date and time printed in the footer.
struct ExportMoment {
    int currentYear = 0;
    std::string exportedOn;  // plain text; the generator escapes it for HTML

    // Now: the year of the local calendar, and the date and time in the user's locale with the
    // medium date style and the short time style.
    static ExportMoment now();
};

// The complete page for `database`, charted from `focusPerson` (the window's focus person),
// as UTF-8 text, made at ExportMoment::now(). Never fails: records that cannot be written give
// an empty chart. Has no side effects, reads no settings and writes no file.
std::string generateHTML(const GrampsDatabase& database, const GrampsPerson& focusPerson,
                         const HTMLExportConfig& config);

// The same page made at a given moment (deterministic, for tests and tools).
std::string generateHTML(const GrampsDatabase& database, const GrampsPerson& focusPerson,
                         const HTMLExportConfig& config, const ExportMoment& moment);

// JSON text made safe inside a script element: "<", ">", "&", U+2028 and U+2029 are written as
// the escapes \u003C, \u003E, \u0026, \u2028 and \u2029. The result holds none of these five
// characters and, where the input is JSON, parses as the same value.
std::string escapeJSONForScriptTag(std::string_view json);

}  // namespace HTMLExportManager
