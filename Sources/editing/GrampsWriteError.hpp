#pragma once
// The errors of a save and of a patch run. Each case carries the message the user is shown
// and, where there is one, the payload it names (detail()): the handle, the reason, the field,
// or the system's message. Only writeFailed can leave the file changed, and then says so.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/shared/Error.hpp"

enum class GrampsWriteErrorCode {
    personNotFound,      // detail: the handle
    verificationFailed,  // detail: the reason
    notAGrampsFile,
    invalidXML,
    compressionFailed,
    duplicateHandle,  // detail: the handle of a record to create that the file already holds
    unsupportedText,  // detail: the name of the field holding the text
    readFailed,       // detail: the system's message
    writeFailed,      // detail: the system's message
    notWritable,      // detail: why the file cannot be saved
    changedOnDisk,    // another program wrote the file while it was being saved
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
