#pragma once
// Which people a website publishes and in what form, and the JSON array of their records that
// the page embeds. Used by generateHTML.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

// A JSON array of person records, already made safe inside a script element, in the pieces in
// which it was written (a large array is written on several threads).
struct RecordArray {
    std::vector<std::string> pieces;
    bool written = true;  // false when the records could not be written; the text is then "[]"

    std::size_t size() const;
    void appendTo(std::string& out) const;
    std::string text() const;
};

// The records of the published people among `people`, in that order, as compact JSON made safe
// for a script element (appendScriptSafeJSON). "[]", not written, if they cannot be written.
RecordArray personRecords(const GrampsDatabase& database, const Publication& publication, int currentYear,
                          const std::vector<const GrampsPerson*>& people);

// The handle of the first published record, or `focusHandle` when the focus person is
// published or nobody is.
std::string rootHandle(const GrampsDatabase& database, const Publication& publication, const std::string& focusHandle);

// The people whose records the page's first chart reads, in the order of allPeople: the person
// whose handle is `rootHandle` (exactly, as the viewer looks it up) and the ancestors the chart
// places from there, `generations` generations in all, walking only through published parents.
// Which cards get an expand button depends on the cards' own records only. Empty when the root
// has no record.
std::vector<const GrampsPerson*> firstViewPeople(const GrampsDatabase& database, const Publication& publication,
                                                 const std::string& rootHandle, int generations);

}  // namespace HTMLExportManager
