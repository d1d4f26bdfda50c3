// Creating and deleting a person. A created person gets a "person" record with its gender and
// birth name; a deleted person leaves no reference behind: its family links, the references
// other records hold to it, and the events, notes and families that only it kept alive go too.
#include "editing/GrampsPatchers.hpp"
#include "editing/GrampsPatchersSupport.hpp"
#include "editing/XMLPatch.hpp"
#include "model/shared/Text.hpp"

namespace GrampsPatchers {

using namespace Support;

namespace {

// Every record whose handle the deleted person named; kept in document order.
struct Leftovers {
    std::vector<std::string> events;
    std::vector<std::string> notes;
};

Leftovers referencedRecords(pugi::xml_node person)
{
    Leftovers leftovers;
    for (pugi::xml_node child = person.first_child(); child; child = child.next_sibling()) {
        const pugi::xml_attribute link = child.attribute("hlink");
        if (!link)
            continue;
        if (XMLPatch::isElementNamed(child, "eventref"))
            leftovers.events.emplace_back(link.value());
        else if (XMLPatch::isElementNamed(child, "noteref"))
            leftovers.notes.emplace_back(link.value());
    }
    return leftovers;
}

// Removes the records of those handles that nothing in the document refers to any more.
void removeUnreferenced(const std::vector<std::string>& handles, ElementsByHandle& elements, PatchContext& context)
{
    for (const std::string& handle : handles) {
        const auto found = elements.find(handle);
        if (found == elements.end() || XMLPatch::referenceCount(handle, context.root) != 0)
            continue;
        XMLPatch::remove(found->second);
        elements.erase(found);
    }
}

// The references to the person that other records and the file's settings hold: family slots
// and children, associations ("personref") of other people, bookmarks and the home person.
void removeReferencesTo(std::string_view handle, PatchContext& context)
{
    for (const auto& [familyHandle, family] : context.familiesByHandle) {
        for (const std::string_view name : {"childref", "father", "mother"}) {
            for (const pugi::xml_node element : XMLPatch::children(family, name)) {
                if (!linksTo(element, handle))
                    continue;
                XMLPatch::remove(element);
                XMLPatch::touch(family);
            }
        }
    }
    for (const auto& [personHandle, person] : context.peopleByHandle) {
        for (const pugi::xml_node association : XMLPatch::children(person, "personref")) {
            if (!linksTo(association, handle))
                continue;
            XMLPatch::remove(association);
            XMLPatch::touch(person);
        }
    }
    for (pugi::xml_node section = context.root.first_child(); section; section = section.next_sibling()) {
        if (XMLPatch::isElementNamed(section, "bookmarks")) {
            for (const pugi::xml_node bookmark : XMLPatch::children(section, "bookmark")) {
                if (linksTo(bookmark, handle))
                    XMLPatch::remove(bookmark);
            }
        } else if (XMLPatch::isElementNamed(section, "people")) {
            if (const pugi::xml_attribute home = section.attribute("home"); home && sameHandle(home.value(), handle))
                section.remove_attribute(home);
        }
    }
}

}  // namespace

void applyCreatePerson(const TreeOps::CreatePerson& operation, PatchContext& context)
{
    context.claim(operation.record);
    const pugi::xml_node person =
        appendRecord(context, "people", "person", operation.record.handle, operation.record.id);
    setTextChild(toRawValue(operation.gender), "gender", person, 0);
    const pugi::xml_node name = insertChild(person, "name", endOfContent(person));
    XMLPatch::setAttribute(name, "type", "Birth Name");
    setTextChild(operation.firstName, "first", name, 0);
    setTextChild(operation.surname, "surname", name, endOfContent(name));
    context.peopleByHandle.insert_or_assign(operation.record.handle, person);
}

void applyDeletePerson(const TreeOps::DeletePerson& operation, PatchContext& context)
{
    const auto found = context.peopleByHandle.find(operation.handle);
    if (found == context.peopleByHandle.end())
        throw GrampsWriteError::personNotFound(operation.handle);
    const pugi::xml_node person = found->second;
    const std::string handle = person.attribute("handle").value();
    const std::vector<std::string> families = relatedFamilies(person);
    const Leftovers leftovers = referencedRecords(person);

    XMLPatch::remove(person);
    context.peopleByHandle.erase(found);
    removeReferencesTo(handle, context);

    removeUnreferenced(leftovers.events, context.eventsByHandle, context);
    removeUnreferenced(leftovers.notes, context.notesByHandle, context);
    discardIfPointless(families, context);
}

}  // namespace GrampsPatchers
