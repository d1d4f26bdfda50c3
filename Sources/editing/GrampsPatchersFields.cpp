// The field edits: a person's gender, names, birth and death date and place and note, and the
// date and place of a family's marriage. Fields an edit leaves absent are not touched; a field
// that is present but empty clears the value in the file.
//
// The records edited are the ones the window shows: the name the reader takes the person's
// names from, the event picked by the same rule as the replay (the first of its kind with a
// date, else the first of its kind, by the reader's event words), and the first note that
// resolves.
#include "editing/GrampsDateLiteral.hpp"
#include "editing/GrampsPatchers.hpp"
#include "editing/GrampsPatchersSupport.hpp"
#include "editing/XMLPatch.hpp"
#include "model/GrampsParser.hpp"
#include "model/shared/Text.hpp"

namespace GrampsPatchers {

using namespace Support;

namespace {

using TypePredicate = bool (*)(std::string_view);

struct EventKind {
    const char* typeName;  // the type of a new event
    TypePredicate matches;
    bool principalOnly;  // a person's own events only, by the reference's role
};

constexpr EventKind kBirth{"Birth", &EventType::isBirth, true};
constexpr EventKind kDeath{"Death", &EventType::isDeath, true};
constexpr EventKind kMarriage{"Marriage", &EventType::isMarriage, false};

constexpr std::string_view kDateElements[]{"dateval", "daterange", "datespan", "datestr"};

// The event's type as the reader takes it: the text of its last "type" child.
std::string eventType(pugi::xml_node event)
{
    std::string type;
    for (const pugi::xml_node element : XMLPatch::children(event, "type"))
        type = XMLPatch::textOf(element);
    return type;
}

// Whether the reader finds a date in the event.
bool hasDate(pugi::xml_node event)
{
    for (pugi::xml_node child = event.first_child(); child; child = child.next_sibling()) {
        const std::string_view name = XMLPatch::localName(child);
        if (name == "dateval" && child.attribute("val"))
            return true;
        if ((name == "daterange" || name == "datespan") &&
            (*child.attribute("start").value() != '\0' || *child.attribute("stop").value() != '\0'))
            return true;
        if (name == "datestr" && *child.attribute("val").value() != '\0')
            return true;
    }
    return false;
}

// Among the events that the owner's "eventref" children name (unresolved ones skipped, and for
// a person the events that are not the person's own), the first of the kind that has a date,
// else the first of the kind.
pugi::xml_node existingEvent(const EventKind& kind, pugi::xml_node owner, PatchContext& context)
{
    pugi::xml_node firstOfKind;
    for (const pugi::xml_node reference : XMLPatch::children(owner, "eventref")) {
        if (kind.principalOnly && !EventRole::isPrincipal(reference.attribute("role").value()))
            continue;
        const pugi::xml_node event = lookup(context.eventsByHandle, reference.attribute("hlink").value());
        if (!event || !kind.matches(eventType(event)))
            continue;
        if (hasDate(event))
            return event;
        if (!firstOfKind)
            firstOfKind = event;
    }
    return firstOfKind;
}

// A new event of the kind, with the record's identity (claimed) or one drawn here, at the end of
// the "events" section; no reference to it is added.
pugi::xml_node makeEvent(const EventKind& kind, const std::optional<GrampsNewRecord>& record, PatchContext& context)
{
    const GrampsNewRecord identity = claimOrDraw(record, "E", context);
    const std::string& handle = identity.handle;
    const std::string& id = identity.id;
    const pugi::xml_node event = appendRecord(context, "events", "event", handle, id);
    setTextChild(kind.typeName, "type", event, 0);
    context.eventsByHandle.insert_or_assign(handle, event);
    return event;
}

void addEventRef(pugi::xml_node owner, std::span<const std::string_view> predecessors, pugi::xml_node event,
                 std::string_view role)
{
    const pugi::xml_node reference = insertChild(owner, "eventref", positionAfter(predecessors, owner));
    XMLPatch::setAttribute(reference, "hlink", event.attribute("handle").value());
    XMLPatch::setAttribute(reference, "role", role);
}

void setDate(const GrampsDateLiteral& date, pugi::xml_node event)
{
    for (const std::string_view name : kDateElements) {
        for (const pugi::xml_node element : XMLPatch::children(event, name))
            XMLPatch::remove(element);
    }
    const auto add = [&](std::string_view name) { return insertChild(event, name, positionAfter({"type"}, event)); };
    switch (date.kind) {
    case GrampsDateLiteral::Kind::value: {
        const pugi::xml_node element = add("dateval");
        XMLPatch::setAttribute(element, "val", date.first);
        if (date.modifier) {
            const std::string& modifier = *date.modifier;
            if (modifier == "about" || modifier == "before" || modifier == "after")
                XMLPatch::setAttribute(element, "type", modifier);
            else if (modifier == "estimated" || modifier == "calculated")
                XMLPatch::setAttribute(element, "quality", modifier);
        }
        break;
    }
    case GrampsDateLiteral::Kind::range: {
        const pugi::xml_node element = add("daterange");
        XMLPatch::setAttribute(element, "start", date.first);
        XMLPatch::setAttribute(element, "stop", date.second);
        break;
    }
    case GrampsDateLiteral::Kind::text:
        XMLPatch::setAttribute(add("datestr"), "val", date.first);
        break;
    case GrampsDateLiteral::Kind::none:
        break;
    }
}

// The place's name as the reader takes it: its first "pname", by "value" or else by content.
std::string placeName(pugi::xml_node place)
{
    const pugi::xml_node name = XMLPatch::firstChild(place, "pname");
    if (const pugi::xml_attribute value = name.attribute("value"))
        return value.value();
    return XMLPatch::textOf(name);
}

// The place of that (trimmed) name, ignoring letter case and the spaces around stored names:
// the first by handle, as the replay picks it. A new place of type "Unknown" when there is none.
std::string placeHandle(std::string_view name, PatchContext& context)
{
    const std::string wanted = Text::lower(name);
    for (const auto& [handle, place] : context.placesByHandle) {
        if (Text::equal(Text::lower(Text::trimView(placeName(place))), wanted))
            return handle;
    }
    std::string handle = context.newHandle();
    const pugi::xml_node place = appendRecord(context, "places", "placeobj", handle, context.newID("P"));
    XMLPatch::setAttribute(place, "type", "Unknown");
    XMLPatch::setAttribute(insertChild(place, "pname", 0), "value", name);
    context.placesByHandle.insert_or_assign(handle, place);
    context.placeHandlesByName.try_emplace(wanted, handle);
    return handle;
}

void setPlace(std::string_view name, pugi::xml_node event, PatchContext& context)
{
    for (const pugi::xml_node element : XMLPatch::children(event, "place"))
        XMLPatch::remove(element);
    if (name.empty())
        return;
    const std::string handle = placeHandle(name, context);
    const pugi::xml_node place =
        insertChild(event, "place", positionAfter({"datestr", "datespan", "daterange", "dateval", "type"}, event));
    XMLPatch::setAttribute(place, "hlink", handle);
}

// The birth, death or marriage part of an edit. A new event is created (and referenced through
// `addReference`) only when there is a date or a place to put into it, with the record's
// identity or, when `drawMissingRecord` allows it, one drawn here.
template <class AddReference>
void applyEventFields(const EventKind& kind, const std::optional<std::string>& dateText,
                      const std::optional<std::string>& place, const std::optional<GrampsNewRecord>& record,
                      bool drawMissingRecord, pugi::xml_node owner, PatchContext& context, AddReference&& addReference)
{
    if (!dateText && !place)
        return;
    std::optional<GrampsDateLiteral> date;
    if (dateText)
        date = GrampsDateLiteral::parse(*dateText);
    std::optional<std::string> trimmedPlace;
    if (place)
        trimmedPlace = Text::trim(*place);

    pugi::xml_node event = existingEvent(kind, owner, context);
    if (!event) {
        const bool hasContent = (dateText && !Text::isBlank(*dateText)) || (trimmedPlace && !trimmedPlace->empty());
        if (!hasContent || (!record && !drawMissingRecord))
            return;
        event = makeEvent(kind, record, context);
        addReference(event);
    }
    if (date)
        setDate(*date, event);
    if (trimmedPlace)
        setPlace(*trimmedPlace, event, context);
    XMLPatch::touch(event);
    XMLPatch::touch(owner);
}

// The name element that a name edit changes: the one the reader shows.
pugi::xml_node primaryName(pugi::xml_node person)
{
    return GrampsParser::preferredNameElement(person);
}

pugi::xml_node makeNameElement(pugi::xml_node person)
{
    const pugi::xml_node name = insertChild(person, "name", positionAfter({"name", "gender"}, person));
    XMLPatch::setAttribute(name, "type", "Birth Name");
    return name;
}

void setSurname(std::string_view text, pugi::xml_node name)
{
    std::vector<pugi::xml_node> surnames = XMLPatch::children(name, "surname");
    for (std::size_t i = 1; i < surnames.size(); ++i)
        XMLPatch::remove(surnames[i]);
    const std::string trimmed = Text::trim(text);
    if (trimmed.empty()) {
        if (!surnames.empty())
            XMLPatch::remove(surnames.front());
        return;
    }
    if (!surnames.empty()) {
        surnames.front().remove_attribute("prefix");
        XMLPatch::replaceContent(surnames.front(), trimmed);
        return;
    }
    XMLPatch::replaceContent(insertChild(name, "surname", positionAfter({"surname", "call", "first"}, name)), trimmed);
}

// Sets, clears or creates the person's note: the first "noteref" that resolves is the note.
void applyNote(std::string_view text, const std::optional<GrampsNewRecord>& record, pugi::xml_node person,
               PatchContext& context)
{
    const std::string trimmed = Text::trim(text);
    for (const pugi::xml_node reference : XMLPatch::children(person, "noteref")) {
        const std::string handle = reference.attribute("hlink").value();
        const auto found = context.notesByHandle.find(handle);
        if (found == context.notesByHandle.end())
            continue;
        const pugi::xml_node note = found->second;
        if (!trimmed.empty()) {
            setTextChild(trimmed, "text", note, 0);
            // The formatting ranges belonged to the old text.
            for (const pugi::xml_node style : XMLPatch::children(note, "style"))
                XMLPatch::remove(style);
            XMLPatch::touch(note);
            return;
        }
        // The person lets go of the note; the note goes only when nothing else refers to it.
        for (const pugi::xml_node other : XMLPatch::children(person, "noteref")) {
            if (linksTo(other, handle))
                XMLPatch::remove(other);
        }
        if (XMLPatch::referenceCount(handle, context.root) == 0) {
            XMLPatch::remove(note);
            context.notesByHandle.erase(found);
        }
        return;
    }
    if (trimmed.empty())
        return;
    const GrampsNewRecord identity = claimOrDraw(record, "N", context);
    const std::string& handle = identity.handle;
    const std::string& id = identity.id;
    const pugi::xml_node note = appendRecord(context, "notes", "note", handle, id);
    XMLPatch::setAttribute(note, "type", "Person Note");
    setTextChild(trimmed, "text", note, 0);
    const pugi::xml_node reference = insertChild(person, "noteref", positionAfter(personNoteRef, person));
    XMLPatch::setAttribute(reference, "hlink", handle);
    context.notesByHandle.insert_or_assign(handle, note);
}

}  // namespace

void applyPersonEdit(const PersonEdit& edit, PatchContext& context)
{
    const pugi::xml_node person = lookup(context.peopleByHandle, edit.personHandle);
    if (!person)
        throw GrampsWriteError::personNotFound(edit.personHandle);

    if (edit.gender) {
        setTextChild(toRawValue(*edit.gender), "gender", person, 0);
        XMLPatch::touch(person);
    }
    if (edit.firstName || edit.surname) {
        pugi::xml_node name = primaryName(person);
        if (!name)
            name = makeNameElement(person);
        if (edit.firstName)
            setTextChild(*edit.firstName, "first", name, 0);
        if (edit.surname)
            setSurname(*edit.surname, name);
        XMLPatch::touch(person);
    }

    const auto referenceFromPerson = [&](pugi::xml_node event) {
        addEventRef(person, personEventRef, event, "Primary");
    };
    applyEventFields(kBirth, edit.birthDateText, edit.birthPlace, edit.birthEventToCreate, true, person, context,
                     referenceFromPerson);
    applyEventFields(kDeath, edit.deathDateText, edit.deathPlace, edit.deathEventToCreate, true, person, context,
                     referenceFromPerson);

    if (edit.noteText) {
        applyNote(*edit.noteText, edit.noteToCreate, person, context);
        XMLPatch::touch(person);
    }
}

void applyFamilyEdit(const FamilyEdit& edit, PatchContext& context)
{
    const pugi::xml_node family = lookup(context.familiesByHandle, edit.familyHandle);
    // Saying "saved" for a marriage edit that went nowhere would lose the user's change unseen.
    if (!family)
        throw GrampsWriteError::verificationFailed("the family of the edited marriage is no longer in the file");
    applyEventFields(kMarriage, edit.marriageDateText, edit.marriagePlace, edit.eventToCreate, false, family, context,
                     [&](pugi::xml_node event) { addEventRef(family, familyEventRef, event, "Family"); });
}

}  // namespace GrampsPatchers
