#pragma once
// Writing an exported file as a whole. The bytes go into a new file beside the target, which
// is renamed over the target only when everything is written and flushed; a failed or
// interrupted write leaves an earlier file of that name exactly as it was. An existing file's
// permissions are kept. Usable on any thread.
#include <optional>
#include <string_view>

#include <QString>

namespace FileSaving {

// Answers the reason on failure, none on success.
std::optional<QString> writeWhole(const QString& path, std::string_view data);

}  // namespace FileSaving
