/*
 * Signs application bundles in temporary folders, sometimes alters them, and compares how
 * CodeSignature judges the result. The tests take signing identities from Keys, seal bundles
 * through CodeSigner and pass the anchor to the check as text, so a verdict depends on which key
 * set signed and which one checks. expectOutcome reduces a check that passes or throws to one
 * comparison with an Outcome, which leaves the case tables with only preparation steps and
 * expected texts. Later tests cover the identifier rules, the requirement language and the
 * signer's own refusals.
 */
#include "updater/CodeSignature.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "UpdaterTestSupport.hpp"
#include "updater/CodeRequirement.hpp"

namespace {

using namespace UpdaterTest;
using CodeSignature::FailureCode;

// Untrusted outcomes begin with this text and give the reason after the colon; invalid and
// unreadable ones are expected without it.
const std::string untrustedPrefix = "The code signature is not a Developer ID signature from the expected team: ";

// Expected end of one check. An Outcome written as {} in a table has no code, so the check must
// return without throwing.
struct Outcome {
    std::optional<FailureCode> code;  // none: the check passes
    std::string message;              // the failure's text (the beginning of it when `prefixOnly`)
    bool prefixOnly = false;
};

// Runs the check once. Only CodeSignature::Failure is caught, so an exception of another type
// passes through and is reported by the test framework as a failed test.
void expectOutcome(const std::function<void()>& check, const Outcome& expected)
{
    try {
        check();
        EXPECT_FALSE(expected.code) << "passed, expected: " << expected.message;
    } catch (const CodeSignature::Failure& failure) {
        // ASSERT and not EXPECT, because the next line dereferences the optional. It returns from
        // this helper only, so a caller's loop still goes on to its next case.
        ASSERT_TRUE(expected.code) << "failed: " << failure.message();
        EXPECT_EQ(failure.code(), *expected.code) << failure.message();
        // substr shortens the count to the text's length, so a message shorter than the prefix
        // compares unequal and does not throw.
        if (expected.prefixOnly)
            EXPECT_EQ(failure.message().substr(0, expected.message.size()), expected.message);
        else
            EXPECT_EQ(failure.message(), expected.message);
    }
}

TEST(CodeSignature, DeveloperIDCheckOfSignedAndAlteredBundles)
{
    const Keys keys;
    // Only the anchor of keys is handed to the check below, so a chain from this second set ends
    // at an anchor the check does not accept.
    const Keys strangers;
    struct Case {
        const char* name;
        std::function<void(const fs::path& bundle)> prepare;
        Outcome outcome;
    };
    // The returned step holds copies, because it runs after this call's parameters are gone. The
    // id goes into the seal independently of the identifier in the identity's certificate, which
    // lets a case make the two disagree.
    const auto signWith = [](std::optional<SigningIdentity> identity, std::string id = identifier) {
        return [identity, id](const fs::path& bundle) { CodeSigner::sign(bundle, id, identity); };
    };
    // Signs first and changes afterwards, so the seal describes the state before the change. The
    // step refers to keys, which outlives the table, but copies change, which ends with this call.
    const auto signThen = [&](std::function<void(const fs::path&)> change) {
        return [&keys, change](const fs::path& bundle) {
            CodeSigner::sign(bundle, identifier, keys.identity());
            change(bundle);
        };
    };
    // Lies in a nested folder, so the cases also show that the seal reaches below Resources and
    // that messages give paths relative to the bundle.
    const fs::path resource = fs::path("Contents") / "Resources" / "Deep" / "notes.txt";
    // The untrusted messages name the first clause that fails, in the order of the requirement
    // text. An ad hoc signature lacks both chain and team, yet the anchor clause is reported
    // because it comes first; the team clause is last and shows only when the others hold.
    const std::vector<Case> cases = {
        {"valid", signWith(keys.identity()), {}},
        {"ad hoc",
         signWith(std::nullopt),
         {FailureCode::untrusted,
          untrustedPrefix + "The code failed to satisfy its requirement: anchor apple generic."}},
        {"other team",
         signWith(keys.identity(identifier, "OTHER1")),
         {FailureCode::untrusted, untrustedPrefix + "The code failed to satisfy its requirement: certificate "
                                                    "leaf[subject.OU] = \"TEAM42\"."}},
        {"other identifier, caught by the requirement",
         signWith(keys.identity("org.other.App"), "org.other.App"),
         {FailureCode::untrusted,
          untrustedPrefix + "The code failed to satisfy its requirement: identifier \"org.quillomet.Quillomet\"."}},
        {"chain of another anchor",
         signWith(strangers.identity()),
         {FailureCode::untrusted,
          untrustedPrefix + "The code failed to satisfy its requirement: anchor apple generic."}},
        {"changed file",
         signThen([&](const fs::path& b) { writeBytes(b / resource, "changed"); }),
         {FailureCode::invalid, "A sealed resource was modified: Contents/Resources/Deep/notes.txt"}},
        {"changed mode",
         signThen([&](const fs::path& b) { fs::permissions(b / resource, fs::perms(0755)); }),
         {FailureCode::invalid, "A sealed resource was modified: Contents/Resources/Deep/notes.txt"}},
        {"missing file",
         signThen([&](const fs::path& b) { fs::remove(b / resource); }),
         {FailureCode::invalid, "A sealed resource is missing: Contents/Resources/Deep/notes.txt"}},
        {"extra file",
         signThen([](const fs::path& b) { writeBytes(b / "Contents" / "MacOS" / "extra", "x"); }),
         {FailureCode::invalid, "A resource was added after signing: Contents/MacOS/extra"}},
        {"extra file in the signature folder",
         signThen([](const fs::path& b) { writeBytes(b / "Contents" / "_CodeSignature" / "x", "x"); }),
         {FailureCode::invalid, "A resource was added after signing: Contents/_CodeSignature/x"}},
        {"link retargeted out of the bundle",
         signThen([](const fs::path& b) {
             // The old link must go first, since create_symlink fails on an existing name; remove
             // deletes the link and not its target. From Contents/Resources the new target climbs
             // to Contents, to the bundle and to the folder around it, so it ends beside the
             // bundle.
             const auto link = b / "Contents" / "Resources" / "notes-link";
             fs::remove(link);
             fs::create_symlink("../../../outside", link);
         }),
         {FailureCode::invalid, "A symbolic link points outside the bundle: Contents/Resources/notes-link"}},
        {"resources re-sealed ad hoc under the old signature",
         signThen([&](const fs::path& b) {
             // Keeps the two files of the first signing, seals the changed content ad hoc, then
             // puts them back. The seal now matches the files on disk, so no single resource is at
             // fault; what remains is a signature made over a different seal.
             const auto folder = b / "Contents" / "_CodeSignature";
             const auto signature = readBytes(folder / "CodeSignature");
             const auto chain = readBytes(folder / "CodeCertificates");
             writeBytes(b / resource, "changed");
             CodeSigner::sign(b, identifier, std::nullopt);
             writeBytes(folder / "CodeSignature", signature);
             writeBytes(folder / "CodeCertificates", chain);
         }),
         {FailureCode::invalid, "The code signature does not match its resources."}},
        {"intermediate not certified by the anchor",
         [&](const fs::path& b) {
             // Only the certificate at index 1 is exchanged, the one the requirement calls
             // certificate 1. The expected code is invalid and not untrusted: a chain that does
             // not link up counts as a damaged signature, not as a foreign signer.
             SigningIdentity identity = keys.identity();
             identity.chain[1] = strangers.identity().chain[1];
             CodeSigner::sign(b, identifier, identity);
         },
         {FailureCode::invalid, "The code signature's certificate chain is broken."}},
        {"intermediate without the Developer ID marker",
         [&](const fs::path& b) {
             // The intermediate's own public key gets a new certificate from the proper anchor, so
             // the leaf still verifies and the chain holds. Only the marker is absent, which makes
             // the certificate 1 clause the first to fail.
             SigningIdentity identity = keys.identity();
             identity.chain[1] =
                 Certificate::issue({{{"CN", "Plain CA"}}, keys.intermediate.publicKey(), {}, {}}, keys.anchor);
             CodeSigner::sign(b, identifier, identity);
         },
         {FailureCode::untrusted, untrustedPrefix + "The code failed to satisfy its requirement: certificate "
                                                    "1[field.1.2.840.113635.100.6.2.6] exists."}},
        {"leaf naming another identifier than the seal",
         signWith(keys.identity("org.other.App")),
         {FailureCode::invalid, "The signing certificate does not name the signed identifier."}},
        {"not signed at all", [](const fs::path&) {}, {FailureCode::invalid, "The code is not signed at all."}},
        {"signature folder replaced by a link to a signature elsewhere",
         signThen([](const fs::path& b) {
             // The signature is moved intact to the bundle's parent and linked back. From
             // Contents, ../../kept-signature does reach it, so reading through the link would
             // work; the bundle must count as unsigned all the same.
             const auto folder = b / "Contents" / "_CodeSignature";
             fs::rename(folder, b.parent_path() / "kept-signature");
             fs::create_symlink("../../kept-signature", folder);
         }),
         {FailureCode::invalid, "The code is not signed at all."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path bundle = makeBundle(folder.path());
        c.prepare(bundle);
        // Identifier, team and anchor stay the same for each case, so differences in the outcome
        // come from the prepared bundle alone.
        expectOutcome([&] { CodeSignature::validateDeveloperID(bundle, identifier, team, keys.anchorText()); },
                      c.outcome);
    }
}

// Contrasts validate, which reports what a signature says, with developerIDTeam, which gives out a
// team only after the Developer ID requirement holds.
TEST(CodeSignature, ValidityWithoutRequirementAndTheTeamOfASignature)
{
    const Keys keys;
    TempFolder folder;
    const fs::path signedBundle = makeBundle(folder.path());
    CodeSigner::sign(signedBundle, identifier, keys.identity());
    EXPECT_EQ(CodeSignature::validate(signedBundle, std::nullopt, keys.anchorText()),
              (CodeSignature::Info{identifier, team}));
    EXPECT_EQ(CodeSignature::developerIDTeam(signedBundle, identifier, keys.anchorText()), team);
    // Without the anchor the signature is valid but not trusted: the team is never taken on trust.
    EXPECT_EQ(CodeSignature::validate(signedBundle, std::nullopt).teamIdentifier, team);
    // Compares only the beginning, so the clause named after the prefix is left open.
    expectOutcome([&] { CodeSignature::developerIDTeam(signedBundle, identifier); },
                  {FailureCode::untrusted, untrustedPrefix, true});

    const fs::path adHoc = makeBundle(folder.path(), "#!/bin/sh\n", {identifier, "1", "1", "Quillomet"}, "AdHoc.app");
    CodeSigner::sign(adHoc, identifier, std::nullopt);
    // An ad hoc signature is intact but names no team, so validate accepts it while
    // developerIDTeam refuses it next.
    EXPECT_EQ(CodeSignature::validate(adHoc, std::nullopt, keys.anchorText()), (CodeSignature::Info{identifier, {}}));
    expectOutcome([&] { CodeSignature::developerIDTeam(adHoc, identifier, keys.anchorText()); },
                  {FailureCode::untrusted, untrustedPrefix + "No team identifier."});

    // A bundle that does not exist is unreadable, whereas an existing bundle without a signature
    // is invalid, as in the table above.
    expectOutcome([&] { CodeSignature::validate(folder / "Missing.app", std::nullopt); },
                  {FailureCode::unreadable, "Could not read code signature."});
    // The trailing "and" has no right-hand clause, so the requirement does not compile. That fails
    // the check even though the bundle itself is intact.
    expectOutcome(
        [&] { CodeSignature::validate(signedBundle, std::string("anchor apple generic and"), keys.anchorText()); },
        {FailureCode::invalid, "Invalid code requirement."});
    // A requirement evaluated as given: "or" lets another clause carry it.
    EXPECT_NO_THROW(CodeSignature::validate(signedBundle, std::string("identifier \"x\" or (anchor apple generic)"),
                                            keys.anchorText()));
}

// Both values are placed between quotation marks in the requirement text. A quotation mark inside
// org.quillomet".Quillomet would end the string after org.quillomet and turn the rest into
// requirement language, so such a value must give no requirement at all.
TEST(CodeSignature, IdentifiersOutsideTheAllowedCharactersAreRefusedBeforeTheBundleIsRead)
{
    struct Case {
        std::string identifier;
        std::string team;
    };
    const std::vector<Case> cases = {
        {"org.quillomet.Quillomet", "team42"},      // lower-case letter in the team
        {"org.quillomet.Quillomet", ""},            // empty team
        {"org.quillomet Quillomet", "TEAM42"},      // blank
        {"org.quillomet\".Quillomet", "TEAM42"},    // quotation mark
        {"org.quillomet.Quillomet", "TEAM-42"},     // hyphen in the team
        {"", "TEAM42"},                             // empty identifier
        {"org.quillomet.Quillomet\xFF", "TEAM42"},  // not UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier + " / " + c.team);
        EXPECT_FALSE(CodeSignature::developerIDRequirement(c.identifier, c.team));
        // The path does not exist: reading it would fail as unreadable instead.
        expectOutcome([&] { CodeSignature::validateDeveloperID("/nonexistent/Q.app", c.identifier, c.team); },
                      {FailureCode::untrusted, untrustedPrefix + "Unexpected bundle or team identifier."});
    }
    // Letters, marks and numbers of any script are allowed, as are ".", "-" and "_".
    EXPECT_EQ(CodeSignature::developerIDRequirement("de.müller-gäste_1\xCC\x81", "ÄB\xD9\xA3"),
              "anchor apple generic and identifier \"de.müller-gäste_1\xCC\x81\" and certificate "
              "1[field.1.2.840.113635.100.6.2.6] exists and certificate leaf[field.1.2.840.113635.100.6.1.13] exists "
              "and certificate leaf[subject.OU] = \"ÄB\xD9\xA3\"");
}

// compile answers bad text with an empty result and does not throw. The accepted samples include
// the optional equals sign after identifier, an escaped quotation mark, cert for certificate and a
// chain position given as a number.
TEST(CodeRequirement, CompilesTheLanguageAndNothingElse)
{
    for (const char* good : {"anchor apple generic", "identifier \"a.b\" and identifier = \"a\\\"b\"",
                             "(anchor apple generic or identifier \"x\") and cert root[subject.CN] exists",
                             "certificate 2[field.1.2.3] exists"})
        EXPECT_TRUE(CodeRequirement::compile(good)) << good;
    // The text must be used up to its end: otherwise the sample with the semicolon would compile
    // as its first clause, and the one with the dangling "and" as its comparison.
    for (const char* bad :
         {"", "anchor apple", "identifier x", "identifier \"x", "certificate leaf[issuer.CN] exists",
          "certificate other[subject.OU] exists", "certificate leaf[subject.OU] = \"x\" and", "(anchor apple generic",
          "anchor apple generic; identifier \"x\"", "certificate leaf[field.1.2] = 3"})
        EXPECT_FALSE(CodeRequirement::compile(bad)) << bad;
}

TEST(CodeSigner, RefusesBundlesWithLinksThatLeaveThemOrSpecialFiles)
{
    TempFolder folder;
    const fs::path bundle = makeBundle(folder.path());
    fs::create_symlink("/etc/passwd", bundle / "Contents" / "Resources" / "absolute");
    EXPECT_THROW(CodeSigner::sign(bundle, identifier, std::nullopt), SigningError);
    // The link has to go before the pipe is tried, or the second refusal could still be about the
    // link.
    fs::remove(bundle / "Contents" / "Resources" / "absolute");
    // Opening a pipe for reading normally blocks until a writer appears, so the signer has to
    // recognise the file type before it reads any content.
    ASSERT_EQ(::mkfifo((bundle / "Contents" / "pipe").c_str(), 0600), 0);
    EXPECT_THROW(CodeSigner::sign(bundle, identifier, std::nullopt), SigningError);
}

}  // namespace
