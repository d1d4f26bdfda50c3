#pragma once
// Trees and finding descriptions for the analysis tests.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/PlausibilityModel.hpp"
#include "model/GenealogyImporter.hpp"
#include "model/GrampsDatabase.hpp"
#include "model/shared/Error.hpp"
#include "support/TreeSketch.hpp"

namespace AnalysisTest {

// The analysis tests' trees: IDs are "I<handle>" for people and "F<handle>" for families.
inline TreeSketch sketch()
{
    return TreeSketch({.person = "I", .family = "F"});
}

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
