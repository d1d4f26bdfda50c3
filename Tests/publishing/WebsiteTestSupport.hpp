#pragma once
// Small trees and page readers for the website generator tests.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/GrampsDatabase.hpp"
#include "publishing/HTMLExportManager.hpp"
#include "support/TreeSketch.hpp"

namespace WebsiteTestSupport {

inline constexpr int thisYear = 2026;

// The website tests' trees: people's IDs are "I-<handle>"; families, places and notes have none.
inline TreeSketch sketch()
{
    return TreeSketch({.person = "I-", .family = std::nullopt, .place = std::nullopt, .note = std::nullopt});
}

inline HTMLExportConfig config(PrivacyMode mode = PrivacyMode::includeEveryone)
{
    HTMLExportConfig::Fields fields;
    fields.title = "Title";
    fields.subtitle = "Subtitle";
    fields.footerText = "Footer";
    fields.generationsPerView = 4;
    fields.includeSearch = true;
    fields.privacyMode = mode;
    return HTMLExportConfig(std::move(fields));
}

inline std::string page(const GrampsDatabase& database, const std::string& focusHandle, const HTMLExportConfig& config)
{
    const GrampsPerson* focus = database.person(focusHandle);
    GrampsPerson outsider;
    outsider.handle = focusHandle;
    return HTMLExportManager::generateHTML(database, focus ? *focus : outsider, config,
                                           {thisYear, "17 Dec 2026, 09:00"});
}

// The text between `before` and the next `after` in the page; fails the test when absent.
inline std::string between(const std::string& page, std::string_view before, std::string_view after)
{
    const std::size_t start = page.find(before);
    if (start == std::string::npos) {
        ADD_FAILURE() << "page lacks " << before;
        return {};
    }
    const std::size_t from = start + before.size();
    const std::size_t end = page.find(after, from);
    if (end == std::string::npos) {
        ADD_FAILURE() << "page lacks " << after << " after " << before;
        return {};
    }
    return page.substr(from, end - from);
}

// Where the page holds its records: all of them in the data element after the viewer, and
// the few the first chart reads in PEOPLE, in the viewer's script.
inline constexpr std::string_view dataElementStart = "<script type=\"application/json\" id=\"peopleData\">";

// The text of the data element that holds every record.
inline std::string allPeopleText(const std::string& page)
{
    return between(page, dataElementStart, "</script>");
}

// The text of PEOPLE as the viewer's script first defines it.
inline std::string firstViewText(const std::string& page)
{
    return between(page, "const PEOPLE = ", ";\nconst INITIAL_ROOT_HANDLE");
}

// Every embedded person record.
inline nlohmann::json people(const std::string& page)
{
    return nlohmann::json::parse(allPeopleText(page));
}

// The records the page's script starts with.
inline nlohmann::json firstViewPeople(const std::string& page)
{
    return nlohmann::json::parse(firstViewText(page));
}

// The embedded records by handle.
inline std::map<std::string, nlohmann::json> recordsByHandle(const std::string& page)
{
    std::map<std::string, nlohmann::json> records;
    for (const nlohmann::json& record : people(page))
        records[record.at("handle").get<std::string>()] = record;
    return records;
}

// The chart's starting handle, read back as the script reads it.
inline std::string rootHandle(const std::string& page)
{
    return nlohmann::json::parse("\"" + between(page, "const INITIAL_ROOT_HANDLE = \"", "\";\n") + "\"")
        .get<std::string>();
}

inline std::size_t occurrences(std::string_view text, std::string_view part)
{
    std::size_t count = 0;
    for (std::size_t pos = text.find(part); pos != std::string_view::npos; pos = text.find(part, pos + 1))
        ++count;
    return count;
}

}  // namespace WebsiteTestSupport
