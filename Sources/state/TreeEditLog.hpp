#pragma once
// The edit log of one open tree: the tree as read from its file (the base), the operations
// edited since, oldest first, and a cursor that splits them into applied operations (before it)
// and undone ones (from it on). Edits never change records in place: the tree to show is the
// base with the applied operations replayed on it, and undo and redo only move the cursor.
//
// The log keeps the tree after each operation it has replayed (a version). A version shares
// every record the operation did not change with the one before it, so keeping them costs
// little; an edit makes one new version from the previous one, and undo and redo step between
// kept versions without replaying anything. Cutting off undone operations drops their versions.
//
// Plain C++. Not thread-safe: one thread makes every call. The only work done elsewhere is
// releasing dropped versions, handed to the runner given at construction.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editing/TreeOperation.hpp"
#include "model/GrampsDatabase.hpp"

class TreeEditLog {
public:
    using Operations = std::vector<TreeOperation>;
    // Runs a piece of work, normally on a worker thread.
    using Runner = std::function<void(std::function<void()> work)>;

    // An empty runner runs the work at once, on the calling thread.
    explicit TreeEditLog(Runner runner = {});
    ~TreeEditLog();
    TreeEditLog(const TreeEditLog&) = delete;
    TreeEditLog& operator=(const TreeEditLog&) = delete;

    // Starts afresh on `base` (may be null: nothing to replay): no operations, cursor at 0.
    void reset(DatabasePtr base);
    // The tree every replay starts from; never changed by the log.
    const DatabasePtr& base() const { return base_; }

    const Operations& operations() const { return operations_; }
    // The cursor: how many operations are applied, 0 to operations().size().
    std::size_t appliedCount() const { return applied_; }
    // The applied operations, in order.
    Operations appliedOperations() const;
    // The summaries of the operations undo and redo would take back or apply again; none at the
    // start, respectively the end, of the log.
    std::optional<std::string> undoTitle() const;
    std::optional<std::string> redoTitle() const;
    // Whether some applied operation touches the record with this handle.
    bool hasPendingChanges(std::string_view handle) const;

    // Drops the undone operations, appends `operation` and applies it (the cursor moves past it).
    void append(TreeOperation operation);
    // Move the cursor back or forward by one; false, and nothing changes, at either end.
    bool undo();
    bool redo();
    // Forgets every operation, undone ones included, keeping the base; false when there was none.
    bool discard();

    // The base with the applied operations replayed on it: the base itself when none is
    // applied, null without a base. Only operations past the last kept version are replayed,
    // each on the version before it.
    DatabasePtr replay();

private:
    // Drops the versions past the first `count` (off the calling thread, through the runner).
    void keepVersions(std::size_t count);

    Runner runner_;
    DatabasePtr base_;
    Operations operations_;
    std::size_t applied_ = 0;
    // versions_[i]: the base with the first i operations replayed; versions_[0] is the base.
    std::vector<DatabasePtr> versions_;
};
