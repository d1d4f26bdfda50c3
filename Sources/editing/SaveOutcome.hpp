#pragma once
// What a save that went through reports. Kept apart from the writer so that code which only
// shows a save's result (the view model and everything that includes it) does not see the
// writer's document machinery.
#include <filesystem>
#include <optional>

namespace GrampsWriter {

struct SaveOutcome {
    // Where the backup of the previous file content went; absent when no backup could be
    // written, and when there was nothing to save.
    std::optional<std::filesystem::path> backupPath;
    int appliedOperations = 0;
};

}  // namespace GrampsWriter
