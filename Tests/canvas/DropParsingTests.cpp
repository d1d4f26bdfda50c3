// What a drop on the sidebar's file zone turns into: one local file path, or nothing.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <QMimeData>
#include <QUrl>

#include "canvas/DropParsing.hpp"

namespace {

using Path = std::optional<QString>;

// Both sides of each comparison pass through here, so a failed check prints a readable path. A
// refusal becomes "(refused)", which stays distinct from an accepted but empty path and cannot
// equal an expected path, since those all begin with a slash.
std::string shown(const Path& path)
{
    return path ? path->toStdString() : std::string("(refused)");
}

}  // namespace

TEST(DropParsing, UriListGivesItsFirstEntryAsALocalPath)
{
    struct Case {
        const char* list;
        Path expected;
    };
    // Rows mix CRLF, LF and no line ending at all, and each must give the same kind of result.
    // Percent escapes in a URL are decoded as UTF-8: %C3%A9 is two bytes that become the single
    // character U+00E9. In "100%25%23.ged" the decoded "#" has to stay part of the file name
    // instead of starting a URL fragment, which gives "100%#.ged".
    const std::vector<Case> cases{
        {"file:///home/ann/tree.gramps\r\n", QStringLiteral("/home/ann/tree.gramps")},
        {"file:///home/ann/My%20Tree%20%C3%A9t%C3%A9.ged", QStringLiteral("/home/ann/My Tree \u00E9t\u00E9.ged")},
        {"file:///tmp/100%25%23.ged", QStringLiteral("/tmp/100%#.ged")},
        // Comments are skipped; of several files only the first counts.
        {"# dragged from the file manager\r\nfile:///a/one.ged\r\nfile:///a/two.ged\r\nfile:///a/three.ged\r\n",
         QStringLiteral("/a/one.ged")},
        {"\n\nfile:///a/one.ged\n", QStringLiteral("/a/one.ged")},
        {"file://localhost/srv/tree.ged", QStringLiteral("/srv/tree.ged")},
        // A bare absolute path is taken as it stands, without decoding.
        {"/home/ann/100%25 sure.ged\r\n", QStringLiteral("/home/ann/100%25 sure.ged")},
        // Not a local file: refused, and the first entry decides even when a file follows.
        {"http://example.org/tree.ged\r\n", std::nullopt},
        {"https://example.org/tree.ged\r\nfile:///a/one.ged\r\n", std::nullopt},
        {"file://fileserver/share/tree.ged", std::nullopt},
        {"smb://fileserver/share/tree.ged", std::nullopt},
        {"file:relative/tree.ged", std::nullopt},
        {"tree.ged", std::nullopt},
        {"", std::nullopt},
        {"  \r\n# only a comment\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        // The raw list names the failing row, as these cases carry no separate name.
        SCOPED_TRACE(c.list);
        EXPECT_EQ(shown(DropParsing::localFileFromUriList(QByteArray(c.list))), shown(c.expected));
    }
}

// Plain text goes through its own entry point, with surrounding white space removed before the
// text is judged.
TEST(DropParsing, TextIsAFileUrlOrAnAbsolutePath)
{
    struct Case {
        QString text;
        Path expected;
    };
    // Trimming has to cover Unicode space as well as ASCII: the no-break space U+00A0 and the line
    // separator U+2028 both vanish from the ends, while the space inside "Family Tree.gramps"
    // stays. The scheme matches in either letter case. Only URLs are decoded, so the bare path
    // "/tmp/100%25.ged" keeps its escape, and "file:" followed by a single slash is refused.
    const std::vector<Case> cases{
        // A file URL carried as text, with the trailing newline of a pasteboard.
        {QStringLiteral("file:///tmp/Family%20Tree.gramps\n"), QStringLiteral("/tmp/Family Tree.gramps")},
        {QStringLiteral("FILE:///tmp/upper.ged"), QStringLiteral("/tmp/upper.ged")},
        {QStringLiteral("  /home/ann/Family Tree.gramps \t\r\n"), QStringLiteral("/home/ann/Family Tree.gramps")},
        {QStringLiteral("\u00A0/home/ann/nbsp.ged\u2028"), QStringLiteral("/home/ann/nbsp.ged")},
        {QStringLiteral("/tmp/100%25.ged"), QStringLiteral("/tmp/100%25.ged")},
        {QStringLiteral("file:///a/one.ged\nfile:///a/two.ged"), QStringLiteral("/a/one.ged")},
        {QStringLiteral("https://example.org/tree.ged"), std::nullopt},
        {QStringLiteral("file://fileserver/share/tree.ged"), std::nullopt},
        {QStringLiteral("Anna Lind, born 1901"), std::nullopt},
        {QStringLiteral("relative/tree.ged"), std::nullopt},
        {QStringLiteral("file:/tmp/one-slash.ged"), std::nullopt},
        {QStringLiteral(" \n "), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(shown(DropParsing::localFileFromText(c.text)), shown(c.expected));
    }
}

TEST(DropParsing, ADragIsReadFromItsUrlListBeforeItsText)
{
    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
        Path expected;
    };
    // Each row fills the drag through a callback, because the outcome depends on which formats are
    // present together and not on one string.
    const std::vector<Case> cases{
        {"three files: the first",
         [](QMimeData& m) {
             m.setUrls({QUrl::fromLocalFile(QStringLiteral("/t/first one.ged")),
                        QUrl::fromLocalFile(QStringLiteral("/t/2.ged")),
                        QUrl::fromLocalFile(QStringLiteral("/t/3.ged"))});
         },
         QStringLiteral("/t/first one.ged")},
        {"a web address is refused even with a path as text",
         [](QMimeData& m) {
             // The text set next would be accepted on its own. The expected refusal therefore
             // shows that an entry in the URL list settles the matter, even when that entry is
             // unusable.
             m.setUrls({QUrl(QStringLiteral("https://example.org/tree.ged"))});
             m.setText(QStringLiteral("/t/tree.ged"));
         },
         std::nullopt},
        {"text alone", [](QMimeData& m) { m.setText(QStringLiteral("file:///t/x%20y.ged\n")); },
         QStringLiteral("/t/x y.ged")},
        {"a list of comments only falls back to the text",
         [](QMimeData& m) {
             // The list is written as raw bytes because setUrls takes only URLs and could not
             // express a comment line. With no entry left after skipping comments, the text gets
             // its turn.
             m.setData(QStringLiteral("text/uri-list"), "# nothing\r\n");
             m.setText(QStringLiteral("/t/tree.ged"));
         },
         QStringLiteral("/t/tree.ged")},
        {"plain words", [](QMimeData& m) { m.setText(QStringLiteral("Anna Lind")); }, std::nullopt},
        {"nothing readable", [](QMimeData& m) { m.setData(QStringLiteral("application/octet-stream"), "\x1F\x8B"); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each row keeps formats set by an earlier row from leaking into this
        // one.
        QMimeData data;
        c.fill(data);
        EXPECT_EQ(shown(DropParsing::localFile(data)), shown(c.expected));
    }
}
