#pragma once
// Which people a website publishes and in what form, and the JSON array of their records that
// the page embeds. Used by generateHTML.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "model/GrampsDatabase.hpp"

namespace HTMLExportManager {

// The people of one page, by their records in the database.
struct Publication {
    // Possibly living people (the living-person rule at the page's year); none when everyone
    // is included.
    std::unordered_set<const GrampsPerson*> protectedPeople;
    // The protected people when living people are left out; otherwise none.
    std::unordered_set<const GrampsPerson*> excludedPeople;
    // People who have private events, as they are published: birth and death taken again from
    // their other events only, so a private event never reaches the page through them.
    std::unordered_map<const GrampsPerson*, GrampsPerson> withoutPrivateEvents;

    bool isProtected(const GrampsPerson* person) const { return protectedPeople.contains(person); }
    bool isExcluded(const GrampsPerson* person) const { return excludedPeople.contains(person); }
};

Publication choosePublication(const GrampsDatabase& database, PrivacyMode mode, int currentYear);

// The records of every published person in the order of allPeople, as compact JSON (not yet
// made safe for a script element). "[]" if the records cannot be written.
std::string personRecordsJSON(const GrampsDatabase& database, const Publication& publication, int currentYear);

// The handle of the first published record, or `focusHandle` when the focus person is
// published or nobody is.
std::string rootHandle(const GrampsDatabase& database, const Publication& publication, const std::string& focusHandle);

}  // namespace HTMLExportManager
