/*
 * Builds the errors of a save, pairing a full sentence for the user with the bare value behind it.
 * The constructor is private, so the named functions are the way to make an error with a given
 * code, which keeps code, wording and detail consistent. They return the error and leave throwing
 * to the caller, as applyDeletePerson does with personNotFound.
 */
#include "editing/GrampsWriteError.hpp"

#include <utility>

// Both strings are taken by value and moved on, the message to the base class and the detail to
// this class.
GrampsWriteError::GrampsWriteError(GrampsWriteErrorCode code, std::string message, std::string detail)
    : TypedError<GrampsWriteErrorCode>(code, std::move(message)), detail_(std::move(detail))
{}

GrampsWriteError GrampsWriteError::personNotFound(std::string_view handle)
{
    // The view is copied into strings, so the error stays valid after the caller's handle is gone.
    return {GrampsWriteErrorCode::personNotFound,
            "The person " + std::string(handle) +
                " is no longer present in the file on disk. Reload the file and try again.",
            std::string(handle)};
}

GrampsWriteError GrampsWriteError::verificationFailed(std::string_view reason)
{
    return {GrampsWriteErrorCode::verificationFailed,
            "Safety check failed, nothing was written: " + std::string(reason), std::string(reason)};
}

GrampsWriteError GrampsWriteError::notAGrampsFile()
{
    // The empty braces give an empty detail, since this case has no value to name.
    return {GrampsWriteErrorCode::notAGrampsFile,
            "Only Gramps XML files (.gramps) can be edited in place. GEDCOM files are read-only in Quillomet.",
            {}};
}

GrampsWriteError GrampsWriteError::invalidXML()
{
    return {GrampsWriteErrorCode::invalidXML,
            "The Gramps file could not be re-read for editing; its XML structure is invalid.",
            {}};
}

GrampsWriteError GrampsWriteError::compressionFailed()
{
    return {GrampsWriteErrorCode::compressionFailed, "The edited family tree could not be re-compressed.", {}};
}

GrampsWriteError GrampsWriteError::duplicateHandle(std::string_view handle)
{
    return {GrampsWriteErrorCode::duplicateHandle,
            "A new record cannot be added because the file on disk already holds a record with the handle " +
                std::string(handle) + ". Reload the file and try again. Nothing was written.",
            std::string(handle)};
}

GrampsWriteError GrampsWriteError::unsupportedText(std::string_view field)
{
    // The field name lands mid-sentence: "note" gives "The note contains control characters".
    return {GrampsWriteErrorCode::unsupportedText,
            "The " + std::string(field) +
                " contains control characters that a Gramps file cannot hold. Remove them and try again. "
                "Nothing was written.",
            std::string(field)};
}

GrampsWriteError GrampsWriteError::readFailed(const std::filesystem::path& file, std::string_view systemMessage)
{
    // Just the file name is shown, without its directory, and no full stop follows the system's
    // message.
    return {GrampsWriteErrorCode::readFailed,
            "The file " + file.filename().string() + " could not be read: " + std::string(systemMessage),
            std::string(systemMessage)};
}

GrampsWriteError GrampsWriteError::writeFailed(const std::filesystem::path& file, std::string_view systemMessage,
                                               FileLeft left, const std::optional<std::filesystem::path>& backup)
{
    std::string message =
        "The file " + file.filename().string() + " could not be written: " + std::string(systemMessage) + ".";
    // A backup is mentioned only for a damaged file; one passed with FileLeft::unchanged is
    // ignored. It appears with its whole path so the user can find it.
    if (left == FileLeft::unchanged)
        message += " The file is unchanged.";
    else if (backup)
        message += " The file is damaged; its previous content is kept in the backup " + backup->string() + ".";
    else
        message += " The file is damaged.";
    // The detail holds the system's message alone, without the file's state or the backup path.
    return {GrampsWriteErrorCode::writeFailed, std::move(message), std::string(systemMessage)};
}

GrampsWriteError GrampsWriteError::notWritable(const std::filesystem::path& file, std::string_view reason)
{
    // The reason follows "because", so it must be a clause without a closing full stop.
    return {GrampsWriteErrorCode::notWritable,
            "The file " + file.filename().string() + " cannot be saved because " + std::string(reason) +
                ". Nothing was written.",
            std::string(reason)};
}

GrampsWriteError GrampsWriteError::changedOnDisk(const std::filesystem::path& file)
{
    return {GrampsWriteErrorCode::changedOnDisk,
            "The file " + file.filename().string() +
                " was changed on disk by another program during the save, so nothing was written. "
                "Save again to apply your edits to the file as it is now.",
            {}};
}
