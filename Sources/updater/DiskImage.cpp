/*
 * Packs a folder into a gzip-compressed tar and unpacks such an archive into a read-only folder
 * that stands in for a mounted volume. Packing writes to a hidden neighbour file and renames it
 * once the archive is closed. Attaching unpacks into a hidden staging folder, working relative to
 * an open descriptor of it, and renames that folder to its final name only when the content is
 * complete. Folder modes and times are collected while unpacking and applied at the end, because a
 * read-only folder could not be filled. Detaching and failed attaching share the same removal,
 * which first has to give write permission back.
 */
#include "updater/DiskImage.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <vector>

#include "model/shared/Format.hpp"
#include "updater/ContainedPaths.hpp"
#include "updater/PropertyList.hpp"
#include "updater/UpdateFiles.hpp"

namespace fs = std::filesystem;

namespace DiskImage {
namespace {

// Bounds item names and link targets alike, in bytes.
constexpr std::size_t longestName = 4096;

// Nothing is added after the text, so callers end it with their own full stop; systemFailure adds
// the closing one itself.
DiskImageError refused(const std::string& what)
{
    return DiskImageError(DiskImageErrorCode::refused, "The disk image is refused: " + what);
}

DiskImageError systemFailure(DiskImageErrorCode code, const std::string& what, int error)
{
    return DiskImageError(code, what + " (" + Format::systemErrorText(error) + ").");
}

// Sole owner of a file descriptor, with -1 meaning none. It can be moved but not copied, so no
// descriptor is closed twice.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        // The swap hands the old descriptor to the right-hand side, whose destructor closes it.
        // When a temporary is assigned, that happens at the end of the statement.
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

using ReadArchive = std::unique_ptr<archive, int (*)(archive*)>;

// Yields owned strings because the system calls need each part zero-terminated. Empty and "."
// parts vanish, so "./a//b/" gives "a" and "b"; ".." is kept and has to be refused by the caller.
std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start && path.compare(start, end - start, ".") != 0)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A folder's final mode and time, held back until everything is unpacked. The path is relative to
// the volume's root, and one folder may have several notes.
struct PendingMode {
    std::string path;
    mode_t mode;
    timespec modified;
};

// Opens (creating when missing) the folder holding the last component, walking one component
// at a time without following links, so nothing can lead outside the root. Folders made on
// the way are noted to be made read-only at the end.
Descriptor openParent(int root, const std::vector<std::string>& parts, std::vector<PendingMode>& folders)
{
    // Works on a duplicate, so that replacing or destroying it leaves the caller's root descriptor
    // open. For an item directly in the root this duplicate is the result.
    Descriptor current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    std::string path;
    // The last component is left to the caller: for "a/b/c" this opens "a", then "b" inside it,
    // and returns the descriptor of "b".
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        path += (path.empty() ? "" : "/") + parts[i];
        int next = ::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Only a missing folder is created. A file or a link in that place gives a different error
        // and falls through to the refusal below. Mode 0700 lets the following items be written
        // into it.
        if (next < 0 && errno == ENOENT && ::mkdirat(current.get(), parts[i].c_str(), 0700) == 0) {
            // A folder without an entry of its own ends up with mode 0555 and the current time;
            // UTIME_NOW in the nanoseconds field makes the seconds irrelevant.
            folders.push_back({path, 0555, {0, UTIME_NOW}});
            next = ::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0)
            throw refused(parts[i] + " is not a folder of the volume.");
        current = Descriptor(next);
    }
    return current;
}

// Takes write permission away and keeps the rest, so a signature over the modes still holds.
mode_t readOnly(mode_t permissions)
{
    // 0755 becomes 0555 and 0644 becomes 0444.
    return permissions & 0555;
}

// Handles entries in archive order and throws at the first one it does not accept, leaving a
// partly filled root for the caller to remove. Both limits count across the whole archive.
void unpack(archive* reader, int root, const DiskImageLimits& limits)
{
    std::vector<PendingMode> folders;
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    std::array<char, 65536> buffer{};
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF)
            break;
        // A warning still delivers a usable header, so only more serious results end the
        // unpacking.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            throw DiskImageError(DiskImageErrorCode::unreadable,
                                 std::string("The disk image is damaged: ") + archive_error_string(reader));
        // Counted before anything is skipped, so entries for the volume folder itself use up the
        // limit too. An archive with exactly the permitted number of entries still passes.
        if (++entries > limits.mostEntries)
            throw DiskImageError(DiskImageErrorCode::tooLarge, "The disk image holds too many items.");
        const char* rawName = archive_entry_pathname_utf8(entry);
        if (!rawName)
            throw refused("an item name is not UTF-8.");
        const std::string name = rawName;
        if (name.size() > longestName)
            throw refused("an item name is too long.");
        const auto parts = components(name);
        // Names such as "./" have no components left. They must be skipped before parts.back() is
        // used below.
        if (parts.empty())
            continue;  // the volume folder itself
        if (!ContainedPaths::isSafeRelativePath(name))
            throw refused("the item " + name + " leads outside the volume.");
        // The UTF-8 form can be null when the name cannot be converted, so the raw form is asked
        // as well.
        if (archive_entry_hardlink_utf8(entry) || archive_entry_hardlink(entry))
            throw refused("the item " + name + " is a hard link.");
        const mode_t type = archive_entry_filetype(entry);
        // The mask drops the set-user-ID, set-group-ID and sticky bits.
        const mode_t permissions = archive_entry_perm(entry) & 0777;
        const timespec modified{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
        const Descriptor parent = openParent(root, parts, folders);
        const char* leaf = parts.back().c_str();
        std::string joined;
        for (const auto& part : parts)
            joined += (joined.empty() ? "" : "/") + part;

        if (type == AE_IFDIR) {
            // An existing folder is accepted, since an earlier item inside it may have caused
            // openParent to make it. The check does not follow links, so a link to a folder does
            // not count as one.
            if (::mkdirat(parent.get(), leaf, 0700) != 0) {
                struct stat existing {};
                if (errno != EEXIST || ::fstatat(parent.get(), leaf, &existing, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !S_ISDIR(existing.st_mode))
                    throw refused("the item " + name + " cannot be made a folder.");
            }
            folders.push_back({joined, readOnly(permissions), modified});
        } else if (type == AE_IFLNK) {
            const char* rawTarget = archive_entry_symlink_utf8(entry);
            const std::string target = rawTarget ? rawTarget : "";
            // Uses the joined name, without "." and empty parts, so the depth matches the place
            // where the link is really made. A missing target becomes empty text, which the check
            // rejects.
            if (target.size() > longestName || !ContainedPaths::linkStaysInside(joined, target))
                throw refused("the link " + name + " leads outside the volume.");
            if (::symlinkat(target.c_str(), parent.get(), leaf) != 0)
                throw refused("the link " + name + " cannot be made (" + Format::systemErrorText(errno) + ").");
            // The times belong to the link itself, hence the no-follow flag; without it the
            // target's times would be changed.
            const timespec times[2] = {modified, modified};
            ::utimensat(parent.get(), leaf, times, AT_SYMLINK_NOFOLLOW);
        } else if (type == AE_IFREG) {
            // O_EXCL makes a second entry of the same name fail instead of overwriting the first
            // or writing through a link. The file starts writable for its owner and gets its final
            // mode after the data.
            Descriptor file(::openat(parent.get(), leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (file.get() < 0)
                throw refused("the file " + name + " cannot be made (" + Format::systemErrorText(errno) + ").");
            for (;;) {
                const la_ssize_t n = archive_read_data(reader, buffer.data(), buffer.size());
                if (n == 0)
                    break;
                if (n < 0)
                    throw DiskImageError(DiskImageErrorCode::unreadable,
                                         std::string("The disk image is damaged: ") + archive_error_string(reader));
                // Counts the unpacked bytes actually delivered, not the sizes stated in the
                // headers, and tests the total before writing them, so no more than the limit
                // reaches the disk.
                bytes += static_cast<std::uint64_t>(n);
                if (bytes > limits.largestVolume)
                    throw DiskImageError(DiskImageErrorCode::tooLarge, "The disk image's volume is too large.");
                // write may take only part of the buffer, so the loop continues from what is done;
                // an interrupted call is simply repeated.
                for (la_ssize_t done = 0; done < n;) {
                    const ssize_t written =
                        ::write(file.get(), buffer.data() + done, static_cast<std::size_t>(n - done));
                    if (written < 0 && errno == EINTR)
                        continue;
                    if (written <= 0)
                        throw systemFailure(DiskImageErrorCode::writeFailed, "Could not unpack " + name, errno);
                    done += written;
                }
            }
            ::fchmod(file.get(), readOnly(permissions));
            // Set after the last write, because each write would move the modification time to the
            // present.
            const timespec times[2] = {modified, modified};
            ::futimens(file.get(), times);
        } else {
            throw refused("the item " + name + " is a device, pipe or socket.");
        }
    }
    // Folders last and deepest first, so taking their write permission blocks nothing; a
    // folder's own entry comes after the note of its making and so has the last word.
    std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.path > b.path; });
    // For "a", "a/b" and "a/b/c" the reverse order is "a/b/c", "a/b", "a". A parent must stay
    // searchable until its children are done, as its stored mode may lack that permission. Equal
    // paths keep their order of arrival.
    for (const auto& folder : folders) {
        const timespec times[2] = {folder.modified, folder.modified};
        ::utimensat(root, folder.path.c_str(), times, AT_SYMLINK_NOFOLLOW);
        ::fchmodat(root, folder.path.c_str(), folder.mode, 0);
    }
}

// Gives the owner write permission on every folder again, so the tree can be removed.
void makeRemovable(const fs::path& top)
{
    std::error_code error;
    fs::permissions(top, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, error);
    // The permission is added before the iterator advances, which is when it opens the folder it
    // has just visited, so even a folder without read permission can be entered. Links are left
    // out because is_directory follows them and the change would reach their targets.
    for (auto walk = fs::recursive_directory_iterator(top, error); !error && walk != fs::recursive_directory_iterator();
         walk.increment(error))
        if (walk->is_directory(error) && !walk->is_symlink(error))
            fs::permissions(walk->path(), fs::perms::owner_all, fs::perm_options::add, error);
}

// Deleting an item needs write permission on the folder holding it, so the modes come first.
// Errors are dropped here; detach looks afterwards whether the folder is gone.
void removeTree(const fs::path& top)
{
    makeRemovable(top);
    std::error_code error;
    fs::remove_all(top, error);
}

std::string volumeName(const fs::path& image)
{
    std::string name = image.filename().string();
    // The extension is matched in any case and only with something before it: "Tool.DMG" gives
    // "Tool", while ".dmg" stays whole and becomes "Volume.dmg" below.
    if (name.size() > 4) {
        std::string extension = name.substr(name.size() - 4);
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (extension == ".dmg")
            name.resize(name.size() - 4);
    }
    // A leading dot would hide the volume, and detach refuses such names.
    if (name.empty() || name.front() == '.')
        name = "Volume" + name;
    return name;
}

void writeEntryData(archive* writer, const fs::path& file)
{
    Descriptor in(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0)
        throw systemFailure(DiskImageErrorCode::unreadable, "Could not read " + file.string(), errno);
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw systemFailure(DiskImageErrorCode::unreadable, "Could not read " + file.string(), errno);
        if (n == 0)
            break;
        // Anything but the full count is a failure, a short count included.
        if (archive_write_data(writer, buffer.data(), static_cast<std::size_t>(n)) != n)
            throw DiskImageError(DiskImageErrorCode::writeFailed,
                                 std::string("Could not write the disk image: ") + archive_error_string(writer));
    }
}

}  // namespace

fs::path volumesFolder()
{
    return UpdateFiles::cachesFolder() / QuillometBundle::identifier / "Volumes";
}

void create(const fs::path& sourceFolder, const fs::path& image)
{
    std::error_code error;
    if (!fs::is_directory(sourceFolder, error))
        throw DiskImageError(DiskImageErrorCode::unreadable, sourceFolder.string() + " is not a folder.");
    std::vector<fs::path> items;
    for (auto walk = fs::recursive_directory_iterator(sourceFolder, error);
         !error && walk != fs::recursive_directory_iterator(); walk.increment(error))
        items.push_back(walk->path());
    // A failed step also ends the loop above, so this test is what keeps an incomplete list from
    // being packed.
    if (error)
        throw systemFailure(DiskImageErrorCode::unreadable, "Could not read " + sourceFolder.string(), error.value());
    // Directory order is arbitrary. Sorting makes the order of entries repeatable and puts each
    // folder ahead of its content.
    std::sort(items.begin(), items.end());

    // Lies in the image's own folder, so the final rename stays on one file system and replaces an
    // older image in a single step.
    const fs::path temporary = image.parent_path() / ("." + image.filename().string() + ".partial");
    std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(), &archive_write_free);
    archive_write_add_filter_gzip(writer.get());
    archive_write_set_format_pax_restricted(writer.get());
    if (archive_write_open_filename(writer.get(), temporary.c_str()) != ARCHIVE_OK)
        throw DiskImageError(DiskImageErrorCode::writeFailed,
                             std::string("Could not write the disk image: ") + archive_error_string(writer.get()));
    try {
        for (const auto& path : items) {
            const std::string relative = path.lexically_relative(sourceFolder).generic_string();
            struct stat status {};
            if (::lstat(path.c_str(), &status) != 0)
                throw systemFailure(DiskImageErrorCode::unreadable, "Could not read " + path.string(), errno);
            std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), &archive_entry_free);
            archive_entry_set_pathname_utf8(entry.get(), relative.c_str());
            archive_entry_set_perm(entry.get(), status.st_mode & 0777);
            archive_entry_set_mtime(entry.get(), status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
            if (S_ISDIR(status.st_mode)) {
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
            } else if (S_ISREG(status.st_mode)) {
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                // Tar stores the size in the header, ahead of the data, so it must be known before
                // the header is written.
                archive_entry_set_size(entry.get(), status.st_size);
            } else if (S_ISLNK(status.st_mode)) {
                const std::string target = fs::read_symlink(path).string();
                // Applies the rule attach will apply, so a link that could not be unpacked is
                // refused while packing.
                if (!ContainedPaths::linkStaysInside(relative, target))
                    throw refused("the link " + relative + " leads outside the folder.");
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_symlink_utf8(entry.get(), target.c_str());
            } else {
                throw refused("the item " + relative + " is a device, pipe or socket.");
            }
            if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
                throw DiskImageError(DiskImageErrorCode::writeFailed, std::string("Could not write the disk image: ") +
                                                                          archive_error_string(writer.get()));
            if (S_ISREG(status.st_mode))
                writeEntryData(writer.get(), path);
        }
        // Closing writes out the remaining compressed data and can itself fail, so it has to
        // succeed before the rename.
        if (archive_write_close(writer.get()) != ARCHIVE_OK)
            throw DiskImageError(DiskImageErrorCode::writeFailed,
                                 std::string("Could not write the disk image: ") + archive_error_string(writer.get()));
        fs::rename(temporary, image);
    } catch (...) {
        // Frees the writer first, since that closes the partial file; only then is the file
        // deleted and the error passed on.
        writer.reset();
        fs::remove(temporary, error);
        throw;
    }
}

fs::path attach(const fs::path& image, const fs::path& volumes, const DiskImageLimits& limits)
{
    std::error_code error;
    fs::create_directories(volumes, error);
    if (error)
        throw systemFailure(DiskImageErrorCode::writeFailed, "Could not create " + volumes.string(), error.value());
    ::chmod(volumes.c_str(), 0700);

    ReadArchive reader(archive_read_new(), &archive_read_free);
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_gzip(reader.get());
    if (archive_read_open_filename(reader.get(), image.c_str(), 65536) != ARCHIVE_OK)
        throw DiskImageError(DiskImageErrorCode::unreadable,
                             "The disk image cannot be read: " + std::string(archive_error_string(reader.get())));

    // Being inside the volumes folder allows the later rename without copying. The leading dot
    // sets it apart from attached volumes, and detach does not accept it. mkdtemp replaces the six
    // X characters in place, which is why the string is not const.
    std::string staging = (volumes / ".attaching-XXXXXX").string();
    if (!::mkdtemp(staging.data()))
        throw systemFailure(DiskImageErrorCode::writeFailed, "Could not create a volume folder", errno);
    try {
        {
            const Descriptor root(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (root.get() < 0)
                throw systemFailure(DiskImageErrorCode::writeFailed, "Could not open " + staging, errno);
            unpack(reader.get(), root.get(), limits);
        }
        ::chmod(staging.c_str(), 0555);
        const std::string name = volumeName(image);
        for (int attempt = 0;; ++attempt) {
            const fs::path mountPoint = volumes / (attempt == 0 ? name : name + " " + Format::decimal(attempt));
            // RENAME_NOREPLACE tests for the name and takes it in one step, so two simultaneous
            // attaches cannot end up with the same folder. If "Tool" is taken, "Tool 1" follows,
            // then "Tool 2"; only an existing name leads to another attempt.
            if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, mountPoint.c_str(), RENAME_NOREPLACE) == 0)
                return mountPoint;
            if (errno != EEXIST || attempt > 1000)
                throw systemFailure(DiskImageErrorCode::writeFailed, "Could not attach the volume", errno);
        }
    } catch (...) {
        removeTree(staging);
        throw;
    }
}

void detach(const fs::path& mountPoint, const fs::path& volumes)
{
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(volumes, error);
    // A trailing slash leaves an empty file name, so "Volumes/Tool/" is reduced to "Volumes/Tool"
    // before the name is taken.
    fs::path given = mountPoint.lexically_normal();
    if (given.filename().empty())
        given = given.parent_path();
    // Only the parent is resolved. The last component keeps its own name, so a link there is not
    // followed and fails the folder check below.
    const fs::path parent = fs::weakly_canonical(given.parent_path(), error);
    const std::string name = given.filename().string();
    const auto notAttached =
        DiskImageError(DiskImageErrorCode::notAttached, mountPoint.string() + " is not an attached disk image.");
    if (error || parent != folder || name.empty() || name.front() == '.' || name == "..")
        throw notAttached;
    const fs::path target = folder / name;
    if (!fs::is_directory(fs::symlink_status(target, error)))
        throw notAttached;
    removeTree(target);
    if (fs::exists(fs::symlink_status(target, error)))
        throw DiskImageError(DiskImageErrorCode::writeFailed, "Could not remove " + target.string() + ".");
}

std::string attachedPropertyList(const fs::path& mountPoint)
{
    using namespace PropertyList;
    // The tool's output is a dictionary whose "system-entities" array holds one entry per image
    // part; here there is a single entry, and the mount point also serves as its device.
    Dictionary entity = {
        {"content-hint", "Quillomet_Volume"},
        {"dev-entry", mountPoint.string()},
        {"mount-point", mountPoint.string()},
        {"volume-kind", "tar"},
    };
    return serialize(Value(Dictionary{{"system-entities", Value(Array{Value(std::move(entity))})}}));
}

}  // namespace DiskImage
