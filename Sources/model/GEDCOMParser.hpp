#pragma once
// Reader for GEDCOM files (the line-based lineage-linked format, 5.5.1 and relatives): decodes
// the bytes, cuts them into lines and turns individuals, families and notes into a database.
// Also the two small converters it needs: GEDCOM date phrases and GEDCOM personal names.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/GrampsDatabase.hpp"
#include "model/GrampsDate.hpp"
#include "model/shared/Error.hpp"

namespace GEDCOMParser {

enum class GEDCOMErrorCode { parsingFailed, emptyData, invalidEncoding };
using GEDCOMError = TypedError<GEDCOMErrorCode>;

// "GEDCOM parsing failed: <message>".
GEDCOMError parsingFailed(std::string_view message);
GEDCOMError emptyData();        // "The GEDCOM file is empty."
GEDCOMError invalidEncoding();  // "Unable to decode text from GEDCOM file."

// The whole file's bytes to an immutable database. Throws GEDCOMError.
DatabasePtr parse(std::string_view data);
// Decodes and parses without building, so the two stages can be timed apart.
GrampsDatabaseBuilder parseBuilder(std::string_view data);
// The same, taking the bytes over: their memory goes back as soon as nothing reads them any
// more, at once when the text had to be decoded into a copy, else part by part while the
// records are assembled, so that a large file does not stay whole beside its records.
GrampsDatabaseBuilder parseBuilderTakingBytes(std::string&& data);

// Bytes to UTF-8 text: byte-order marks, UTF-16 without one (told by the NUL byte beside the
// first character), then UTF-8, Windows-1252, ISO Latin-1, Mac Roman.
// No value when no encoding accepts the bytes. The header's CHAR line plays no part.
std::optional<std::string> decodeString(std::string_view data);
// The same as a view into `data` when the bytes already are UTF-8 (a byte-order mark left
// out), else into `storage`.
std::optional<std::string_view> decodeView(std::string_view data, std::string& storage);

// One parsed line. `xref` keeps both "@" signs; `tag` is upper-cased.
struct GEDLine {
    int level = 0;
    std::optional<std::string> xref;
    std::string tag;
    std::optional<std::string> value;

    bool operator==(const GEDLine&) const = default;
};
// No value for a line without level, without tag, or with an unclosed cross-reference.
std::optional<GEDLine> parseLine(std::string_view line);

// Dates and names.
// A DATE value to a date: exact dates, BET/AND ranges, FROM/TO spans, six qualifier words;
// anything else is a free-text date. Never fails.
GrampsDate normalizeDate(std::string_view phrase);
// Words of an exact date (YEAR, MON YEAR or DAY MON YEAR) to "YYYY[-MM[-DD]]".
std::optional<std::string> isoString(const std::vector<std::string_view>& words);

struct GEDCOMName {
    std::string first;
    std::string last;
    bool operator==(const GEDCOMName&) const = default;
};
// A NAME value ("John Paul /Smith/ Jr") to first name and surname.
GEDCOMName parseGEDCOMName(std::string_view name);

}  // namespace GEDCOMParser
