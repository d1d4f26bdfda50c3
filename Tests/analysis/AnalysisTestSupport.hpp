#pragma once
// A small tree builder for the analysis tests: people with dated events, families with a
// marriage, all through the real database builder so the derived dates are the real ones.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/PlausibilityModel.hpp"
#include "model/Error.hpp"
#include "model/GenealogyImporter.hpp"
#include "model/GrampsDatabase.hpp"

namespace AnalysisTest {

// The tree in a file of the test data, or null for a file that holds none (licence texts,
// schemas, trees without people).
inline DatabasePtr importTree(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    try {
        return GenealogyImporter::importData(bytes.str(), path.filename().string());
    } catch (const QuillometError&) {
        return nullptr;
    }
}

class Tree {
public:
    // `birth` and `death` are date values as a Gramps file stores them ("1850", "1850-06-01").
    Tree& person(const std::string& handle, const std::string& first, const std::string& surname,
                 std::optional<std::string> birth = std::nullopt, std::optional<std::string> death = std::nullopt)
    {
        GrampsPerson p;
        p.id = "I" + handle;
        p.handle = handle;
        p.firstName = first;
        p.surname = surname;
        builder_.peopleByHandle.emplace(handle, std::move(p));
        if (birth)
            event(handle, "Birth", GrampsDate::fromValue(*birth));
        if (death)
            event(handle, "Death", GrampsDate::fromValue(*death));
        return *this;
    }

    Tree& event(const std::string& personHandle, const std::string& type, std::optional<GrampsDate> date,
                std::optional<std::string> placeName = std::nullopt)
    {
        const std::string handle = "E" + std::to_string(nextEvent_++);
        GrampsEvent e;
        e.id = handle;
        e.handle = handle;
        e.type = type;
        e.date = std::move(date);
        if (placeName) {
            const std::string placeHandle = "P" + handle;
            builder_.placesByHandle.emplace(placeHandle, GrampsPlace{placeHandle, placeHandle, *placeName, {}});
            e.placeHandle = placeHandle;
        }
        builder_.eventsByHandle.emplace(handle, std::move(e));
        personRecord(personHandle).eventHandles.push_back(handle);
        return *this;
    }

    Tree& family(const std::string& handle, std::optional<std::string> father, std::optional<std::string> mother,
                 const std::vector<std::string>& children, std::optional<std::string> marriage = std::nullopt)
    {
        GrampsFamily f;
        f.id = "F" + handle;
        f.handle = handle;
        f.fatherHandle = father;
        f.motherHandle = mother;
        f.childHandles = children;
        for (const std::optional<std::string>& parent : {father, mother}) {
            if (parent && builder_.peopleByHandle.contains(*parent))
                personRecord(*parent).parentInFamilyHandles.push_back(handle);
        }
        for (const std::string& child : children) {
            if (builder_.peopleByHandle.contains(child))
                personRecord(child).childOfFamilyHandles.push_back(handle);
        }
        builder_.familiesByHandle.emplace(handle, std::move(f));
        if (marriage)
            familyEvent(handle, "Marriage", GrampsDate::fromValue(*marriage));
        return *this;
    }

    Tree& familyEvent(const std::string& familyHandle, const std::string& type, std::optional<GrampsDate> date)
    {
        const std::string handle = "E" + std::to_string(nextEvent_++);
        GrampsEvent e;
        e.id = handle;
        e.handle = handle;
        e.type = type;
        e.date = std::move(date);
        builder_.eventsByHandle.emplace(handle, std::move(e));
        familyRecord(familyHandle).eventHandles.push_back(handle);
        return *this;
    }

    GrampsPerson& personRecord(const std::string& handle) { return builder_.peopleByHandle.at(handle); }
    GrampsFamily& familyRecord(const std::string& handle) { return builder_.familiesByHandle.at(handle); }
    GrampsDatabaseBuilder& builder() { return builder_; }
    DatabasePtr build() const { return builder_.build(); }

private:
    GrampsDatabaseBuilder builder_;
    int nextEvent_ = 1;
};

// The findings of one rule, as "headline / detail / handles".
inline std::vector<std::string> describe(const std::vector<PlausibilityIssue>& issues)
{
    std::vector<std::string> result;
    for (const PlausibilityIssue& issue : issues) {
        std::string handles;
        for (const std::string& h : issue.personHandles())
            handles += (handles.empty() ? "" : "+") + h;
        result.push_back(std::string(toRawValue(issue.rule())) + ": " + issue.headline() + " / " + issue.detail() +
                         " / " + handles);
    }
    return result;
}

inline std::vector<PlausibilityIssue> only(const std::vector<PlausibilityIssue>& issues, PlausibilityRule rule)
{
    std::vector<PlausibilityIssue> result;
    std::copy_if(issues.begin(), issues.end(), std::back_inserter(result),
                 [&](const PlausibilityIssue& i) { return i.rule() == rule; });
    return result;
}

}  // namespace AnalysisTest
