// The file page: what it shows with and without an open file, the conditional provenance rows,
// copying the exact path with its passing acknowledgement, and the file-manager request.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>

#include "AnalysisPanelTestSupport.hpp"
#include "analysis/FileInfoPanel.hpp"

using namespace AnalysisPanelTests;
using namespace TestTrees;

namespace {

// An unset optional means the tree tells nothing, which is not the same as an empty text: an empty
// schemaVersion still gets its row, an unset one gets none.
struct Metadata {
    std::optional<std::string> sourceSoftware;
    std::optional<std::string> schemaVersion;
    std::optional<std::string> submitterName;
    std::optional<std::string> submitterEmail;
};

// Only the metadata differs between these trees; two people and one family are fixed, and so is
// the encoding, hence UTF-8 in each expected list. build runs on the moved builder, so b must not
// be used after it.
DatabasePtr treeWith(const Metadata& metadata)
{
    GrampsDatabaseBuilder b =
        builder({{"h-eva", "I1", "Eva", "Lind", Gender::female}, {"h-karl", "I2", "Karl", "Lind", Gender::male}},
                {{"F1", std::string("h-karl"), std::nullopt, {"h-eva"}}});
    b.sourceSoftware = metadata.sourceSoftware;
    b.schemaVersion = metadata.schemaVersion;
    b.submitterName = metadata.submitterName;
    b.submitterEmail = metadata.submitterEmail;
    b.characterEncoding = "UTF-8";
    return std::move(b).build();
}

// Reads label and value back from the live widgets. findChildren follows the order in which
// children were added to their parent, so comparing the result also checks the order of the rows.
std::vector<std::pair<QString, QString>> metadataRows(const FileAnalyticsView& view)
{
    std::vector<std::pair<QString, QString>> rows;
    for (const MetadataRow* row : content(view).findChildren<MetadataRow*>())
        rows.emplace_back(row->label(), row->value());
    return rows;
}

// Null when the page has no such button. The tests look it up again after each step instead of
// keeping the pointer, so they also hold if the page replaces its button.
QPushButton* copyButton(const FileAnalyticsView& view)
{
    return named<QPushButton>(view, QStringLiteral("copyPathButton"));
}

// Adds nothing to PageTest; it gives the tests below their suite name.
class FileInfoPanel : public PageTest {};

}  // namespace

TEST_F(FileInfoPanel, WithoutAFileShowsTheFallbacksAndNoPathBlock)
{
    PanelTests::Window window;
    FileAnalyticsView view(window.model.get(), nullptr);
    view.show();  // built only while shown
    view.resize(340, 1000);

    EXPECT_EQ(named<AnalysisPanelStyle::ClampedText>(view, QStringLiteral("fileName"))->text(),
              QStringLiteral("Genealogy Database"));
    EXPECT_EQ(named<QLabel>(view, QStringLiteral("fileFormat"))->text(), QStringLiteral("Genealogy File (.FILE)"));
    EXPECT_EQ(named(view, QStringLiteral("filePath")), nullptr);
    EXPECT_EQ(copyButton(view), nullptr);
    EXPECT_EQ(named(view, QStringLiteral("showInFileManagerButton")), nullptr);
    // Software and encoding have fallbacks and keep their rows without a tree; schema, submitter
    // and contact have none and are left out.
    EXPECT_EQ(metadataRows(view),
              (std::vector<std::pair<QString, QString>>{{"Source Software:", "Standard Genealogy Application"},
                                                        {"Text Encoding:", "UTF-8"}}));

    std::vector<std::pair<QString, QString>> tiles;
    for (const RecordCountTile* tile : content(view).findChildren<RecordCountTile*>())
        tiles.emplace_back(tile->title(), tile->valueText());
    EXPECT_EQ(tiles, (std::vector<std::pair<QString, QString>>{{"Individuals (INDI)", "0"},
                                                               {"Families (FAM)", "0"},
                                                               {"Events (EVEN)", "0"},
                                                               {"Places (PLAC)", "0"},
                                                               {"Notes (NOTE)", "0"},
                                                               {"File Size", "Zero KB"}}));
    EXPECT_TRUE(showsText(content(view), QStringLiteral("Integrity Verified")));
    // Copying without a file does nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    // The marker text tells a clipboard left alone from one that was cleared or given an empty
    // path.
    view.copyPath();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
    EXPECT_FALSE(view.showCopiedBanner());
}

TEST_F(FileInfoPanel, ProvenanceRowsAppearOnlyForWhatTheTreeTells)
{
    struct Case {
        const char* name;
        Metadata metadata;
        std::vector<std::pair<QString, QString>> rows;
    };
    // The lists separate a missing value from an empty one: missing software falls back to the
    // standard name, empty software stays blank. The last case shows a contact without a
    // submitter, as each is judged by itself.
    const std::vector<Case> cases{
        {"all told",
         {"Gramps 5.2", "1.7.1", "Eva Lind", "eva@example.org"},
         {{"Source Software:", "Gramps 5.2"},
          {"Schema / Version:", "1.7.1"},
          {"Text Encoding:", "UTF-8"},
          {"Submitter / Researcher:", "Eva Lind"},
          {"Contact Email:", "eva@example.org"}}},
        // An empty schema still gets its row; empty submitter fields do not.
        {"empty values",
         {"", "", "", ""},
         {{"Source Software:", ""}, {"Schema / Version:", ""}, {"Text Encoding:", "UTF-8"}}},
        {"nothing told",
         {std::nullopt, std::nullopt, std::nullopt, "eva@example.org"},
         {{"Source Software:", "Standard Genealogy Application"},
          {"Text Encoding:", "UTF-8"},
          {"Contact Email:", "eva@example.org"}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        PanelTests::Window window;
        window.model->setDatabase(treeWith(test.metadata));
        FileAnalyticsView view(window.model.get(), nullptr);
        view.show();  // built only while shown
        EXPECT_EQ(metadataRows(view), test.rows);
        flushDeletes();
    }

    // An opened file adds its dates after everything else, the modification first.
    PanelTests::Window window(treeWith({"Gramps 5.2", std::nullopt, std::nullopt, std::nullopt}));
    ASSERT_TRUE(window.loadFile(QStringLiteral("lind.gramps")));
    FileAnalyticsView view(window.model.get(), nullptr);
    view.show();  // built only while shown
    const DataFileInfo info = window.model->fileInfo();
    ASSERT_TRUE(info.fileModifiedDate);
    std::vector<std::pair<QString, QString>> expected{{"Source Software:", "Gramps 5.2"}, {"Text Encoding:", "UTF-8"}};
    // Formatted by the same helper namespace the page's widgets come from, so the test fixes which
    // date stands in which row, not how a date is written.
    expected.emplace_back("File Last Modified:", AnalysisPanelStyle::mediumDateShortTime(*info.fileModifiedDate));
    // Not every file system records a creation time; without one no row is expected.
    if (info.fileCreatedDate)
        expected.emplace_back("File Created Date:", AnalysisPanelStyle::mediumDateShortTime(*info.fileCreatedDate));
    EXPECT_EQ(metadataRows(view), expected);
    EXPECT_EQ(named<AnalysisPanelStyle::ClampedText>(view, QStringLiteral("fileName"))->text(),
              QStringLiteral("lind.gramps"));
}

TEST_F(FileInfoPanel, CopyPathPutsTheExactPathOnTheClipboardAndAcknowledgesBriefly)
{
    PanelTests::Window window(treeWith({}));
    // Blanks, a hash and a non-ASCII letter must reach the clipboard as they are, not URL-encoded.
    ASSERT_TRUE(window.loadFile(QStringLiteral("Mein Baum #1 (J\u00fcrgen).gramps")));
    const QString path = *window.model->currentFilePath();
    FileAnalyticsView view(window.model.get(), nullptr);
    view.show();  // built only while shown
    view.resize(340, 1000);
    view.show();
    EXPECT_NE(named(view, QStringLiteral("showInFileManagerButton")), nullptr);
    EXPECT_EQ(named<AnalysisPanelStyle::ClampedText>(view, QStringLiteral("filePath"))->text(), path);
    ASSERT_NE(copyButton(view), nullptr);
    EXPECT_EQ(copyButton(view)->text(), QStringLiteral("Copy Path"));

    // A different text first, or the comparison after the click could pass on a path left from
    // before.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    click(copyButton(view));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), path);
    EXPECT_TRUE(view.showCopiedBanner());
    EXPECT_EQ(copyButton(view)->text(), QStringLiteral("Copied!"));
    EXPECT_EQ(copyButton(view)->property("symbol").toString(), QStringLiteral("checkmark"));
    saveScreenshot(content(view), QStringLiteral("file-information"));

    // The acknowledgement lasts 1.8 seconds; 5 seconds is only an upper limit, since the wait ends
    // as soon as the condition holds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.showCopiedBanner(); }, 5000));
    EXPECT_EQ(copyButton(view)->text(), QStringLiteral("Copy Path"));
    EXPECT_EQ(copyButton(view)->property("symbol").toString(), QStringLiteral("doc.on.doc"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), path);
}

TEST_F(FileInfoPanel, ShowingTheTabAgainForgetsTheAcknowledgementAndItsPendingReset)
{
    PanelTests::Window window(treeWith({}));
    ASSERT_TRUE(window.loadFile());
    FileAnalyticsView view(window.model.get(), nullptr);
    view.show();  // built only while shown

    // Started before the first copy, so that copy's reset falls due at 1800 ms on this clock or
    // slightly later.
    QElapsedTimer clock;
    clock.start();
    view.copyPath();
    ASSERT_TRUE(view.showCopiedBanner());
    view.tabShown();
    EXPECT_FALSE(view.showCopiedBanner());
    EXPECT_EQ(copyButton(view)->text(), QStringLiteral("Copy Path"));

    // A copy in the new showing lasts its own 1.8 seconds: the reset left over from the
    // earlier showing (due at 1.8 s) must not cut it short.
    QTest::qWait(700);
    // About 700 ms, which puts the second copy's own reset at about 2500 ms.
    const qint64 secondCopy = clock.elapsed();
    view.copyPath();
    // Looks at 2100 ms, after the old reset at 1800 and before the new one at 2500. A slow machine
    // may already be past 2100, and the floor of zero keeps the wait from being negative.
    QTest::qWait(static_cast<int>(std::max<qint64>(0, 2100 - clock.elapsed())));
    // If the waits overran and the second copy's 1.8 seconds are over, the banner may rightly be
    // gone, so the check is left out.
    if (clock.elapsed() - secondCopy < FileAnalyticsView::copiedBannerMilliseconds) {
        EXPECT_TRUE(view.showCopiedBanner());
    }
    // Forgetting the old reset must not drop the new one as well: the banner still has to go by
    // itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.showCopiedBanner(); }, 5000));
}

TEST_F(FileInfoPanel, FileManagerIsAskedForTheFileAsAnEncodedUri)
{
    struct Case {
        QString path;
        QString uri;
        QString folder;
    };
    // A raw # would begin the fragment of the URI and a raw ? its query, cutting the second path
    // to /tmp/a. The letter ü becomes its two UTF-8 bytes, C3 and BC, while the semicolon, dollar
    // sign, parentheses and tilde stand as they are.
    const std::vector<Case> cases{
        {"/home/eva/Family Tree.gramps", "file:///home/eva/Family%20Tree.gramps", "file:///home/eva"},
        {"/tmp/a#b?c;d.ged", "file:///tmp/a%23b%3Fc;d.ged", "file:///tmp"},
        {"/tmp/J\u00fcrgen/$(rm -rf ~).gramps", "file:///tmp/J%C3%BCrgen/$(rm%20-rf%20~).gramps",
         "file:///tmp/J%C3%BCrgen"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path.toStdString());
        // The message is only composed here, not sent, so neither a session bus nor the files need
        // to exist.
        const QDBusMessage message = FileManagerReveal::showItemsMessage(test.path);
        EXPECT_EQ(message.service(), QStringLiteral("org.freedesktop.FileManager1"));
        EXPECT_EQ(message.path(), QStringLiteral("/org/freedesktop/FileManager1"));
        EXPECT_EQ(message.interface(), QStringLiteral("org.freedesktop.FileManager1"));
        EXPECT_EQ(message.member(), QStringLiteral("ShowItems"));
        ASSERT_EQ(message.arguments().size(), 2);
        // ShowItems takes a list of URIs and a startup id, so even a single file is wrapped in a
        // list.
        EXPECT_EQ(message.arguments().at(0).toStringList(), QStringList{test.uri});
        EXPECT_EQ(message.arguments().at(1).toString(), QString());
        // The URI names exactly the file again.
        EXPECT_EQ(QUrl(test.uri).toLocalFile(), test.path);
        // FullyEncoded keeps the escapes; the default form of toString would write blanks as
        // blanks.
        EXPECT_EQ(FileManagerReveal::folderUrl(test.path).toString(QUrl::FullyEncoded), test.folder);
    }
}

TEST_F(FileInfoPanel, LongPathsAndNamesAreClampedKeepingBothEnds)
{
    // 215 characters without a blank, far too long for three lines of 120 pixels.
    const QString longPath = QStringLiteral("/home/eva/") + QString(60, QLatin1Char('a')) + QLatin1Char('/') +
                             QString(60, QLatin1Char('b')) + QLatin1Char('/') + QString(60, QLatin1Char('c')) +
                             QStringLiteral("/stammbaum-final.gramps");
    // Breaking anywhere is needed because a run of sixty letters offers no word boundary. The
    // middle is dropped, so the first folder and the end of the file name stay readable.
    AnalysisPanelStyle::ClampedText path(longPath, QFont(), Qt::black, 3, Qt::ElideMiddle,
                                         AnalysisPanelStyle::ClampedText::Wrap::anywhere);
    const QStringList pathLines = path.lines(120);
    EXPECT_EQ(pathLines.size(), 3);
    const QString shown = pathLines.join(QString());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/home/"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".gramps"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // The height follows the lines shown, not the full text, so a long path cannot stretch the
    // page.
    EXPECT_EQ(path.heightForWidth(120), 3 * QFontMetrics(path.font()).lineSpacing());
    // A path that fits is shown whole.
    EXPECT_EQ(AnalysisPanelStyle::ClampedText(QStringLiteral("/tmp/a.gramps"), QFont(), Qt::black, 3, Qt::ElideMiddle,
                                              AnalysisPanelStyle::ClampedText::Wrap::anywhere)
                  .lines(400),
              QStringList{"/tmp/a.gramps"});

    // Without an elide mode the text is shortened at its end, so the .gramps ending is lost here,
    // unlike in the path above.
    AnalysisPanelStyle::ClampedText name(QStringLiteral("The complete and annotated family tree of the Lind and Berg "
                                                        "families from Lund with all their branches.gramps"),
                                         QFont(), Qt::black, 2);
    const QStringList nameLines = name.lines(120);
    EXPECT_EQ(nameLines.size(), 2);
    EXPECT_TRUE(nameLines.first().startsWith(QStringLiteral("The")));
    EXPECT_TRUE(nameLines.last().endsWith(QChar(0x2026))) << nameLines.last().toStdString();
}
