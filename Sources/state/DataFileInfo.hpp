#pragma once
// The description of the open file and its tree that the file information panel shows.
// Built fresh on every request and never stored: it reads the file's attributes each time.
#include <optional>

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include "model/GrampsDatabase.hpp"

struct DataFileInfo {
    QString fileName;                 // the file's name, else the tree's title
    std::optional<QString> filePath;  // absolute path of the open file
    QString fileFormat;
    QString fileSizeFormatted;
    qint64 fileSizeBytes = 0;
    std::optional<QDateTime> fileCreatedDate;
    std::optional<QDateTime> fileModifiedDate;
    std::optional<QString> sourceSoftware;
    std::optional<QString> schemaVersion;
    std::optional<QString> submitterName;
    std::optional<QString> submitterEmail;
    QString characterEncoding;
    int totalIndividuals = 0;
    int totalFamilies = 0;
    int totalEvents = 0;
    int totalPlaces = 0;
    int totalNotes = 0;

    // From the open file (none: nothing opened from a file) and the tree shown (none: no tree).
    // Never fails: a file that is gone or unreadable gives size 0 and no dates.
    static DataFileInfo make(const std::optional<QString>& filePath, const GrampsDatabase* database);

    // A byte count as a file size for display, decimal units as file browsers show them:
    // "Zero KB", "1 byte", "532 bytes", "12 KB", "4.2 MB", "1.25 GB".
    static QString formatByteCount(qint64 bytes);
};
