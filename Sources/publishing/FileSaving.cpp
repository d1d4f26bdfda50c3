/*
 * Writes through QSaveFile and answers with the error text of the step that failed: open, write or
 * commit.
 */
#include "publishing/FileSaving.hpp"

#include <QSaveFile>

namespace FileSaving {

std::optional<QString> writeWhole(const QString& path, std::string_view data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const auto size = static_cast<qint64>(data.size());
    if (file.write(data.data(), size) != size) {
        // Read before cancelWriting, so that call cannot change the reason.
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

}  // namespace FileSaving
