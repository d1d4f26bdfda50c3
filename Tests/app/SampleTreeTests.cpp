// The sample tree that ships with the program: it reads without errors, follows the Gramps
// schema, and shows off what the program can do with dates, places, notes and gaps.
#include <set>

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "model/GenealogyImporter.hpp"

namespace {

// Checks the bundled sample tree in two independent ways. One test reads the file's bytes through
// the importer and inspects the resulting database: its size, its line of ancestors, the kinds of
// dates and the gaps. The other never touches the importer and gives the same file to the external
// xmllint with a RELAX NG schema. Both use this path, which is fixed at compile time.
const QString samplePath = QStringLiteral(QUILLOMET_SOURCE_DIR "/Resources/sample/Sample Family.gramps");

TEST(SampleTree, readsAsAFamilyOfFiveGenerationsWithEveryKindOfDate)
{
    QFile file(samplePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The view borrows the memory of bytes, so bytes has to stay alive and unchanged during the
    // import.
    const DatabasePtr tree =
        GenealogyImporter::importData(std::string_view(bytes.constData(), bytes.size()), "Sample Family.gramps");
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->title, "Sample Family");
    EXPECT_GE(tree->peopleByHandle.size(), 35u);
    EXPECT_LE(tree->peopleByHandle.size(), 45u);
    ASSERT_TRUE(tree->homePersonHandle);
    ASSERT_TRUE(tree->peopleByHandle.count(*tree->homePersonHandle));

    // Five generations of ancestors above the home person's children.
    int depth = 0;
    std::string person = *tree->homePersonHandle;
    // Climbs the father line only and stops at the first person without a father. Four steps mean
    // the home person plus four ancestors, so five generations in one line.
    for (;;) {
        const GrampsDatabase::Parents parents = tree->parents(tree->peopleByHandle.at(person));
        if (!parents.father)
            break;
        person = parents.father->handle;
        ++depth;
    }
    EXPECT_GE(depth, 4);

    std::set<std::string> kinds;
    std::set<std::string> qualifiers;
    for (const auto& [handle, event] : tree->eventsByHandle) {
        if (!event.date)
            continue;
        kinds.insert(toRawValue(event.date->kind));
        if (event.date->modifier())
            qualifiers.insert(std::string(*event.date->modifier()));
    }
    // The sets must be equal, so a missing kind fails and so does an event with a further kind.
    // Qualifiers below are looser: extra ones are allowed.
    EXPECT_EQ(kinds,
              (std::set<std::string>{toRawValue(GrampsDate::Kind::exact), toRawValue(GrampsDate::Kind::range),
                                     toRawValue(GrampsDate::Kind::span), toRawValue(GrampsDate::Kind::textual)}));
    for (const char* q : {"about", "before", "after", "estimated", "calculated"})
        EXPECT_TRUE(qualifiers.count(q)) << q;

    EXPECT_GE(tree->placesByHandle.size(), 5u);
    EXPECT_GE(tree->notesByHandle.size(), 3u);
    // Some records lack data: no birth date, no parents.
    int withoutBirth = 0;
    for (const auto& [handle, p] : tree->peopleByHandle)
        withoutBirth += p.birthDate ? 0 : 1;
    EXPECT_GE(withoutBirth, 1);
}

TEST(SampleTree, followsTheGrampsSchema)
{
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    if (xmllint.isEmpty())
        GTEST_SKIP() << "xmllint is not installed";
    QProcess process;
    // Arguments go as a list without a shell, so the space in the sample's file name needs no
    // quoting. The --nonet switch keeps xmllint from fetching anything over the network.
    process.start(xmllint, {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--relaxng"),
                            QStringLiteral(QUILLOMET_TESTDATA "/gramps/grampsxml.rng"), samplePath});
    // False means xmllint did not start or ran past 60 seconds; stopping here keeps the exit code
    // from being read without a finished run.
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

}  // namespace
