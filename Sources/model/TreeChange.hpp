#pragma once
// What differs between two versions of a tree: the handles of the records that were added,
// removed or changed (a person's derived birth and death data included), and of the people whose
// estimated birth year or parent status differs. Whatever is kept beside a tree (search index,
// statistics, plausibility report) follows an edit by looking again at these records only.
#include <string>
#include <vector>

#include "model/GrampsDatabase.hpp"

struct TreeChange {
    std::vector<std::string> people;  // added, removed or changed person records
    std::vector<std::string> families;
    std::vector<std::string> events;
    std::vector<std::string> places;
    std::vector<std::string> notes;
    std::vector<std::string> estimates;  // people whose estimated birth year differs
    std::vector<std::string> parentage;  // people who gained or lost parents
    bool headerChanged = false;          // title, home person, format or submitter

    bool empty() const;

    // Compares every table of the two versions; records the two share (the same address) are
    // not compared field by field. Each handle appears once per list, in the order of `after`'s
    // table followed by the removed records in the order of `before`'s.
    static TreeChange between(const GrampsDatabase& before, const GrampsDatabase& after);
};
