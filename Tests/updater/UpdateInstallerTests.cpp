// The hand-over to the helper (its arguments, its acknowledgement, its early end) and the
// install status of the next launch.
#include <unistd.h>

#include <gtest/gtest.h>

#include "UpdaterTestSupport.hpp"
#include "updater/UpdateFiles.hpp"
#include "updater/UpdateService.hpp"

namespace {

using namespace UpdaterTest;

// Fixture with one temporary folder for the script, its plan and the status file. XDG_DATA_HOME
// points into that folder until the destructor body runs, which is before the members are
// destroyed.
class HandOver : public ::testing::Test {
protected:
    HandOver() { ::setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1); }
    ~HandOver() override { ::unsetenv("XDG_DATA_HOME"); }

    // Schedules a helper script whose body runs after it has noted its arguments.
    void schedule(UpdateService& updates, const std::string& body)
    {
        const fs::path work = folder.path() / "work";
        fs::create_directories(work);
        writeBytes(work / "install-plan.json", "{}");
        // The helper is started as --plan P --parent-pid N --ready-file R, so $6 is R, the path
        // where the acknowledgement is expected. The arguments are noted next to the script before
        // the body runs.
        writeBytes(work / "QuillometUpdater",
                   "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/arguments\"\nready=$6\n" + body);
        fs::permissions(work / "QuillometUpdater", fs::perms(0755), fs::perm_options::replace);
        // commit() gets the generation that begin() has just returned, so the two calls must stay
        // a pair in this order.
        const std::string generation = updates.installSchedule().begin();
        updates.installSchedule().commit(generation, work / "install-plan.json", work / "QuillometUpdater");
    }
    // Returns the text of the exception, or an empty string when the start threw none, so one
    // comparison covers both outcomes.
    std::string startFailure(UpdateService& updates)
    {
        try {
            updates.startScheduledInstaller();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    TempFolder folder;
    UpdateService updates{UpdateEnvironment{}};
};

TEST_F(HandOver, AcknowledgedHelperKeepsRunning)
{
    // The rename makes the file appear under its final name with its text complete, and printf
    // adds no line break. exec keeps the process id, so the process that was started is itself the
    // sleeping one.
    schedule(updates, "printf ready > \"$ready.tmp\" && mv \"$ready.tmp\" \"$ready\"\nexec sleep 30\n");
    ASSERT_EQ(startFailure(updates), "");
    const fs::path work = folder.path() / "work";
    const std::string arguments = readBytes(work / "arguments");
    const std::string expected = "--plan " + (work / "install-plan.json").string() + " --parent-pid " +
                                 std::to_string(::getpid()) + " --ready-file " + (work / "ready-").string();
    // This is a prefix test, since rfind with position 0 can match nowhere else. The part of the
    // file name after "ready-" is left open.
    EXPECT_EQ(arguments.rfind(expected, 0), 0u) << arguments;
    // The acknowledgement is gone; the log stays.
    const std::vector<std::string> left{"QuillometUpdater", "arguments", "install-plan.json", "installer.log"};
    EXPECT_EQ(listFolder(work), left);
    // A plan starts once; cancelling stops the helper.
    EXPECT_EQ(startFailure(updates), "Could not prepare the update installer: No prepared installer.");
    updates.cancel();
}

TEST_F(HandOver, HelperThatEndsEarlyOrAnswersWrongly)
{
    schedule(updates, "echo 'QuillometUpdater: The updater received invalid arguments.' >&2\nexit 1\n");
    EXPECT_EQ(startFailure(updates),
              "Could not prepare the update installer: QuillometUpdater: The updater received invalid arguments.\n");
    // "ready" followed by a line break is no acknowledgement.
    schedule(updates, "echo ready > \"$ready\"\nsleep 0.5\n");
    // The detail is empty because this script writes its word to the ready file and prints nothing
    // itself.
    EXPECT_EQ(startFailure(updates), "Could not prepare the update installer: ");
    // Cancelled before the start: nothing is prepared any more.
    schedule(updates, "exit 0\n");
    updates.cancel();
    EXPECT_EQ(startFailure(updates), "Could not prepare the update installer: No prepared installer.");
}

TEST_F(HandOver, StatusIsReadOnceAndOnlyWhenItDecodes)
{
    const fs::path status = UpdateService::statusPath();
    EXPECT_EQ(status, folder.path() / "data" / "org.quillomet.Quillomet" / "Updates" / "last-install.json");
    EXPECT_FALSE(updates.consumeStatus());
    writeBytes(status, R"({"succeeded":false,"message":"Quillomet update failed: x","version":"2.2.0"})");
    const auto read = updates.consumeStatus();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (UpdateInstallStatus{false, "Quillomet update failed: x", "2.2.0"}));
    EXPECT_FALSE(fs::exists(status));
    EXPECT_FALSE(updates.consumeStatus());
    // An empty object is well-formed JSON but lacks the members of a status. Such a file yields
    // nothing and stays in place, unlike the decoded one above.
    writeBytes(status, "{}");
    EXPECT_FALSE(updates.consumeStatus());
    EXPECT_TRUE(fs::exists(status));
}

}  // namespace
