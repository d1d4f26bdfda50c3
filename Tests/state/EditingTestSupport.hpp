#pragma once
// Editable windows for the edit-log and editing-operation tests: a view model whose tree
// arrives through a real load of a Gramps file (so the tree counts as opened from a file),
// small trees with events and notes, and the plain replay that every rebuild must equal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "editing/GrampsOperationPreview.hpp"
#include "model/GrampsDatabase.hpp"
#include "ViewModelTestSupport.hpp"

namespace EditingTest {

// A tree written record by record; handles double as IDs unless given.
class Sketch {
public:
    Sketch& person(const std::string& handle, const std::string& first, const std::string& surname,
                   Gender gender = Gender::unknown, std::string id = {})
    {
        GrampsPerson p;
        p.handle = handle;
        p.id = id.empty() ? handle : std::move(id);
        p.firstName = first;
        p.surname = surname;
        p.gender = gender;
        b_.peopleByHandle.insert_or_assign(handle, std::move(p));
        return *this;
    }

    // A family with its parents and children, linked from both sides.
    Sketch& family(const std::string& handle, std::optional<std::string> father, std::optional<std::string> mother,
                   const std::vector<std::string>& children = {})
    {
        GrampsFamily f;
        f.handle = handle;
        f.id = handle;
        f.fatherHandle = father;
        f.motherHandle = mother;
        f.childHandles = children;
        for (const auto& parent : {father, mother}) {
            if (parent)
                b_.peopleByHandle.at(*parent).parentInFamilyHandles.push_back(handle);
        }
        for (const std::string& child : children)
            b_.peopleByHandle.at(child).childOfFamilyHandles.push_back(handle);
        b_.familiesByHandle.insert_or_assign(handle, std::move(f));
        return *this;
    }

    // An event of a person or a family, with an optional year as its date.
    Sketch& event(const std::string& owner, const std::string& handle, const std::string& type,
                  std::optional<int> year = std::nullopt)
    {
        GrampsEvent e;
        e.handle = handle;
        e.id = handle;
        e.type = type;
        if (year)
            e.date = GrampsDate::fromValue(std::to_string(*year));
        b_.eventsByHandle.insert_or_assign(handle, std::move(e));
        if (auto p = b_.peopleByHandle.find(owner); p != b_.peopleByHandle.end())
            p->second.eventHandles.push_back(handle);
        else
            b_.familiesByHandle.at(owner).eventHandles.push_back(handle);
        return *this;
    }

    Sketch& note(const std::string& owner, const std::string& handle, const std::string& text)
    {
        GrampsNote n;
        n.handle = handle;
        n.id = handle;
        n.text = text;
        b_.notesByHandle.insert_or_assign(handle, std::move(n));
        return noteReference(owner, handle);
    }

    // A reference that may dangle.
    Sketch& noteReference(const std::string& owner, const std::string& handle)
    {
        b_.peopleByHandle.at(owner).noteHandles.push_back(handle);
        return *this;
    }

    Sketch& format(std::string fileFormat)
    {
        b_.fileFormat = std::move(fileFormat);
        return *this;
    }

    Sketch& home(std::string handle)
    {
        b_.homePersonHandle = std::move(handle);
        return *this;
    }

    DatabasePtr build() const { return b_.build(); }

private:
    GrampsDatabaseBuilder b_;
};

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
    {
    }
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
