/*
 * Takes disk images through creation, attaching, searching and detaching, once through DiskImage
 * itself and once through DiskImageRoutines, which runs the command-line tool and turns its
 * failures into UpdateError. An image here is a compressed archive, and attaching it yields a
 * read-only folder of its items inside the volumes folder, which detaching removes again.
 * PrivateCaches moves that folder to a temporary place through the environment, so it must exist
 * before the first attach. Handmade archives and small scripts standing in for the tool provide
 * the contents and answers that create would not produce.
 */
#include "updater/DiskImage.hpp"
#include "updater/DiskImageRoutines.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "UpdaterTestSupport.hpp"
#include "updater/CodeSignature.hpp"
#include "updater/SystemTools.hpp"
#include "updater/UpdateRecords.hpp"

namespace {

using namespace UpdaterTest;

// Points the caches folder (and so the tool's volumes folder) into a temporary folder.
class PrivateCaches {
public:
    // folder_ is already constructed when this body runs. Child processes inherit the variable, so
    // the tool and the calls in this process agree on the volumes folder.
    PrivateCaches() { setenv("XDG_CACHE_HOME", (folder_ / "cache").c_str(), 1); }
    // Clears the variable for the whole process, so two of these objects must not be alive at
    // once: the first to end would take the setting from the other.
    ~PrivateCaches() { unsetenv("XDG_CACHE_HOME"); }
    fs::path volumes() const { return DiskImage::volumesFolder(); }
    const TempFolder& folder() const { return folder_; }

private:
    TempFolder folder_;
};

struct ArchiveItem {
    std::string name;
    mode_t type = AE_IFREG;
    std::string content;  // the target of a link
    // Takes precedence over type: a hard link keeps the regular file type, and content names the
    // earlier item it refers to.
    bool hardLink = false;
};

// Writes names, types and order exactly as listed, which packing a real folder could not do: no
// folder holds two items called file, or one called ../escaped.
void writeArchive(const fs::path& image, const std::vector<ArchiveItem>& items)
{
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    ASSERT_EQ(archive_write_open_filename(writer, image.c_str()), ARCHIVE_OK);
    for (const auto& item : items) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        archive_entry_set_filetype(entry, item.type);
        archive_entry_set_perm(entry, 0644);
        // The hard link must be tested first, because it also has the regular file type and would
        // otherwise be given the length of its target's name as a size.
        if (item.hardLink) {
            archive_entry_set_hardlink(entry, item.content.c_str());
        } else if (item.type == AE_IFLNK) {
            archive_entry_set_symlink(entry, item.content.c_str());
        } else if (item.type == AE_IFREG) {
            archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        }
        // The size has to be set before this call, since the header records it, and the data can
        // only follow the header.
        archive_write_header(writer, entry);
        if (item.type == AE_IFREG && !item.hardLink)
            archive_write_data(writer, item.content.data(), item.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
}

// A non-zero status comes back in the result and is not thrown, so callers can examine the tool's
// refusals.
CommandResult runTool(const std::vector<std::string>& arguments)
{
    return CommandRunner::run(SystemTools::diskImageTool(), arguments, 60);
}

// A volume with the application, a second one nested inside another bundle, and a hidden one.
fs::path makeImage(const fs::path& folder, const Keys& keys)
{
    // The two additional bundles carry the same identifier but versions 9 and 8. A search that
    // went into another bundle or a hidden folder could therefore return one of them, which the
    // path and version checks would show.
    const fs::path volume = folder / "volume";
    fs::create_directories(volume / "Extras");
    const fs::path application = makeBundle(volume);
    CodeSigner::sign(application, identifier, keys.identity());
    makeBundle(volume / "Extras" / "Other.app" / "Contents", "#!/bin/sh\n", {identifier, "9", "9", "Quillomet"});
    makeBundle(volume / ".hidden", "#!/bin/sh\n", {identifier, "8", "8", "Quillomet"});
    fs::create_symlink("Quillomet.app", volume / "Link to application");
    // The name without .dmg becomes the name of the mount point. Only the last extension is
    // dropped, so the dots of the version stay.
    const fs::path image = folder / "Quillomet-2.1.0-57.dmg";
    const CommandResult created = runTool({"create", "-srcfolder", volume.string(), image.string()});
    EXPECT_EQ(created.status, 0) << created.standardError;
    return image;
}

TEST(DiskImage, CreateAttachFindTheApplicationAndDetachWithTheTool)
{
    const PrivateCaches caches;
    const Keys keys;
    const fs::path image = makeImage(caches.folder().path(), keys);

    const MountedImage mounted = DiskImageRoutines::attach(image);
    EXPECT_EQ(mounted.mountPoint, caches.volumes() / "Quillomet-2.1.0-57");
    // No block device is involved: the tool reports the path of the mount point as the device.
    EXPECT_EQ(mounted.device, mounted.mountPoint.string());
    const fs::path application = DiskImageRoutines::findApplication(mounted.mountPoint, identifier);
    EXPECT_EQ(application, mounted.mountPoint / "Quillomet.app");
    EXPECT_EQ(DiskImageRoutines::applicationMetadata(application), (ApplicationMetadata{identifier, "2.1.0", "57"}));
    // Read-only, with the signature intact.
    struct stat status {};
    ASSERT_EQ(::stat((application / "Contents" / "MacOS" / "Quillomet").c_str(), &status), 0);
    // 0555 is read and execute for everybody with no write bit. Below, the mask 0222 catches a
    // write bit left on the mount point for owner, group or others.
    EXPECT_EQ(status.st_mode & 0777, 0555u);
    ASSERT_EQ(::stat(mounted.mountPoint.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0222, 0u);
    // The unpacked copy must pass the same check as the signed bundle, so its missing write bits
    // must not be taken for a changed mode.
    EXPECT_NO_THROW(CodeSignature::validateDeveloperID(application, identifier, team, keys.anchorText()));
    EXPECT_EQ(fs::read_symlink(mounted.mountPoint / "Link to application"), "Quillomet.app");

    // The same image a second time gets a mount point of its own.
    const MountedImage second = DiskImageRoutines::attach(image);
    // The first image is still attached and holds the plain name, so the second gets a blank and a
    // number after it.
    EXPECT_EQ(second.mountPoint, caches.volumes() / "Quillomet-2.1.0-57 1");

    const std::string missing = "org.example.Missing";
    try {
        DiskImageRoutines::findApplication(mounted.mountPoint, missing);
        ADD_FAILURE() << "found an application that is not there";
    } catch (const UpdateError& error) {
        EXPECT_EQ(error.message(), "The update application is invalid: No application with bundle identifier "
                                   "org.example.Missing was found in the disk image.");
    }

    DiskImageRoutines::detach(mounted);
    // Without a device, the mount point alone must be enough to detach.
    DiskImageRoutines::detach(MountedImage{second.mountPoint, std::nullopt});
    EXPECT_TRUE(listFolder(caches.volumes()).empty());
    // Nothing is attached there any more. The tool's standard error, including its final newline,
    // follows the routine's own prefix in the message.
    try {
        DiskImageRoutines::detach(mounted);
        ADD_FAILURE() << "detached twice";
    } catch (const UpdateError& error) {
        EXPECT_EQ(error.message(), "The update disk image is invalid: hdiutil: detach failed - " +
                                       mounted.mountPoint.string() + " is not an attached disk image.\n");
    }
}

TEST(DiskImage, AttachRefusesWhatWouldLeaveTheVolume)
{
    struct Case {
        // Order is part of a case. The link alias is acceptable by itself, and only the later
        // alias/file, which would be written through it, is refused; likewise the second file
        // fails because the first already has that name.
        std::vector<ArchiveItem> items;
        std::string reason;  // the message after "The disk image is refused: "
    };
    // What counts is where a path leads, not whether it contains "..". For a/../../escaped, the
    // first ".." returns from a to the volume and the second leaves it. The link a/up starts in a,
    // so ../../outside also climbs one level too far.
    const std::vector<Case> cases = {
        {{{"/tmp/quillomet-absolute", AE_IFREG, "x"}}, "the item /tmp/quillomet-absolute leads outside the volume."},
        {{{"../escaped", AE_IFREG, "x"}}, "the item ../escaped leads outside the volume."},
        {{{"a/../../escaped", AE_IFREG, "x"}}, "the item a/../../escaped leads outside the volume."},
        {{{"device", AE_IFCHR, ""}}, "the item device is a device, pipe or socket."},
        {{{"disk", AE_IFBLK, ""}}, "the item disk is a device, pipe or socket."},
        {{{"pipe", AE_IFIFO, ""}}, "the item pipe is a device, pipe or socket."},
        {{{"etc", AE_IFLNK, "/etc"}}, "the link etc leads outside the volume."},
        {{{"a/up", AE_IFLNK, "../../outside"}}, "the link a/up leads outside the volume."},
        // "self/../.." stays inside when read as text, but self is the volume itself.
        {{{"self", AE_IFLNK, "."}, {"b/out", AE_IFLNK, "self/../.."}}, "the link b/out leads outside the volume."},
        {{{"dir", AE_IFDIR, ""}, {"alias", AE_IFLNK, "dir"}, {"alias/file", AE_IFREG, "x"}},
         "alias is not a folder of the volume."},
        {{{"file", AE_IFREG, "x"}, {"copy", AE_IFREG, "file", true}}, "the item copy is a hard link."},
        {{{"file", AE_IFREG, "x"}, {"file", AE_IFREG, "y"}}, "the file file cannot be made (File exists)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const PrivateCaches caches;
        const fs::path image = caches.folder() / "bad.dmg";
        writeArchive(image, c.items);
        try {
            DiskImage::attach(image, caches.volumes());
            ADD_FAILURE() << "attached";
        } catch (const DiskImageError& error) {
            EXPECT_EQ(error.code(), DiskImageErrorCode::refused);
            EXPECT_EQ(error.message(), "The disk image is refused: " + c.reason);
        }
        // Several cases begin with acceptable items, so a refusal must leave none of those behind
        // either.
        EXPECT_TRUE(listFolder(caches.volumes()).empty()) << "something was left in the volumes folder";
        EXPECT_FALSE(fs::exists("/tmp/quillomet-absolute"));
        // One level above a volume is the volumes folder, which the listing covers; this looks one
        // folder further up.
        EXPECT_FALSE(fs::exists(caches.volumes().parent_path() / "escaped"));
    }
    // Links that stay inside are kept.
    const PrivateCaches caches;
    const fs::path image = caches.folder() / "good.dmg";
    // a/b/up climbs from b to a and then to the volume, so top still lies inside. No such item
    // exists in the archive: a link is judged by its place, not by whether its target is there.
    writeArchive(image,
                 {{"a/b/file", AE_IFREG, "x"}, {"a/b/up", AE_IFLNK, "../../top"}, {"a/down", AE_IFLNK, "b/file"}});
    const fs::path mountPoint = DiskImage::attach(image, caches.volumes());
    // a/down is resolved from a, so b/file leads to a/b/file, whose content is x.
    EXPECT_EQ(readBytes(mountPoint / "a" / "down"), "x");
    DiskImage::detach(mountPoint, caches.volumes());
}

TEST(DiskImage, AttachFailsCleanlyOnDamagedOrOversizedImages)
{
    const PrivateCaches caches;
    const fs::path garbage = caches.folder() / "garbage.dmg";
    writeBytes(garbage, std::string(5000, 'x'));
    EXPECT_THROW(DiskImage::attach(garbage, caches.volumes()), DiskImageError);
    const fs::path large = caches.folder() / "large.dmg";
    writeArchive(large, {{"one", AE_IFREG, std::string(600, 'a')}, {"two", AE_IFREG, std::string(600, 'b')}});
    // The first number limits the bytes in total and the second the items. Two files of 600 bytes
    // make 1200, over 1000 although each alone would fit; in the next call 1048576 bytes are
    // ample, but two items exceed one.
    EXPECT_THROW(DiskImage::attach(large, caches.volumes(), {1000, 100}), DiskImageError);
    EXPECT_THROW(DiskImage::attach(large, caches.volumes(), {1u << 20, 1}), DiskImageError);
    EXPECT_TRUE(listFolder(caches.volumes()).empty());
    const CommandResult result = runTool({"attach", "-readonly", "-nobrowse", "-plist", garbage.string()});
    EXPECT_EQ(result.status, 1);
    // With start position 0, rfind can match only at the very beginning, so this tests for a
    // prefix.
    EXPECT_EQ(result.standardError.rfind("hdiutil: attach failed - ", 0), 0u) << result.standardError;
}

TEST(DiskImage, DetachRemovesOnlyAttachedVolumes)
{
    const PrivateCaches caches;
    const fs::path precious = caches.folder() / "precious";
    fs::create_directories(precious);
    fs::create_directories(caches.volumes());
    fs::create_symlink(precious, caches.volumes() / "link");
    // The targets are a folder elsewhere, the volumes folder itself, a link, the parent reached
    // through "..", a missing name and the root. The link's own path lies in the volumes folder,
    // but following it would lead to precious, so the location of the path alone cannot decide.
    for (const fs::path& target : {precious, caches.volumes(), caches.volumes() / "link", caches.volumes() / "..",
                                   caches.volumes() / "missing", fs::path("/")})
        EXPECT_THROW(DiskImage::detach(target, caches.volumes()), DiskImageError) << target;
    EXPECT_TRUE(fs::is_directory(precious));
}

TEST(DiskImage, ToolAcceptsOnlyItsCommandLines)
{
    // The third line has as many words as a full attach command but repeats -plist where -nobrowse
    // belongs, so counting arguments is not enough.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{},
                                               {"attach", "image.dmg"},
                                               {"attach", "-readonly", "-plist", "-plist", "x.dmg"},
                                               {"detach"},
                                               {"create", "folder", "x.dmg"},
                                               {"mount", "x.dmg"}}) {
        const CommandResult result = runTool(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.standardError.find("Usage:"), std::string::npos);
    }
}

TEST(DiskImageRoutines, ReadsTheMountPointFromTheToolsAnswer)
{
    const auto plist = [](const std::string& entities) {
        return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>system-entities</key><array>" + entities +
               "</array></dict></plist>";
    };
    // Has a device but no mount point, so it must not supply the result; the entity below has
    // both.
    const std::string whole = "<dict><key>dev-entry</key><string>/dev/disk4</string></dict>";
    const std::string volume =
        "<dict><key>dev-entry</key><string>/dev/disk4s1</string><key>mount-point</key><string>/V/Q</string></dict>";
    struct Case {
        const char* name;
        std::string answer;
        std::optional<MountedImage> expected;
    };
    // The device comes from the same entity as the mount point. For /V/R the dev-entry is a number
    // and not text, so the device stays empty and /dev/disk4s1 is not carried over from the
    // earlier entity.
    const std::vector<Case> cases = {
        {"last entity with a mount point", plist(whole + volume), MountedImage{"/V/Q", "/dev/disk4s1"}},
        {"empty dictionaries skipped", plist(volume + "<dict/>"), MountedImage{"/V/Q", "/dev/disk4s1"}},
        {"later entity wins",
         plist(volume +
               "<dict><key>mount-point</key><string>/V/R</string><key>dev-entry</key><integer>3</integer></dict>"),
         MountedImage{"/V/R", std::nullopt}},
        {"no mount point", plist(whole), std::nullopt},
        {"mount point not text", plist("<dict><key>mount-point</key><integer>1</integer></dict>"), std::nullopt},
        {"entity not a dictionary", plist("<string>x</string>"), std::nullopt},
        {"no entities", "<plist version=\"1.0\"><dict/></plist>", std::nullopt},
        {"not a property list", "mounted at /V/Q", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiskImageRoutines::mountedImage(c.answer), c.expected) << c.name;
}

// A shell script takes the tool's place, so each kind of answer can be produced at will.
TEST(DiskImageRoutines, MessagesWhenTheToolSaysNothingOrSomethingUnreadable)
{
    TempFolder folder;
    struct Case {
        const char* name;
        std::string script;
        std::string applicationMessage;  // what the application shows
        std::string helperText;          // the helper's text of the same standard error
    };
    const std::string fallback = "Could not mount image.";
    // The same standard error is treated in two ways. The application's message keeps it
    // unchanged, even when empty or blank, and uses the fallback only for bytes that are not
    // UTF-8. The helper's text loses its surrounding blanks and uses the fallback whenever nothing
    // readable remains.
    const std::vector<Case> cases = {
        {"fails silently", "exit 1", "The update disk image is invalid: ", fallback},
        {"succeeds without a mount point", "echo '<plist version=\"1.0\"><dict/></plist>'; exit 0",
         "The update disk image is invalid: ", fallback},
        {"only blanks", "printf ' \\n\\t\\n' >&2; exit 1", "The update disk image is invalid:  \n\t\n", fallback},
        {"not UTF-8", "printf '\\377\\376' >&2; exit 1", "The update disk image is invalid: Could not mount image.",
         fallback},
        {"says why", "printf 'hdiutil: attach failed - no space\\n' >&2; exit 1",
         "The update disk image is invalid: hdiutil: attach failed - no space\n", "hdiutil: attach failed - no space"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path tool = folder / "tool";
        writeBytes(tool, "#!/bin/sh\n" + c.script + "\n");
        fs::permissions(tool, fs::perms(0755), fs::perm_options::replace);
        try {
            // x.dmg does not exist and need not, since the scripts ignore their arguments. One of
            // them exits with 0, which still has to throw because its answer names no mount point.
            DiskImageRoutines::attach(folder / "x.dmg", {}, tool.string());
            ADD_FAILURE() << "attached";
        } catch (const UpdateError& error) {
            EXPECT_EQ(error.code(), UpdateErrorCode::invalidDiskImage);
            EXPECT_EQ(error.message(), c.applicationMessage);
        }
        // Runs the same script again to obtain its raw standard error, which attach has already
        // turned into a message.
        const CommandResult result = CommandRunner::run(tool, {});
        EXPECT_EQ(SystemTools::outputText(result.standardError, fallback), c.helperText);
    }
}

}  // namespace
