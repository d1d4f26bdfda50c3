// The feed check against a local HTTPS server, the version comparison, the signature test and
// the private-address test.
#include <map>

#include <gtest/gtest.h>

#include "LocalHttpsServer.hpp"
#include "updater/Crypto.hpp"
#include "updater/HttpTransfer.hpp"
#include "updater/UpdateService.hpp"

namespace {

using namespace UpdaterTest;

constexpr const char* feedPath = "/updates/Quillomet/appcast.json";

struct Settings {
    // std::less<> lets find() take a string_view without making a string first.
    std::map<std::string, std::string, std::less<>> values;
    // The lookup holds a copy of the map, so later changes to values reach just the environments
    // made after them. A key that is absent gives no value, which is different from a key set to
    // an empty text.
    UpdateEnvironment environment(const std::optional<fs::path>& bundle) const
    {
        return {[values = values](std::string_view key) -> std::optional<std::string> {
                    if (auto it = values.find(key); it != values.end())
                        return it->second;
                    return std::nullopt;
                },
                bundle};
    }
};

// The folder, the server and both keys are members, so they exist before the constructor body uses
// them. The public half of feedKey goes into the settings and makes its signatures acceptable;
// otherKey is not registered, so its signatures must be refused. Each test gets a fixture of its
// own, with a new server and new keys.
class FeedCheck : public ::testing::Test {
protected:
    FeedCheck()
    {
        bundle = makeBundle(folder.path());  // version 2.1.0, build 57
        settings.values[std::string(UpdateService::feedSettingKey)] = server.url(feedPath);
        settings.values[std::string(UpdateService::feedKeySettingKey)] = feedKey.publicKeyText();
    }
    // An empty build leaves the member out instead of writing an empty text. feed("2.2.0", "60")
    // gives a document with version 2.2.0, build 60 and a download address on the test server.
    // That address shares the feed's host, as the feed rules demand, and no file is served there
    // because a check doesn't download it.
    std::string feed(const std::string& version, const std::string& build = "") const
    {
        return R"({"version":")" + version + "\"" + (build.empty() ? "" : R"(,"build":")" + build + "\"") +
               R"(,"download_url":")" + server.url("/Quillomet.dmg") + R"("})";
    }
    // Serves the feed and its signature (`signature` none: none served).
    void publish(const std::string& document, const std::optional<std::string>& signature)
    {
        server.serve(feedPath, document);
        // The old signature goes first; otherwise a case without one would be tested with the
        // signature of the case before.
        server.remove(std::string(feedPath) + ".sig");
        if (signature)
            server.serve(std::string(feedPath) + ".sig", *signature);
    }
    // The signature covers the exact bytes of the document, so the text passed here has to be the
    // same as the text served.
    std::string signed64(const std::string& document) const { return Crypto::base64Encode(feedKey.sign(document)); }
    // A new service is made for each check, so it works with the settings as they are at that
    // moment.
    UpdateCheckResult check() const { return UpdateService(settings.environment(bundle)).check(); }

    TempFolder folder;
    LocalHttpsServer server;
    Crypto::SigningKey feedKey = Crypto::SigningKey::generate();
    Crypto::SigningKey otherKey = Crypto::SigningKey::generate();
    fs::path bundle;
    Settings settings;
};

// Other results give a fixed text, so the function can stand in any comparison or failure report
// without a test of the type first.
std::string failureOf(const UpdateCheckResult& result)
{
    const auto* failed = std::get_if<UpdateCheckResult::Failed>(&result.value);
    return failed ? failed->message : "(no failure)";
}

TEST_F(FeedCheck, SignaturesAndServerAnswers)
{
    // The signature failures below share this one message, whatever their cause. The name ends in
    // an underscore because unsigned is a keyword.
    const std::string unsigned_ = "The update feed is not signed with the Quillomet release key.";
    const std::string newer = feed("2.2.0", "60");
    const std::string good = signed64(newer);
    struct Case {
        const char* reason;
        std::optional<std::string> document;  // none: the feed is not served
        std::optional<std::string> signature;
        std::string failure;  // empty: an offer of 2.2.0
    };
    // One added blank leaves the JSON meaning alone but changes the signed bytes. Cutting four
    // characters removes a whole Base64 group, so the rest can still be decoded but is too short.
    // White space around the signature is accepted, while a line break inside it is not.
    const std::vector<Case> cases{
        {"feed not found", std::nullopt, good, "The update server returned an unexpected response."},
        {"signature missing", newer, std::nullopt, unsigned_},
        {"signed by another key", newer, Crypto::base64Encode(otherKey.sign(newer)), unsigned_},
        {"signature of other bytes", newer + " ", good, unsigned_},
        {"truncated signature", newer, good.substr(0, good.size() - 4), unsigned_},
        {"signature with a line break inside", newer, good.substr(0, 20) + "\n" + good.substr(20), unsigned_},
        {"not Base64", newer, std::string("\xff\xfe"), unsigned_},
        {"signature with a trailing line break", newer, good + "\n", ""},
        {"signature with blanks around it", newer, "  \r\n" + good + " \n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        if (c.document)
            publish(*c.document, c.signature);
        else {
            // publish() can't be used here because it needs a document. The feed is removed and a
            // signature is served alone, so the failure has to come from the feed request. A case
            // without a document must therefore have a signature.
            server.remove(feedPath);
            server.serve(std::string(feedPath) + ".sig", *c.signature);
        }
        const UpdateCheckResult result = check();
        if (c.failure.empty()) {
            const auto* offer = std::get_if<UpdateCheckResult::Available>(&result.value);
            // ASSERT_NE leaves the test on failure, so the pointer can be used in the lines below
            // it.
            ASSERT_NE(offer, nullptr) << failureOf(result);
            EXPECT_EQ(offer->info.version, "2.2.0");
            EXPECT_EQ(offer->info.build, "60");
        } else {
            EXPECT_EQ(failureOf(result), c.failure);
        }
    }
}

TEST_F(FeedCheck, VersionAndBuildDecideTheOffer)
{
    // The version decides first and the build only between equal versions: 2.0.9 with build 99 is
    // no offer, and 2.1 counts as 2.1.0, so build 58 beats 57. An equal version without a build is
    // no offer either. A leading v is ignored, which leaves build 56 against 57 in the last case.
    struct Case {
        std::string version, build;
        bool offered;
    };
    // The running bundle is 2.1.0 (57).
    for (const Case& c : std::vector<Case>{{"2.2.0", "", true},
                                           {"2.1.0", "58", true},
                                           {"2.1", "58", true},
                                           {"2.1.0", "57", false},
                                           {"2.1.0", "", false},
                                           {"2.0.9", "99", false},
                                           {"v2.1.0", "56", false}}) {
        SCOPED_TRACE(c.version + " (" + c.build + ")");
        // Every document is signed correctly, so the result depends on the version and build
        // alone.
        const std::string document = feed(c.version, c.build);
        publish(document, signed64(document));
        const UpdateCheckResult result = check();
        if (c.offered) {
            EXPECT_TRUE(std::holds_alternative<UpdateCheckResult::Available>(result.value)) << failureOf(result);
        } else {
            const auto* current = std::get_if<UpdateCheckResult::UpToDate>(&result.value);
            ASSERT_NE(current, nullptr) << failureOf(result);
            // The result carries the version of the running bundle and not that of the feed, as
            // the case with 2.0.9 shows.
            EXPECT_EQ(current->version, "2.1.0");
        }
    }
}

TEST_F(FeedCheck, AddressesAndDocuments)
{
    const std::string invalidURL = "The update URL must use HTTPS and the same host as the update feed.";
    const std::string document = feed("2.2.0");
    // A valid, signed feed is in place before the addresses change, so the failures that follow
    // come from the address setting.
    publish(document, signed64(document));

    // The message speaks of the address and not of a failed connection, so the scheme is what gets
    // refused.
    settings.values[std::string(UpdateService::feedSettingKey)] = "http://127.0.0.1:1/updates/Quillomet/appcast.json";
    EXPECT_EQ(failureOf(check()), invalidURL);
    // A setting that is present but empty is a bad address; it doesn't fall back to the built-in
    // one.
    settings.values[std::string(UpdateService::feedSettingKey)] = "";
    EXPECT_EQ(failureOf(check()), invalidURL);
    // The scheme in capitals is still https.
    std::string upper = server.url(feedPath);
    // The first five characters are "https", so only the scheme changes and the host, port and
    // path stay as served.
    upper.replace(0, 5, "HTTPS");
    settings.values[std::string(UpdateService::feedSettingKey)] = upper;
    EXPECT_TRUE(std::holds_alternative<UpdateCheckResult::Available>(check().value)) << failureOf(check());

    // A feed that redirects to plain http is not followed.
    settings.values[std::string(UpdateService::feedSettingKey)] = server.url("/moved.json");
    server.redirect("/moved.json", "http://127.0.0.1:1/appcast.json");
    const std::string refused = failureOf(check());
    // The wording of this failure is left open. It just must not be the message for an unexpected
    // server answer, which would mean that the redirect was taken as an ordinary response.
    EXPECT_NE(refused, "(no failure)");
    EXPECT_EQ(refused.find("unexpected response"), std::string::npos) << refused;

    // A signed document that breaks the feed rules fails with the decoding message.
    settings.values[std::string(UpdateService::feedSettingKey)] = server.url(feedPath);
    // The document is signed correctly below, so it gets past the signature test and fails in
    // decoding. The message has to name the member with the empty address.
    const std::string broken = R"({"version":"2.2.0","download_url":"","size":1.5})";
    publish(broken, signed64(broken));
    EXPECT_NE(failureOf(check()).find("download_url"), std::string::npos) << failureOf(check());

    // Without the setting the feed key is the project's: a test-signed feed is refused.
    settings.values.erase(std::string(UpdateService::feedKeySettingKey));
    // This is the document that was accepted above with the same kind of signature; the missing
    // key setting is the one difference that matters.
    publish(document, signed64(document));
    EXPECT_EQ(failureOf(check()), "The update feed is not signed with the Quillomet release key.");
}

TEST(UpdateFacts, DefaultsAndBundleFacts)
{
    TempFolder folder;
    // With no settings and no bundle the service has to answer from its built-in values.
    UpdateService outside(UpdateEnvironment{[](std::string_view) { return std::nullopt; }, std::nullopt});
    EXPECT_EQ(outside.feedURL(), "https://updates.quillomet.invalid/updates/Quillomet/appcast.json");
    // The reserved name is never looked up.
    EXPECT_EQ(failureOf(outside.check()), "Could not resolve host: updates.quillomet.invalid");
    // The list holds the project's key alone, so no other key is accepted unless the setting names
    // one.
    EXPECT_EQ(outside.feedKeys(), std::vector<std::string>{std::string(CodeSignature::projectTrustAnchor)});
    EXPECT_EQ(outside.bundleIdentifier(), "org.quillomet.Quillomet");

    const fs::path bundle = makeBundle(folder.path(), "#!/bin/sh\n", {"org.example.Other", "", "", "Quillomet"});
    // The Info.plist from makeBundle() is replaced by one that has just the identifier, so the
    // version and build are absent here and not merely empty.
    writeBytes(bundle / "Contents" / "Info.plist",
               R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
               R"(<key>CFBundleIdentifier</key><string>org.example.Other</string></dict></plist>)");
    // The lookup function is empty, so the facts below have to come from the bundle without asking
    // for a setting.
    UpdateService inside(UpdateEnvironment{{}, bundle});
    // ApplicationBundle::readInfo() refuses a bundle without a build, but the service still
    // answers: missing facts become 0.0.0 and 0, and the identifier that is there is kept.
    EXPECT_EQ(inside.currentVersion(), "0.0.0");
    EXPECT_EQ(inside.currentBuild(), "0");
    EXPECT_EQ(inside.bundleIdentifier(), "org.example.Other");

    // The answer is the enclosing .app folder, three levels above the executable; a program
    // outside such a folder has no bundle.
    EXPECT_EQ(UpdateService::bundleContaining("/opt/Q.app/Contents/MacOS/quillomet"), fs::path("/opt/Q.app"));
    EXPECT_EQ(UpdateService::bundleContaining("/usr/bin/quillomet"), std::nullopt);
}

TEST(VersionComparison, Table)
{
    // Parts are compared as numbers, so 1.10 is above 1.9. Missing parts count as 0, and so does a
    // part without leading digits, while 2a counts as 2. Empty parts are skipped: 1..2 read as
    // 1.0.2 would be below 1.2, but the two are the same. Blanks and the letter v are trimmed at
    // both ends in either case.
    struct Case {
        const char *first, *second;
        VersionOrder expected;
    };
    for (const Case& c : std::vector<Case>{
             {"1.10", "1.9", VersionOrder::descending},
             {"v2", "2.0.0", VersionOrder::same},
             {"2.0-beta", "2.0", VersionOrder::same},
             {"1.2a", "1.2", VersionOrder::same},
             {"a.b", "0", VersionOrder::same},
             {"", "0.0.1", VersionOrder::ascending},
             {"1..2", "1.2", VersionOrder::same},
             {"V 3.1 v", "3.1", VersionOrder::same},
             {"\t3", "3", VersionOrder::ascending},                   // a tab is not trimmed
             {"99999999999999999999", "1", VersionOrder::ascending},  // overflow counts as 0
             {"\xd9\xa3", "1", VersionOrder::ascending},              // Arabic-Indic three is not decimal ASCII
             {"14.5.0", "14.10", VersionOrder::ascending},
         }) {
        EXPECT_EQ(UpdateService::compare(c.first, c.second), c.expected) << c.first << " vs " << c.second;
    }
}

TEST(LocalNetwork, PrivateAddresses)
{
    // The IPv4 cases sit at the edges of the ranges: 172.16 to 172.31 is private and 172.32 is
    // just past it. fec0::1 lies just past the link-local range, which ends at febf. Loopback
    // addresses don't count as private here. An IPv6 address may stand in brackets, as it does in
    // a URL, and text that is no address gives false.
    struct Case {
        const char* host;
        bool isPrivate;
    };
    for (const Case& c : std::vector<Case>{{"10.1.2.3", true},
                                           {"172.16.0.1", true},
                                           {"172.31.255.255", true},
                                           {"172.32.0.1", false},
                                           {"192.168.1.20", true},
                                           {"169.254.10.1", true},
                                           {"127.0.0.1", false},
                                           {"8.8.8.8", false},
                                           {"fd00::1", true},
                                           {"fe80::1", true},
                                           {"fec0::1", false},
                                           {"::1", false},
                                           {"[fd12::3]", true},
                                           {"not a host", false}}) {
        EXPECT_EQ(LocalNetworkHint::isPrivate(c.host), c.isPrivate) << c.host;
    }
}

TEST(LocalNetwork, HintOnlyForUnreachablePrivateHosts)
{
    // The parse result is used without a test, so the addresses passed in have to be valid.
    const auto url = [](const char* text) { return *UpdateURL::parse(text); };
    // The hint needs two things at once: this failure code and a private host. The public host in
    // the second check gets the transfer's own text back.
    const HttpFailure unreachable(HttpFailureCode::notConnected, "Failed to connect");
    EXPECT_EQ(LocalNetworkHint::explain(unreachable, url("https://192.168.1.20/feed.json")),
              "Allow Quillomet to access the local network in the system settings to reach 192.168.1.20.");
    EXPECT_EQ(LocalNetworkHint::explain(unreachable, url("https://8.8.8.8/feed.json")), "Failed to connect");
    // The host is private here but the failure is of another kind, and access to the local network
    // would not cure a certificate problem, so the original text has to stay.
    const HttpFailure other(HttpFailureCode::failed, "SSL certificate problem");
    EXPECT_EQ(LocalNetworkHint::explain(other, url("https://10.0.0.1/feed.json")), "SSL certificate problem");
}

}  // namespace
