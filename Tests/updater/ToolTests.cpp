// The copy tool and the launcher, run as the updater helper runs them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "UpdaterTestSupport.hpp"
#include "updater/CommandRunner.hpp"
#include "updater/SystemTools.hpp"

namespace {

using namespace UpdaterTest;

// lstat describes a symbolic link itself and not its target, so links can be compared as links.
// The zeroed struct keeps the result defined if the call fails.
struct stat statusOf(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

TEST(CopyTool, KeepsModesLinksAndTimes)
{
    TempFolder folder;
    const fs::path bundle = makeBundle(folder.path());
    const fs::path resource = bundle / "Contents" / "Resources" / "Deep" / "notes.txt";
    // 0640 and 0750 differ from the usual 0644 and 0755, so a copy that merely took default modes
    // would be noticed.
    fs::permissions(resource, fs::perms(0640), fs::perm_options::replace);
    fs::permissions(bundle / "Contents" / "Resources" / "Deep", fs::perms(0750), fs::perm_options::replace);
    // The two entries are access and modification time. A moment in 2001 can't be mistaken for the
    // time of copying.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, resource.c_str(), old, 0), 0);

    const fs::path copy = folder / ".quillomet-update-X.app";
    const CommandResult result = CommandRunner::run(SystemTools::copyTool(), {bundle.string(), copy.string()});
    ASSERT_EQ(result.status, 0) << result.standardError;
    // The Deep folder is compared as well as its file: creating a file changes the modification
    // time of its folder, so a copy has to set the folder's time after filling it.
    for (const auto& relative :
         {fs::path("Contents/MacOS/Quillomet"), fs::path("Contents/Resources/Deep"),
          fs::path("Contents/Resources/Deep/notes.txt"), fs::path("Contents/Resources/notes-link")}) {
        SCOPED_TRACE(relative.string());
        const struct stat original = statusOf(bundle / relative);
        const struct stat copied = statusOf(copy / relative);
        // st_mode includes the file type, so a link copied as a regular file fails here. Times are
        // compared in whole seconds.
        EXPECT_EQ(copied.st_mode, original.st_mode);
        EXPECT_EQ(copied.st_mtim.tv_sec, original.st_mtim.tv_sec);
    }
    EXPECT_EQ(fs::read_symlink(copy / "Contents" / "Resources" / "notes-link"), "Deep/notes.txt");
    EXPECT_EQ(readBytes(copy / "Contents" / "Resources" / "Deep" / "notes.txt"), "resource");

    // A source that doesn't exist must fail with an explanation, and a call without a destination
    // must fail too.
    const CommandResult missing =
        CommandRunner::run(SystemTools::copyTool(), {(folder / "none").string(), copy.string()});
    EXPECT_NE(missing.status, 0);
    EXPECT_FALSE(missing.standardError.empty());
    EXPECT_NE(CommandRunner::run(SystemTools::copyTool(), {bundle.string()}).status, 0);
}

TEST(Launcher, StartsTheBundlesExecutableDetachedAndReturns)
{
    TempFolder folder;
    // The script writes under a .tmp name and moves the file into place, so the wait below can't
    // read half a report. Field 6 of the stat file is the session number. exec keeps the process
    // number for the sleep, so the signals sent at the end reach it.
    const fs::path report = folder / "started";
    // The started program notes its process, session and output, then stays a while.
    const std::string script = "#!/bin/sh\n"
                               "echo \"$$ $(cut -d' ' -f6 /proc/$$/stat) $(readlink /proc/$$/fd/1)\" > '" +
                               report.string() + ".tmp'\nmv '" + report.string() + ".tmp' '" + report.string() +
                               "'\nexec sleep 30\n";
    const fs::path bundle = makeBundle(folder.path(), script);
    const auto started = std::chrono::steady_clock::now();
    const CommandResult result = CommandRunner::run(SystemTools::launcher(), {"-n", bundle.string()}, 20);
    ASSERT_EQ(result.status, 0) << result.standardError;
    // The started program stays for 30 seconds, so a return within 10 shows that the launcher
    // didn't wait for it to end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "the launcher waited";
    // The launcher may return before the script has written its report, so the test allows about
    // five more seconds (250 waits of 20 ms).
    for (int i = 0; i < 250 && !fs::exists(report); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(report)) << "the application did not start";
    std::istringstream facts(readBytes(report));
    pid_t pid = 0;
    pid_t session = 0;
    std::string output;
    facts >> pid >> session >> output;
    // The leader of a session has a process number equal to the session number; a child left in
    // the launcher's session would show another one.
    EXPECT_EQ(session, pid) << "not in a session of its own";
    EXPECT_EQ(output, "/dev/null");
    // Signal 0 delivers nothing and just tests whether the process exists.
    EXPECT_EQ(::kill(pid, 0), 0) << "the application ended with the launcher";
    ::kill(pid, SIGKILL);
}

TEST(Launcher, ReportsBundlesItCannotStart)
{
    TempFolder folder;
    const fs::path bundle = makeBundle(folder.path());
    // Without the execute bit the bundle's facts are still readable, but its program can't be
    // started.
    fs::permissions(bundle / "Contents" / "MacOS" / "Quillomet", fs::perms(0644), fs::perm_options::replace);
    const fs::path noInfo = makeBundle(folder.path(), "#!/bin/sh\n", {identifier, "1", "1", "Quillomet"}, "NoInfo.app");
    fs::remove(noInfo / "Contents" / "Info.plist");
    // The last two argument lists leave out the option or the bundle path, so wrong usage has to
    // be reported in the same way as a bundle that can't start.
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"-n", bundle.string()},
                                                                       {"-n", noInfo.string()},
                                                                       {"-n", (folder / "Missing.app").string()},
                                                                       {bundle.string()},
                                                                       {"-n"}}) {
        const CommandResult result = CommandRunner::run(SystemTools::launcher(), arguments, 20);
        EXPECT_EQ(result.status, 1);
        EXPECT_FALSE(SystemTools::outputText(result.standardError, "").empty());
    }
}

}  // namespace
