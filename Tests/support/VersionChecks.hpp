#pragma once
// Checks for tree versions made by updating an earlier version: the version must equal a tree
// built from scratch from its own records.
#include <sstream>
#include <string>
#include <vector>

#include "model/GrampsDatabase.hpp"

namespace VersionChecks {

template <class Table>
std::vector<std::string> keysInOrder(const Table& table)
{
    std::vector<std::string> keys;
    for (const auto& entry : table)
        keys.push_back(entry.first);
    return keys;
}

// What differs between a version and a from-scratch build of its records (every table and its
// order, the persons' derived fields, the name order, the parent set, the estimates, the
// header); empty when nothing.
inline std::string differencesFromScratch(const GrampsDatabase& version)
{
    const DatabasePtr fresh = version.makeBuilder().build();
    std::ostringstream out;
    const auto table = [&](const char* name, const auto& mine, const auto& theirs) {
        if (!(mine == theirs))
            out << name << " differ; ";
        if (keysInOrder(mine) != keysInOrder(theirs))
            out << name << " are in another order; ";
    };
    table("people", version.peopleByHandle, fresh->peopleByHandle);
    table("families", version.familiesByHandle, fresh->familiesByHandle);
    table("events", version.eventsByHandle, fresh->eventsByHandle);
    table("places", version.placesByHandle, fresh->placesByHandle);
    table("notes", version.notesByHandle, fresh->notesByHandle);
    if (!(version.estimatedBirthYearByHandle == fresh->estimatedBirthYearByHandle))
        out << "estimates differ; ";
    if (!(version.handlesWithParents == fresh->handlesWithParents))
        out << "people with parents differ; ";
    std::vector<std::string> mine;
    std::vector<std::string> theirs;
    for (const GrampsPerson* person : version.allPeople) {
        mine.push_back(person->handle);
        if (version.person(person->handle) != person)
            out << "name order points outside the tree at " << person->handle << "; ";
    }
    for (const GrampsPerson* person : fresh->allPeople)
        theirs.push_back(person->handle);
    if (mine != theirs)
        out << "name order differs; ";
    if (version.title != fresh->title || version.homePersonHandle != fresh->homePersonHandle)
        out << "header differs; ";
    return out.str();
}

}  // namespace VersionChecks
