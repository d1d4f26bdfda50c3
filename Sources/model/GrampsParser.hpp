#pragma once
// Reader for Gramps XML files, plain or gzip-compressed. It reads the header's metadata, places,
// notes, events with their dates, people with their names and references, and families; every
// other part of a file is passed over. No document type is loaded and no external entity is
// ever fetched or expanded.
#include <string_view>

#include "model/GrampsDatabase.hpp"
#include "model/shared/Error.hpp"

namespace pugi {
class xml_node;
}

namespace GrampsParser {

enum class GrampsParserErrorCode { decompressionFailed, invalidXML, emptyDocument };
using GrampsParserError = TypedError<GrampsParserErrorCode>;

// The whole file's bytes to an immutable database. `defaultTitle` is the tree's title unless the
// file's header names a researcher. Throws GrampsParserError.
DatabasePtr parse(std::string_view data, std::string_view defaultTitle);

// Reads the records without building the database, so reading and building can be timed apart.
// Throws GrampsParserError exactly as parse() does.
GrampsDatabaseBuilder parseBuilder(std::string_view data, std::string_view defaultTitle);

// The same reading as parse() and parseBuilder(), with the records read on several threads at
// once: much faster on a large file, at the cost of holding the whole parsed document until
// every record is read (parse() frees it record by record). The result is the same.
DatabasePtr parseConcurrently(std::string_view data, std::string_view defaultTitle);
GrampsDatabaseBuilder parseBuilderConcurrently(std::string_view data, std::string_view defaultTitle);

// The "name" child of a "person" element that the reader takes the person's first name and
// surname from, so that the file writer edits the very name the window shows; an empty node
// when the person has no name.
pugi::xml_node preferredNameElement(pugi::xml_node person);

}  // namespace GrampsParser
