/*
 * Builds the page by filling a template that is cut at its markers once and then reused. For each
 * page it first decides who is published, then picks the root person, then writes the records,
 * because each step reads the result of the one before. The texts and the marker values are then
 * appended in turn to one string. Short values come from a lookup by marker name, while the two
 * record arrays are appended directly.
 */
#include "publishing/HTMLExportManager.hpp"

#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "model/shared/Format.hpp"
#include "publishing/HTMLExportBlocks.hpp"
#include "publishing/HTMLExportRecords.hpp"
#include "publishing/WebsiteResources.hpp"

namespace HTMLExportManager {
namespace {

// The page file cut at its {{name}} markers: text, marker, text, marker, ..., text.
struct PageTemplate {
    std::vector<std::string_view> texts;
    std::vector<std::string_view> markers;
};

// The views point into `page`, which must outlive the result. There is one text more than there
// are markers: "a{{b}}c" gives the texts a and c and the marker b.
PageTemplate cutAtMarkers(std::string_view page)
{
    PageTemplate cut;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t open = page.find("{{", pos);
        // With no opening pair this is npos too, so one test ends the loop in both cases, and an
        // unclosed "{{" stays in the last text.
        const std::size_t close = open == std::string_view::npos ? open : page.find("}}", open + 2);
        if (close == std::string_view::npos)
            break;
        cut.texts.push_back(page.substr(pos, open - pos));
        cut.markers.push_back(page.substr(open + 2, close - open - 2));
        pos = close + 2;
    }
    cut.texts.push_back(page.substr(pos));
    return cut;
}

const PageTemplate& pageTemplate()
{
    // A local static is initialised once even when several threads arrive together, and is only
    // read afterwards.
    static const PageTemplate cut = cutAtMarkers(WebsiteResources::page());
    return cut;
}

// The inside of a JSON string, as the record writer escapes it, then made safe for the script.
std::string scriptStringContent(const std::string& text)
{
    // Invalid UTF-8 is replaced just as in the records, so a root handle with such bytes still
    // equals the handle written in its record. The quotes that dump puts around the text are cut
    // off below.
    const std::string quoted = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return escapeJSONForScriptTag(std::string_view(quoted).substr(1, quoted.size() - 2));
}

std::string decimal(int value)
{
    return Format::decimal(value);
}

std::string mediumDateShortTime(UDate moment)
{
    // ICU hands over ownership of the format and may return null, in which case the date is left
    // empty.
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, icu::Locale::getDefault()));
    if (!format)
        return {};
    icu::UnicodeString text;
    format->format(moment, text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

int localYear(std::time_t now)
{
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return 1970;
    // tm_year counts from 1900, so 125 means 2025.
    return local.tm_year + 1900;
}

}  // namespace

ExportMoment ExportMoment::now()
{
    // One clock reading serves both values, so the year and the printed date cannot come from
    // different moments around New Year.
    const std::time_t seconds = std::time(nullptr);
    return {localYear(seconds), mediumDateShortTime(static_cast<UDate>(seconds) * 1000.0)};
}

std::string escapeJSONForScriptTag(std::string_view json)
{
    std::string result;
    result.reserve(json.size() + json.size() / 64);
    appendScriptSafeJSON(result, json);
    return result;
}

std::string generateHTML(const GrampsDatabase& database, const GrampsPerson& focusPerson,
                         const HTMLExportConfig& config)
{
    return generateHTML(database, focusPerson, config, ExportMoment::now());
}

std::string generateHTML(const GrampsDatabase& database, const GrampsPerson& focusPerson,
                         const HTMLExportConfig& config, const ExportMoment& moment)
{
    const Publication publication = choosePublication(database, config.privacyMode, moment.currentYear);
    const std::string root = rootHandle(database, publication, focusPerson.handle);
    // Clamped again because the field can be assigned after construction. The first-view records
    // and the "generations" marker both use this value, so the embedded records reach as far as
    // the chart is told to draw.
    const int generations = HTMLExportConfig::clampGenerationsPerView(config.generationsPerView);
    // Every record, and in front of them the few the first chart reads, so the page can draw it
    // before the browser has read the rest. One cannot be written without the other.
    RecordArray people = personRecords(database, publication, moment.currentYear, database.allPeople);
    RecordArray firstView = personRecords(database, publication, moment.currentYear,
                                          firstViewPeople(database, publication, root, generations));
    if (!people.written || !firstView.written)
        people = firstView = RecordArray{{"[]"}, false};

    const auto valueFor = [&](std::string_view marker) -> std::string {
        if (marker == "title")
            return escapeHTML(config.title);
        if (marker == "analytics")
            return buildGoogleAnalyticsSnippet(config.googleAnalyticsId);
        if (marker == "theme")
            return getThemeCSS(config);
        if (marker == "stylesheet")
            return std::string(WebsiteResources::stylesheet());
        if (marker == "subtitle")
            return escapeHTML(config.subtitle);
        if (marker == "search")
            return config.includeSearch ? std::string(WebsiteResources::searchBox()) : std::string();
        if (marker == "generationsShown")
            return decimal(config.generationsPerView);
        if (marker == "footer")
            return escapeHTML(config.footerText);
        if (marker == "exportedOn")
            return escapeHTML(moment.exportedOn);
        if (marker == "privacyNotice")
            return buildPrivacyNotice(config.privacyMode, publication.protectedPeople.size());
        if (marker == "rootHandle")
            return scriptStringContent(root);
        if (marker == "generations")
            return decimal(generations);
        if (marker == "viewer")
            return std::string(WebsiteResources::viewerScript());
        return "{{" + std::string(marker) + "}}";  // an unknown marker stays visible
    };

    const PageTemplate& cut = pageTemplate();
    std::string page;
    page.reserve(30958 + firstView.size() + people.size());
    // Inserted values are never searched for markers, so a title containing "{{people}}" appears
    // as that text and does not pull in the records.
    for (std::size_t i = 0; i < cut.markers.size(); ++i) {
        page += cut.texts[i];
        // The record arrays are appended piece by piece; going through valueFor would first join
        // each one into a second large string.
        if (cut.markers[i] == "people")
            people.appendTo(page);
        else if (cut.markers[i] == "firstViewPeople")
            firstView.appendTo(page);
        else
            page += valueFor(cut.markers[i]);
    }
    page += cut.texts.back();
    return page;
}

}  // namespace HTMLExportManager
