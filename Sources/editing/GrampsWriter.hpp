#pragma once
// Writes queued tree operations back into a Gramps XML file. The in-memory tree is never
// serialised: the file is re-read from disk, the operations are applied to its XML document,
// the result is checked, a backup of the old bytes is kept, and only then is the file replaced.
// Everything the program does not model (sources, citations, media, comments, the file's own
// indentation, its XML declaration and document type) passes through untouched.
//
// A save either writes exactly the requested changes or writes nothing and says why; the file
// is never left truncated or half-written.
//
// The parts: OpenDocument (the file's text, parsed, with fingerprints of what it held),
// PatchContext and GrampsPatchers (the operations applied), ByteExactSerialiser (the bytes
// written back), WriteSafetyCheck (the check), SafeReplacement and SaveBackgroundWork (backup
// and replacement), WriterFileSystem (the file-system calls, which tests replace).
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "editing/GrampsWriteError.hpp"
#include "editing/SaveOutcome.hpp"
#include "editing/TreeOperation.hpp"
#include "editing/WriterFileSystem.hpp"

struct PatchContext;

namespace GrampsWriter {

struct SaveEnvironment {
    // The folder for backups when the file's own folder takes none:
    // $XDG_DATA_HOME/Quillomet/Backups, resolved by the application.
    std::filesystem::path fallbackBackupFolder;
    // The file-system layer; the real one when absent.
    FileSystem* fileSystem = nullptr;
    // The local time for backup names as "yyyyMMdd-HHmmss"; the clock's when empty.
    std::function<std::string()> backupTime;
};

// Reads the file, decompresses it if it is gzip, patches and checks it, compresses it again if
// it was compressed, writes a backup of the bytes read and replaces the file (SafeReplacement).
// The backup is "<file name>.backup-yyyyMMdd-HHmmss" (the file name shortened where the whole
// would be too long) beside the file or, failing that, in the fallback folder (created when
// missing); an existing backup is never replaced: a taken name gets "-2", "-3", ... appended.
// Only a regular file is read (links followed), and one that is read-only or whose owner and
// group a save could not keep is refused before anything is written. The backup's copy and the
// replacement are written beside the work under hidden temporary names and take their names
// only once the check has passed and the file is found unchanged on disk; temporary files that
// killed saves left are removed first. A save that does not replace the file leaves no backup
// of its own behind. An empty list reads and writes nothing.
// Throws GrampsWriteError, Gzip::Error or GrampsParser::GrampsParserError; the file is unchanged
// unless the message says it is damaged.
SaveOutcome save(std::span<const TreeOperation> operations, const std::filesystem::path& file,
                 const SaveEnvironment& environment);

// The uncompressed XML bytes with the operations applied; the result has passed the safety
// check. Writes nothing. The bytes outside the root element (XML declaration, document type,
// comments, the final line break) are kept verbatim, and so is the encoding.
std::string patch(std::string_view xml, std::span<const TreeOperation> operations);

// Applies one operation to the document through its patcher (PatchContext.hpp declares the
// context). Throws what the patcher throws; see GrampsPatchers.hpp.
void apply(const TreeOperation& operation, PatchContext& context);

// The text fields of the operations that an XML 1.0 document cannot hold are refused with
// unsupportedText before anything is patched.
void checkTexts(std::span<const TreeOperation> operations);

}  // namespace GrampsWriter
