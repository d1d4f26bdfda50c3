/*
 * Checks the update records and helpers without a server or a running helper. JSON goes through
 * decode and encode of the feed, plan and status records, with refusals raised as
 * KeyedDecodingError. The file tests write to temporary folders and redirect the XDG variables and
 * HOME, which are process-wide and are put back or unset at the end of the test. The rest compares
 * derived names, system versions, error messages and interface texts with their exact wording, so
 * a change of wording in the program has to be matched here.
 */
#include "updater/UpdateFiles.hpp"
#include "updater/UpdateRecords.hpp"
#include "updater/UpdateStrings.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "editing/WriterTestSupport.hpp"

namespace {

using WriterTest::listFolder;
using WriterTest::readBytes;
using WriterTest::TempFolder;

// Has the form of a SHA-256 checksum, 64 hexadecimal digits, without being computed from data. The
// tests here need only the form.
const std::string digest64 = std::string(64, 'a');

TEST(UpdateInfo, FeedDocumentsDecodeByTheFeedRules)
{
    struct Case {
        const char* name;
        std::string json;
        bool decodes;
    };
    // A null optional member counts as absent, and unknown members are skipped. Numbers are judged
    // by value, so 12.0 is a valid size and 1.5 is not. 9223372036854775808 is 2^63, one more than
    // a signed 64-bit integer can hold. The first entry is used again below, so it has to stay
    // first.
    const std::vector<Case> cases = {
        {"only the required members", R"({"version":"2.0","download_url":"https://example.org/a.dmg"})", true},
        {"optional members null", R"({"version":"2","download_url":"https://e.org/a","build":null,"size":null})", true},
        {"unknown members ignored", R"({"version":"2","download_url":"https://e.org/a","extra":[1,{}]})", true},
        {"size written as a whole real number", R"({"version":"2","download_url":"https://e.org/a","size":12.0})",
         true},
        {"version missing", R"({"download_url":"https://e.org/a"})", false},
        {"version not text", R"({"version":2,"download_url":"https://e.org/a"})", false},
        {"download_url missing", R"({"version":"2"})", false},
        {"download_url empty", R"({"version":"2","download_url":""})", false},
        {"download_url with a blank", R"({"version":"2","download_url":"https://e.org/a b"})", false},
        {"size with a fraction", R"({"version":"2","download_url":"https://e.org/a","size":1.5})", false},
        {"size as text", R"({"version":"2","download_url":"https://e.org/a","size":"12"})", false},
        {"size beyond 64 bits", R"({"version":"2","download_url":"https://e.org/a","size":9223372036854775808})",
         false},
        {"build not text", R"({"version":"2","download_url":"https://e.org/a","build":57})", false},
        {"not an object", R"(["version"])", false},
        {"not JSON", "version: 2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.decodes) {
            EXPECT_NO_THROW(UpdateInfo::decode(c.json));
        } else {
            EXPECT_THROW(UpdateInfo::decode(c.json), KeyedDecodingError);
        }
    }
    // The decoding error's own text is what a failed check shows.
    const auto messageOf = [](const std::string& json) {
        // Returns an empty string when decoding succeeds, so an input accepted by mistake fails
        // the comparison instead of passing unnoticed.
        try {
            UpdateInfo::decode(json);
        } catch (const KeyedDecodingError& error) {
            return error.message();
        }
        return std::string();
    };
    // A missing member and an unusable one have different texts, and both name the key as spelled
    // in the JSON. The apostrophe and quotation marks are typographic characters, so plain ones
    // would not match.
    EXPECT_EQ(messageOf(R"({"download_url":"https://e.org/a"})"),
              "The data couldn’t be read because the value “version” is missing.");
    EXPECT_EQ(messageOf(R"({"version":"2","download_url":""})"),
              "The data couldn’t be read because the value “download_url” is not valid.");
    const UpdateInfo minimal = UpdateInfo::decode(cases[0].json);
    EXPECT_EQ(minimal.version, "2.0");
    EXPECT_EQ(minimal.downloadURL.host, "example.org");
    EXPECT_EQ(minimal.downloadURL.scheme, "https");
    // Absent members stay empty instead of getting default values. The "0" for a missing build
    // comes from buildOrZero() alone, and without size and checksum the offer cannot be installed
    // automatically.
    EXPECT_FALSE(minimal.build || minimal.size || minimal.sha256 || minimal.minimumMacOS);
    EXPECT_EQ(minimal.buildOrZero(), "0");
    EXPECT_FALSE(minimal.supportsAutomaticInstallation());
}

TEST(UpdateInfo, AutomaticInstallationNeedsAPositiveSizeAnd64AsciiHexDigits)
{
    struct Case {
        const char* name;
        std::optional<std::int64_t> size;
        std::optional<std::string> sha256;
        bool supported;
    };
    // This character takes three bytes in UTF-8, so 61 digits plus this one make exactly 64 bytes.
    // A length check alone would accept that text; it has to be refused for its characters.
    const std::string fullWidthA = "\xEF\xBD\x81";  // U+FF41, a full-width "a"
    const std::vector<Case> cases = {
        {"lower case", 1, digest64, true},
        {"upper case", 100, std::string(64, 'F'), true},
        {"no size", std::nullopt, digest64, false},
        {"size 0", 0, digest64, false},
        {"negative size", -5, digest64, false},
        {"no checksum", 10, std::nullopt, false},
        {"63 digits", 10, std::string(63, 'a'), false},
        {"65 digits", 10, std::string(65, 'a'), false},
        {"a g", 10, std::string(63, 'a') + "g", false},
        {"full-width digits are not ASCII", 10, std::string(61, 'a') + fullWidthA, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Version and address stay at their defaults, as the answer depends on size and checksum.
        // Whether the rest of the record is usable is not part of this question.
        UpdateInfo info;
        info.size = c.size;
        info.sha256 = c.sha256;
        EXPECT_EQ(info.supportsAutomaticInstallation(), c.supported);
    }
}

TEST(UpdateInfo, EncodesInKeyOrderWithoutAbsentMembersAndRoundTrips)
{
    // The members are given in another order than encode() writes them, so the expected text shows
    // that the order is fixed and not taken from the input. The checksum, absent here, is left out
    // instead of being written as null, and each slash is written as \/.
    UpdateInfo info = UpdateInfo::decode(
        R"({"minimum_macos":"12","download_url":"https://e.org/u/Q.dmg","version":"2.1.0","size":42,"build":"57"})");
    EXPECT_EQ(
        info.encode(),
        R"({"version":"2.1.0","build":"57","size":42,"download_url":"https:\/\/e.org\/u\/Q.dmg","minimum_macos":"12"})");
    // The escaped slashes must read back as plain ones, or the two records would differ in their
    // address.
    EXPECT_EQ(UpdateInfo::decode(info.encode()), info);
    // keyText() and codingKey() must be inverses of each other for these keys.
    for (const auto key :
         {UpdateInfo::CodingKeys::version, UpdateInfo::CodingKeys::downloadURL, UpdateInfo::CodingKeys::minimumMacOS})
        EXPECT_EQ(UpdateInfo::codingKey(UpdateInfo::keyText(key)), key);
    EXPECT_EQ(UpdateInfo::keyText(UpdateInfo::CodingKeys::releaseNotes), "release_notes");
    // The lookup knows the JSON spelling "download_url". The name of the enumerator is not a key
    // and gives no result.
    EXPECT_FALSE(UpdateInfo::codingKey("downloadURL"));
}

TEST(UpdateInstallPlan, WritesTheAgreedKeysCompactWithEscapedSolidus)
{
    // The eight texts are set by position, in the order of the JSON keys below. They all have the
    // same type, so two swapped values would still compile and show up only in the comparison.
    const UpdateInstallPlan plan{"/c/Updates/2.1.0-0/X/Quillomet-2.1.0-0.dmg",
                                 "/opt/Quillomet.app",
                                 "org.quillomet.Quillomet",
                                 "TEAM1",
                                 "2.1.0",
                                 "0",
                                 digest64,
                                 "/d/last-install.json"};
    const std::string json = plan.encode();
    EXPECT_EQ(json,
              R"({"dmgPath":"\/c\/Updates\/2.1.0-0\/X\/Quillomet-2.1.0-0.dmg","targetAppPath":"\/opt\/Quillomet.app",)"
              R"("expectedBundleIdentifier":"org.quillomet.Quillomet","expectedTeamIdentifier":"TEAM1",)"
              R"("expectedVersion":"2.1.0","expectedBuild":"0","expectedSHA256":")" +
                  digest64 + R"(","statusPath":"\/d\/last-install.json"})");
    EXPECT_EQ(UpdateInstallPlan::decode(json), plan);
    // Any spelling of the same object reads the same; other members are ignored.
    std::string spaced = json;
    // Position 1 is just behind the opening brace, so the text now begins with { "other" : 1 ,
    // "dmgPath". That adds an unknown member and blanks in one step.
    spaced.insert(1, " \"other\" : 1 , ");
    EXPECT_EQ(UpdateInstallPlan::decode(spaced), plan);
    // Cuts the text before the comma of the last member and closes the object again. The JSON
    // stays well-formed, so the refusal is due to the missing key.
    std::string missing = json.substr(0, json.find(",\"statusPath\"")) + "}";
    EXPECT_THROW(UpdateInstallPlan::decode(missing), KeyedDecodingError);
    std::string mistyped = json;
    // The quoted "0" occurs once, as the build; in "2.1.0" no quotation mark stands before the
    // zero. Its three characters become a bare 0, a number where text is required.
    mistyped.replace(mistyped.find("\"0\""), 3, "0");
    EXPECT_THROW(UpdateInstallPlan::decode(mistyped), KeyedDecodingError);
}

TEST(UpdateInstallStatus, DecodesOnlyCompleteRecords)
{
    const UpdateInstallStatus status{false, "Quillomet update failed: x/y", "2.0"};
    EXPECT_EQ(status.encode(), R"({"succeeded":false,"message":"Quillomet update failed: x\/y","version":"2.0"})");
    EXPECT_EQ(UpdateInstallStatus::decode(status.encode()), status);
    // The four inputs are an empty object, a truth value written as text, a record without its
    // version, and text that is not JSON. All must raise the same exception type, so a caller
    // needs to catch just one.
    for (const char* bad : {"{}", R"({"succeeded":"true","message":"m","version":"v"})",
                            R"({"succeeded":true,"message":"m"})", "not json"})
        EXPECT_THROW(UpdateInstallStatus::decode(bad), KeyedDecodingError) << bad;
}

TEST(UpdateFiles, HandOverFilesAreWrittenWholeAndReadableOnlyByTheUser)
{
    TempFolder folder;
    const auto file = folder / "install-plan.json";
    ::umask(022);
    // The second write meets an existing file and must replace it completely, even though the new
    // text is longer.
    UpdateFiles::writePrivateAtomically(file, "first");
    UpdateFiles::writePrivateAtomically(file, "second, longer");
    EXPECT_EQ(readBytes(file), "second, longer");
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // With the umask of 022 set above, a file created with the usual 0666 would end up as 0644 and
    // be readable by others. 0600 shows that the restriction comes from the function itself.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(listFolder(folder.path()), std::vector<std::string>{"install-plan.json"}) << "a temporary file remained";
    // The missing parent folder is not created on the way; the write fails with an exception
    // instead.
    EXPECT_THROW(UpdateFiles::writePrivateAtomically(folder / "missing" / "x.json", "x"), UpdateFileError);
}

TEST(UpdateFiles, FoldersFollowTheXdgBaseDirectories)
{
    TempFolder folder;
    const std::string cache = (folder / "cache").string();
    const std::string data = (folder / "data").string();
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    EXPECT_EQ(UpdateFiles::updatesCacheFolder(), folder / "cache" / "org.quillomet.Quillomet" / "Updates");
    const auto status = UpdateFiles::statusFilePath();
    EXPECT_EQ(status, folder / "data" / "org.quillomet.Quillomet" / "Updates" / "last-install.json");
    EXPECT_TRUE(std::filesystem::is_directory(status.parent_path())) << "the status folder is made on the way";
    // The XDG rules ask for absolute paths, so a relative value is ignored and the folder falls
    // back to .cache below HOME.
    setenv("XDG_CACHE_HOME", "relative/ignored", 1);
    // The value is copied into a string before HOME is changed, because the pointer from getenv
    // may no longer be valid after setenv.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", folder.path().c_str(), 1);
    EXPECT_EQ(UpdateFiles::cachesFolder(), folder / ".cache");
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CACHE_HOME");
    unsetenv("XDG_DATA_HOME");

    UpdateInfo info;
    info.version = "2.1.0";
    // Without a build the name still has two parts, with "0" in the second place. The folder and
    // the image name share this form, and the image name follows the build as soon as it is set.
    EXPECT_EQ(UpdateFiles::releaseFolderName(info), "2.1.0-0");
    EXPECT_EQ(UpdateFiles::diskImageName(info), "Quillomet-2.1.0-0.dmg");
    info.build = "57";
    EXPECT_EQ(UpdateFiles::diskImageName(info), "Quillomet-2.1.0-57.dmg");
}

TEST(SystemVersion, ComesFromTheVersionIdOfOsRelease)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "12.0.0"},
        {"VERSION_ID=24.04\nID=ubuntu\n", "24.4.0"},
        {"VERSION_ID='3.19.1'\n", "3.19.1"},
        {"VERSION_ID=\"15.6.2.9\"", "15.6.2"},
        {"ID=debian\n", "0.0.0"},  // a rolling release without a version
        {"VERSION_ID=\"rolling\"\n", "0.0.0"},
    };
    for (const auto& [text, version] : cases)
        EXPECT_EQ(SystemVersion::fromOsRelease(text), version) << text;
    // The result depends on the machine that runs the test, so it is only required not to be
    // empty.
    EXPECT_NE(SystemVersion::current(), "");
}

TEST(UpdateError, MessagesAreTheOnesUsersSee)
{
    // An empty detail leaves the message ending in a colon and a blank. That form is also what the
    // user gets when a helper ends without printing anything.
    const std::vector<std::pair<UpdateError, std::string>> cases = {
        {UpdateError::incompatibleSystem("99"), "This update requires system version 99 or later."},
        {UpdateError::sizeMismatch(100, 0), "The update has the wrong size (expected 100, received 0 bytes)."},
        {UpdateError::invalidDiskImage(""), "The update disk image is invalid: "},
        {UpdateError::invalidApplication("Info.plist is missing or invalid."),
         "The update application is invalid: Info.plist is missing or invalid."},
        {UpdateError::preparationFailed(""), "Could not prepare the update installer: "},
        {UpdateError::simple(UpdateErrorCode::invalidURL),
         "The update URL must use HTTPS and the same host as the update feed."},
        {UpdateError::simple(UpdateErrorCode::invalidFeedSignature),
         "The update feed is not signed with the Quillomet release key."},
        {UpdateError::simple(UpdateErrorCode::runningFromDiskImage),
         "Quillomet is running from a disk image. Move it out of the disk image before updating."},
        {UpdateError::simple(UpdateErrorCode::checksumMismatch), "The downloaded update failed SHA-256 verification."},
        {UpdateError::simple(UpdateErrorCode::missingHelper),
         "The native Quillomet updater is missing from the application bundle."},
    };
    for (const auto& [error, message] : cases)
        EXPECT_EQ(error.message(), message);
    // A received size of 0 is a real value, for a download that brought nothing, and must be kept
    // as such.
    EXPECT_EQ(UpdateError::sizeMismatch(100, 0).actualSize(), 0);
    EXPECT_EQ(UpdateError::invalidDiskImage("detail").detail(), "detail");
}

TEST(UpdateStrings, LooksKeysUpExactly)
{
    // A key without an entry comes back unchanged, so a missing text shows up as its key. Keys are
    // not trimmed: with a blank at its end, "update.stage.verifying " is not the known stage key
    // and is returned with the blank.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"update.checking", "Checking for updates\u2026"},
        {"update.current", "Quillomet %@ is up to date."},
        {"cancelled", "Cancelled"},
        {"Cancelled", "Cancelled"},
        {"update.other", "update.other"},
        {"update.stage.verifying ", "update.stage.verifying "},
    };
    for (const auto& [key, text] : cases)
        EXPECT_EQ(UpdateStrings::text(key), text) << key;
    const std::vector<std::pair<UpdateStage, std::string>> stages = {
        {UpdateStage::downloading, "Downloading update\u2026"},
        {UpdateStage::verifying, "Verifying download and signature\u2026"},
        {UpdateStage::preparingInstaller, "Preparing installer\u2026"},
        {UpdateStage::startingInstaller, "Starting installer\u2026"},
        {UpdateStage::restarting, "Restarting Quillomet\u2026"},
    };
    // Goes from the stage to its key and from there to the text. A key that did not match the
    // table would come back as itself and fail here.
    for (const auto& [stage, text] : stages)
        EXPECT_EQ(UpdateStrings::text(textKey(stage)), text);
    EXPECT_EQ(textKey(UpdateStage::preparingInstaller), "update.stage.preparingInstaller");
    // format() puts the value in the place of %@, which text() leaves untouched.
    EXPECT_EQ(UpdateStrings::format(UpdateStrings::text("update.current"), "2.0"), "Quillomet 2.0 is up to date.");
}

}  // namespace
