#pragma once
// The single way in from a family-tree file's bytes to a database. Recognises gzip-compressed
// input, ZIP archives, Gramps XML and GEDCOM from magic bytes, the file name's extension and a
// sniff of the first bytes, and hands the bytes to the matching reader. ZIP archives are unpacked
// with /usr/bin/unzip into a private temporary folder that is removed again on every way out.
#include <string>
#include <string_view>

#include "model/GrampsDatabase.hpp"
#include "model/shared/Error.hpp"

namespace GenealogyImporter {

enum class ImportErrorCode { unsupportedFormat, extractionFailed, emptyArchive, emptyFile };
using ImportError = TypedError<ImportErrorCode>;

// Archives inside archives are read this many levels deep; a deeper one counts as a failed
// candidate of the archive that holds it.
inline constexpr int maximumArchiveNesting = 3;

// `data` is the whole file, `filename` its last path component (used for its extension and, for
// Gramps XML, without extension as the default title). Throws ImportError, Gzip::Error,
// GEDCOMParser::GEDCOMError or GrampsParser::GrampsParserError.
DatabasePtr importData(std::string_view data, std::string_view filename);
// The same, taking the bytes over: they are freed as soon as the records are read, so a large
// file's text does not stay in memory beside the tree being built.
DatabasePtr importTakingBytes(std::string&& data, std::string_view filename);

// Whether importData reads the input as a ZIP archive: not gzip-compressed, and starting with
// the ZIP magic or named with an archive's extension (.zip, .gedz, .gdz, .gpkg). A tree read
// from an archive cannot be written back into it.
bool isArchive(std::string_view data, std::string_view filename);

}  // namespace GenealogyImporter
