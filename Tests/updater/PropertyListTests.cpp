/*
 * Checks the property list reader and writer with a round trip and with documents that must raise
 * an error, then the facts that are read from a bundle's Info.plist. The bundle test makes one
 * bundle in a temporary folder and rewrites or removes its Info.plist between checks, so the order
 * of its steps matters.
 */
#include "updater/PropertyList.hpp"

#include <gtest/gtest.h>

#include "UpdaterTestSupport.hpp"

namespace {

using namespace UpdaterTest;

TEST(PropertyList, WritesAndReadsEveryKindOfValue)
{
    using namespace PropertyList;
    // The text holds characters that XML has to escape and one beyond ASCII. The integer is -(2^53
    // + 1), which a double can't hold exactly, so a reader or writer that went through floating
    // point would change it. The list nests empty containers.
    const Value value(Dictionary{
        {"text", "a < b & \"c\" \xE2\x80\xA6"},
        {"number", std::int64_t(-9007199254740993)},
        {"real", 2.5},
        {"yes", true},
        {"no", false},
        {"list", Array{Value("x"), Value(Dictionary{}), Value(Array{})}},
        {"date", Date{"2026-01-02T03:04:05Z"}},
        {"data", Data{"AAEC"}},
    });
    const std::string text = serialize(value);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
    EXPECT_EQ(parse(text), value);
}

TEST(PropertyList, RefusesWhatIsNoPropertyList)
{
    // The dictionaries fail because a key has no value or a value has no key; the two strings fail
    // because a plist holds one root value.
    for (const char* bad :
         {"", "<plist/>", "<dict/>", "<plist><string>a</string><string>b</string></plist>",
          "<plist><dict><key>a</key></dict></plist>", "<plist><dict><string>v</string></dict></plist>",
          "<plist><integer>1.5</integer></plist>", "<plist><integer/></plist>", "<plist><real>x</real></plist>",
          "<plist><set/></plist>", "<plist><string>unclosed</plist>"})
        EXPECT_THROW(PropertyList::parse(bad), PropertyList::Error) << bad;
    // The 200 arrays are properly closed, so the refusal has to come from the depth of nesting and
    // not from the syntax.
    std::string deep = "<plist>";
    for (int i = 0; i < 200; ++i)
        deep += "<array>";
    for (int i = 0; i < 200; ++i)
        deep += "</array>";
    EXPECT_THROW(PropertyList::parse(deep + "</plist>"), PropertyList::Error);
}

TEST(ApplicationBundle, InfoPlistNeedsIdentifierVersionAndBuildAsText)
{
    TempFolder folder;
    const fs::path bundle = makeBundle(folder.path());
    EXPECT_EQ(ApplicationBundle::readInfo(bundle), (BundleInfo{identifier, "2.1.0", "57", "Quillomet"}));
    EXPECT_EQ(ApplicationBundle::executablePath(bundle), bundle / "Contents" / "MacOS" / "Quillomet");
    const auto infoWith = [](const std::string& members) {
        return "<plist version=\"1.0\"><dict>" + members + "</dict></plist>";
    };
    const std::string identifierMember = "<key>CFBundleIdentifier</key><string>a.b</string>";
    const std::string versionMember = "<key>CFBundleShortVersionString</key><string>2.0</string>";
    // The build is absent in the first case and an integer in the second: a number isn't converted
    // to text.
    for (const std::string& bad :
         {infoWith(identifierMember + versionMember),
          infoWith(identifierMember + versionMember + "<key>CFBundleVersion</key><integer>3</integer>"),
          std::string("not a plist")}) {
        writeBytes(ApplicationBundle::infoPlistPath(bundle), bad);
        EXPECT_THROW(ApplicationBundle::readInfo(bundle), BundleError) << bad;
    }
    fs::remove(ApplicationBundle::infoPlistPath(bundle));
    // The try block gives access to the message, which EXPECT_THROW would not; ADD_FAILURE covers
    // a call that returns normally.
    try {
        ApplicationBundle::readInfo(bundle);
        ADD_FAILURE();
    } catch (const BundleError& error) {
        EXPECT_EQ(error.message(), "Info.plist is missing or invalid.");
    }
    // An executable name that leads out of the bundle's MacOS folder is refused.
    writeBytes(ApplicationBundle::infoPlistPath(bundle),
               ApplicationBundle::infoPlistText({identifier, "1", "1", "../../../../bin/sh"}));
    // Four steps up from MacOS pass Contents, the bundle and the folder that holds it, so the name
    // would reach a file outside.
    EXPECT_THROW(ApplicationBundle::executablePath(bundle), BundleError);
}

}  // namespace
