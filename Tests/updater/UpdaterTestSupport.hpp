#pragma once
// Helpers of the updater tests: a small application bundle and Developer ID signing keys made
// fresh for each test (no key of the project is used).
#include <filesystem>
#include <fstream>
#include <string>

#include "editing/WriterTestSupport.hpp"
#include "updater/ApplicationBundle.hpp"
#include "updater/CodeSigner.hpp"

namespace UpdaterTest {

namespace fs = std::filesystem;
using WriterTest::listFolder;
using WriterTest::readBytes;
using WriterTest::TempFolder;
using WriterTest::writeBytes;

inline constexpr const char* identifier = "org.quillomet.Quillomet";
inline constexpr const char* team = "TEAM42";

// Name.app with an Info.plist, an executable shell script (`script`), a resource and a link
// between two of its files.
inline fs::path makeBundle(const fs::path& folder, const std::string& script = "#!/bin/sh\nexit 0\n",
                           const BundleInfo& info = {identifier, "2.1.0", "57", "Quillomet"},
                           const std::string& name = "Quillomet.app")
{
    const fs::path bundle = folder / name;
    fs::create_directories(bundle / "Contents" / "MacOS");
    fs::create_directories(bundle / "Contents" / "Resources" / "Deep");
    writeBytes(bundle / "Contents" / "Info.plist", ApplicationBundle::infoPlistText(info));
    const fs::path executable = bundle / "Contents" / "MacOS" / info.executableName;
    writeBytes(executable, script);
    fs::permissions(executable, fs::perms(0755), fs::perm_options::replace);
    writeBytes(bundle / "Contents" / "Resources" / "Deep" / "notes.txt", "resource");
    fs::create_symlink("Deep/notes.txt", bundle / "Contents" / "Resources" / "notes-link");
    return bundle;
}

struct Keys {
    Crypto::SigningKey anchor = Crypto::SigningKey::generate();
    Crypto::SigningKey intermediate = Crypto::SigningKey::generate();
    Crypto::SigningKey leaf = Crypto::SigningKey::generate();

    SigningIdentity identity(const std::string& id = identifier, const std::string& teamName = team) const
    {
        return SigningIdentity::developerID(anchor, intermediate, leaf, id, teamName);
    }
    std::string anchorText() const { return anchor.publicKeyText(); }
};

}  // namespace UpdaterTest
