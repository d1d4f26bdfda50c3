#pragma once
// The text form of one person and of one marriage as the person editor edits them, and the
// difference of two such drafts: the edit that the view model queues as an operation.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editing/GrampsIdentityAllocator.hpp"
#include "model/GrampsDatabase.hpp"
#include "model/Records.hpp"

// The changed fields of one person; every optional field absent means unchanged. An empty
// text is a change like any other (the user cleared the field).
struct PersonEdit {
    std::string personHandle;
    std::optional<std::string> firstName;
    std::optional<std::string> surname;
    std::optional<Gender> gender;
    std::optional<std::string> birthDateText;  // as typed; read by GrampsDateLiteral::parse
    std::optional<std::string> birthPlace;
    std::optional<std::string> deathDateText;
    std::optional<std::string> deathPlace;
    std::optional<std::string> noteText;
    // Identities of records to create, set by the view model when the edit needs a birth or
    // death event or a note that the person does not have yet.
    std::optional<GrampsNewRecord> birthEventToCreate;
    std::optional<GrampsNewRecord> deathEventToCreate;
    std::optional<GrampsNewRecord> noteToCreate;

    // True when none of the eight value fields is set (the records to create do not count).
    bool isEmpty() const;
    // "First Name", "Surname", "Gender", "Birth Date", "Birth Place", "Death Date",
    // "Death Place", "Note": the set value fields, in that order.
    std::vector<std::string> changedFieldNames() const;

    bool operator==(const PersonEdit& other) const;  // texts by canonical equivalence
};

struct PersonDraft {
    std::string firstName;
    std::string surname;
    Gender gender = Gender::unknown;
    std::string birthDateText;  // when loaded, the display form of the stored date
    std::string birthPlace;
    std::string deathDateText;
    std::string deathPlace;
    std::string noteText;  // the text of the person's first note that resolves

    // The draft of a person as the database holds it (derived birth and death data).
    static PersonDraft fromPerson(const GrampsPerson& person, const GrampsDatabase& database);

    // The fields of this draft (the user's typing) that differ from the baseline; texts are
    // compared exactly (case and spaces count) up to canonical equivalence.
    PersonEdit edit(const PersonDraft& baseline, std::string_view personHandle) const;

    bool operator==(const PersonDraft& other) const;  // texts by canonical equivalence
};

struct FamilyEdit {
    std::string familyHandle;
    std::optional<std::string> marriageDateText;
    std::optional<std::string> marriagePlace;
    std::optional<GrampsNewRecord> eventToCreate;  // marriage event, ID prefix "E"

    bool isEmpty() const;  // neither text set; eventToCreate does not count
    bool operator==(const FamilyEdit& other) const;
};

struct FamilyDraft {
    std::string marriageDateText;  // when loaded, the display form of the stored date
    std::string marriagePlace;

    static FamilyDraft fromFamily(const GrampsFamily& family, const GrampsDatabase& database);
    FamilyEdit edit(const FamilyDraft& baseline, std::string_view familyHandle) const;

    bool operator==(const FamilyDraft& other) const;
};

// The record lookups that drafts, replay and writer share, so all three act on the same
// event or note of a person or family.
namespace DraftLookup {
// The first of the person's note handles that resolves in the notes table, or nothing.
const GrampsNote* firstNote(const GrampsPerson& person, const HandleMap<GrampsNote>& notes);
// The family's marriage event, chosen as the replay and the writer choose the event to edit:
// the first marriage event (list order, dangling handles skipped) that has a date, else the
// first marriage event, else nothing.
const GrampsEvent* marriageEvent(const GrampsFamily& family, const HandleMap<GrampsEvent>& events);
// That choice for any kind of event: among the handles, the first event of the kind with a
// date, else the first of the kind, else nothing. Works on a database's or a builder's table.
// With a person, only the events that are the person's own count.
template <class EventTable>
auto* eventToEdit(bool (*isKind)(std::string_view type), std::span<const RecordText> handles, EventTable& events,
                  const GrampsPerson* principal = nullptr)
{
    decltype(&events.begin()->second) firstOfKind = nullptr;
    for (const RecordText& handle : handles) {
        if (principal != nullptr && !principal->isPrincipalIn(handle))
            continue;
        const auto found = events.find(handle);
        if (found == events.end() || !isKind(found->second.type))
            continue;
        if (found->second.date)
            return &found->second;
        if (firstOfKind == nullptr)
            firstOfKind = &found->second;
    }
    return firstOfKind;
}
// The person's own event of the kind, chosen as above.
template <class EventTable>
auto* personEventToEdit(bool (*isKind)(std::string_view type), const GrampsPerson& person, EventTable& events)
{
    return eventToEdit(isKind, person.eventHandles, events, &person);
}
}  // namespace DraftLookup
