// Preparing an offered release against a local HTTPS server: download, size and checksum,
// the application inside the disk image, the helper copy and the install plan.
#include <sys/stat.h>

#include <map>

#include <gtest/gtest.h>

#include "LocalHttpsServer.hpp"
#include "updater/Crypto.hpp"
#include "updater/DiskImage.hpp"
#include "updater/UpdateFiles.hpp"
#include "updater/UpdateService.hpp"

namespace {

using namespace UpdaterTest;

// No test serves this path. The offer goes straight to prepare(), and the feed's address is needed
// as the setting against which the download's scheme and host are compared.
constexpr const char* feedPath = "/updates/Quillomet/appcast.json";

// XDG folders inside the test's folder for as long as the object lives.
class PrivateFolders {
public:
    explicit PrivateFolders(const fs::path& base)
    {
        ::setenv("XDG_CACHE_HOME", (base / "cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
    }
    // Removes both variables instead of restoring earlier values, so code that runs afterwards
    // sees them unset.
    ~PrivateFolders()
    {
        ::unsetenv("XDG_CACHE_HOME");
        ::unsetenv("XDG_DATA_HOME");
    }
};

// Every test starts with a signed, installed 2.1.0 (57) and a served, signed 2.2.0 (60). The
// members are public because the case tables reach them through a Preparation&, which protected
// access would not allow from the derived class that TEST_F creates.
class Preparation : public ::testing::Test {
public:
    Preparation()
    {
        installed = makeBundle(folder.path() / "Installed", "#!/bin/sh\n", {identifier, "2.1.0", "57", "Quillomet"});
        fs::create_directories(installed / "Contents" / "Helpers");
        writeBytes(installed / UpdateService::helperPathInBundle, "#!/bin/sh\nexit 0\n");
        fs::permissions(installed / UpdateService::helperPathInBundle, fs::perms(0755), fs::perm_options::replace);
        // Signing comes after the helper has been written and made executable, so the signature is
        // made over the bundle in its final state.
        CodeSigner::sign(installed, identifier, keys.identity());
        publishImage(keys.identity());
        settings[std::string(UpdateService::feedSettingKey)] = server.url(feedPath);
        // The trust anchor comes from the same Keys object that signs the bundles. Without this
        // setting the service would have no link to the test's signing identity.
        settings[std::string(CodeSignature::trustAnchorSettingKey)] = keys.anchorText();
    }

    // Builds the release's image with the application signed by `identity`, serves it and
    // describes it in `info`.
    void publishImage(const SigningIdentity& identity,
                      const BundleInfo& facts = {identifier, "2.2.0", "60", "Quillomet"})
    {
        // The constructor and the case loops call this repeatedly within one folder, so a fresh
        // UUID keeps files of an earlier volume out of the new image. The image path itself is
        // reused.
        const fs::path volume = folder.path() / ("volume-" + Crypto::makeUUID());
        const fs::path app = makeBundle(volume, "#!/bin/sh\nexit 0\n", facts);
        CodeSigner::sign(app, identifier, identity);
        const fs::path image = folder.path() / "Quillomet.dmg";
        DiskImage::create(volume, image);
        // The bytes are kept so that tests can serve altered copies and compare the downloaded
        // image with the published one.
        imageBytes = readBytes(image);
        server.serve("/Quillomet.dmg", imageBytes);
        // Starting from an empty record drops whatever an earlier case changed, including a
        // minimum system version, which is not set again below.
        info = UpdateInfo{};
        info.version = "2.2.0";
        info.build = "60";
        info.downloadURL = *UpdateURL::parse(server.url("/Quillomet.dmg"));
        // Size and checksum are taken from the very bytes that are served, so an unaltered
        // download matches both.
        info.size = static_cast<std::int64_t>(imageBytes.size());
        info.sha256 = Crypto::hex(Crypto::sha256(imageBytes));
    }

    UpdateService service() const
    {
        // The lookup function owns a copy of the settings as they are now. Later changes to the
        // fixture's map reach only services made after them.
        return UpdateService(UpdateEnvironment{[values = settings](std::string_view key) -> std::optional<std::string> {
                                                   // Searching with a string_view needs the map's
                                                   // std::less<> comparator. With the default one, a
                                                   // std::string would have to be built for the lookup.
                                                   if (auto it = values.find(key); it != values.end())
                                                       return it->second;
                                                   return std::nullopt;
                                               },
                                               installed});
    }

    // The message of the preparation's failure, or "" when it succeeded.
    std::string prepareFailure(UpdateService& updates, std::vector<UpdateStage>* stages = nullptr,
                               std::int64_t* downloaded = nullptr) const
    {
        try {
            updates.prepare(
                info,
                [&](UpdateStage stage) {
                    if (stages)
                        stages->push_back(stage);
                },
                {},
                [&](std::int64_t received, std::int64_t expected) {
                    // The expected total is the size from the feed, even when the server sends one
                    // byte more or less. The size is read unchecked, so the cases without one
                    // depend on being refused before progress is reported.
                    EXPECT_EQ(expected, *info.size);
                    if (downloaded)
                        *downloaded = received;
                });
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    // The path follows the current contents of info: 2.2.0 with build 60 gives "2.2.0-60", and
    // after build.reset() it is "2.2.0-0". Tests that change info therefore look in the folder of
    // the changed release.
    fs::path releaseFolder() const
    {
        return folder.path() / "cache" / "org.quillomet.Quillomet" / "Updates" / UpdateFiles::releaseFolderName(info);
    }

    // The order of these members matters. xdg is built from folder.path(), so folder has to come
    // first, and destruction in reverse order keeps the folder until the server and the variables
    // are gone.
    TempFolder folder;
    PrivateFolders xdg{folder.path()};
    LocalHttpsServer server;
    Keys keys;
    fs::path installed;
    std::string imageBytes;
    UpdateInfo info;
    std::map<std::string, std::string, std::less<>> settings;
};

TEST_F(Preparation, SuccessLeavesImageHelperAndPlan)
{
    UpdateService updates = service();
    std::vector<UpdateStage> stages;
    std::int64_t downloaded = 0;
    ASSERT_EQ(prepareFailure(updates, &stages, &downloaded), "");
    EXPECT_EQ(downloaded, *info.size);
    EXPECT_EQ(stages, (std::vector<UpdateStage>{UpdateStage::downloading, UpdateStage::verifying,
                                                UpdateStage::preparingInstaller}));
    // take() is how the tests see that a preparation was committed. Here it must yield the plan
    // and the helper, while after a failure it must yield nothing.
    const auto scheduled = updates.installSchedule().take();
    ASSERT_TRUE(scheduled);
    const fs::path work = scheduled->plan.parent_path();
    // The work folder is one level below the release folder. Its own name is not checked, which is
    // why it is derived from the plan's path.
    EXPECT_EQ(work.parent_path(), releaseFolder());
    EXPECT_EQ(listFolder(work),
              (std::vector<std::string>{"Quillomet-2.2.0-60.dmg", "QuillometUpdater", "install-plan.json"}));
    EXPECT_EQ(fs::status(scheduled->helper).permissions(), fs::perms(0755));
    EXPECT_EQ(readBytes(work / "Quillomet-2.2.0-60.dmg"), imageBytes);

    // The plan is decoded from the file on disk, so these checks cover what a reader of that file
    // gets.
    const UpdateInstallPlan plan = UpdateInstallPlan::decode(readBytes(scheduled->plan));
    EXPECT_EQ(plan.dmgPath, (work / "Quillomet-2.2.0-60.dmg").string());
    // The plan holds the resolved path, which can differ from the fixture's when the temporary
    // folder is reached through a symbolic link.
    EXPECT_EQ(plan.targetAppPath, fs::canonical(installed).string());
    EXPECT_EQ(plan.expectedBundleIdentifier, identifier);
    EXPECT_EQ(plan.expectedTeamIdentifier, team);
    EXPECT_EQ(plan.expectedVersion, "2.2.0");
    EXPECT_EQ(plan.expectedBuild, "60");
    EXPECT_EQ(plan.expectedSHA256, *info.sha256);
    EXPECT_EQ(plan.statusPath,
              (folder.path() / "data" / "org.quillomet.Quillomet" / "Updates" / "last-install.json").string());
    // The image was detached again.
    EXPECT_TRUE(listFolder(DiskImage::volumesFolder()).empty());
}

TEST_F(Preparation, FailuresRemoveTheWorkFolder)
{
    // arrange spoils one thing after a fresh image has been published. failure is the start of the
    // expected message, in which SIZE, SIZE-1 and SIZE+1 stand for byte counts known only at run
    // time.
    struct Case {
        const char* reason;
        std::function<void(Preparation&)> arrange;
        std::string failure;
    };
    // Versions are compared as text: an offer of "2.2" does not match the "2.2.0" inside the
    // image. A missing build does not match the image's "60" either, so it is not treated as a
    // wildcard.
    const std::vector<Case> cases{
        {"one byte short", [](Preparation& t) { t.server.serve("/Quillomet.dmg", t.imageBytes.substr(1)); },
         "The update has the wrong size (expected SIZE, received SIZE-1 bytes)."},
        {"one byte more", [](Preparation& t) { t.server.serve("/Quillomet.dmg", t.imageBytes + "x"); },
         "The update has the wrong size (expected SIZE, received SIZE+1 bytes)."},
        {"one byte changed",
         [](Preparation& t) {
             // Flipping one bit keeps the length, so the size check passes and the checksum has to
             // find the change.
             std::string changed = t.imageBytes;
             changed[changed.size() / 2] ^= 0x01;
             t.server.serve("/Quillomet.dmg", changed);
         },
         "The downloaded update failed SHA-256 verification."},
        {"redirect to another host",
         [](Preparation& t) {
             // The target is the same server under another host name, and it does serve the image.
             // The change of host is therefore what makes the download fail.
             t.server.redirect("/moved.dmg", t.server.url("/Quillomet.dmg", "localhost"));
             t.info.downloadURL = *UpdateURL::parse(t.server.url("/moved.dmg"));
         },
         "The update server returned an unexpected response."},
        {"version differs inside the image", [](Preparation& t) { t.info.version = "2.2"; },
         "The update application is invalid: Bundle identifier, version or build does not match the update feed."},
        {"build differs inside the image", [](Preparation& t) { t.info.build.reset(); },
         "The update application is invalid: Bundle identifier, version or build does not match the update feed."},
        {"signed by another team", [](Preparation& t) { t.publishImage(t.keys.identity(identifier, "OTHER9")); },
         "The update application is invalid: The code signature is not a Developer ID signature from the expected "
         "team: "},
        {"image not served", [](Preparation& t) { t.server.remove("/Quillomet.dmg"); },
         "The update server returned an unexpected response."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Publishing again undoes the previous case, which may have altered the served bytes,
        // removed the image or changed info.
        publishImage(keys.identity());
        c.arrange(*this);
        UpdateService updates = service();
        // The image's size differs a little from build to build.
        std::string expected = c.failure;
        // Read after arrange, because a case may publish another image and so replace imageBytes.
        const std::size_t size = imageBytes.size();
        // The longer names come first because "SIZE" is also the start of the other two. With 1000
        // bytes, "SIZE-1" becomes "999"; replacing "SIZE" first would turn it into "1000-1".
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::size_t>>{
                 {"SIZE-1", size - 1}, {"SIZE+1", size + 1}, {"SIZE", size}})
            for (auto at = expected.find(name); at != std::string::npos; at = expected.find(name))
                expected.replace(at, name.size(), std::to_string(value));
        const std::string failure = prepareFailure(updates);
        // Only the beginning is compared, since the signature message goes on with a detail after
        // "team: ". substr accepts a failure text shorter than the expected one, which then simply
        // differs.
        EXPECT_EQ(failure.substr(0, expected.size()), expected) << failure;
        // A failure may come before or after the release folder is made, so a missing folder and
        // an empty one both count as cleaned up. The volumes folder below is judged the same way.
        EXPECT_TRUE(!fs::exists(releaseFolder()) || listFolder(releaseFolder()).empty());
        EXPECT_FALSE(updates.installSchedule().take());
        EXPECT_TRUE(!fs::exists(DiskImage::volumesFolder()) || listFolder(DiskImage::volumesFolder()).empty());
    }
}

TEST_F(Preparation, RefusalsBeforeAnyDownload)
{
    const std::string metadata = "The update feed has no valid size and SHA-256 checksum.";
    const std::string invalidURL = "The update URL must use HTTPS and the same host as the update feed.";
    struct Case {
        const char* reason;
        std::function<void(UpdateInfo&)> change;
        std::string failure;
    };
    const std::vector<Case> cases{
        {"no size", [](UpdateInfo& i) { i.size.reset(); }, metadata},
        {"no checksum", [](UpdateInfo& i) { i.sha256.reset(); }, metadata},
        {"version ..", [](UpdateInfo& i) { i.version = ".."; }, metadata},
        {"version with a slash", [](UpdateInfo& i) { i.version = "2/../../x"; }, metadata},
        {"version with a backslash", [](UpdateInfo& i) { i.version = "2\\2"; }, metadata},
        {"empty version", [](UpdateInfo& i) { i.version = ""; }, metadata},
        {"build .", [](UpdateInfo& i) { i.build = "."; }, metadata},
        {"build with a line break", [](UpdateInfo& i) { i.build = "6\n0"; }, metadata},
        {"build with NUL",
         [](UpdateInfo& i) {
             // The length is given because the text would otherwise end at the NUL and leave just
             // "6". The literal is split because "\00" in one piece would be read as a single
             // octal escape, giving two characters instead of three.
             i.build = std::string("6\0"
                                   "0",
                                   3);
         },
         metadata},
        {"plain http", [](UpdateInfo& i) { i.downloadURL = *UpdateURL::parse("http://127.0.0.1/Quillomet.dmg"); },
         invalidURL},
        {"other host", [](UpdateInfo& i) { i.downloadURL = *UpdateURL::parse("https://localhost/Quillomet.dmg"); },
         invalidURL},
        {"newer system needed", [](UpdateInfo& i) { i.minimumMacOS = "99"; },
         "This update requires system version 99 or later."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        publishImage(keys.identity());
        c.change(info);
        UpdateService updates = service();
        EXPECT_EQ(prepareFailure(updates), c.failure);
        // A refusal has to come before the cache folder is made. This holds for every round
        // because no preparation has succeeded yet in this test, so the successful one must stay
        // after the loop.
        EXPECT_FALSE(fs::exists(folder.path() / "cache" / "org.quillomet.Quillomet" / "Updates"));
    }
    // The scheme in capitals and the host in other letter case are the feed's.
    publishImage(keys.identity());
    std::string upper = server.url("/Quillomet.dmg");
    // Replaces the five letters of "https". The preparation has to succeed although the feed's
    // address has the scheme in small letters.
    upper.replace(0, 5, "HTTPS");
    info.downloadURL = *UpdateURL::parse(upper);
    // An empty minimum version counts as no requirement.
    info.minimumMacOS = "";
    UpdateService updates = service();
    EXPECT_EQ(prepareFailure(updates), "");
}

TEST_F(Preparation, CancelledOrSupersededPreparationLeavesNothing)
{
    UpdateService updates = service();
    // The stop is requested before the call, so prepare() meets a token that is already stopped.
    // The empty stage callback shows that a caller may leave it out.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(updates.prepare(info, {}, stop.get_token()), CancellationError);

    // Cancelling the service while the download reports progress makes the preparation stale.
    const std::string failure = [&] {
        try {
            updates.prepare(info, [&](UpdateStage stage) {
                // The verifying stage is reported after the downloading one, so a work folder has
                // to be cleaned up by then. This cancels through the service, without a stop
                // token.
                if (stage == UpdateStage::verifying)
                    updates.cancel();
            });
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::string();
    }();
    EXPECT_EQ(failure, "cancelled");
    // The release folder is listed without an existence check: it stays behind, but the work
    // folder inside it must be gone.
    EXPECT_TRUE(listFolder(releaseFolder()).empty());
    // The stale preparation must not have committed its plan, so there is nothing to start.
    EXPECT_THROW(updates.startScheduledInstaller(), UpdateError);
}

}  // namespace
