// The edit log without a window: whatever order of edits, undos, redos, discards and fresh bases,
// and however late the background copy for the next edit arrives, a replay gives exactly the
// base with the applied operations replayed on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../editing/ReplayTestTree.hpp"
#include "editing/GrampsOperationPreview.hpp"
#include "state/TreeEditLog.hpp"

using namespace EditingTest;

namespace {

TreeOperation create(const std::string& name)
{
    return TreeOps::CreatePerson{GrampsNewRecord{"h" + name, "I-" + name}, name, "New", Gender::unknown};
}

// The people the edits created (surname "New"), by first name in name order.
std::vector<std::string> createdPeople(const GrampsDatabase& database)
{
    std::vector<std::string> result;
    for (const GrampsPerson* person : database.allPeople) {
        if (person->surname == "New")
            result.push_back(person->firstName);
    }
    return result;
}

std::vector<std::string> summaries(const TreeEditLog::Operations& operations)
{
    std::vector<std::string> result;
    for (const TreeOperation& operation : operations)
        result.push_back(TreeOps::summary(operation));
    return result;
}

DatabasePtr plainReplay(const TreeEditLog& log)
{
    GrampsDatabaseBuilder builder = log.base()->makeBuilder();
    GrampsOperationPreview::apply(log.appliedOperations(), builder);
    return std::move(builder).build();
}

// Runs each piece of work on a thread of its own after `delay`, so that replays meet builders
// still being made; joins them all when destroyed.
class LateRunner {
public:
    explicit LateRunner(std::chrono::milliseconds delay) : delay_(delay) {}
    ~LateRunner()
    {
        for (std::thread& thread : threads_)
            thread.join();
    }

    TreeEditLog::Runner runner()
    {
        return [this](std::function<void()> work) {
            const std::lock_guard lock(mutex_);
            threads_.emplace_back([delay = delay_, work = std::move(work)] {
                std::this_thread::sleep_for(delay);
                work();
            });
        };
    }

private:
    std::chrono::milliseconds delay_;
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

}  // namespace

TEST(TreeEditLog, EveryReplayEqualsAPlainReplayOfTheAppliedOperations)
{
    // Steps: "+X" appends the creation of X, "u" undoes, "r" redoes, "d" discards, "b" starts
    // afresh on the second base, and "." replays as a window does. A kept version must never
    // be used once it holds operations past the cursor or belongs to another base.
    struct Case {
        std::string steps;
        std::vector<std::string> log;
        std::size_t cursor;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {"+A . +B . +C .", {"Add A New", "Add B New", "Add C New"}, 3, {"A", "B", "C"}},
        {"+A . +B +C .", {"Add A New", "Add B New", "Add C New"}, 3, {"A", "B", "C"}},  // two behind
        {"+A . +B . u +C .", {"Add A New", "Add C New"}, 2, {"A", "C"}},                // the kept B is cut
        {"+A . +B . u . +C .", {"Add A New", "Add C New"}, 2, {"A", "C"}},
        {"+A . +B . u u +C .", {"Add C New"}, 1, {"C"}},
        {"+A +B . u . r .", {"Add A New", "Add B New"}, 2, {"A", "B"}},
        {"+A . u u u .", {"Add A New"}, 0, {}},   // undo stops at the start
        {"+A . r r .", {"Add A New"}, 1, {"A"}},  // redo stops at the end
        {"+A . +B . d .", {}, 0, {}},
        {"+A . d +B .", {"Add B New"}, 1, {"B"}},
        {"+A . d +B +C .", {"Add B New", "Add C New"}, 2, {"B", "C"}},  // the kept A is gone
        {"+A . +B . b +C .", {"Add C New"}, 1, {"C"}},
        {"+A . b +B +C .", {"Add B New", "Add C New"}, 2, {"B", "C"}},  // A was on the first base
        {"+A . b .", {}, 0, {}},
    };
    const DatabasePtr first = tree().person("p1", "Ann", "Old").build();
    const DatabasePtr second = tree().person("p2", "Bob", "Other").person("p3", "Cy", "Other").build();

    // No delay: the background work runs at once on the caller's thread.
    using Delay = std::optional<std::chrono::milliseconds>;
    for (const Delay delay : {Delay(), Delay(0), Delay(10)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.steps + (delay ? " (late by " + std::to_string(delay->count()) + " ms)" : " (at once)"));
            LateRunner late(delay.value_or(std::chrono::milliseconds(0)));
            TreeEditLog log(delay ? late.runner() : TreeEditLog::Runner());
            log.reset(first);

            std::istringstream steps(c.steps);
            std::string step;
            while (steps >> step) {
                if (step[0] == '+') {
                    log.append(create(step.substr(1)));
                } else if (step == "u") {
                    log.undo();
                } else if (step == "r") {
                    log.redo();
                } else if (step == "d") {
                    log.discard();
                } else if (step == "b") {
                    log.reset(second);
                } else {
                    const DatabasePtr shown = log.replay();
                    ASSERT_TRUE(shown);
                    const std::string differs = differences(*shown, *plainReplay(log));
                    EXPECT_EQ(differs, "") << "after step " << step;
                    if (log.appliedCount() == 0) {
                        EXPECT_EQ(shown, log.base());  // nothing replayed: the base itself
                    }
                }
            }
            EXPECT_EQ(summaries(log.operations()), c.log);
            EXPECT_EQ(log.appliedCount(), c.cursor);
            EXPECT_EQ(summaries(log.appliedOperations()),
                      std::vector<std::string>(c.log.begin(), c.log.begin() + static_cast<std::ptrdiff_t>(c.cursor)));
            EXPECT_EQ(createdPeople(*log.replay()), c.shown);
            EXPECT_EQ(log.undoTitle(), c.cursor > 0 ? std::optional(c.log[c.cursor - 1]) : std::nullopt);
            EXPECT_EQ(log.redoTitle(), c.cursor < c.log.size() ? std::optional(c.log[c.cursor]) : std::nullopt);
            for (const std::string name : {"A", "B", "C"}) {
                const bool applied = std::count(c.log.begin(), c.log.begin() + static_cast<std::ptrdiff_t>(c.cursor),
                                                "Add " + name + " New") > 0;
                EXPECT_EQ(log.hasPendingChanges("h" + name), applied) << name;
            }
        }
    }
}

TEST(TreeEditLog, UndoAndRedoReturnTheVersionsShownBefore)
{
    TreeEditLog log;
    log.reset(tree().person("p1", "Ann", "Old").build());
    log.append(create("A"));
    const DatabasePtr afterA = log.replay();
    log.append(create("B"));
    const DatabasePtr afterB = log.replay();
    ASSERT_TRUE(log.undo());
    EXPECT_EQ(log.replay(), afterA);
    ASSERT_TRUE(log.redo());
    EXPECT_EQ(log.replay(), afterB);
}

TEST(TreeEditLog, MovesThatCannotBeMadeChangeNothing)
{
    TreeEditLog log;
    EXPECT_EQ(log.replay(), nullptr);  // no base: nothing to show
    EXPECT_FALSE(log.undo());
    EXPECT_FALSE(log.redo());
    EXPECT_FALSE(log.discard());

    log.reset(tree().person("p").build());
    log.append(create("A"));
    EXPECT_FALSE(log.redo());
    EXPECT_TRUE(log.undo());
    EXPECT_FALSE(log.undo());
    EXPECT_EQ(log.operations().size(), 1u);
    EXPECT_EQ(log.appliedCount(), 0u);
    EXPECT_TRUE(log.discard());
    EXPECT_FALSE(log.discard());
}
