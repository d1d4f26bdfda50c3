// Saves under the faults a user's machine meets, through the real file system: a full disk
// that another program keeps filling, a file changed by another program during the save,
// files of other users, read-only and immutable files, a save killed half-way, a very long
// file name, and something other than a regular file in the file's place. Faults that need a
// mounted disk run as the superuser only and are skipped with the reason otherwise.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FileFlags.hpp"
#include "WriterTestSupport.hpp"
#include "editing/FileWriteAccess.hpp"
#include "editing/GrampsWriter.hpp"
#include "editing/XMLPatch.hpp"

namespace {

using namespace WriterTest;

constexpr std::int64_t kNow = 1700000000;
constexpr uid_t kNobody = 65534;  // an ordinary user and group
const std::string kBackupName = "tree.gramps.backup-20240102-030405";

std::vector<TreeOperation> renaming(const std::string& handle)
{
    PersonEdit edit;
    edit.personHandle = handle;
    edit.firstName = "Renamed";
    return {edit};
}

// Whether the save fails with a GrampsWriteError of that code; its message goes to `message`.
bool saveFails(const std::vector<TreeOperation>& operations, const fs::path& file,
               const GrampsWriter::SaveEnvironment& environment, GrampsWriteErrorCode code, std::string& message)
{
    try {
        GrampsWriter::save(operations, file, environment);
    } catch (const GrampsWriteError& error) {
        message = error.message();
        return error.code() == code;
    }
    message = "saved";
    return false;
}

struct stat statusOf(const fs::path& file)
{
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
    return status;
}

// Fills the disk to its last byte with a file named "filler", then frees `headroom` bytes.
void fillLeaving(const fs::path& disk, std::size_t headroom)
{
    const int descriptor = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0);
    const std::string chunk(1 << 16, 'x');
    std::size_t total = 0;
    for (ssize_t written; (written = ::write(descriptor, chunk.data(), chunk.size())) > 0;)
        total += static_cast<std::size_t>(written);
    ASSERT_EQ(::ftruncate(descriptor, static_cast<off_t>(total > headroom ? total - headroom : 0)), 0);
    ::close(descriptor);
}

// Another program that takes every byte of the disk that becomes free, until it is stopped.
class SpaceTaker {
public:
    explicit SpaceTaker(const fs::path& file)
        : descriptor_(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644))
    {
        thread_ = std::thread([this] {
            const std::string chunk(4096, 'y');
            while (!stop_) {
                if (::write(descriptor_, chunk.data(), chunk.size()) <= 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    }
    ~SpaceTaker()
    {
        stop_ = true;
        thread_.join();
        ::close(descriptor_);
    }
    SpaceTaker(const SpaceTaker&) = delete;
    SpaceTaker& operator=(const SpaceTaker&) = delete;

private:
    int descriptor_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Without room for the new file beside the old one, the save fails at once and says so; the
// file stays byte for byte as it was and nothing of the save is left on the disk, however
// quickly another program takes every byte that the save gives back.
TEST(SafeSave, ANearlyFullDiskThatAnotherProgramFillsLeavesTheFileAsItWas)
{
    const XMLPatch::FixedClock clock(kNow);
    const std::string original = readBytes(QUILLOMET_TESTDATA "/gramps/example.gramps");
    ASSERT_FALSE(original.empty());
    const std::vector<TreeOperation> operations = renaming("_004KQCGYT27EEPQHK");
    struct Case {
        const char* name;
        std::size_t headroom;
    };
    const std::vector<Case> cases{
        {"full", 0},
        {"room for half the file", original.size() / 2},
        {"room for the backup but not the new file", original.size() + (64 << 10)},
    };
    for (const Case& c : cases) {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            SCOPED_TRACE(testing::Message() << c.name << ", attempt " << attempt);
            ScratchDisk disk(original.size() * 2 + (1 << 20));
            if (!disk.mounted())
                GTEST_SKIP() << disk.reason();
            const fs::path file = disk.path() / "example.gramps";
            writeBytes(file, original);
            fillLeaving(disk.path(), c.headroom);
            std::string message;
            {
                SpaceTaker otherProgram(disk.path() / "other-program");
                EXPECT_TRUE(
                    saveFails(operations, file, environment(disk.path()), GrampsWriteErrorCode::writeFailed, message));
            }
            EXPECT_EQ(message,
                      "The file example.gramps could not be written: there is not enough free space on its disk for "
                      "the new version beside the old one. The file is unchanged.");
            EXPECT_TRUE(readBytes(file) == original) << "the file changed";
            EXPECT_EQ(listFolder(disk.path()), (std::vector<std::string>{"example.gramps", "filler", "other-program"}));
        }
    }
}

// The file system of a save that lets another program change the file just before the save
// makes sure that the file is still the one it read.
class ChangedDuringTheSave : public GrampsWriter::FileSystem {
public:
    std::function<void()> otherProgram;

    std::error_code readFile(const fs::path& file, std::string& bytes, RegularFile::Status& status) override
    {
        if (++reads == 2)
            otherProgram();
        return FileSystem::readFile(file, bytes, status);
    }

private:
    int reads = 0;
};

// A file that another program replaced, cut short or rewrote while the save worked is not
// replaced: the other program's content stays, and no backup or temporary file is left.
TEST(SafeSave, AFileChangedOnDiskDuringTheSaveIsNotReplaced)
{
    const XMLPatch::FixedClock clock(kNow);
    const std::string original = longTree(30);
    // The same length, so that only the bytes tell it apart once the time is put back.
    const std::string rewritten = replaceOnce(original, "<first>First7</first>", "<first>Xirst7</first>");
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"replaced by another file",
         [&](const fs::path& file) {
             writeBytes(file.string() + ".new", rewritten);
             fs::rename(file.string() + ".new", file);
         },
         rewritten},
        {"replaced by another file with the same bytes",
         [&](const fs::path& file) {
             writeBytes(file.string() + ".new", original);
             fs::rename(file.string() + ".new", file);
         },
         original},
        {"truncated", [](const fs::path& file) { fs::resize_file(file, 0); }, ""},
        {"rewritten with the same size and time",
         [&](const fs::path& file) {
             const struct stat before = statusOf(file);
             const int descriptor = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_EQ(::pwrite(descriptor, rewritten.data(), rewritten.size(), 0),
                       static_cast<ssize_t>(rewritten.size()));
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::futimens(descriptor, times), 0);
             ::close(descriptor);
         },
         rewritten},
    };
    ASSERT_EQ(rewritten.size(), original.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path file = folder / "tree.gramps";
        writeBytes(file, original);
        ChangedDuringTheSave fileSystem;
        fileSystem.otherProgram = [&] { c.change(file); };
        std::string message;
        EXPECT_TRUE(saveFails(renaming("_p3"), file, environment(folder.path(), &fileSystem),
                              GrampsWriteErrorCode::changedOnDisk, message))
            << message;
        EXPECT_EQ(message, "The file tree.gramps was changed on disk by another program during the save, so nothing "
                           "was written. Save again to apply your edits to the file as it is now.");
        EXPECT_TRUE(readBytes(file) == c.expected);
        EXPECT_EQ(listFolder(folder.path()), std::vector<std::string>{"tree.gramps"});
    }
}

// Saving as the superuser keeps the owner, group and mode of the file, and gives the backup
// the same, so a private file's backup stays private and a shared file stays shared.
TEST(SafeSave, TheFileAndItsBackupKeepTheirOwnerGroupAndMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files to other users needs the superuser";
    const XMLPatch::FixedClock clock(kNow);
    struct Case {
        const char* name;
        uid_t owner;
        gid_t group;
        unsigned mode;
    };
    const std::vector<Case> cases{
        {"a user's private file", kNobody, kNobody, 0600},
        {"a file in a shared group folder", 0, kNobody, 0664},
        {"a file readable by its group", kNobody, 0, 0640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path file = folder / "tree.gramps";
        writeBytes(file, longTree(2));
        ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        const GrampsWriter::SaveOutcome outcome = GrampsWriter::save(renaming("_p1"), file, environment(folder.path()));
        ASSERT_TRUE(outcome.backupPath.has_value());
        for (const fs::path& written : {file, *outcome.backupPath}) {
            SCOPED_TRACE(written.filename().string());
            const struct stat status = statusOf(written);
            EXPECT_EQ(status.st_uid, c.owner);
            EXPECT_EQ(status.st_gid, c.group);
            EXPECT_EQ(status.st_mode & 07777, c.mode);
        }
        EXPECT_NE(readBytes(file).find("<first>Renamed</first>"), std::string::npos);
    }
}

// A file without write bits, marked immutable or on a read-only disk is refused before
// anything is written, by the superuser too, who could write it regardless.
TEST(SafeSave, ReadOnlyFilesAreNotWritten)
{
    const XMLPatch::FixedClock clock(kNow);
    struct Case {
        const char* name;
        WriteRefusal refusal;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"no write bit", WriteRefusal::readOnlyFile, "it is read-only"},
        {"read-only disk", WriteRefusal::readOnlyMount, "it is on a disk or share that is mounted read-only"},
        {"immutable", WriteRefusal::immutable, "it is marked as unchangeable (immutable or append-only)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDisk disk(1 << 20);
        if (!disk.mounted())
            GTEST_SKIP() << disk.reason();
        const fs::path file = disk.path() / "tree.gramps";
        const std::string original = longTree(2);
        writeBytes(file, original);
        if (c.refusal == WriteRefusal::readOnlyFile)
            fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        if (c.refusal == WriteRefusal::immutable && !TestFiles::setImmutable(file, true))
            GTEST_SKIP() << "this file system keeps no immutable flag";
        if (c.refusal == WriteRefusal::readOnlyMount) {
            ASSERT_TRUE(disk.setReadOnly(true));
        }

        EXPECT_EQ(FileWriteAccess::check(file), c.refusal);
        std::string message;
        EXPECT_TRUE(
            saveFails(renaming("_p1"), file, environment(disk.path()), GrampsWriteErrorCode::notWritable, message))
            << message;
        EXPECT_EQ(message, "The file tree.gramps cannot be saved because " + c.reason + ". Nothing was written.");
        EXPECT_TRUE(readBytes(file) == original);
        EXPECT_EQ(listFolder(disk.path()), std::vector<std::string>{"tree.gramps"});
        if (c.refusal == WriteRefusal::immutable)
            TestFiles::setImmutable(file, false);
    }
}

// Whether a file can be saved, asked by an ordinary user (nobody, in no other group): only a
// file that user may write and whose owner and group a save can keep.
TEST(SafeSave, AnOrdinaryUserMaySaveOnlyFilesTheyCanWriteAndKeep)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user needs the superuser";
    struct Case {
        const char* name;
        uid_t owner;
        gid_t group;
        unsigned mode;
        std::optional<WriteRefusal> refusal;
    };
    const std::vector<Case> cases{
        {"their own file", kNobody, kNobody, 0644, std::nullopt},
        {"another user's file", 0, 0, 0644, WriteRefusal::noPermission},
        {"their file in a group they are not in", kNobody, 0, 0664, WriteRefusal::ownerNotKept},
        {"another user's file their group may write", 0, kNobody, 0664, WriteRefusal::ownerNotKept},
    };
    TempFolder folder;
    ::chmod(folder.path().c_str(), 0755);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / "tree.gramps";
        writeBytes(file, "x");
        ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        // The question is asked in a child process that becomes that user.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setegid(kNobody) != 0 || ::seteuid(kNobody) != 0)
                ::_exit(100);
            const std::optional<WriteRefusal> refusal = FileWriteAccess::check(file);
            ::_exit(refusal ? static_cast<int>(*refusal) + 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.refusal ? static_cast<int>(*c.refusal) + 1 : 0);
    }
}

// The file system of a save that stops for good half-way through writing the new file, to
// be killed there.
class StopsWhileWriting : public GrampsWriter::FileSystem {
public:
    fs::path marker;

    std::error_code writeAll(int descriptor, std::string_view bytes) override
    {
        if (bytes.find("<first>Renamed</first>") == std::string_view::npos)
            return FileSystem::writeAll(descriptor, bytes);
        FileSystem::writeAll(descriptor, bytes.substr(0, bytes.size() / 2));
        writeBytes(marker, "stopped");
        while (true)
            ::pause();
    }
};

// A save that is killed half-way leaves hidden temporary files; the next save removes them and
// leaves only the file and its backup.
TEST(SafeSave, TheNextSaveRemovesWhatAKilledSaveLeft)
{
    const XMLPatch::FixedClock clock(kNow);
    TempFolder folder;
    TempFolder elsewhere;
    const fs::path file = folder / "tree.gramps";
    const std::string original = longTree(200);
    writeBytes(file, original);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        StopsWhileWriting fileSystem;
        fileSystem.marker = elsewhere / "stopped";
        try {
            GrampsWriter::save(renaming("_p5"), file, environment(elsewhere.path(), &fileSystem));
        } catch (...) {}
        ::_exit(1);
    }
    for (int wait = 0; wait < 1000 && !fs::exists(elsewhere / "stopped"); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(fs::exists(elsewhere / "stopped")) << "the save did not get to the new file";
    // The backup's copy and half the new file, under hidden names.
    std::vector<std::string> left = listFolder(folder.path());
    EXPECT_EQ(left.size(), 3u);
    for (const std::string& name : left)
        EXPECT_TRUE(name == "tree.gramps" || name.starts_with(".tree.gramps.")) << name;
    EXPECT_TRUE(readBytes(file) == original);

    GrampsWriter::save(renaming("_p6"), file, environment(elsewhere.path()));
    EXPECT_EQ(listFolder(folder.path()), (std::vector<std::string>{"tree.gramps", kBackupName}));
    EXPECT_TRUE(readBytes(folder / kBackupName) == original);
}

// A file name so long that the backup's would not fit is shortened for the backup, keeping
// the time stamp; a second backup in the same second still gets a name of its own.
TEST(SafeSave, AVeryLongFileNameGetsAShortenedBackupName)
{
    const XMLPatch::FixedClock clock(kNow);
    TempFolder folder;
    // 240 bytes, with a two-byte character where the name has to be cut.
    std::string name(226, 'n');
    name += "\xC3\xA9";
    name += std::string(240 - name.size() - 7, 'e') + ".gramps";
    ASSERT_EQ(name.size(), 240u);
    const fs::path file = folder / name;
    const std::string original = longTree(2);
    writeBytes(file, original);

    const auto first = GrampsWriter::save(renaming("_p1"), file, environment(folder.path()));
    const std::string afterFirst = readBytes(file);
    const auto second = GrampsWriter::save(renaming("_p2"), file, environment(folder.path()));
    ASSERT_TRUE(first.backupPath && second.backupPath);
    EXPECT_EQ(first.backupPath->parent_path(), folder.path());
    EXPECT_EQ(second.backupPath->parent_path(), folder.path());
    const std::string firstName = first.backupPath->filename().string();
    const std::string secondName = second.backupPath->filename().string();
    EXPECT_EQ(firstName, std::string(226, 'n') + ".backup-20240102-030405");
    EXPECT_EQ(secondName, firstName + "-2");
    EXPECT_TRUE(readBytes(*first.backupPath) == original);
    EXPECT_TRUE(readBytes(*second.backupPath) == afterFirst);
    EXPECT_EQ(listFolder(folder.path()).size(), 3u);
}

// Something other than a regular file in the file's place is refused at once: a pipe is not
// waited on, a link to an endless device is not read.
TEST(SafeSave, OnlyARegularFileIsRead)
{
    const XMLPatch::FixedClock clock(kNow);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases{
        {"a pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }},
        {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
        {"a folder", [](const fs::path& file) { fs::create_directory(file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path file = folder / "tree.gramps";
        c.make(file);
        std::string message;
        EXPECT_TRUE(
            saveFails(renaming("_p1"), file, environment(folder.path()), GrampsWriteErrorCode::readFailed, message));
        EXPECT_EQ(message, "The file tree.gramps could not be read: it is not a regular file (it is a folder, a pipe "
                           "or a device)");
        EXPECT_EQ(listFolder(folder.path()), std::vector<std::string>{"tree.gramps"});
    }
}

}  // namespace
