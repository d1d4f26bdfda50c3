/*
 * Turns dropped or pasted data into a local absolute path, or nothing. A URL list is consulted
 * first and plain text only when the list has no entry; both reduce to one entry that goes through
 * the same parser. URLs end in the localFile overload for QUrl, which checks scheme, host and
 * path. The file types offered in a dialog are built here too. No function tests whether the file
 * exists.
 */
#include "canvas/DropParsing.hpp"

#include <QMimeData>
#include <QUrl>

#include "model/shared/Text.hpp"

namespace DropParsing {

namespace {

const QString uriListFormat = QStringLiteral("text/uri-list");

bool isAbsolutePath(const QString& text)
{
    return text.startsWith(QLatin1Char('/'));
}

// One entry of a list or one line of text: a bare absolute path as it stands, else a URL.
std::optional<QString> localFileFromEntry(const QString& entry, bool requireFileScheme)
{
    if (entry.isEmpty())
        return std::nullopt;
    // A bare path skips URL parsing, so a # or % in a file name stays literal.
    if (isAbsolutePath(entry))
        return entry;
    // Free text must name the file scheme itself; entries of a URL list are left to the scheme
    // check in localFile.
    if (requireFileScheme && !entry.startsWith(QStringLiteral("file://"), Qt::CaseInsensitive))
        return std::nullopt;
    return localFile(QUrl(entry, QUrl::TolerantMode));
}

QString firstLine(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\n') || text[i] == QLatin1Char('\r'))
            return text.left(i);
    }
    return text;
}

QString trimmed(const QString& text)
{
    return QString::fromStdString(Text::trim(text.toStdString()));
}

// The first entry of a URL list, if it has one.
std::optional<QString> firstEntry(const QByteArray& uriList)
{
    // Blank lines and # comment lines are passed over, as the URI list format allows comments.
    for (const QByteArray& rawLine : uriList.split('\n')) {
        const QString line = trimmed(QString::fromUtf8(rawLine));
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            return line;
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> localFile(const QUrl& url)
{
    if (!url.isValid() || url.scheme().compare(QStringLiteral("file"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // Decoding turns %20 back into a space, giving the name as the file system knows it.
    const QString path = url.path(QUrl::FullyDecoded);
    if (!isAbsolutePath(path))
        return std::nullopt;
    return path;
}

std::optional<QString> localFileFromUriList(const QByteArray& uriList)
{
    const std::optional<QString> entry = firstEntry(uriList);
    return entry ? localFileFromEntry(*entry, false) : std::nullopt;
}

std::optional<QString> localFileFromText(const QString& text)
{
    // The text is trimmed before its first line is taken, so leading blank space does not produce
    // an empty line; the second trim cleans the end of that line.
    return localFileFromEntry(trimmed(firstLine(trimmed(text))), true);
}

std::optional<QString> localFile(const QMimeData& mimeData)
{
    if (mimeData.hasFormat(uriListFormat)) {
        // The list's first entry decides, even when it is not a local file.
        if (const std::optional<QString> entry = firstEntry(mimeData.data(uriListFormat)))
            return localFileFromEntry(*entry, false);
    }
    if (mimeData.hasText())
        return localFileFromText(mimeData.text());
    return std::nullopt;
}

const QStringList& familyTreeExtensions()
{
    static const QStringList extensions{QStringLiteral("ged"),  QStringLiteral("gedcom"), QStringLiteral("gramps"),
                                        QStringLiteral("xml"),  QStringLiteral("gedz"),   QStringLiteral("gdz"),
                                        QStringLiteral("gpkg"), QStringLiteral("zip")};
    return extensions;
}

QString familyTreeNameFilter(const QString& label)
{
    QStringList patterns;
    for (const QString& extension : familyTreeExtensions()) {
        QString pattern = QStringLiteral("*.");
        // Each letter becomes a set of both cases, so the filter also matches upper-case names
        // where matching is case-sensitive: ged gives *.[gG][eE][dD].
        for (QChar letter : extension) {
            if (letter.isLetter())
                pattern += QLatin1Char('[') + letter.toLower() + letter.toUpper() + QLatin1Char(']');
            else
                pattern += letter;
        }
        patterns << pattern;
    }
    // Qt expects a label followed by space-separated patterns in parentheses.
    return label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

}  // namespace DropParsing
