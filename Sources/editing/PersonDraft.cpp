/*
 * Loads the text of a person or a marriage from the database into a draft, and compares a changed
 * draft with the loaded one to get an edit holding just the fields that differ. Texts are compared
 * through Text::equal rather than byte by byte. A draft holds plain strings, so a missing value
 * and an empty one look alike there; in an edit, the optional tells an untouched field from a
 * cleared one. The lookups at the end pick the note and the marriage event that the loading
 * functions read.
 */
#include "editing/PersonDraft.hpp"

#include "model/shared/Text.hpp"

namespace {

// An absent text and an empty one are different here: the first means "leave alone", the second
// "clear".
bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Both sides are known to agree on having a value, so an absent `a` means both are absent and
    // neither is dereferenced.
    return !a || Text::equal(*a, *b);
}

// Sets `field` of an edit to the draft's text when it differs from the baseline's.
void setIfChanged(std::optional<std::string>& field, const std::string& draft, const std::string& baseline)
{
    // An equal text leaves `field` as it was, so the caller must pass a field that is still
    // absent.
    if (!Text::equal(draft, baseline))
        field = draft;
}

}  // namespace

// MARK: - PersonEdit

bool PersonEdit::isEmpty() const
{
    // Tests whether each field is present, not whether its text is empty: a birth place cleared
    // from "Oslo" to "" makes the edit non-empty. A new value field has to be added here, in
    // changedFieldNames(), in both comparisons and in PersonDraft::edit().
    return !firstName && !surname && !gender && !birthDateText && !birthPlace && !deathDateText && !deathPlace &&
           !noteText;
}

std::vector<std::string> PersonEdit::changedFieldNames() const
{
    std::vector<std::string> names;
    const auto add = [&names](bool isSet, const char* name) {
        if (isSet)
            names.emplace_back(name);
    };
    add(firstName.has_value(), "First Name");
    add(surname.has_value(), "Surname");
    add(gender.has_value(), "Gender");
    add(birthDateText.has_value(), "Birth Date");
    add(birthPlace.has_value(), "Birth Place");
    add(deathDateText.has_value(), "Death Date");
    add(deathPlace.has_value(), "Death Place");
    add(noteText.has_value(), "Note");
    return names;
}

bool PersonEdit::operator==(const PersonEdit& other) const
{
    // The records to create count here although isEmpty() ignores them, so two edits with the same
    // texts but different new identities are unequal.
    return Text::equal(personHandle, other.personHandle) && sameText(firstName, other.firstName) &&
           sameText(surname, other.surname) && gender == other.gender && sameText(birthDateText, other.birthDateText) &&
           sameText(birthPlace, other.birthPlace) && sameText(deathDateText, other.deathDateText) &&
           sameText(deathPlace, other.deathPlace) && sameText(noteText, other.noteText) &&
           birthEventToCreate == other.birthEventToCreate && deathEventToCreate == other.deathEventToCreate &&
           noteToCreate == other.noteToCreate;
}

// MARK: - PersonDraft

PersonDraft PersonDraft::fromPerson(const GrampsPerson& person, const GrampsDatabase& database)
{
    PersonDraft draft;
    draft.firstName = person.firstName;
    draft.surname = person.surname;
    draft.gender = person.gender;
    // Without a date the text stays "", the same as a date the user has cleared, so leaving an
    // absent date alone yields no change.
    if (person.birthDate)
        draft.birthDateText = person.birthDate->displayString();
    draft.birthPlace = person.birthPlace.value_or("");
    if (person.deathDate)
        draft.deathDateText = person.deathDate->displayString();
    draft.deathPlace = person.deathPlace.value_or("");
    // Has to use the shared lookup: the text shown must come from the same note that an edit of it
    // will later act on.
    if (const GrampsNote* note = DraftLookup::firstNote(person, database.notesByHandle))
        draft.noteText = note->text;
    return draft;
}

// Starts from an edit with all fields absent and fills in the differences. If the baseline has
// birth place "Oslo" and this draft has "", birthPlace becomes "" and the other fields stay
// absent. Dates are compared as text, so the same day typed in another form counts as a change.
PersonEdit PersonDraft::edit(const PersonDraft& baseline, std::string_view personHandle) const
{
    PersonEdit edit;
    // Copied from the view, so the edit does not depend on the caller's buffer. The handle is set
    // even when nothing changed; isEmpty() ignores it.
    edit.personHandle = std::string(personHandle);
    setIfChanged(edit.firstName, firstName, baseline.firstName);
    setIfChanged(edit.surname, surname, baseline.surname);
    if (gender != baseline.gender)
        edit.gender = gender;
    setIfChanged(edit.birthDateText, birthDateText, baseline.birthDateText);
    setIfChanged(edit.birthPlace, birthPlace, baseline.birthPlace);
    setIfChanged(edit.deathDateText, deathDateText, baseline.deathDateText);
    setIfChanged(edit.deathPlace, deathPlace, baseline.deathPlace);
    setIfChanged(edit.noteText, noteText, baseline.noteText);
    return edit;
}

bool PersonDraft::operator==(const PersonDraft& other) const
{
    return Text::equal(firstName, other.firstName) && Text::equal(surname, other.surname) && gender == other.gender &&
           Text::equal(birthDateText, other.birthDateText) && Text::equal(birthPlace, other.birthPlace) &&
           Text::equal(deathDateText, other.deathDateText) && Text::equal(deathPlace, other.deathPlace) &&
           Text::equal(noteText, other.noteText);
}

// MARK: - FamilyEdit and FamilyDraft

bool FamilyEdit::isEmpty() const
{
    return !marriageDateText && !marriagePlace;
}

bool FamilyEdit::operator==(const FamilyEdit& other) const
{
    return Text::equal(familyHandle, other.familyHandle) && sameText(marriageDateText, other.marriageDateText) &&
           sameText(marriagePlace, other.marriagePlace) && eventToCreate == other.eventToCreate;
}

FamilyDraft FamilyDraft::fromFamily(const GrampsFamily& family, const GrampsDatabase& database)
{
    FamilyDraft draft;
    const GrampsEvent* event = DraftLookup::marriageEvent(family, database.eventsByHandle);
    // A family without a marriage event gets the empty draft, which then serves as the baseline
    // for typing one in.
    if (event == nullptr)
        return draft;
    if (event->date)
        draft.marriageDateText = event->date->displayString();
    if (event->placeHandle) {
        // A place handle that does not resolve leaves the place text empty, the same as an event
        // without a place.
        if (const GrampsPlace* place = database.place(*event->placeHandle))
            draft.marriagePlace = place->name;
    }
    return draft;
}

FamilyEdit FamilyDraft::edit(const FamilyDraft& baseline, std::string_view familyHandle) const
{
    FamilyEdit edit;
    edit.familyHandle = std::string(familyHandle);
    setIfChanged(edit.marriageDateText, marriageDateText, baseline.marriageDateText);
    setIfChanged(edit.marriagePlace, marriagePlace, baseline.marriagePlace);
    return edit;
}

bool FamilyDraft::operator==(const FamilyDraft& other) const
{
    return Text::equal(marriageDateText, other.marriageDateText) && Text::equal(marriagePlace, other.marriagePlace);
}

// MARK: - Shared lookups

namespace DraftLookup {

const GrampsNote* firstNote(const GrampsPerson& person, const HandleMap<GrampsNote>& notes)
{
    // Dangling handles are skipped: with handles {A, B} and only B in the table, B's note is
    // returned. The pointer refers into `notes`, so it must not be used after that entry is gone.
    for (const RecordText& handle : person.noteHandles) {
        if (const auto found = notes.find(handle); found != notes.end())
            return &found->second;
    }
    return nullptr;
}

const GrampsEvent* marriageEvent(const GrampsFamily& family, const HandleMap<GrampsEvent>& events)
{
    // No person is passed, so the test for a person's own events is off and the family's whole
    // list is considered. An undated marriage followed by a dated one gives the second.
    return eventToEdit(&EventType::isMarriage, family.eventHandles, events);
}

}  // namespace DraftLookup
