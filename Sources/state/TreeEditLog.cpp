/*
 * Keeps the edit history apart from the trees it leads to. Appending, undoing and redoing change
 * only the operation list and the cursor; a tree is built when replay is asked for it, and stays
 * in versions_ for the next request. Whatever shortens the operation list must first shorten
 * versions_, or replay would return a tree made with operations that are gone.
 */
#include "state/TreeEditLog.hpp"

#include <span>
#include <utility>

#include "editing/GrampsOperationPreview.hpp"
#include "model/shared/Text.hpp"

TreeEditLog::TreeEditLog(Runner runner) : runner_(std::move(runner))
{
    if (!runner_)
        runner_ = [](std::function<void()> work) { work(); };
}

TreeEditLog::~TreeEditLog() = default;

void TreeEditLog::reset(DatabasePtr base)
{
    keepVersions(0);
    base_ = std::move(base);
    // Without a base versions_ stays empty, which is why replay tests base_ before it takes the
    // last version.
    if (base_)
        versions_.push_back(base_);
    operations_.clear();
    applied_ = 0;
}

TreeEditLog::Operations TreeEditLog::appliedOperations() const
{
    return Operations(operations_.begin(), operations_.begin() + static_cast<std::ptrdiff_t>(applied_));
}

std::optional<std::string> TreeEditLog::undoTitle() const
{
    if (applied_ == 0)
        return std::nullopt;
    return TreeOps::summary(operations_[applied_ - 1]);
}

std::optional<std::string> TreeEditLog::redoTitle() const
{
    if (applied_ >= operations_.size())
        return std::nullopt;
    return TreeOps::summary(operations_[applied_]);
}

bool TreeEditLog::hasPendingChanges(std::string_view handle) const
{
    for (std::size_t i = 0; i < applied_; ++i) {
        for (const std::string& affected : TreeOps::affectedHandles(operations_[i])) {
            if (Text::equal(affected, handle))
                return true;
        }
    }
    return false;
}

// With five operations and the cursor at 3, versions 0 to 3 stay, operations 3 and 4 go, the new
// one takes index 3 and the cursor ends at 4.
void TreeEditLog::append(TreeOperation operation)
{
    // The versions of the operations the cut removes go with them.
    keepVersions(applied_ + 1);
    operations_.erase(operations_.begin() + static_cast<std::ptrdiff_t>(applied_), operations_.end());
    operations_.push_back(std::move(operation));
    applied_ = operations_.size();
}

bool TreeEditLog::undo()
{
    if (applied_ == 0)
        return false;
    --applied_;
    return true;
}

bool TreeEditLog::redo()
{
    if (applied_ >= operations_.size())
        return false;
    ++applied_;
    return true;
}

bool TreeEditLog::discard()
{
    if (operations_.empty())
        return false;
    keepVersions(1);
    operations_.clear();
    applied_ = 0;
    return true;
}

DatabasePtr TreeEditLog::replay()
{
    if (!base_)
        return nullptr;
    // One version more than the operations replayed is held, so three versions mean operation 2 is
    // next. Several appends without a replay between them are caught up here, one version each.
    while (versions_.size() <= applied_) {
        const std::size_t next = versions_.size() - 1;
        GrampsDatabaseBuilder builder = GrampsDatabaseBuilder::editing(versions_.back());
        GrampsOperationPreview::apply(std::span<const TreeOperation>(operations_).subspan(next, 1), builder);
        versions_.push_back(std::move(builder).build());
    }
    return versions_[applied_];
}

void TreeEditLog::keepVersions(std::size_t count)
{
    if (versions_.size() <= count)
        return;
    std::vector<DatabasePtr> dropped(std::make_move_iterator(versions_.begin() + static_cast<std::ptrdiff_t>(count)),
                                     std::make_move_iterator(versions_.end()));
    versions_.resize(count);
    // The lambda is mutable so that it can clear its own vector: the log's references are then
    // released while the work runs, not whenever the function object is destroyed.
    runner_([dropped = std::move(dropped)]() mutable { dropped.clear(); });
}
