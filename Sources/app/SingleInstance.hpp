#pragma once
// One running Quillomet per user. A second launch hands the files it was given to the running
// program over a local socket and ends; the running program opens a window per file. The
// socket lives in the user's runtime folder (or, without one, is named after the user id),
// accepts only connections from the same user, and what arrives is checked before anything
// opens: only absolute paths of existing regular files pass. Files named that do not exist are
// reported, so the running program can say so.
#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

class SingleInstance final : public QObject {
    Q_OBJECT

public:
    // Hand-overs larger than this are refused whole.
    static constexpr qsizetype maximumRequestBytes = 64 * 1024;
    static constexpr int maximumPaths = 256;

    // The socket of the current user: "<runtime dir>/quillomet-<uid>.socket" when
    // XDG_RUNTIME_DIR names a folder, else "quillomet-<uid>" in the temporary folder.
    static QString serverName();

    // The request that hands `paths` over: a header line, one line per path, an empty line.
    static QByteArray encodeRequest(const QStringList& paths);
    // The paths of a complete request; none for anything malformed (wrong header, no end,
    // invalid UTF-8, too long, too many paths).
    static std::optional<QStringList> decodeRequest(const QByteArray& bytes);
    // The paths that may be opened: absolute, without control characters, naming an existing
    // regular file (a link to one counts). Others are dropped.
    static QStringList acceptablePaths(const QStringList& paths);
    // The paths that name nothing: absolute, without control characters, and not existing.
    static QStringList missingPaths(const QStringList& paths);

    // Tries to hand `paths` to a program already listening on `name`; true when it took them.
    static bool handOver(const QString& name, const QStringList& paths, int timeoutMilliseconds = 3000);

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Starts listening on `name`, taking over a socket left behind by a program that ended
    // without removing it. False when that is impossible (the program then runs on its own).
    bool listen(const QString& name);
    bool isListening() const;

signals:
    // A later launch handed these files over (already checked); empty: it had none, and the
    // program should come to the front.
    void filesReceived(const QStringList& paths);
    // A later launch named files that do not exist; sent before filesReceived.
    void missingFilesNamed(const QStringList& paths);

private:
    void accept();
    void read(QLocalSocket* socket);

    QLocalServer* server_ = nullptr;
};
