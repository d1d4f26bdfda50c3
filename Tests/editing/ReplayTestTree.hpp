#pragma once
// A small tree for the editing tests, filled through the real database builder. Families are
// linked on both sides (the people's lists name them) unless a test asks for a one-sided link.
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "model/GrampsDatabase.hpp"

namespace EditingTest {

class Tree {
public:
    Tree& person(const std::string& handle, const std::string& first = "", const std::string& surname = "",
                 Gender gender = Gender::unknown)
    {
        GrampsPerson p;
        p.id = "I-" + handle;
        p.handle = handle;
        p.firstName = first.empty() ? handle : first;
        p.surname = surname;
        p.gender = gender;
        builder.peopleByHandle.insert_or_assign(handle, std::move(p));
        return *this;
    }

    Tree& family(const std::string& handle, std::optional<std::string> father, std::optional<std::string> mother,
                 const std::vector<std::string>& children = {})
    {
        GrampsFamily f;
        f.id = "F-" + handle;
        f.handle = handle;
        f.fatherHandle = father;
        f.motherHandle = mother;
        f.childHandles = children;
        builder.familiesByHandle.insert_or_assign(handle, std::move(f));
        for (const auto& parent : {father, mother}) {
            if (parent && builder.peopleByHandle.contains(*parent))
                builder.peopleByHandle.at(*parent).parentInFamilyHandles.push_back(handle);
        }
        for (const std::string& child : children) {
            if (builder.peopleByHandle.contains(child))
                builder.peopleByHandle.at(child).childOfFamilyHandles.push_back(handle);
        }
        return *this;
    }

    Tree& place(const std::string& handle, const std::string& name)
    {
        builder.placesByHandle.insert_or_assign(handle, GrampsPlace{"P-" + handle, handle, name, std::nullopt});
        return *this;
    }

    // An event listed by a person or a family (whichever has the owner handle).
    Tree& event(const std::string& owner, const std::string& handle, const std::string& type,
                std::optional<std::string> dateValue = std::nullopt, std::optional<std::string> placeHandle = std::nullopt)
    {
        GrampsEvent e;
        e.id = "E-" + handle;
        e.handle = handle;
        e.type = type;
        if (dateValue)
            e.date = GrampsDate::fromValue(*dateValue);
        e.placeHandle = placeHandle;
        builder.eventsByHandle.insert_or_assign(handle, std::move(e));
        if (builder.peopleByHandle.contains(owner))
            builder.peopleByHandle.at(owner).eventHandles.push_back(handle);
        else if (builder.familiesByHandle.contains(owner))
            builder.familiesByHandle.at(owner).eventHandles.push_back(handle);
        return *this;
    }

    // A note; listed by the person unless `owner` is empty. A note handle that should dangle
    // is added with noteReference.
    Tree& note(const std::string& owner, const std::string& handle, const std::string& text)
    {
        builder.notesByHandle.insert_or_assign(handle, GrampsNote{"N-" + handle, handle, std::nullopt, text, false});
        if (!owner.empty())
            builder.peopleByHandle.at(owner).noteHandles.push_back(handle);
        return *this;
    }

    Tree& noteReference(const std::string& owner, const std::string& handle)
    {
        builder.peopleByHandle.at(owner).noteHandles.push_back(handle);
        return *this;
    }

    DatabasePtr database() const { return builder.build(); }

    GrampsDatabaseBuilder builder;
};

template <class Table>
void describeDifferences(std::ostringstream& out, const char* name, const Table& actual, const Table& expected)
{
    for (const auto& [key, record] : actual) {
        const auto found = expected.find(key);
        if (found == expected.end())
            out << name << " has unexpected " << key << "\n";
        else if (!(found->second == record))
            out << name << " differs at " << key << "\n";
    }
    for (const auto& [key, record] : expected) {
        if (!actual.contains(key))
            out << name << " lacks " << key << "\n";
    }
}

// Empty when the five record tables hold the same records, field for field; else what differs.
template <class Tables>
std::string differences(const Tables& actual, const Tables& expected)
{
    std::ostringstream out;
    describeDifferences(out, "people", actual.peopleByHandle, expected.peopleByHandle);
    describeDifferences(out, "families", actual.familiesByHandle, expected.familiesByHandle);
    describeDifferences(out, "events", actual.eventsByHandle, expected.eventsByHandle);
    describeDifferences(out, "places", actual.placesByHandle, expected.placesByHandle);
    describeDifferences(out, "notes", actual.notesByHandle, expected.notesByHandle);
    return out.str();
}

}  // namespace EditingTest
