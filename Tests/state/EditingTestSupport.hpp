#pragma once
// Editable windows for the edit-log and editing-operation tests: a view model whose tree
// arrives through a real load of a Gramps file (so the tree counts as opened from a file),
// and the plain replay that every rebuild must equal. Trees are sketched with TreeSketch.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ViewModelTestSupport.hpp"
#include "editing/GrampsOperationPreview.hpp"
#include "model/GrampsDatabase.hpp"
#include "support/TreeSketch.hpp"

namespace EditingTest {

// A view model on temporary settings whose tree is loaded from a (dummy) file, as a user
// opens one; the injected importer hands over the prepared tree, and can be held to keep a
// load running.
class Window {
public:
    Window()
        : model(false, temp.services([next = next_, held = held_](std::string_view, std::string_view) {
              while (held->load())
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              return *next;
          }))
    {}
    ~Window()
    {
        held_->store(false);
        QuillometViewModel::waitForBackgroundLoads(5000);
        QuillometViewModel::waitForBackgroundEditWork(5000);
    }

    void load(DatabasePtr tree)
    {
        *next_ = std::move(tree);
        model.loadFile(temp.writeFile(QStringLiteral("tree.gramps")), false);
        ASSERT_TRUE(processEventsUntil([&] { return !model.isLoading(); }));
        ASSERT_FALSE(model.errorMessage().has_value());
    }

    // Starts loading `tree` and keeps the load running until finishHeldLoad.
    void startHeldLoad(DatabasePtr tree)
    {
        held_->store(true);
        *next_ = std::move(tree);
        model.loadFile(temp.writeFile(QStringLiteral("next.gramps")), false);
    }
    void finishHeldLoad()
    {
        held_->store(false);
        ASSERT_TRUE(processEventsUntil([&] { return !model.isLoading(); }));
    }

    // The shown tree's record of a person or family; throws (failing the test) when missing.
    const GrampsPerson& person(const std::string& handle) const
    {
        const GrampsPerson* found = model.database() ? model.database()->person(handle) : nullptr;
        if (!found)
            throw std::runtime_error("test person missing: " + handle);
        return *found;
    }
    const GrampsFamily& family(const std::string& handle) const
    {
        const GrampsFamily* found = model.database() ? model.database()->family(handle) : nullptr;
        if (!found)
            throw std::runtime_error("test family missing: " + handle);
        return *found;
    }

private:
    // Declared before the view model, whose importer shares them.
    std::shared_ptr<DatabasePtr> next_ = std::make_shared<DatabasePtr>();
    std::shared_ptr<std::atomic<bool>> held_ = std::make_shared<std::atomic<bool>>(false);

public:
    TemporarySettings temp;
    QuillometViewModel model;
};

// The loaded tree with the applied operations replayed from scratch: what the shown tree
// must always equal, however the view model got there.
inline DatabasePtr plainReplay(const QuillometViewModel& model)
{
    GrampsDatabaseBuilder builder = model.loadedDatabase()->makeBuilder();
    const auto applied = model.appliedOperations();
    GrampsOperationPreview::apply(applied, builder);
    return std::move(builder).build();
}

inline void expectSameRecords(const GrampsDatabase& expected, const GrampsDatabase& actual)
{
    EXPECT_TRUE(expected.peopleByHandle == actual.peopleByHandle);
    EXPECT_TRUE(expected.familiesByHandle == actual.familiesByHandle);
    EXPECT_TRUE(expected.eventsByHandle == actual.eventsByHandle);
    EXPECT_TRUE(expected.placesByHandle == actual.placesByHandle);
    EXPECT_TRUE(expected.notesByHandle == actual.notesByHandle);
}

// Surname then first name of each person of a list, for readable comparisons.
inline std::vector<std::string> names(const std::vector<const GrampsPerson*>& people)
{
    std::vector<std::string> result;
    for (const GrampsPerson* p : people)
        result.push_back(p->fullName());
    return result;
}

}  // namespace EditingTest
