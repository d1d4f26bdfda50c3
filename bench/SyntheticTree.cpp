#include "SyntheticTree.hpp"

// One abstract tree is drawn from the seed first and then written out three ways (builder,
// GEDCOM, Gramps XML), so the three always describe the same people, families, events,
// places and notes. Only features that both file readers understand identically are used
// for the shared records: the five event kinds both read (birth, baptism, death, burial,
// marriage), dates in forms that both turn into the same date value, places named by the same
// text, notes owned by one person each. A few things only one format can say are written
// where they belong and ignored by the readers (GEDCOM RESN, Gramps alternative names).
//
// The abstract tree is drawn in SyntheticTreeGeneration.cpp; SyntheticTreeGEDCOM.cpp and
// SyntheticTreeGrampsXML.cpp write it as files, and this file hands it over as a builder.

#include <string>
#include <utility>
#include <vector>

#include "SyntheticTreeWriting.hpp"

namespace SyntheticTree {
using namespace Detail;

GrampsDatabaseBuilder makeBuilder(const Options& options)
{
    const Tree tree = makeTree(options);
    GrampsDatabaseBuilder builder;
    // The metadata the Gramps XML reader takes from the header this generator writes.
    builder.title = "Family Tree (" + std::string(researcherName) + ")";
    builder.sourceSoftware = "Gramps " + std::string(grampsVersion);
    builder.schemaVersion = "Gramps XML " + std::string(grampsVersion);
    builder.submitterName = std::string(researcherName);
    builder.submitterEmail = std::string(researcherEmail);
    if (!tree.people.empty())
        builder.homePersonHandle = handleText(tree, personKind, 0);

    builder.placesByHandle.reserve(tree.usedPlaces.size());
    for (std::size_t i = 0; i < tree.usedPlaces.size(); ++i) {
        GrampsPlace place;
        place.id = idText('P', i);
        place.handle = handleText(tree, placeKind, i);
        place.name = placeName(tree.usedPlaces[i]);
        place.type = "City";
        builder.placesByHandle.emplace(place.handle, std::move(place));
    }

    builder.eventsByHandle.reserve(tree.events.size());
    for (std::size_t i = 0; i < tree.events.size(); ++i) {
        const Event& e = tree.events[i];
        GrampsEvent event;
        event.id = idText('E', i);
        event.handle = handleText(tree, eventKind, i);
        event.type = std::string(typeWord(e.kind));
        event.date = grampsDate(e.date);
        if (e.place >= 0)
            event.placeHandle = handleText(tree, placeKind, static_cast<std::uint64_t>(e.place));
        if (e.cause != 0)
            event.description = std::string(causes[e.cause - 1u]);
        builder.eventsByHandle.emplace(event.handle, std::move(event));
    }

    builder.notesByHandle.reserve(tree.notes.size());
    for (std::size_t i = 0; i < tree.notes.size(); ++i) {
        GrampsNote note;
        note.id = idText('N', i);
        note.handle = handleText(tree, noteKind, i);
        note.type = "Person Note";
        note.text = tree.notes[i].text;
        builder.notesByHandle.emplace(note.handle, std::move(note));
    }

    builder.peopleByHandle.reserve(tree.people.size());
    for (std::size_t i = 0; i < tree.people.size(); ++i) {
        const Person& p = tree.people[i];
        GrampsPerson person;
        person.id = idText('I', i);
        person.handle = handleText(tree, personKind, i);
        person.gender = p.gender;
        person.firstName = firstNameText(p);
        person.surname = surnameText(surnames[p.surname]);
        person.eventHandles.reserve(p.eventCount);
        for (std::uint32_t e = 0; e < p.eventCount; ++e)
            person.eventHandles.push_back(handleText(tree, eventKind, p.firstEvent + e));
        if (p.childOf >= 0)
            person.childOfFamilyHandles.push_back(handleText(tree, familyKind, static_cast<std::uint64_t>(p.childOf)));
        for (std::uint32_t k = tree.parentInStart[i]; k < tree.parentInStart[i + 1]; ++k)
            person.parentInFamilyHandles.push_back(handleText(tree, familyKind, tree.parentIn[k]));
        if (p.note >= 0)
            person.noteHandles.push_back(handleText(tree, noteKind, static_cast<std::uint64_t>(p.note)));
        person.isPrivate = p.isPrivate;
        builder.peopleByHandle.emplace(person.handle, std::move(person));
    }

    builder.familiesByHandle.reserve(tree.families.size());
    for (std::size_t i = 0; i < tree.families.size(); ++i) {
        const Family& f = tree.families[i];
        GrampsFamily family;
        family.id = idText('F', i);
        family.handle = handleText(tree, familyKind, i);
        family.relationship = "Married";
        family.fatherHandle = handleText(tree, personKind, f.father);
        family.motherHandle = handleText(tree, personKind, f.mother);
        family.childHandles.reserve(f.childCount);
        for (std::uint32_t c = 0; c < f.childCount; ++c)
            family.childHandles.push_back(handleText(tree, personKind, f.firstChild + c));
        if (f.marriageEvent >= 0)
            family.eventHandles.push_back(handleText(tree, eventKind, static_cast<std::uint64_t>(f.marriageEvent)));
        builder.familiesByHandle.emplace(family.handle, std::move(family));
    }
    return builder;
}

DatabasePtr linesOfDescent(int lines, int generations)
{
    GrampsDatabaseBuilder builder;
    auto addPerson = [&](const std::string& handle, Gender gender) {
        GrampsPerson person;
        person.handle = handle;
        person.id = std::string("I").append(handle, 1);
        person.firstName = "Person";
        person.surname = std::string("Line ").append(handle, 1);
        person.gender = gender;
        person.birthDate = GrampsDate::fromValue("1900-01-01");
        builder.peopleByHandle.emplace(handle, std::move(person));
    };
    auto addFamily = [&](const std::string& parent, const std::vector<std::string>& children) {
        GrampsFamily family;
        family.handle = std::string("_F").append(parent, 1);
        family.id = std::string("F").append(parent, 1);
        family.fatherHandle = parent;
        family.childHandles.assign(children.begin(), children.end());
        builder.peopleByHandle[parent].parentInFamilyHandles.push_back(family.handle);
        for (const std::string& child : children)
            builder.peopleByHandle[child].childOfFamilyHandles.push_back(family.handle);
        builder.familiesByHandle.emplace(family.handle, std::move(family));
    };
    addPerson("_root", Gender::male);
    std::vector<std::string> firstGeneration;
    for (int line = 0; line < lines; ++line) {
        std::string previous;
        for (int generation = 0; generation < generations; ++generation) {
            std::string handle("_");
            handle.append(std::to_string(line)).append("x").append(std::to_string(generation));
            addPerson(handle, generation % 2 ? Gender::female : Gender::male);
            if (generation == 0)
                firstGeneration.push_back(handle);
            else
                addFamily(previous, {handle});
            previous = handle;
        }
    }
    addFamily("_root", firstGeneration);
    return std::move(builder).build();
}

}  // namespace SyntheticTree
