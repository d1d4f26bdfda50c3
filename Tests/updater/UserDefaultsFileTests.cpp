// The updater helper reads the user defaults without Qt: what QSettings writes must read back
// the same.
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "UpdaterTestSupport.hpp"
#include "updater/UserDefaultsFile.hpp"

namespace {

// QSettings stores each value under the same key, and the raw bytes of the file are then parsed,
// so the reader must undo the quoting and escaping that QSettings applies. A leading "@" is one
// example: QSettings doubles it, because a single one marks its own encoded types.
TEST(UserDefaultsFile, ReadsWhatQSettingsWrites)
{
    const std::vector<std::string> values{
        "l0OVibEGMQoLidO14rmF+oxWF2rAClxgRFGuTtnXC+o=",  // Base64 with "+", "/" and "="
        "https://127.0.0.1:8443/updates/Quillomet/appcast.json?x=1&y=2",
        "with, comma; and semicolon",
        "  blanks around  ",
        "quote \" and backslash \\ inside",
        "@at the start",
        "line\nbreak\ttab",
        "Ünïcödé – ✓",
        "",
    };
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Quillomet.conf"));
    {
        // The inner scopes matter: QSettings writes pending changes when it is destroyed, so the
        // file is complete before it is read.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QStringLiteral("other_key"), QStringLiteral("x"));
        settings.setValue(QStringLiteral("a_list"), QStringList{QStringLiteral("a"), QStringLiteral("b")});
        // This entry has the same key name as the values below, so a reader that ignored groups
        // could return the wrong text.
        settings.beginGroup(QStringLiteral("Elsewhere"));
        settings.setValue(QStringLiteral("key"), QStringLiteral("in another group"));
        settings.endGroup();
    }
    for (const std::string& value : values) {
        {
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(QStringLiteral("key"), QString::fromStdString(value));
        }
        const std::string ini = UpdaterTest::readBytes(path.toStdString());
        EXPECT_EQ(UserDefaultsFile::textFromIni(ini, "key"), value) << ini;
    }
    const std::string ini = UpdaterTest::readBytes(path.toStdString());
    EXPECT_EQ(UserDefaultsFile::textFromIni(ini, "other_key"), "x");
    // A list is not a text, so it reads as absent, just like a missing key.
    EXPECT_EQ(UserDefaultsFile::textFromIni(ini, "a_list"), std::nullopt);
    EXPECT_EQ(UserDefaultsFile::textFromIni(ini, "missing"), std::nullopt);
}

TEST(UserDefaultsFile, FollowsTheConfigurationFolder)
{
    QTemporaryDir folder;
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
    EXPECT_EQ(UserDefaultsFile::userFile(),
              std::filesystem::path(folder.path().toStdString()) / "Quillomet" / "Quillomet.conf");
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quillomet"),
                           QStringLiteral("Quillomet"));
        settings.setValue(QStringLiteral("quillomet_update_feed"), QStringLiteral("https://127.0.0.1:1/feed.json"));
    }
    EXPECT_EQ(UserDefaultsFile::text("quillomet_update_feed"), "https://127.0.0.1:1/feed.json");
    // qgetenv returns an empty result for an unset variable as well as for an empty one, so both
    // end up unset. A failed EXPECT does not leave the test, so the variable is still restored
    // after one.
    if (previous.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", previous);
}

}  // namespace
