#pragma once
// Turning what a user drops on the sidebar's file zone into the one local file to open.
//
// Only the first item counts: a drag of three files opens the first. What names that item is
// tried in this order: the URL list (text/uri-list), then the plain text, which may be a
// "file://" URL or an absolute path. Only local files come out of here: an http address, a
// file URL of another host or a relative path is refused, so nothing but a path on this
// machine ever reaches the loader.
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

class QMimeData;
class QUrl;

namespace DropParsing {

// The local path of a URL: a "file" URL without a host (or with "localhost") and with an
// absolute path, percent-decoded. Anything else gives nothing.
std::optional<QString> localFile(const QUrl& url);

// The first entry of a text/uri-list (lines separated by CR LF or LF; "#" lines are
// comments), as a local path. A "file:" URL is decoded; an entry that is a bare absolute
// path is taken as it stands; any other entry, including another scheme, gives nothing.
std::optional<QString> localFileFromUriList(const QByteArray& uriList);

// Dropped or pasted text: trimmed of white space and line breaks, its first line; a text
// beginning with "file://" is parsed as a URL, an absolute path is taken as it stands.
std::optional<QString> localFileFromText(const QString& text);

// The file a drag carries, by the rules above: the URL list when the drag has one (its first
// entry decides), otherwise the text.
std::optional<QString> localFile(const QMimeData& mimeData);

// The file-name extensions the importer reads, lower case and without the dot.
const QStringList& familyTreeExtensions();

// A file dialog's name filter, "label (patterns)", that offers every extension the importer
// reads in any mix of cases ("TREE.GRAMPS", "a.Zip"): each pattern spells its letters as
// [xX] classes, so also a dialog that matches patterns case-sensitively finds them. Dialogs
// using it hide the pattern list and show only the label.
QString familyTreeNameFilter(const QString& label);

}  // namespace DropParsing
