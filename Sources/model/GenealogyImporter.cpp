#include "model/GenealogyImporter.hpp"
#include "model/shared/Format.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "model/GEDCOMParser.hpp"
#include "model/GrampsParser.hpp"
#include "model/ZipArchive.hpp"
#include "model/shared/Gzip.hpp"
#include "model/shared/Text.hpp"
#include "model/shared/TextTranscoding.hpp"
#include "updater/CommandRunner.hpp"

namespace GenealogyImporter {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t sniffLength = 256;
constexpr std::string_view zipMagic("PK\x03\x04", 4);
constexpr const char* extractorPath = "/usr/bin/unzip";
// Runs the extractor with a limit on the size of each file it writes.
constexpr const char* limiterPath = "/usr/bin/prlimit";

ImportError unsupportedFormat(std::string_view extension)
{
    return ImportError(ImportErrorCode::unsupportedFormat,
                       "Unsupported genealogy format: ." + std::string(extension) +
                           ". Please provide a GEDCOM (.ged), Gramps (.gramps), or XML file.");
}

ImportError extractionFailed(std::string_view message)
{
    return ImportError(ImportErrorCode::extractionFailed,
                       "Failed to decompress genealogy archive: " + std::string(message));
}

ImportError emptyArchive()
{
    return ImportError(ImportErrorCode::emptyArchive,
                       "The archive did not contain any recognized genealogy data (.ged, .gramps, or .xml).");
}

// ---------------------------------------------------------------------------------------------
// File names.

struct FileName {
    std::string extension;  // lower-cased, without the dot; empty when there is none
    std::string stem;       // the name without its extension
};

FileName splitFileName(std::string_view filename)
{
    const std::size_t slash = filename.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? filename : filename.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension; a trailing dot gives none either.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return FileName{std::string(), std::string(name)};
    return FileName{Text::lower(name.substr(dot + 1)), std::string(name.substr(0, dot))};
}

// ---------------------------------------------------------------------------------------------
// Sniffing.

// The first bytes as text, trimmed. UTF-8 unless the bytes are plainly UTF-16 (a byte-order
// mark, or a NUL in one of the first two bytes): a UTF-16 GEDCOM file must be recognised by its
// content too, since gzip-compressed input is routed by content alone.
std::string textPrefix(std::string_view data)
{
    const std::string_view head = data.substr(0, std::min(data.size(), sniffLength));
    const bool bigEndianMark = head.size() >= 2 && head[0] == '\xFE' && head[1] == '\xFF';
    const bool littleEndianMark = head.size() >= 2 && head[0] == '\xFF' && head[1] == '\xFE';
    const bool nulFirst = head.size() >= 2 && head[0] == '\0' && head[1] != '\0';
    const bool nulSecond = head.size() >= 2 && head[0] != '\0' && head[1] == '\0';
    const char* encoding = bigEndianMark || nulFirst       ? "UTF-16BE"
                           : littleEndianMark || nulSecond ? "UTF-16LE"
                                                           : "UTF-8";
    // A byte-order mark is kept as U+FEFF, as the readers see it; damage becomes U+FFFD.
    const std::string text = TextTranscoding::toUtf8Lenient(head, encoding);
    return Text::trim(text);
}

bool isGEDCOMText(std::string_view prefix)
{
    return prefix.starts_with("0 HEAD") || prefix.find("1 GEDC") != std::string_view::npos || prefix.starts_with("0 @");
}

bool isXMLText(std::string_view prefix)
{
    return prefix.starts_with("<?xml") || prefix.find("<database") != std::string_view::npos ||
           prefix.find("<gramps") != std::string_view::npos;
}

// ---------------------------------------------------------------------------------------------
// ZIP archives.

// A folder of our own in the temporary directory (created with mode 0700 under a fresh name),
// removed with all its contents when the object goes away, whichever way the import ends.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::error_code error;
        fs::path base = fs::temp_directory_path(error);
        if (error)
            throw extractionFailed("no temporary folder is available (" + error.message() + ").");
        base = fs::absolute(base, error);
        if (error)
            throw extractionFailed("no temporary folder is available (" + error.message() + ").");
        std::string pattern = (base / "quillomet_zip_XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw extractionFailed("a temporary folder could not be created (" + Format::systemErrorText(errno) + ").");
        path_ = pattern;
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

void writeNewFile(const fs::path& path, std::string_view data)
{
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    const auto fail = [](int error) {
        return extractionFailed("the archive could not be copied to a temporary folder (" +
                                Format::systemErrorText(error) + ").");
    };
    if (file.get() < 0)
        throw fail(errno);
    while (!data.empty()) {
        const ssize_t written = ::write(file.get(), data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw fail(errno);
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::close(file.release()) != 0)
        throw fail(errno);
}

// Reads a regular file that the extractor wrote. Never follows a symbolic link, so an archive
// entry that is a link cannot make us read anything outside the extraction folder.
std::string readExtractedFile(const fs::path& path)
{
    const std::string name = path.filename().string();
    const auto fail = [&](int error) {
        return extractionFailed(name + " could not be read (" + Format::systemErrorText(error) + ").");
    };
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        throw fail(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        throw fail(errno);
    if (!S_ISREG(info.st_mode))
        throw fail(EINVAL);
    std::string data;
    data.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n > 0) {
            data.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            throw fail(errno);
        }
    }
    return data;
}

int candidateRank(std::string_view extension)
{
    if (extension == "ged" || extension == "gedcom")
        return 0;
    if (extension == "gramps")
        return 1;
    return 2;
}

struct Candidate {
    fs::path path;
    int rank = 0;
};

// The regular files in the extraction folder (all levels, hidden ones too) whose extension names
// a genealogy format, best format first and otherwise in the file system's order. Links and
// other special files are never candidates.
std::vector<Candidate> findCandidates(const fs::path& folder)
{
    std::vector<Candidate> candidates;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code statusError;
        const fs::file_status status = it->symlink_status(statusError);
        if (statusError || !fs::is_regular_file(status))
            continue;
        const std::string extension = splitFileName(it->path().filename().string()).extension;
        if (extension == "ged" || extension == "gedcom" || extension == "gramps" || extension == "xml")
            candidates.push_back(Candidate{it->path(), candidateRank(extension)});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
    return candidates;
}

ImportError archiveTooLarge()
{
    return extractionFailed("its contents expand to far more than any family tree, so it was not extracted.");
}

bool holdsFileOfSize(const fs::path& folder, std::size_t size)
{
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        std::error_code statusError;
        const fs::file_status status = it->symlink_status(statusError);
        if (!statusError && fs::is_regular_file(status) && it->file_size(statusError) >= size && !statusError)
            return true;
    }
    return false;
}

// Extracts with no file allowed to grow beyond the limit, whatever the archive claims.
void extract(const fs::path& archive, const fs::path& destination, std::size_t limit)
{
    CommandResult result;
    try {
        // Quiet, overwrite without asking, and every entry directly into the destination.
        result = CommandRunner::run(limiterPath, {"--fsize=" + Format::decimal(limit), "--", extractorPath, "-q", "-o",
                                                  "-j", archive.string(), "-d", destination.string()});
    } catch (const CommandRunner::Failure& failure) {
        throw extractionFailed(failure.message());
    }
    // A file stopped at the limit: the extractor was killed, or its write failed and it gave up.
    if (result.status == SIGXFSZ || (result.status > 1 && holdsFileOfSize(destination, limit)))
        throw archiveTooLarge();
    // Status 1 is unzip's "completed with warnings".
    if (result.status > 1) {
        std::string message;
        if (TextTranscoding::isValidUtf8(result.standardError))
            message = Text::trim(result.standardError);
        if (message.empty())
            message = "unzip exited with status " + Format::decimal(result.status);
        throw extractionFailed(message);
    }
}

// `owner`, when not null, holds `data`, which may be taken over or emptied once it is not read
// any more.
DatabasePtr importAt(std::string_view data, std::string* owner, std::string_view filename, int archiveNesting,
                     std::size_t budget);

// Builds the tree of records read from a text; the text, where `owner` holds it, is freed as the
// build begins: the records keep nothing of it, and the build's own working memory then takes its
// place. Handing the pages of a large text back to the system takes a while (some 60 ms for
// 300 MB), so that runs on a thread of its own beside the build.
DatabasePtr buildAfterFreeing(GrampsDatabaseBuilder builder, std::string* owner)
{
    constexpr std::size_t freedBesideFrom = std::size_t{32} << 20;
    std::jthread freeing;
    if (owner && owner->capacity() >= freedBesideFrom) {
        std::string text;
        text.swap(*owner);
        try {
            freeing = std::jthread([text = std::move(text)]() mutable { std::string().swap(text); });
        } catch (const std::system_error&) {
            // No thread to be had: the text was freed here when the lambda was dropped.
        }
    } else if (owner) {
        std::string().swap(*owner);
    }
    return std::move(builder).build();
}

// `budget`: the most the archive may expand to, set by the outermost file.
DatabasePtr importZipArchive(std::string_view data, int nesting, std::size_t budget)
{
    if (nesting > maximumArchiveNesting)
        throw extractionFailed("archives nested more than " + Format::decimal(maximumArchiveNesting) +
                               " levels deep are not read.");
    const std::size_t limit = std::min(budget, Gzip::inflationLimit(data.size()));
    if (const auto entries = ZipArchive::listing(data); entries && ZipArchive::listedTotal(*entries) > limit)
        throw archiveTooLarge();
    const TemporaryFolder folder;
    const fs::path archive = folder.path() / "archive.zip";
    const fs::path extracted = folder.path() / "extracted";
    writeNewFile(archive, data);
    if (::mkdir(extracted.c_str(), 0700) != 0)
        throw extractionFailed("a temporary folder could not be created (" + Format::systemErrorText(errno) + ").");
    extract(archive, extracted, limit);

    std::optional<std::string> lastError;
    for (const Candidate& candidate : findCandidates(extracted)) {
        try {
            std::string bytes = readExtractedFile(candidate.path);
            DatabasePtr database = importAt(bytes, &bytes, candidate.path.filename().string(), nesting, limit);
            if (!database->peopleByHandle.empty())
                return database;
        } catch (const QuillometError& error) {
            lastError = error.message();
        }
    }
    if (lastError)
        throw extractionFailed(*lastError);
    throw emptyArchive();
}

// ---------------------------------------------------------------------------------------------

DatabasePtr importAt(std::string_view data, std::string* owner, std::string_view filename, int archiveNesting,
                     std::size_t budget)
{
    if (data.empty())
        throw ImportError(ImportErrorCode::emptyFile, "The file is empty.");
    const FileName name = splitFileName(filename);
    const std::string_view extension = name.extension;

    if (Gzip::isGzip(data)) {
        std::string inflated = Gzip::decompress(data);
        if (owner)
            std::string().swap(*owner);
        if (isGEDCOMText(textPrefix(inflated)))
            return buildAfterFreeing(GEDCOMParser::parseBuilderTakingBytes(std::move(inflated)), nullptr);
        return buildAfterFreeing(GrampsParser::parseBuilder(inflated, name.stem), &inflated);
    }

    if (isArchive(data, filename))
        return importZipArchive(data, archiveNesting + 1, budget);

    const std::string prefix = textPrefix(data);
    if (extension == "xml" || extension == "gramps" || isXMLText(prefix))
        return buildAfterFreeing(GrampsParser::parseBuilder(data, name.stem), owner);
    if (extension == "ged" || extension == "gedcom" || isGEDCOMText(prefix)) {
        // The GEDCOM reader frees the bytes it was given itself, as it goes.
        if (owner)
            return buildAfterFreeing(GEDCOMParser::parseBuilderTakingBytes(std::move(*owner)), nullptr);
        return buildAfterFreeing(GEDCOMParser::parseBuilder(data), nullptr);
    }

    // Nothing recognised: whichever reader finds people wins; their own errors are not reported.
    try {
        DatabasePtr database = GEDCOMParser::parse(data);
        if (!database->peopleByHandle.empty())
            return database;
    } catch (const QuillometError&) {}
    try {
        DatabasePtr database = GrampsParser::parse(data, name.stem);
        if (!database->peopleByHandle.empty())
            return database;
    } catch (const QuillometError&) {}
    throw unsupportedFormat(extension.empty() ? std::string_view("unknown") : extension);
}

}  // namespace

bool isArchive(std::string_view data, std::string_view filename)
{
    if (Gzip::isGzip(data))
        return false;
    const std::string extension = splitFileName(filename).extension;
    return data.starts_with(zipMagic) || extension == "gedz" || extension == "gdz" || extension == "gpkg" ||
           extension == "zip";
}

DatabasePtr importData(std::string_view data, std::string_view filename)
{
    return importAt(data, nullptr, filename, 0, Gzip::inflationLimit(data.size()));
}

DatabasePtr importTakingBytes(std::string&& data, std::string_view filename)
{
    std::string bytes = std::move(data);
    return importAt(bytes, &bytes, filename, 0, Gzip::inflationLimit(bytes.size()));
}

}  // namespace GenealogyImporter
