// The updater helper program run as the application runs it: its command line, and a plan that
// cannot be installed.
#include <unistd.h>

#include <gtest/gtest.h>

#include "UpdaterTestSupport.hpp"
#include "updater/CommandRunner.hpp"
#include "updater/UpdateRecords.hpp"

namespace {

using namespace UpdaterTest;

// Standard error must match this as a whole, trailing newline included, so a further line of
// output fails the tests too.
constexpr const char* invalidArguments = "QuillometUpdater: The updater received invalid arguments.\n";

// A process identifier that no longer exists.
std::string endedProcess()
{
    // The single quotes keep the outer shell from expanding $$, so the inner shell prints its own
    // process number, and it has ended by the time the result is back.
    const CommandResult result = CommandRunner::run("/bin/sh", {"-c", "sh -c 'echo $$'"});
    return result.standardOutput.substr(0, result.standardOutput.find('\n'));
}

// Each case in the table runs the real helper with a well-formed plan on disk, so only the command
// line can cause the refusal. The plan names the status file, and its absence afterwards shows
// that the helper gave up without recording a failed install there.
TEST(UpdaterHelper, CommandLineIsCheckedBeforeAnything)
{
    TempFolder folder;
    const std::string plan = (folder / "install-plan.json").string();
    const std::string status = (folder / "last-install.json").string();
    writeBytes(plan, UpdateInstallPlan{"/nowhere.dmg", "/nowhere.app", "org.quillomet.Quillomet", "TEAM42", "2.2.0",
                                       "60", std::string(64, 'a'), status}
                         .encode());
    struct Case {
        const char* reason;
        std::vector<std::string> arguments;
    };
    // 2147483648 is one more than the largest signed 32-bit number, 2147483647. In the last case
    // the valid 1234 comes too late: the earlier "x" is what counts, so the run is refused.
    for (const Case& c : std::vector<Case>{
             {"nothing", {}},
             {"no plan", {"--parent-pid", "1234"}},
             {"plan without value", {"--parent-pid", "1234", "--plan"}},
             {"no parent", {"--plan", plan}},
             {"parent 1", {"--plan", plan, "--parent-pid", "1"}},
             {"parent 0", {"--plan", plan, "--parent-pid", "0"}},
             {"parent negative", {"--plan", plan, "--parent-pid", "-5"}},
             {"parent not a number", {"--plan", plan, "--parent-pid", "12a"}},
             {"parent with a blank", {"--plan", plan, "--parent-pid", " 12"}},
             {"parent beyond 32 bits", {"--plan", plan, "--parent-pid", "2147483648"}},
             {"first occurrence counts", {"--parent-pid", "x", "--plan", plan, "--parent-pid", "1234"}},
         }) {
        SCOPED_TRACE(c.reason);
        const CommandResult result = CommandRunner::run(QUILLOMET_HELPER, c.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.standardError, invalidArguments);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_FALSE(fs::exists(status));
    }
    // An unreadable plan also stops it before anything.
    const CommandResult missing =
        CommandRunner::run(QUILLOMET_HELPER, {"--plan", plan + ".gone", "--parent-pid", "1234"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_FALSE(fs::exists(status));
}

// Here the command line is accepted and the plan fails. Standard error reads the same as for bad
// arguments, so the ready file and the status record are what tell the two apart.
TEST(UpdaterHelper, PlanThatCannotBeInstalledEndsWithAFailedStatus)
{
    TempFolder folder;
    // The test does not create the "status" folder, so the record can be read back only if the
    // helper creates it.
    const fs::path status = folder / "status" / "last-install.json";
    const std::string plan = (folder / "install-plan.json").string();
    writeBytes(plan, UpdateInstallPlan{(folder / "missing.dmg").string(), (folder / "Quillomet.txt").string(),
                                       "org.quillomet.Quillomet", "TEAM42", "2.2.0", "60", std::string(64, 'a'),
                                       status.string()}
                         .encode());
    const std::string ready = (folder / "ready-1").string();
    // Options in another order, a repeated option, and an unknown argument.
    const CommandResult result = CommandRunner::run(QUILLOMET_HELPER, {"extra", "--ready-file", ready, "--parent-pid",
                                                                       endedProcess(), "--plan", plan, "--plan", "x"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.standardError, invalidArguments);
    EXPECT_EQ(readBytes(ready), "ready");
    // The record holds the same sentence behind another prefix, with the version taken from the
    // plan.
    EXPECT_EQ(
        UpdateInstallStatus::decode(readBytes(status)),
        (UpdateInstallStatus{false, "Quillomet update failed: The updater received invalid arguments.", "2.2.0"}));
    // Without a value for "--ready-file" nothing is acknowledged and the run goes on.
    fs::remove(status);
    const CommandResult lastOption =
        CommandRunner::run(QUILLOMET_HELPER, {"--plan", plan, "--parent-pid", endedProcess(), "--ready-file"});
    EXPECT_EQ(lastOption.status, 1);
    // The first run's record was removed above, so this one must come from the second run.
    EXPECT_TRUE(fs::exists(status));
}

}  // namespace
