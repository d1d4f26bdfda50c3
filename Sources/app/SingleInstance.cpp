/*
 * Passes file paths from a later launch to the running program over a local socket. `handOver` is
 * the sending side; `listen`, `accept` and `read` are the receiving side. Both check the other
 * end's user id before they exchange data. Incoming bytes gather in a property of their socket
 * until the closing empty line arrives, then the request is decoded, answered with "OK", and its
 * paths are sorted into missing and acceptable ones for the two signals.
 */
#include "app/SingleInstance.hpp"

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QTimer>

namespace {

// Ends in its own line break, so a request without paths is this header plus one more "\n" and
// still ends in "\n\n".
const QByteArray requestHeader = QByteArrayLiteral("QUILLOMET-OPEN 1\n");
const QByteArray replyAccepted = QByteArrayLiteral("OK\n");

// Whether the other end of a connected local socket runs as the current user.
bool peerIsCurrentUser(const QLocalSocket& socket)
{
    // A closed socket has a negative descriptor. This and a failing system call both count as a
    // stranger.
    const qintptr descriptor = socket.socketDescriptor();
    if (descriptor < 0)
        return false;
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
}

bool hasControlCharacter(const QString& text)
{
    for (QChar c : text) {
        // Space (0x20) is allowed; a tab or a line break inside a path is not.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

bool isPlainAbsolutePath(const QString& path)
{
    return path.startsWith(QLatin1Char('/')) && !hasControlCharacter(path);
}

}  // namespace

QString SingleInstance::serverName()
{
    const QString user = QString::number(getuid());
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A relative or missing folder is passed over. User 1000 then gets the bare name
    // "quillomet-1000".
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isAbsolute())
        return QDir(runtime).filePath(QStringLiteral("quillomet-") + user + QStringLiteral(".socket"));
    return QStringLiteral("quillomet-") + user;
}

// For "/a/b.ged" the bytes after the header are "/a/b.ged\n\n".
QByteArray SingleInstance::encodeRequest(const QStringList& paths)
{
    QByteArray request = requestHeader;
    for (const QString& path : paths) {
        request += path.toUtf8();
        request += '\n';
    }
    request += '\n';
    return request;
}

std::optional<QStringList> SingleInstance::decodeRequest(const QByteArray& bytes)
{
    // The header's own line break and the closing empty line end a request without paths.
    if (bytes.size() > maximumRequestBytes || !bytes.startsWith(requestHeader) || !bytes.endsWith("\n\n"))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes.mid(requestHeader.size()));
    if (decoder.hasError())
        return std::nullopt;
    // "/a\n/b\n\n" splits into "/a", "/b", "" and "". Without paths the rest is "\n", which gives
    // just the two empty entries and so a valid empty list.
    QStringList lines = text.split(QLatin1Char('\n'));
    // The request ends in an empty line, which split turns into two empty entries.
    if (lines.size() < 2 || !lines.back().isEmpty())
        return std::nullopt;
    lines.removeLast();
    if (!lines.back().isEmpty())
        return std::nullopt;
    lines.removeLast();
    if (lines.size() > maximumPaths)
        return std::nullopt;
    // An empty line between paths refuses the whole request; it is not skipped.
    for (const QString& line : lines) {
        if (line.isEmpty())
            return std::nullopt;
    }
    return lines;
}

QStringList SingleInstance::acceptablePaths(const QStringList& paths)
{
    QStringList accepted;
    for (const QString& path : paths) {
        if (!isPlainAbsolutePath(path))
            continue;
        const QFileInfo info(path);
        // QFileInfo follows links, so a link to a folder is dropped here.
        if (!info.exists() || !info.isFile())
            continue;
        // Tidies the text only: "/a//b.ged" becomes "/a/b.ged".
        accepted << QDir::cleanPath(path);
    }
    return accepted;
}

// Folders and relative paths appear neither here nor in `acceptablePaths`, so they are dropped
// silently.
QStringList SingleInstance::missingPaths(const QStringList& paths)
{
    QStringList missing;
    for (const QString& path : paths) {
        // A dangling link names nothing either.
        if (isPlainAbsolutePath(path) && !QFileInfo::exists(path))
            missing << QDir::cleanPath(path);
    }
    return missing;
}

// The timeout applies to each wait separately, so the whole exchange can take longer than the
// value given.
bool SingleInstance::handOver(const QString& name, const QStringList& paths, int timeoutMilliseconds)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMilliseconds))
        return false;
    // Never tell our files to a socket that somebody else put in our place.
    if (!peerIsCurrentUser(socket))
        return false;
    socket.write(encodeRequest(paths));
    if (!socket.waitForBytesWritten(timeoutMilliseconds))
        return false;
    QByteArray reply;
    // The reply may arrive in pieces. The loop ends at three bytes, or when a wait times out or
    // the connection closes.
    while (reply.size() < replyAccepted.size() && socket.waitForReadyRead(timeoutMilliseconds))
        reply += socket.readAll();
    return reply.startsWith(replyAccepted);
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listen(const QString& name)
{
    if (!server_) {
        server_ = new QLocalServer(this);
        // Has to be set before listening starts, since it decides the access rights the socket is
        // created with.
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    }
    // Somebody answering there is a running program; a socket nobody answers on was left
    // behind by a program that ended abruptly, and is replaced.
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(500))
        return false;
    // Without this, the leftover socket file would keep the name taken and `listen` would fail.
    QLocalServer::removeServer(name);
    return server_->listen(name);
}

bool SingleInstance::isListening() const
{
    return server_ && server_->isListening();
}

void SingleInstance::accept()
{
    // Several connections may be waiting by the time this runs, so the queue is emptied.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsCurrentUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A connection that never completes its request is dropped.
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // Bytes that came before `readyRead` was connected would raise no new signal, so they are
        // read now.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

// May run several times for one request, each time adding to what the socket's property already
// holds.
void SingleInstance::read(QLocalSocket* socket)
{
    QByteArray buffer = socket->property("quillometRequest").toByteArray();
    buffer += socket->readAll();
    if (buffer.size() > maximumRequestBytes) {
        socket->abort();
        return;
    }
    socket->setProperty("quillometRequest", buffer);
    if (!buffer.endsWith("\n\n"))
        return;  // not complete yet
    const std::optional<QStringList> paths = decodeRequest(buffer);
    socket->setProperty("quillometRequest", QByteArray());
    if (!paths) {
        socket->abort();
        return;
    }
    // Answered before the signals go out, so the waiting launch does not depend on how long their
    // receivers take.
    socket->write(replyAccepted);
    socket->flush();
    socket->disconnectFromServer();
    if (const QStringList missing = missingPaths(*paths); !missing.isEmpty())
        emit missingFilesNamed(missing);
    // Sent even when no path passed: after a request naming only missing files the list is empty,
    // which receivers take as a call to the front.
    emit filesReceived(acceptablePaths(*paths));
}
