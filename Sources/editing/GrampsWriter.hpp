#pragma once
// Writes queued tree operations back into a Gramps XML file. The in-memory tree is never
// serialised: the file is re-read from disk, the operations are applied to its XML document,
// the result is checked, a backup of the old bytes is kept, and only then is the file replaced.
// Everything the program does not model (sources, citations, media, comments, the file's own
// indentation, its XML declaration and document type) passes through untouched.
//
// A save either writes exactly the requested changes or writes nothing and says why; the file
// is never left truncated or half-written.
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <pugixml.hpp>

#include "editing/TreeOperation.hpp"
#include "editing/WriterFileSystem.hpp"
#include "model/Error.hpp"
#include "model/GrampsDatabase.hpp"
#include "model/Text.hpp"

// --- Errors ---------------------------------------------------------------------------------

enum class GrampsWriteErrorCode {
    personNotFound,      // detail: the handle
    verificationFailed,  // detail: the reason
    notAGrampsFile,
    invalidXML,
    compressionFailed,
    duplicateHandle,     // detail: the handle of a record to create that the file already holds
    unsupportedText,     // detail: the name of the field holding the text
    readFailed,          // detail: the system's message
    writeFailed,         // detail: the system's message
    notWritable,         // detail: why the file cannot be saved
    changedOnDisk,       // another program wrote the file while it was being saved
};

// How a write that failed left the file.
enum class FileLeft { unchanged, damaged };

class GrampsWriteError : public TypedError<GrampsWriteErrorCode> {
public:
    // "The person <handle> is no longer present in the file on disk. Reload the file and try again."
    static GrampsWriteError personNotFound(std::string_view handle);
    // "Safety check failed, nothing was written: <reason>"
    static GrampsWriteError verificationFailed(std::string_view reason);
    static GrampsWriteError notAGrampsFile();
    static GrampsWriteError invalidXML();
    static GrampsWriteError compressionFailed();
    // A record that an operation creates has a handle the file already holds.
    static GrampsWriteError duplicateHandle(std::string_view handle);
    // Text that an XML 1.0 document cannot hold; `field` is e.g. "first name", "note".
    static GrampsWriteError unsupportedText(std::string_view field);
    static GrampsWriteError readFailed(const std::filesystem::path& file, std::string_view systemMessage);
    // The file could not be replaced; the message says whether it is unchanged or damaged,
    // and then names the backup that keeps its previous content.
    static GrampsWriteError writeFailed(const std::filesystem::path& file, std::string_view systemMessage,
                                        FileLeft left, const std::optional<std::filesystem::path>& backup = {});
    // `reason` is a FileWriteAccess::reason: "it is read-only".
    static GrampsWriteError notWritable(const std::filesystem::path& file, std::string_view reason);
    static GrampsWriteError changedOnDisk(const std::filesystem::path& file);

    // The case's payload: the handle, the reason, the field, or the system's message.
    const std::string& detail() const noexcept { return detail_; }

private:
    GrampsWriteError(GrampsWriteErrorCode code, std::string message, std::string detail);
    std::string detail_;
};

// --- The index of one open document ---------------------------------------------------------

// Ascending handle order (Unicode scalar order of the NFC forms): the one walk order of the
// writer wherever several records qualify, the same as the in-memory replay's.
struct HandleOrder {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

// The record elements of one kind by handle, in HandleOrder, with the interface of the
// std::map they are kept in. PatchContext::index() takes the records out of the document; the
// map is sorted and filled from them the first time it is used, so that a patch run pays only
// for the kinds of record it looks at. Nothing can change which records the map holds before
// that without going through it (patchers keep the maps current), so the result is the same.
// Like the context, it is used by one thread at a time.
class ElementsByHandle {
public:
    using Map = std::map<std::string, pugi::xml_node, HandleOrder>;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;

    iterator begin() { return map().begin(); }
    iterator end() { return map().end(); }
    const_iterator begin() const { return map().begin(); }
    const_iterator end() const { return map().end(); }
    std::size_t size() const { return map().size(); }
    bool empty() const { return map().empty(); }
    iterator find(std::string_view handle) { return map().find(handle); }
    const_iterator find(std::string_view handle) const { return map().find(handle); }
    // Throws std::out_of_range for a handle the map does not hold.
    pugi::xml_node at(std::string_view handle) const;
    iterator erase(iterator position) { return map().erase(position); }
    std::pair<iterator, bool> insert_or_assign(std::string handle, pugi::xml_node element)
    {
        return map().insert_or_assign(std::move(handle), element);
    }

    // `fill` adds to the map on its first use.
    void fillOnFirstUse(std::function<void(Map&)> fill);
    // Fills the map now if it is still to be filled.
    void fillNow() const { map(); }

private:
    Map& map() const;

    mutable Map map_;
    mutable std::function<void(Map&)> pending_;
};

// The handles or IDs in use, filled the same way on first use.
class IdentitySet {
public:
    bool contains(std::string_view text) const { return set().contains(text); }
    std::pair<HandleSet::iterator, bool> insert(std::string text) { return set().insert(std::move(text)); }
    std::size_t size() const { return set().size(); }
    const HandleSet& values() const { return set(); }

    void fillOnFirstUse(std::function<void(HandleSet&)> fill);

private:
    HandleSet& set() const;

    mutable HandleSet set_;
    mutable std::function<void(HandleSet&)> pending_;
};

// Made once per patch run over the document being patched and passed by reference to every
// patcher, which keeps it current: an element created for a record is entered in its map
// before the patcher returns, an element removed from the document leaves its map, and a
// handle or ID drawn here or claimed for a new record is in the used sets at once.
struct PatchContext {
    explicit PatchContext(pugi::xml_document& document);
    PatchContext(const PatchContext&) = delete;
    PatchContext& operator=(const PatchContext&) = delete;

    pugi::xml_document& document;
    pugi::xml_node root;  // the "database" element

    ElementsByHandle peopleByHandle;    // "person"
    ElementsByHandle familiesByHandle;  // "family"
    ElementsByHandle eventsByHandle;    // "event"
    ElementsByHandle placesByHandle;    // "placeobj"
    ElementsByHandle notesByHandle;     // "note"
    // Place name (trimmed, lower-cased) to the handle of the first place bearing it.
    std::unordered_map<std::string, std::string, Text::Hash, Text::Equal> placeHandlesByName;

    IdentitySet usedHandles;  // in the file, drawn or claimed by this run
    IdentitySet usedIDs;      // of every record kind, likewise
    // Identities that the run's operations bring; never drawn by newHandle()/newID().
    HandleSet reservedHandles;
    HandleSet reservedIDs;

    // The top-level sections of a "database" element in the Gramps XML content order.
    static constexpr std::array<std::string_view, 14> sectionOrder{
        "header", "name-formats", "tags",     "events",       "people",    "families", "citations",
        "sources", "places",      "objects",  "repositories", "notes",     "bookmarks", "namemaps"};

    // Fills the maps and sets from the document (each element child of each section that has
    // a "handle"; a later element with the same handle replaces an earlier one in its map).
    // The records are taken out of the document here; the maps and sets are built from them
    // when first used.
    void index();

    // The first top-level section of that name, created at its place in sectionOrder if absent.
    pugi::xml_node section(std::string_view name);

    // A handle ("_" + 28 random lowercase hex digits) / ID (prefix + "%04d" of one more than the
    // highest number in use after that prefix) that is neither used nor reserved; it is added
    // to the used set.
    std::string newHandle();
    std::string newID(std::string_view prefix);

    // Takes the identity of a record an operation creates: throws duplicateHandle when the
    // handle is already in the file (or was created earlier in this run); otherwise enters the
    // handle and ID in the used sets. Call before creating the record's element.
    void claim(const GrampsNewRecord& record);

    // Enters the identities that the operations bring in the reserved sets, so that the writer
    // never draws one of them for a record of its own.
    void reserve(std::span<const TreeOperation> operations);
};

// --- Saving ---------------------------------------------------------------------------------

namespace GrampsWriter {

struct SaveOutcome {
    // Where the backup of the previous file content went; absent when no backup could be
    // written, and when there was nothing to save.
    std::optional<std::filesystem::path> backupPath;
    int appliedOperations = 0;
};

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

// Applies one operation to the document through its patcher.
void apply(const TreeOperation& operation, PatchContext& context);

// The text fields of the operations that an XML 1.0 document cannot hold are refused with
// unsupportedText before anything is patched.
void checkTexts(std::span<const TreeOperation> operations);

}  // namespace GrampsWriter
