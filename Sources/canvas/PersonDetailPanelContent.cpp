/*
 * Turns a person record, and the tree if there is one, into the finished strings and rows of the
 * person page. The header and life events come from the record alone; without a tree make stops
 * there, and with one it gathers the relatives and looks up the note texts. An event row keeps its
 * title, date and place apart, and the line helpers join them into shown text.
 */
#include "canvas/PersonDetailPanelContent.hpp"

namespace PersonDetailPanelContent {

namespace {

std::string countedHeading(const char* heading, std::size_t count)
{
    return std::string(heading) + " (" + std::to_string(count) + ")";
}

std::vector<RelativeSection> relativeSections(const GrampsPerson& person, const GrampsDatabase& database)
{
    std::vector<RelativeSection> sections;
    // Drops a section without rows, which keeps the rule that a section's rows are never empty.
    // The blocks below can therefore build their section first and leave the check to this step.
    const auto add = [&](RelativeSection section) {
        if (!section.rows.empty())
            sections.push_back(std::move(section));
    };

    const GrampsDatabase::Parents parents = database.parents(person);
    RelativeSection parentSection{"Parents", {}};
    if (parents.father)
        parentSection.rows.push_back({"Father", parents.father});
    if (parents.mother)
        parentSection.rows.push_back({"Mother", parents.mother});
    add(std::move(parentSection));

    RelativeSection spouseSection{"Spouses & Partners", {}};
    // One row for each entry the tree returns, in its order; nothing is merged here.
    for (const GrampsDatabase::Spouse& entry : database.spouses(person)) {
        // A relationship that is present but empty stays empty; only a missing one says "Partner".
        const std::optional<std::string>& relationship = entry.family->relationship;
        spouseSection.rows.push_back({relationship ? *relationship : std::string("Partner"), entry.spouse});
    }
    add(std::move(spouseSection));

    const std::vector<const GrampsPerson*> children = database.children(person);
    // The count comes from the same vector as the rows, so the two agree: three children give
    // "Children (3)". With none, the heading "Children (0)" is built but add discards it.
    RelativeSection childSection{countedHeading("Children", children.size()), {}};
    for (const GrampsPerson* child : children)
        childSection.rows.push_back({"Child", child});
    add(std::move(childSection));

    const std::vector<const GrampsPerson*> siblings = database.siblings(person);
    RelativeSection siblingSection{countedHeading("Siblings", siblings.size()), {}};
    for (const GrampsPerson* sibling : siblings)
        siblingSection.rows.push_back({"Sibling", sibling});
    add(std::move(siblingSection));

    return sections;
}

}  // namespace

std::string glyph(const EventRow& row)
{
    return row.icon == "asterisk" ? "*" : "\u271D";
}

std::string dateLine(const EventRow& row)
{
    return row.title + ": " + row.date;
}

std::optional<std::string> placeLine(const EventRow& row)
{
    if (!row.place || row.place->empty())
        return std::nullopt;
    return "Place: " + *row.place;
}

Content make(const GrampsPerson& person, const GrampsDatabase* database, int currentYear)
{
    Content content;
    content.badgeText = symbol(person.gender);
    content.fullName = person.fullName();
    content.caption = "ID: " + person.id + " \u00B7 " + englishDisplayName(person.gender);

    if (person.birthDate)
        content.events.push_back({"asterisk", "Birth", person.birthDate->displayString(), person.birthPlace});
    if (person.deathDate)
        content.events.push_back({"cross", "Death", person.deathDate->displayString(), person.deathPlace});
    // The year is passed in, so this code reads no clock and the same input gives the same age
    // line.
    if (const std::optional<std::string> age = person.ageString(currentYear))
        content.ageLine = "Age: " + *age;

    // Without a tree the relatives and notes stay empty and showsNotes stays false, even when the
    // person has note handles.
    if (!database)
        return content;
    content.relatives = relativeSections(person, *database);
    content.showsNotes = !person.noteHandles.empty();
    for (const RecordText& handle : person.noteHandles) {
        const GrampsNote* note = database->note(handle);
        // Skips a handle the tree does not know and a note without text. Of three handles with one
        // unknown, the other two texts remain, in handle order.
        if (note && !note->text.empty())
            content.notes.push_back(note->text);
    }
    return content;
}

}  // namespace PersonDetailPanelContent
