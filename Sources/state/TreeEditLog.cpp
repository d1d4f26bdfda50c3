#include "state/TreeEditLog.hpp"

#include <condition_variable>
#include <mutex>
#include <new>
#include <span>
#include <utility>

#include "editing/GrampsOperationPreview.hpp"
#include "model/Text.hpp"

// A builder being made by the runner; `position` operations of the log are applied in it.
struct TreeEditLog::KeptBuilder {
    std::size_t position = 0;
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    std::optional<GrampsDatabaseBuilder> builder;  // none when making it failed
};

TreeEditLog::TreeEditLog(Runner runner) : runner_(std::move(runner))
{
    if (!runner_)
        runner_ = [](std::function<void()> work) { work(); };
}

TreeEditLog::~TreeEditLog() = default;

void TreeEditLog::reset(DatabasePtr base)
{
    dropKeptBuilder();
    base_ = std::move(base);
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

void TreeEditLog::append(TreeOperation operation)
{
    // A kept builder past the cursor holds operations that the cut below removes.
    if (kept_ && kept_->position > applied_)
        dropKeptBuilder();
    operations_.erase(operations_.begin() + static_cast<std::ptrdiff_t>(applied_), operations_.end());
    operations_.push_back(std::move(operation));
    applied_ = operations_.size();
}

bool TreeEditLog::undo()
{
    if (applied_ == 0)
        return false;
    dropKeptBuilder();
    --applied_;
    return true;
}

bool TreeEditLog::redo()
{
    if (applied_ >= operations_.size())
        return false;
    dropKeptBuilder();
    ++applied_;
    return true;
}

bool TreeEditLog::discard()
{
    if (operations_.empty())
        return false;
    dropKeptBuilder();
    operations_.clear();
    applied_ = 0;
    return true;
}

DatabasePtr TreeEditLog::replay()
{
    if (!base_)
        return nullptr;
    if (applied_ == 0) {
        // Nothing to replay: the base is exactly what a replay of nothing would build.
        dropKeptBuilder();
        return base_;
    }
    const std::shared_ptr<KeptBuilder> kept = std::exchange(kept_, nullptr);
    std::optional<GrampsDatabaseBuilder> builder;
    std::size_t position = 0;
    if (kept && kept->position <= applied_) {
        std::unique_lock lock(kept->mutex);
        kept->ready.wait(lock, [&] { return kept->done; });
        if (kept->builder) {
            builder = std::move(kept->builder);
            position = kept->position;
        }
    }
    if (!builder)
        builder = base_->makeBuilder();
    // Only the operations the builder lacks: after an append, just the new one.
    GrampsOperationPreview::apply(std::span<const TreeOperation>(operations_).subspan(position, applied_ - position),
                                  *builder);
    return std::move(*builder).build();
}

void TreeEditLog::prepareNextEdit(DatabasePtr shown)
{
    if (applied_ == 0 || !shown)
        return;
    auto next = std::make_shared<KeptBuilder>();
    next->position = applied_;
    kept_ = next;
    runner_([next, tree = std::move(shown)] {
        std::optional<GrampsDatabaseBuilder> copy;
        try {
            copy = tree->makeBuilder();
        } catch (const std::bad_alloc&) {
            // The next replay starts from the base instead.
        }
        const std::lock_guard lock(next->mutex);
        next->builder = std::move(copy);
        next->done = true;
        next->ready.notify_all();
    });
}

void TreeEditLog::dropKeptBuilder()
{
    // A copy still being made finishes on its worker and is thrown away there.
    kept_.reset();
}
