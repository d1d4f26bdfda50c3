#pragma once
// What deleting one person would remove, with the sentences the delete confirmation shows.
#include <string>
#include <vector>

#include "model/GrampsDatabase.hpp"
#include "model/Records.hpp"

struct DeletionImpact {
    std::string personName;
    int removedParentLinks = 0;  // parent families that list the person as a child
    int removedChildLinks = 0;   // children listed in the families in which the person is a parent
    int removedSpouseLinks = 0;  // of those families, the ones that have another parent
    // Gramps IDs of the families the deletion discards because they are left with no child
    // and fewer than two parents, sorted ascending.
    std::vector<std::string> dissolvedFamilies;
    int orphanedEvents = 0;  // the person's events that no family and no other person lists
    int orphanedNotes = 0;   // the person's notes that no other person lists

    static DeletionImpact compute(const GrampsPerson& person, const GrampsDatabase& database);

    // One sentence per non-zero item: separated marriages, children, parent sets, dissolved
    // families, events, notes.
    std::vector<std::string> lines() const;
    bool isEmpty() const;

    bool operator==(const DeletionImpact& other) const;  // texts by canonical equivalence
};
