/*
 * Gathers what can be told about an open file and its tree into one flat record of display texts,
 * dates and counts. File attributes come from the disk and tree details from the database, and
 * either source may be absent: each gap is filled with a fallback text, a zero or an empty
 * optional. The byte count read from the disk is kept raw and also turned into a short text by the
 * size formatter, which picks the unit and leaves the digits to a helper.
 */
#include "state/DataFileInfo.hpp"

#include <array>
#include <cmath>
#include <cstdio>

#include <QFileInfo>

#include "model/shared/Text.hpp"
#include "state/QtText.hpp"

namespace {

std::optional<QString> toQString(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    return qtext(*text);
}

// Digits with '.' as decimal point whatever the user's locale, trailing zeros dropped.
QString formatDecimal(double value, int fractionDigits)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", fractionDigits, value);
    QString text = QString::fromLatin1(buffer);
    // Zeros are stripped only behind a decimal point, so "100" keeps its zeros, while "1.50"
    // becomes "1.5" and "2.00" loses its zeros and then the bare point.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

}  // namespace

QString DataFileInfo::formatByteCount(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const bool negative = bytes < 0;
    // Taking the absolute value as a double avoids negating the smallest qint64, which would
    // overflow.
    const double magnitude = std::fabs(static_cast<double>(bytes));
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (magnitude < 1000.0) {
        const QString count = QString::number(static_cast<qint64>(magnitude));
        return sign + count + (magnitude == 1.0 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }
    struct Unit {
        const char* name;
        int fractionDigits;
    };
    // Larger units get more decimals; the loop below starts at KB because smaller counts have
    // already returned.
    static constexpr std::array<Unit, 6> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};
    double value = magnitude / 1000.0;
    std::size_t unit = 0;
    for (;;) {
        // Move up a unit when rounding would show 1000 of this one ("1 MB", not "1000 KB").
        const double scale = std::pow(10.0, units[unit].fractionDigits);
        const double rounded = std::round(value * scale) / scale;
        // For 999,600 bytes, 999.6 KB rounds to 1000, so the loop goes on with 0.9996 MB and
        // returns "1 MB". The second condition stops at the last unit, keeping the index inside
        // the array.
        if (rounded < 1000.0 || unit + 1 == units.size())
            return sign + formatDecimal(rounded, units[unit].fractionDigits) + QLatin1Char(' ') +
                   QLatin1String(units[unit].name);
        value /= 1000.0;
        ++unit;
    }
}

DataFileInfo DataFileInfo::make(const std::optional<QString>& filePath, const GrampsDatabase* database)
{
    DataFileInfo info;
    qint64 size = 0;
    if (filePath) {
        const QFileInfo file(*filePath);
        if (file.exists()) {
            size = file.size();
            const QDateTime created = file.birthTime();
            // File systems that record no creation time give an invalid date, which is left out
            // instead of stored.
            if (created.isValid())
                info.fileCreatedDate = created;
            const QDateTime modified = file.lastModified();
            if (modified.isValid())
                info.fileModifiedDate = modified;
        }
    }

    // Used only when there is no database: "tree.ged" gives "Genealogy File (.GED)", and no path
    // gives "Genealogy File (.FILE)".
    const QString extension = filePath
                                  ? QString::fromStdString(Text::upper(QFileInfo(*filePath).suffix().toStdString()))
                                  : QStringLiteral("FILE");
    info.fileFormat =
        database ? qtext(database->fileFormat) : QStringLiteral("Genealogy File (.") + extension + QLatin1Char(')');
    if (filePath)
        info.fileName = QFileInfo(*filePath).fileName();
    else if (database)
        info.fileName = qtext(database->title);
    else
        info.fileName = QStringLiteral("Genealogy Database");
    info.filePath = filePath;
    info.fileSizeFormatted = formatByteCount(size);
    info.fileSizeBytes = size;

    // Without a tree the totals keep their initial 0 and the optional texts stay unset.
    if (database) {
        info.sourceSoftware = toQString(database->sourceSoftware);
        info.schemaVersion = toQString(database->schemaVersion);
        info.submitterName = toQString(database->submitterName);
        info.submitterEmail = toQString(database->submitterEmail);
        info.characterEncoding = qtext(database->characterEncoding);
        info.totalIndividuals = static_cast<int>(database->allPeople.size());
        info.totalFamilies = static_cast<int>(database->familiesByHandle.size());
        info.totalEvents = static_cast<int>(database->eventsByHandle.size());
        info.totalPlaces = static_cast<int>(database->placesByHandle.size());
        info.totalNotes = static_cast<int>(database->notesByHandle.size());
    } else {
        info.characterEncoding = QStringLiteral("UTF-8");
    }
    return info;
}
