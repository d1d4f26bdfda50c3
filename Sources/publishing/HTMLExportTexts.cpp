/*
 * Builds the computed sentences of the export form from a privacy mode and a head count, with no
 * state of its own. Any mode other than includeEveryone reads as protecting, so a further mode
 * would get "will be protected." in the banner and "excluded." in the summary.
 */
#include "publishing/HTMLExportTexts.hpp"

#include "model/GrampsDatabase.hpp"
#include "publishing/ExportFileName.hpp"

namespace HTMLExportTexts {

namespace {

const char* personOrPeople(std::int64_t count)
{
    // Zero takes the plural too: "0 possibly living people".
    return count == 1 ? "person" : "people";
}

}  // namespace

std::string suggestedFileName(std::string_view fullName)
{
    return ExportFileName::suggested(fullName, ".html");
}

std::string livingCountBanner(PrivacyMode mode, std::int64_t count)
{
    const bool protects = mode != PrivacyMode::includeEveryone;
    return std::to_string(count) + " possibly living " + personOrPeople(count) +
           (protects ? " will be protected." : " will be published with full dates and places.");
}

std::string livingRule()
{
    return "A person counts as possibly living when no death date, burial or privacy flag is recorded and the "
           "birth year \u2014 estimated from relatives where necessary \u2014 is less than " +
           std::to_string(GrampsDatabase::assumedMaximumLifespan) + " years ago.";
}

std::string exportSummary(PrivacyMode mode, std::int64_t possiblyLivingCount)
{
    // One living person under anonymizeLiving gives "Done — 1 living person anonymized."; a count
    // of 0 gives the plain completion text.
    if (mode == PrivacyMode::includeEveryone || possiblyLivingCount < 1)
        return completed;
    return "Done \u2014 " + std::to_string(possiblyLivingCount) + " living " + personOrPeople(possiblyLivingCount) +
           (mode == PrivacyMode::anonymizeLiving ? " anonymized." : " excluded.");
}

}  // namespace HTMLExportTexts
