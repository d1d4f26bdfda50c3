#include "editing/GrampsWriter.hpp"

#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "editing/ByteExactSerialiser.hpp"
#include "editing/FileWriteAccess.hpp"
#include "editing/GrampsIntegrityCheck.hpp"
#include "editing/GrampsPatchers.hpp"
#include "editing/OpenDocument.hpp"
#include "editing/PatchContext.hpp"
#include "editing/SafeReplacement.hpp"
#include "editing/SaveBackgroundWork.hpp"
#include "editing/WriteSafetyCheck.hpp"
#include "editing/XMLPatch.hpp"
#include "model/GrampsParser.hpp"
#include "model/shared/Gzip.hpp"
#include "model/shared/LargeBuffer.hpp"

namespace GrampsWriter {

namespace {

// The fields of an operation that become text in the file, with their names for the message.
template <class Visit>
void forEachText(const TreeOperation& operation, Visit&& visit)
{
    const auto optional = [&](const std::optional<std::string>& text, std::string_view field) {
        if (text)
            visit(*text, field);
    };
    if (const auto* edit = std::get_if<PersonEdit>(&operation)) {
        optional(edit->firstName, "first name");
        optional(edit->surname, "surname");
        optional(edit->birthDateText, "birth date");
        optional(edit->birthPlace, "birth place");
        optional(edit->deathDateText, "death date");
        optional(edit->deathPlace, "death place");
        optional(edit->noteText, "note");
    } else if (const auto* family = std::get_if<FamilyEdit>(&operation)) {
        optional(family->marriageDateText, "marriage date");
        optional(family->marriagePlace, "marriage place");
    } else if (const auto* create = std::get_if<TreeOps::CreatePerson>(&operation)) {
        visit(create->firstName, "first name");
        visit(create->surname, "surname");
    }
}

}  // namespace

void checkTexts(std::span<const TreeOperation> operations)
{
    for (const TreeOperation& operation : operations) {
        forEachText(operation, [](const std::string& text, std::string_view field) {
            if (!XMLPatch::isXMLText(text))
                throw GrampsWriteError::unsupportedText(field);
        });
    }
}

void apply(const TreeOperation& operation, PatchContext& context)
{
    std::visit(
        [&](const auto& payload) {
            using Payload = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<Payload, PersonEdit>)
                GrampsPatchers::applyPersonEdit(payload, context);
            else if constexpr (std::is_same_v<Payload, FamilyEdit>)
                GrampsPatchers::applyFamilyEdit(payload, context);
            else if constexpr (std::is_same_v<Payload, TreeOps::CreatePerson>)
                GrampsPatchers::applyCreatePerson(payload, context);
            else if constexpr (std::is_same_v<Payload, TreeOps::DeletePerson>)
                GrampsPatchers::applyDeletePerson(payload, context);
            else if constexpr (std::is_same_v<Payload, TreeOps::SetParent>)
                GrampsPatchers::applySetParent(payload, context);
            else if constexpr (std::is_same_v<Payload, TreeOps::RemoveParent>)
                GrampsPatchers::applyRemoveParent(payload, context);
            else if constexpr (std::is_same_v<Payload, TreeOps::AddSpouse>)
                GrampsPatchers::applyAddSpouse(payload, context);
            else if constexpr (std::is_same_v<Payload, TreeOps::RemoveSpouse>)
                GrampsPatchers::applyRemoveSpouse(payload, context);
            else if constexpr (std::is_same_v<Payload, TreeOps::AddChild>)
                GrampsPatchers::applyAddChild(payload, context);
            else
                GrampsPatchers::applyRemoveChild(payload, context);
        },
        operation);
}

namespace {

// The document being patched and its index; the index refers into the document and goes first.
struct PatchedDocument {
    OpenDocument open;
    std::optional<PatchContext> context;

    ~PatchedDocument() { context.reset(); }
};

// The patch run. `output` receives the serialised document, which is then handed to
// `serialised` before the safety check reads it back, so that work on it that is wasted only
// if the check refuses (compressing and writing it) runs beside the check instead of after it.
void patchInto(std::string_view xml, std::span<const TreeOperation> operations, LargeBuffer& output,
               const std::function<void(const LargeBuffer&)>& serialised, Leftovers& leftovers)
{
    checkTexts(operations);
    // The tree as the reader sees the file, and its consistency findings, are only needed by
    // the safety check at the end; they are worked out beside the patching, and give way to it.
    struct Prior {
        DatabasePtr database;
        std::vector<GrampsIntegrity::Problem> problems;
    };
    std::future<Prior> prior = std::async(std::launch::async, [xml] {
        yieldToForeground();
        Prior result;
        result.database = GrampsParser::parseConcurrently(xml, "Family Tree");
        result.problems = GrampsIntegrity::check(*result.database);
        return result;
    });

    auto document = std::make_unique<PatchedDocument>();
    OpenDocument& open = document->open;
    openDocument(xml, open);
    if (XMLPatch::localName(open.document.document_element()) != "database")
        throw GrampsWriteError::notAGrampsFile();
    PatchContext& context = document->context.emplace(open.document);
    try {
        // Two reading walks over the untouched document, side by side: the fingerprints that
        // later tell changed records from unchanged ones, and the index of the records.
        std::future<void> fingerprints = std::async(std::launch::async, [&open] { takeFingerprints(open); });
        context.index();
        // Nearly every operation looks people up: their map is built while the fingerprints
        // are still being taken (it reads only what index() copied out of the document).
        context.peopleByHandle.fillNow();
        fingerprints.get();
        context.reserve(operations);
        for (const TreeOperation& operation : operations)
            apply(operation, context);
    } catch (...) {
        prior.get();  // a file the reader refuses is reported as such, before any operation's error
        throw;
    }
    output = serialise(open);
    leftovers.free(std::move(document));
    serialised(output);
    DatabasePtr after;
    try {
        after = readBack(output.view());
    } catch (...) {
        prior.get();
        throw;
    }
    Prior before = prior.get();
    verifyReadBack(*after, *before.database, before.problems, operations);
    leftovers.free(std::move(after));
    leftovers.free(std::move(before.database));
}

}  // namespace

std::string patch(std::string_view xml, std::span<const TreeOperation> operations)
{
    LargeBuffer output;
    Leftovers leftovers;
    patchInto(
        xml, operations, output, [](const LargeBuffer&) {}, leftovers);
    return std::string(output.view());
}

SaveOutcome save(std::span<const TreeOperation> operations, const std::filesystem::path& file,
                 const SaveEnvironment& environment)
{
    SaveOutcome outcome;
    if (operations.empty())
        return outcome;
    FileSystem& fileSystem = environment.fileSystem != nullptr ? *environment.fileSystem : realFileSystem();

    const SafeReplacement::Original original = SafeReplacement::read(file, fileSystem);
    if (const std::optional<WriteRefusal> refusal = FileWriteAccess::check(original.target))
        throw GrampsWriteError::notWritable(file, FileWriteAccess::reason(*refusal));
    // Temporary files of saves that were killed: the backup's copies beside the file as named,
    // the replacements beside its target.
    SafeReplacement::removeLeftovers(file.parent_path().empty() ? "." : file.parent_path(), file.filename().string(),
                                     fileSystem);
    SafeReplacement::removeLeftovers(original.target.parent_path(), original.target.filename().string(), fileSystem);

    const std::string& bytes = original.bytes;
    const bool compressed = Gzip::isGzip(bytes);
    // From here on, the backup's copy and then the replacement are written beside the work;
    // they take their names only once the safety check has passed. Declared after the texts
    // they write, so that they are finished or given up before the texts go.
    LargeBuffer patched;
    SafeReplacement::Backup backup(original, environment);
    // Whatever this save wrote of the backup goes again unless the file was written.
    bool replaced = false;
    struct BackupCleanup {
        SafeReplacement::Backup& backup;
        FileSystem& fileSystem;
        const bool& keep;
        ~BackupCleanup()
        {
            if (!keep)
                backup.remove(fileSystem);
        }
    } backupCleanup{backup, fileSystem, replaced};
    Leftovers leftovers;
    EarlyWrites writes(original, compressed, backup, fileSystem);
    // A compressed file is inflated into memory taken in large pages, as few page faults as
    // a copy.
    LargeBuffer inflated;
    std::size_t inflatedSize = 0;
    if (compressed) {
        inflatedSize = Gzip::decompress(bytes, [&inflated](std::size_t size) {
            LargeBuffer larger(size);
            if (inflated.size() > 0)
                std::memcpy(larger.data(), inflated.data(), inflated.size());
            inflated = std::move(larger);
            return inflated.data();
        });
    }
    patchInto(
        compressed ? inflated.view().substr(0, inflatedSize) : std::string_view(bytes), operations, patched,
        [&](const LargeBuffer& text) { writes.patchedTextReady(text); }, leftovers);

    // Without room for the new file beside the old one the save ends here, the file untouched.
    const std::optional<SafeReplacement::Replacement>& replacement = writes.finish();
    outcome.backupPath = backup.finish(environment, fileSystem);
    outcome.appliedOperations = static_cast<int>(operations.size());
    if (replacement) {
        SafeReplacement::checkUnchanged(original, fileSystem);
        SafeReplacement::commit(*replacement, original, fileSystem);
        writes.settled();
    } else {
        // A file left damaged keeps the backup that the message names.
        SafeReplacement::writeInPlace(writes.output(), original, outcome.backupPath, fileSystem, replaced);
    }
    replaced = true;
    return outcome;
}

}  // namespace GrampsWriter
