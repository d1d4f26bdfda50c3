// A second launch hands its files to the running program, which checks what arrives.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "AppTestSupport.hpp"
#include "app/SingleInstance.hpp"

namespace {

QByteArray request(const QByteArray& body)
{
    return QByteArrayLiteral("QUILLOMET-OPEN 1\n") + body;
}

TEST(SingleInstance, requestsRoundTripAndMalformedOnesAreRefused)
{
    const QStringList paths{QStringLiteral("/home/ann/Trees/family.gramps"), QStringLiteral("/tmp/Zoë ünd Ärger.ged")};
    EXPECT_EQ(SingleInstance::decodeRequest(SingleInstance::encodeRequest(paths)), paths);
    EXPECT_EQ(SingleInstance::decodeRequest(SingleInstance::encodeRequest({})), QStringList());

    QByteArray tooMany;
    for (int i = 0; i <= SingleInstance::maximumPaths; ++i)
        tooMany += "/tmp/x.ged\n";
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const std::vector<Case> refused{
        {"no closing empty line", request("/a.ged\n")},
        {"another header", QByteArrayLiteral("OPEN\n/a.ged\n\n")},
        {"nothing at all", QByteArray()},
        {"empty line among the paths", request("/a.ged\n\n/b.ged\n\n")},
        {"not UTF-8", request("/a\xff.ged\n\n")},
        {"too many paths", request(tooMany + "\n")},
        {"too long", request(QByteArray(SingleInstance::maximumRequestBytes, 'a') + "\n\n")},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(SingleInstance::decodeRequest(c.bytes));
    }
}

TEST(SingleInstance, onlyAbsolutePathsOfExistingRegularFilesPass)
{
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree.ged"));
    QFile(tree).open(QIODevice::WriteOnly);
    const QString link = dir.filePath(QStringLiteral("link.ged"));
    QFile::link(tree, link);
    QDir(dir.path()).mkdir(QStringLiteral("folder.ged"));
    const QString dotted = dir.path() + QStringLiteral("/folder.ged/../tree.ged");

    const QStringList offered{tree,
                              QStringLiteral("tree.ged"),                   // relative
                              dir.filePath(QStringLiteral("missing.ged")),  // does not exist
                              dir.filePath(QStringLiteral("folder.ged")),   // a folder
                              tree + QStringLiteral("\n/etc/passwd"),       // control character
                              QStringLiteral("/dev/null"),                  // not a regular file
                              link,
                              dotted};
    EXPECT_EQ(SingleInstance::acceptablePaths(offered), (QStringList{tree, link, tree}));
}

TEST(SingleInstance, aSecondLaunchHandsItsFilesToTheRunningProgram)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("quillomet-test.socket"));
    const QString tree = dir.filePath(QStringLiteral("tree.gramps"));
    QFile(tree).open(QIODevice::WriteOnly);

    // Nobody listens yet: the launch keeps its files.
    EXPECT_FALSE(SingleInstance::handOver(name, {tree}, 500));

    // A socket left behind by a program that ended is taken over.
    {
        QFile stale(name);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    SingleInstance running;
    ASSERT_TRUE(running.listen(name));
    QSignalSpy received(&running, &SingleInstance::filesReceived);
    QSignalSpy missing(&running, &SingleInstance::missingFilesNamed);

    std::atomic<int> outcome{-1};
    std::thread launch([&] {
        outcome =
            SingleInstance::handOver(name, {tree, dir.filePath(QStringLiteral("gone.ged")), QStringLiteral("x")}, 5000)
                ? 1
                : 0;
    });
    const bool done = processEventsUntil([&] { return outcome.load() != -1 && received.count() == 1; });
    launch.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(outcome.load(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{tree});
    // The file that does not exist is reported (the relative "x" is not a path of this launch).
    ASSERT_EQ(missing.count(), 1);
    EXPECT_EQ(missing.at(0).at(0).toStringList(), QStringList{dir.filePath(QStringLiteral("gone.ged"))});

    // A second program cannot listen on the same name while this one runs.
    SingleInstance second;
    EXPECT_FALSE(second.listen(name));
}

}  // namespace
