#pragma once
// What the person page of the inspector says about one person: the header caption, the life
// events, the relatives grouped by relation and the notes. The panel widget only lays these
// out; every decision about which line or section is shown is made here.
#include <optional>
#include <string>
#include <vector>

#include "model/GrampsDatabase.hpp"

namespace PersonDetailPanelContent {

// One line of the life events.
struct EventRow {
    std::string icon;   // "asterisk" for a birth, "cross" for a death
    std::string title;  // "Birth" or "Death"
    std::string date;   // the date's display form
    std::optional<std::string> place;

    bool operator==(const EventRow&) const = default;
};

// "*" for a birth row, "✝" otherwise.
std::string glyph(const EventRow& row);
// "Birth: 3.4.1901"
std::string dateLine(const EventRow& row);
// "Place: Paris", only with a place that is not empty.
std::optional<std::string> placeLine(const EventRow& row);

// One clickable relative. Every relative gets a row of its own, even when Gramps IDs are
// empty or repeated; rows are told apart by the person's handle.
struct Relative {
    std::string relation;                  // the label above the name
    const GrampsPerson* person = nullptr;  // points into the database the content was made from
};

struct RelativeSection {
    std::string heading;
    std::vector<Relative> rows;  // never empty
};

struct Content {
    std::string badgeText;  // "♂", "♀" or "?"
    std::string fullName;
    std::string caption;  // "ID: I1 · Male"
    std::vector<EventRow> events;
    std::optional<std::string> ageLine;  // "Age: 42 years (living)"
    // Parents, spouses and partners, children, siblings: only those with rows, only with a tree.
    std::vector<RelativeSection> relatives;
    // Only with a tree and note handles; the heading stands even when no note text follows.
    bool showsNotes = false;
    std::vector<std::string> notes;
};

// Everything the page shows for `person`. `database` is the tree shown, if any (relatives and
// notes need it); `currentYear` is the year of the user's calendar when the page is built.
// The result points into `database` and must not outlive it.
Content make(const GrampsPerson& person, const GrampsDatabase* database, int currentYear);

}  // namespace PersonDetailPanelContent
