/*
 * Replays tree operations on a GrampsDatabaseBuilder by changing its tables of people, families,
 * events, notes and places in place. Operations run in the given order, each on the result of the
 * one before, so a person has to be created before another operation can link them. A relationship
 * is stored twice, as a slot or child entry in the family and as a family handle in the person,
 * and the handlers update the family while the link and unlink helpers update the person. Persons
 * that change lose their derived fields. Handlers that take something away finish with a Sweep,
 * which removes families, events and notes left without a purpose.
 */
#include "editing/GrampsOperationPreview.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "editing/GrampsDateLiteral.hpp"
#include "model/shared/Text.hpp"

namespace GrampsOperationPreview {
namespace {

using GrampsIdentity::sameHandle;

// placeHandle() appends a counter to this prefix to name the places it has to create.
constexpr std::string_view kDraftPlacePrefix = "_quillomet-draft-place-";

// An empty slot never matches, not even an empty handle, so callers need no separate test for a
// missing father or mother.
bool sameSlot(const CompactOptional<RecordText>& slot, std::string_view handle)
{
    return slot && sameHandle(*slot, handle);
}

bool contains(std::span<const RecordText> list, std::string_view handle)
{
    return std::any_of(list.begin(), list.end(), [&](const RecordText& h) { return sameHandle(h, handle); });
}

// Drops every element equal to the handle; returns whether any was dropped.
bool removeAll(CompactList<RecordText>& list, std::string_view handle)
{
    return erase_if(list, [&](const RecordText& h) { return sameHandle(h, handle); }) > 0;
}

// Ascending handle order: Unicode scalar order of the NFC forms (UTF-8 byte order is scalar order).
bool handleLess(std::string_view a, std::string_view b)
{
    // ASCII text is already its own NFC form, so plain byte order gives the same answer without
    // building two normalized strings.
    if (Text::isAscii(a) && Text::isAscii(b))
        return a < b;
    return Text::nfc(a) < Text::nfc(b);
}

using TypePredicate = bool (*)(std::string_view);

// The same predicate serves both finding and classifying events, so isOfKind(), existingEvent()
// and applyEventFields() agree on what counts as a birth, death or marriage.
TypePredicate predicateFor(EventKind kind)
{
    switch (kind) {
    case EventKind::birth:
        return &EventType::isBirth;
    case EventKind::death:
        return &EventType::isDeath;
    case EventKind::marriage:
        break;
    }
    // Marriage leaves the switch by break, which gives the function a return value on every path
    // while the switch still names each kind.
    return &EventType::isMarriage;
}

// A changed person keeps only its stored fields; build() derives the rest again.
void markChanged(GrampsPerson& person)
{
    person.birthDate.reset();
    person.birthPlace.reset();
    person.deathDate.reset();
    person.deathPlace.reset();
    person.hasDeathEvidence = false;
}

// Null means the handle is not in the table; the operations take that as a reason to skip the step
// or stop. The pointer refers to the stored record, so writes through it change the builder
// directly.
GrampsPerson* findPerson(std::string_view handle, GrampsDatabaseBuilder& builder)
{
    const auto found = builder.peopleByHandle.find(handle);
    return found == builder.peopleByHandle.end() ? nullptr : &found->second;
}

GrampsFamily* findFamily(std::string_view handle, GrampsDatabaseBuilder& builder)
{
    const auto found = builder.familiesByHandle.find(handle);
    return found == builder.familiesByHandle.end() ? nullptr : &found->second;
}

// A new family record with the identity of the record to create, stored in the builder.
GrampsFamily& storeNewFamily(const GrampsNewRecord& record, std::optional<std::string> relationship,
                             GrampsDatabaseBuilder& builder)
{
    // Both parent slots and the child list start empty. The caller fills them through the returned
    // reference and also has to add the family's handle to the persons concerned. A family already
    // stored under this handle is replaced.
    GrampsFamily family;
    family.id = record.id;
    family.handle = record.handle;
    family.relationship = std::move(relationship);
    return builder.familiesByHandle.insert_or_assign(record.handle, std::move(family)).first->second;
}

// The birth, death or marriage part of an edit: finds the event to change among the owner's
// events, or creates one from the record; sets its date and place. Returns the handle of a
// new event, which the caller appends to the owner's event list.
std::optional<std::string> applyEventFields(EventKind kind, const std::optional<std::string>& dateText,
                                            const std::optional<std::string>& place,
                                            const std::optional<GrampsNewRecord>& record,
                                            std::span<const RecordText> ownerEvents, GrampsDatabaseBuilder& builder,
                                            const GrampsPerson* principal = nullptr)
{
    // An absent text means "leave this field alone", while a present but blank place means "clear
    // it". With neither text given there is nothing to change and no event is looked up.
    if (!dateText && !place)
        return std::nullopt;
    std::optional<GrampsDateLiteral> literal;
    if (dateText)
        literal = GrampsDateLiteral::parse(*dateText);
    std::optional<std::string> trimmedPlace;
    if (place)
        trimmedPlace = Text::trim(*place);

    // Shared by the edit of an existing event and the creation of a new one. The place is resolved
    // only in here, because placeHandle() may add a place to the builder; an edit that ends
    // without touching an event therefore leaves no stray place behind.
    const auto setFields = [&](GrampsEvent& event) {
        if (literal)
            event.date = literal->grampsDate();
        if (trimmedPlace) {
            if (trimmedPlace->empty())
                event.placeHandle.reset();
            else
                event.placeHandle = placeHandle(*trimmedPlace, builder);
        }
    };

    // An event that is found is changed in place, and the empty result tells the caller that its
    // event list needs no new entry. Person edits pass the person as principal; the marriage edit
    // passes none.
    if (GrampsEvent* existing =
            DraftLookup::eventToEdit(predicateFor(kind), ownerEvents, builder.eventsByHandle, principal)) {
        setFields(*existing);
        return std::nullopt;
    }
    // Blank texts never bring an empty event into being: the user asked for nothing.
    const bool hasContent = (dateText && !Text::isBlank(*dateText)) || (trimmedPlace && !trimmedPlace->empty());
    // Creation needs both an identity for the event and something to put in it. A date of "  "
    // with an empty place gives hasContent false, so no event appears even when a record was
    // supplied.
    if (!record || !hasContent)
        return std::nullopt;
    GrampsEvent event;
    event.id = record->id;
    event.handle = record->handle;
    event.type = typeName(kind);
    setFields(event);
    // The event is in the table before its handle is returned, so the handle the caller appends
    // resolves from the start.
    builder.eventsByHandle.insert_or_assign(record->handle, std::move(event));
    return record->handle;
}

// A few handles (the records one operation may orphan or discard) and a fast test of whether
// a list element is one of them: byte equality first; canonical equivalence only costs when
// a text outside ASCII is involved.
class FewHandles {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // Duplicates are refused, so no two entries name the same record. dropListed() depends on
    // this: it erases one entry per match and would otherwise leave a second one behind.
    void add(const std::string& handle)
    {
        if (find(handle) != npos)
            return;
        handles_.push_back(handle);
        // The flag only ever goes from true to false, and dropListed() does not set it back. After
        // the last non-ASCII handle is dropped, find() merely does some extra comparisons; its
        // answers stay the same.
        allAscii_ = allAscii_ && Text::isAscii(handle);
    }

    bool empty() const { return handles_.empty(); }
    const std::vector<RecordText>& handles() const { return handles_; }

    std::size_t find(std::string_view text) const
    {
        for (std::size_t i = 0; i < handles_.size(); ++i) {
            if (text == handles_[i])
                return i;
        }
        // Two ASCII texts are canonically equivalent only when their bytes are equal, and the loop
        // above has already ruled that out. Only a text such as an "é", which can be written as
        // one code point or as a letter plus an accent, needs the slower second loop.
        if (allAscii_ && Text::isAscii(text))
            return npos;
        for (std::size_t i = 0; i < handles_.size(); ++i) {
            if (Text::equal(text, handles_[i]))
                return i;
        }
        return npos;
    }

    // Forgets every handle that the list names.
    void dropListed(std::span<const RecordText> list)
    {
        for (const RecordText& element : list) {
            if (handles_.empty())
                return;
            // The index is used at once, since erasing shifts the later entries. Elements that
            // name no candidate are passed over.
            if (const std::size_t i = find(element); i != npos)
                handles_.erase(handles_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }

    // Whether the list names one of these handles.
    bool listsAny(std::span<const RecordText> list) const
    {
        return !handles_.empty() && std::any_of(list.begin(), list.end(),
                                                [this](const RecordText& element) { return find(element) != npos; });
    }

    // Removes the list's elements that are one of these handles; returns whether any was.
    bool removeFrom(CompactList<RecordText>& list) const
    {
        if (handles_.empty())
            return false;
        return erase_if(list, [this](const RecordText& element) { return find(element) != npos; }) > 0;
    }

private:
    std::vector<RecordText> handles_;
    bool allAscii_ = true;
};

// The clean-up after a deletion or an unlink, with as few walks over the big tables as
// possible: families are walked once for events they still list, people once for everything
// (discarded families to strip, events and notes they still list).
class Sweep {
public:
    // The removed person's events and notes that exist: candidates for removal.
    void collectCandidates(const GrampsPerson& removedPerson, const GrampsDatabaseBuilder& builder)
    {
        // Only handles that resolve become candidates. The person has to be out of the people
        // table before sweepPeople() runs, or their own lists would count as a remaining use and
        // keep all of these records.
        for (const RecordText& handle : removedPerson.eventHandles) {
            if (builder.eventsByHandle.contains(handle))
                events_.add(handle);
        }
        for (const RecordText& handle : removedPerson.noteHandles) {
            if (builder.notesByHandle.contains(handle))
                notes_.add(handle);
        }
    }

    // Events listed by a family stay (also by a family about to be discarded).
    void sweepFamilies(const GrampsDatabaseBuilder& builder)
    {
        // With no candidates left the walk has nothing to decide, so it is skipped here and cut
        // short below as soon as the last candidate turns out to be in use.
        if (events_.empty())
            return;
        for (const auto& [key, family] : builder.familiesByHandle) {
            events_.dropListed(family.eventHandles);
            if (events_.empty())
                return;
        }
    }

    // Removes the families that have no child and fewer than two parents, in ascending
    // handle order. Their events stay.
    void discardPointlessFamilies(std::vector<RecordText> familyHandles, GrampsDatabaseBuilder& builder)
    {
        std::sort(familyHandles.begin(), familyHandles.end(), handleLess);
        for (const RecordText& handle : familyHandles) {
            // The same handle may be passed twice, for instance when a person lists a family both
            // as child and as parent. The second lookup then finds nothing and is skipped.
            const auto found = builder.familiesByHandle.find(handle);
            if (found == builder.familiesByHandle.end())
                continue;
            const GrampsFamily& family = found->second;
            const int parents = (family.fatherHandle ? 1 : 0) + (family.motherHandle ? 1 : 0);
            // A couple without children stays (two parents), and so does a family with one child
            // and no parents. One parent and no child, or nobody at all, means the family goes.
            if (!family.childHandles.empty() || parents >= 2)
                continue;
            builder.familiesByHandle.erase(found);
            // Remembered so that sweepPeople() can take the handle out of the lists of those who
            // still point to the family, such as the one remaining parent.
            families_.add(handle);
        }
    }

    // One walk over the people: strips discarded families from their lists (discarding one
    // family never changes whether another is pointless) and keeps the events and notes that
    // someone still lists.
    void sweepPeople(GrampsDatabaseBuilder& builder)
    {
        // One of the three sets is enough to need the walk. discardIfPointless() fills only the
        // families and discardOrphans() only the events and notes, and the unused sets cost next
        // to nothing.
        if (families_.empty() && events_.empty() && notes_.empty())
            return;
        // Read first, so that only the persons that change are taken out of a shared version.
        std::vector<RecordText> stripped;
        // Keys are collected instead of changing persons during the walk. Each person is also
        // asked about events and notes here, so by the end of the loop those two sets hold just
        // what no person lists.
        for (const auto& [key, person] : std::as_const(builder.peopleByHandle)) {
            events_.dropListed(person.eventHandles);
            notes_.dropListed(person.noteHandles);
            if (families_.listsAny(person.childOfFamilyHandles) || families_.listsAny(person.parentInFamilyHandles))
                stripped.push_back(key);
        }
        for (const RecordText& handle : stripped) {
            GrampsPerson& person = builder.peopleByHandle.find(handle)->second;
            families_.removeFrom(person.childOfFamilyHandles);
            families_.removeFrom(person.parentInFamilyHandles);
            markChanged(person);
        }
    }

    // The candidates nobody lists any more.
    void removeOrphans(GrampsDatabaseBuilder& builder) const
    {
        // Has to come last: until sweepFamilies() and sweepPeople() have run, the sets still hold
        // candidates that others may be using.
        for (const RecordText& handle : events_.handles())
            builder.eventsByHandle.erase(handle);
        for (const RecordText& handle : notes_.handles())
            builder.notesByHandle.erase(handle);
    }

private:
    FewHandles events_;
    FewHandles notes_;
    FewHandles families_;
};

}  // namespace

// MARK: - Dispatch

void apply(std::span<const TreeOperation> operations, GrampsDatabaseBuilder& builder)
{
    // Order matters, because each operation sees the tables as the earlier ones left them.
    // Creating a father and then setting him as parent works, while the reverse order would find
    // no father and skip the second step.
    for (const TreeOperation& operation : operations)
        apply(operation, builder);
}

void apply(const TreeOperation& operation, GrampsDatabaseBuilder& builder)
{
    // The visitor has one handler per kind of operation, and std::visit needs one for each
    // alternative, so a new kind added to the variant without a handler here does not compile.
    std::visit(TreeOps::Overloaded{
                   [&](const PersonEdit& op) { applyPersonEdit(op, builder); },
                   [&](const FamilyEdit& op) { applyFamilyEdit(op, builder); },
                   [&](const TreeOps::CreatePerson& op) { applyCreatePerson(op, builder); },
                   [&](const TreeOps::DeletePerson& op) { applyDeletePerson(op, builder); },
                   [&](const TreeOps::SetParent& op) { applySetParent(op, builder); },
                   [&](const TreeOps::RemoveParent& op) { applyRemoveParent(op, builder); },
                   [&](const TreeOps::AddSpouse& op) { applyAddSpouse(op, builder); },
                   [&](const TreeOps::RemoveSpouse& op) { applyRemoveSpouse(op, builder); },
                   [&](const TreeOps::AddChild& op) { applyAddChild(op, builder); },
                   [&](const TreeOps::RemoveChild& op) { applyRemoveChild(op, builder); },
               },
               operation);
}

// MARK: - Shared steps

void linkParent(std::string_view personHandle, std::string_view familyHandle, GrampsDatabaseBuilder& builder)
{
    // Updates only the person's side; the caller sets the father or mother slot. Calling it again
    // for the same family changes nothing, which lets the operations call it without first
    // checking whether the link exists.
    GrampsPerson* person = findPerson(personHandle, builder);
    if (person == nullptr || contains(person->parentInFamilyHandles, familyHandle))
        return;
    person->parentInFamilyHandles.emplace_back(familyHandle);
    markChanged(*person);
}

void linkChild(std::string_view personHandle, std::string_view familyHandle, GrampsDatabaseBuilder& builder)
{
    // The counterpart of linkParent() for children: it adds the family to the person's list at
    // most once and leaves the family's child list to the caller.
    GrampsPerson* person = findPerson(personHandle, builder);
    if (person == nullptr || contains(person->childOfFamilyHandles, familyHandle))
        return;
    person->childOfFamilyHandles.emplace_back(familyHandle);
    markChanged(*person);
}

void unlinkParentIfUnused(std::string_view personHandle, std::string_view familyHandle, GrampsDatabaseBuilder& builder)
{
    GrampsPerson* person = findPerson(personHandle, builder);
    if (person == nullptr)
        return;
    // Call this after clearing the slot, since it reads the family again. The person may hold the
    // other slot as well, and then the link is still needed. When the family itself no longer
    // exists, the link is removed.
    if (const GrampsFamily* family = findFamily(familyHandle, builder)) {
        if (sameSlot(family->fatherHandle, personHandle) || sameSlot(family->motherHandle, personHandle))
            return;
    }
    removeAll(person->parentInFamilyHandles, familyHandle);
    markChanged(*person);
}

void discardIfPointless(std::vector<RecordText> familyHandles, GrampsDatabaseBuilder& builder)
{
    // Discards those of the given families that are pointless and strips their handles from
    // everyone who lists them. No events or notes are collected, so none are removed.
    Sweep sweep;
    sweep.discardPointlessFamilies(std::move(familyHandles), builder);
    sweep.sweepPeople(builder);
}

void discardOrphans(const GrampsPerson& removedPerson, GrampsDatabaseBuilder& builder)
{
    // The person must already be gone from the people table, as their own lists would otherwise
    // keep every candidate. The steps narrow the candidates first by the families, then by the
    // people, and delete what is left.
    Sweep sweep;
    sweep.collectCandidates(removedPerson, builder);
    sweep.sweepFamilies(builder);
    sweep.sweepPeople(builder);
    sweep.removeOrphans(builder);
}

const char* typeName(EventKind kind)
{
    // These names are written into events that applyEventFields() creates, so the predicates used
    // for lookup have to recognize them; a later edit would otherwise create a second event
    // instead of changing the first.
    switch (kind) {
    case EventKind::birth:
        return "Birth";
    case EventKind::death:
        return "Death";
    case EventKind::marriage:
        break;
    }
    return "Marriage";
}

bool isOfKind(std::string_view eventType, EventKind kind)
{
    return predicateFor(kind)(eventType);
}

const GrampsEvent* existingEvent(EventKind kind, std::span<const RecordText> among,
                                 const GrampsDatabaseBuilder& builder)
{
    // Uses the same lookup as applyEventFields(), but without a principal and without changing the
    // builder.
    return DraftLookup::eventToEdit(predicateFor(kind), among, builder.eventsByHandle);
}

// Returns the place with this name, ignoring case, or creates one. The name has to arrive trimmed,
// because it is compared and stored as given. If "Paris" creates a draft place, a later "paris"
// finds that place again and keeps its first spelling.
std::string placeHandle(std::string_view trimmedName, GrampsDatabaseBuilder& builder)
{
    const std::string wanted = Text::lower(trimmedName);
    const RecordText* best = nullptr;
    for (const auto& [key, place] : std::as_const(builder.placesByHandle)) {
        // Several places may share a name, and the lowest handle wins whatever order the table is
        // walked in. Comparing handles first skips the costlier lowercasing for places that could
        // not win anyway.
        if (best != nullptr && !handleLess(key, *best))
            continue;
        if (Text::equal(Text::lower(Text::trimView(place.name)), wanted))
            best = &key;
    }
    if (best != nullptr)
        return *best;

    // Tries 1, 2, 3 and so on until a handle is free: with the first two taken, the new place gets
    // the number 3. The place is stored under that handle before it is returned.
    for (unsigned long long n = 1;; ++n) {
        std::string handle(kDraftPlacePrefix);
        handle += std::to_string(n);
        if (builder.placesByHandle.contains(handle))
            continue;
        GrampsPlace place;
        place.handle = handle;
        place.name = std::string(trimmedName);
        place.type = "Unknown";
        builder.placesByHandle.emplace(handle, std::move(place));
        return handle;
    }
}

void applyNote(std::string_view text, const std::optional<GrampsNewRecord>& record, GrampsPerson& person,
               GrampsDatabaseBuilder& builder)
{
    const std::string trimmed = Text::trim(text);
    // Only the first note that resolves is edited; handles without a record are passed over. If
    // none resolves, the code after the loop may create a note.
    for (const RecordText& handle : person.noteHandles) {
        const auto found = builder.notesByHandle.find(handle);
        if (found == builder.notesByHandle.end())
            continue;
        if (trimmed.empty()) {
            // The person lets go of the note; the record goes only when nobody else lists it,
            // so clearing one person's note never leaves another with a dangling reference.
            const std::string removed = handle;  // the list element goes away below
            removeAll(person.noteHandles, removed);
            // The search covers this person too, so their own entry has to be removed first;
            // otherwise the note would always seem to be in use.
            const bool listedElsewhere =
                std::any_of(builder.peopleByHandle.cbegin(), builder.peopleByHandle.cend(),
                            [&](const auto& entry) { return contains(entry.second.noteHandles, removed); });
            if (!listedElsewhere)
                builder.notesByHandle.erase(removed);
        } else {
            // The record itself changes, so anyone else who lists this note sees the new text as
            // well.
            found->second.text = trimmed;
        }
        markChanged(person);
        // The loop must end here: after a removal the list it walks has changed, and its iterator
        // and the reference to the current handle can no longer be used.
        return;
    }
    if (trimmed.empty() || !record)
        return;
    GrampsNote note;
    note.id = record->id;
    note.handle = record->handle;
    note.type = "Person Note";
    note.text = trimmed;
    builder.notesByHandle.insert_or_assign(record->handle, std::move(note));
    person.noteHandles.push_back(record->handle);
    markChanged(person);
}

// MARK: - Operations

void applyPersonEdit(const PersonEdit& edit, GrampsDatabaseBuilder& builder)
{
    GrampsPerson* person = findPerson(edit.personHandle, builder);
    if (person == nullptr)
        return;
    // The file holds names trimmed, so the replay does too.
    if (edit.firstName)
        person->firstName = Text::trim(*edit.firstName);
    if (edit.surname)
        person->surname = Text::trim(*edit.surname);
    if (edit.gender)
        person->gender = *edit.gender;
    // The derived birth and death fields are reset before the events are edited, so this one call
    // also covers the event changes below.
    markChanged(*person);

    // The new handle is appended only after the call returns, because the call reads the same list
    // through a span that growing the list could invalidate. The death edit then takes a fresh
    // span that includes a new birth event.
    if (auto created = applyEventFields(EventKind::birth, edit.birthDateText, edit.birthPlace, edit.birthEventToCreate,
                                        person->eventHandles, builder, person))
        person->eventHandles.push_back(std::move(*created));
    if (auto created = applyEventFields(EventKind::death, edit.deathDateText, edit.deathPlace, edit.deathEventToCreate,
                                        person->eventHandles, builder, person))
        person->eventHandles.push_back(std::move(*created));
    if (edit.noteText)
        applyNote(*edit.noteText, edit.noteToCreate, *person, builder);
}

void applyFamilyEdit(const FamilyEdit& edit, GrampsDatabaseBuilder& builder)
{
    GrampsFamily* family = findFamily(edit.familyHandle, builder);
    if (family == nullptr)
        return;
    // The marriage event belongs to the family's own event list, so neither spouse's record is
    // touched.
    if (auto created = applyEventFields(EventKind::marriage, edit.marriageDateText, edit.marriagePlace,
                                        edit.eventToCreate, family->eventHandles, builder))
        family->eventHandles.push_back(std::move(*created));
}

void applyCreatePerson(const TreeOps::CreatePerson& operation, GrampsDatabaseBuilder& builder)
{
    // The person starts with no families, events or notes; later operations add them. A person
    // already stored under this handle is replaced.
    GrampsPerson person;
    person.id = operation.record.id;
    person.handle = operation.record.handle;
    person.gender = operation.gender;
    person.firstName = Text::trim(operation.firstName);
    person.surname = Text::trim(operation.surname);
    builder.peopleByHandle.insert_or_assign(operation.record.handle, std::move(person));
}

void applyDeletePerson(const TreeOps::DeletePerson& operation, GrampsDatabaseBuilder& builder)
{
    const auto found = builder.peopleByHandle.find(operation.handle);
    if (found == builder.peopleByHandle.end())
        return;
    // The key is copied and the record moved out before the erase destroys both. The steps below
    // still need the handle to clear links and the person's lists to find families, events and
    // notes.
    const std::string handle = found->first;
    GrampsPerson removed = std::move(found->second);
    builder.peopleByHandle.erase(found);

    for (const RecordText& familyHandle : removed.childOfFamilyHandles) {
        if (GrampsFamily* family = findFamily(familyHandle, builder))
            removeAll(family->childHandles, handle);
    }
    for (const RecordText& familyHandle : removed.parentInFamilyHandles) {
        if (GrampsFamily* family = findFamily(familyHandle, builder)) {
            if (sameSlot(family->fatherHandle, handle))
                family->fatherHandle.reset();
            if (sameSlot(family->motherHandle, handle))
                family->motherHandle.reset();
        }
    }
    // The file's home person goes with them, as the writer takes it out of the file.
    if (sameSlot(builder.homePersonHandle, handle))
        builder.homePersonHandle.reset();
    // The person's events and notes that nobody lists any more go, then the families left
    // pointless; both need a walk over the people, so they share one.
    std::vector<RecordText> families = removed.childOfFamilyHandles.toVector();
    // Families from both roles are checked. Deleting one half of a childless couple leaves one
    // parent and no child, so that family goes too; with a child still listed it stays.
    families.insert(families.end(), removed.parentInFamilyHandles.begin(), removed.parentInFamilyHandles.end());
    Sweep sweep;
    sweep.collectCandidates(removed, builder);
    // The order is fixed: this runs before families are discarded, so that events listed by a
    // doomed family are kept. The discarding comes before the walk over the people, which strips
    // the handles of the families just removed.
    sweep.sweepFamilies(builder);
    sweep.discardPointlessFamilies(std::move(families), builder);
    sweep.sweepPeople(builder);
    sweep.removeOrphans(builder);
}

void applySetParent(const TreeOps::SetParent& operation, GrampsDatabaseBuilder& builder)
{
    GrampsPerson* child = findPerson(operation.childHandle, builder);
    if (child == nullptr || findPerson(operation.parentHandle, builder) == nullptr)
        return;

    // The child's first family that resolves takes the parent. The pointer is null again after
    // each handle that does not resolve, so it is null after the loop only if none did.
    GrampsFamily* family = nullptr;
    std::string familyHandle;
    for (const RecordText& handle : child->childOfFamilyHandles) {
        if ((family = findFamily(handle, builder)) != nullptr) {
            familyHandle = handle;
            break;
        }
    }
    if (family == nullptr) {
        // Without an existing family the operation must bring the identity for a new one;
        // otherwise nothing is changed.
        if (!operation.familyToCreate)
            return;
        family = &storeNewFamily(*operation.familyToCreate, std::nullopt, builder);
        familyHandle = operation.familyToCreate->handle;
        family->childHandles.push_back(operation.childHandle);
        child->childOfFamilyHandles.push_back(familyHandle);
        markChanged(*child);
    }
    // An existing family may be listed by the child without listing the child in return. Adding
    // the missing entry here, and the links below, leaves both sides in agreement.
    if (!contains(family->childHandles, operation.childHandle))
        family->childHandles.push_back(operation.childHandle);
    if (operation.role == ParentRole::father)
        family->fatherHandle = operation.parentHandle;
    else
        family->motherHandle = operation.parentHandle;
    linkParent(operation.parentHandle, familyHandle, builder);
    linkChild(operation.childHandle, familyHandle, builder);
}

void applyRemoveParent(const TreeOps::RemoveParent& operation, GrampsDatabaseBuilder& builder)
{
    const GrampsPerson* child = findPerson(operation.childHandle, builder);
    if (child == nullptr)
        return;
    // A copy: unlinking may change the person's lists while they are walked.
    const std::vector<RecordText> parentFamilies = child->childOfFamilyHandles.toVector();
    for (const RecordText& familyHandle : parentFamilies) {
        GrampsFamily* family = findFamily(familyHandle, builder);
        if (family == nullptr)
            continue;
        // Both slots are tested because the same person may occupy both. The slots are cleared
        // before the unlink, which keeps the person's link for as long as either slot still names
        // them.
        bool cleared = false;
        if (sameSlot(family->fatherHandle, operation.parentHandle)) {
            family->fatherHandle.reset();
            cleared = true;
        }
        if (sameSlot(family->motherHandle, operation.parentHandle)) {
            family->motherHandle.reset();
            cleared = true;
        }
        if (cleared)
            unlinkParentIfUnused(operation.parentHandle, familyHandle, builder);
    }
    // A family that still lists the child stays even with no parent left.
    discardIfPointless(parentFamilies, builder);
}

void applyAddSpouse(const TreeOps::AddSpouse& operation, GrampsDatabaseBuilder& builder)
{
    const GrampsPerson* person = findPerson(operation.personHandle, builder);
    const GrampsPerson* spouse = findPerson(operation.spouseHandle, builder);
    if (person == nullptr || spouse == nullptr)
        return;

    GrampsFamily* family = nullptr;
    std::string familyHandle;
    if (operation.familyToCreate) {
        // A family made for a couple is given the relationship "Married"; those made for a parent
        // and child in the other operations get none. Both slots are empty at this point, so the
        // gender rule below decides who goes where.
        family = &storeNewFamily(*operation.familyToCreate, std::string("Married"), builder);
        familyHandle = operation.familyToCreate->handle;
        linkParent(operation.personHandle, familyHandle, builder);
    } else if (operation.familyHandle) {
        // The family the edit rules chose; the spouse takes its free slot.
        family = findFamily(*operation.familyHandle, builder);
        familyHandle = *operation.familyHandle;
    } else {
        // No family chosen: the first family, by handle, in which the person holds one slot
        // and the other is free.
        const RecordText* best = nullptr;
        for (const auto& [key, candidate] : std::as_const(builder.familiesByHandle)) {
            // Keeps the lowest handle among the matches, so the choice does not depend on the
            // order of the table. Families with an empty handle field are never chosen.
            if (candidate.handle.empty() || (best != nullptr && !handleLess(key, *best)))
                continue;
            const bool personIsFather = sameSlot(candidate.fatherHandle, operation.personHandle);
            const bool personIsMother = sameSlot(candidate.motherHandle, operation.personHandle);
            if ((personIsFather && !candidate.motherHandle) || (personIsMother && !candidate.fatherHandle))
                best = &key;
        }
        if (best != nullptr) {
            familyHandle = *best;
            family = findFamily(familyHandle, builder);
        }
    }
    if (family == nullptr)
        return;

    if (!family->fatherHandle && family->motherHandle) {
        family->fatherHandle = operation.spouseHandle;
    } else if (family->fatherHandle && !family->motherHandle) {
        family->motherHandle = operation.spouseHandle;
    } else if (!family->fatherHandle && !family->motherHandle) {
        // The spouse becomes father when male or when the person is female; otherwise the person
        // does. With both genders unknown the person is father and the spouse mother; a female
        // person with a spouse of unknown gender becomes mother.
        if (spouse->gender == Gender::male || person->gender == Gender::female) {
            family->fatherHandle = operation.spouseHandle;
            family->motherHandle = operation.personHandle;
        } else {
            family->fatherHandle = operation.personHandle;
            family->motherHandle = operation.spouseHandle;
        }
    } else {
        return;  // both slots taken: nowhere to put the spouse
    }
    // Both links are made even though one may exist already; linkParent() ignores repeats, as it
    // does for the person after a new family was created above.
    linkParent(operation.personHandle, familyHandle, builder);
    linkParent(operation.spouseHandle, familyHandle, builder);
}

void applyRemoveSpouse(const TreeOps::RemoveSpouse& operation, GrampsDatabaseBuilder& builder)
{
    GrampsFamily* family = findFamily(operation.familyHandle, builder);
    if (family == nullptr)
        return;
    if (sameSlot(family->fatherHandle, operation.spouseHandle))
        family->fatherHandle.reset();
    if (sameSlot(family->motherHandle, operation.spouseHandle))
        family->motherHandle.reset();
    // Runs after the slots are cleared, since it would keep the link if the family still named the
    // spouse.
    unlinkParentIfUnused(operation.spouseHandle, operation.familyHandle, builder);
    // For a childless couple this leaves one parent, so the family is discarded and its handle
    // also leaves the other partner's list. With a child the family stays, with one parent.
    discardIfPointless({operation.familyHandle}, builder);
}

void applyAddChild(const TreeOps::AddChild& operation, GrampsDatabaseBuilder& builder)
{
    const GrampsPerson* parent = findPerson(operation.parentHandle, builder);
    if (parent == nullptr || findPerson(operation.childHandle, builder) == nullptr)
        return;

    GrampsFamily* family = nullptr;
    std::string familyHandle;
    if (operation.familyToCreate) {
        family = &storeNewFamily(*operation.familyToCreate, std::nullopt, builder);
        familyHandle = operation.familyToCreate->handle;
        // A female parent takes the mother slot; any other gender, unknown included, takes the
        // father slot.
        if (parent->gender == Gender::female)
            family->motherHandle = operation.parentHandle;
        else
            family->fatherHandle = operation.parentHandle;
        linkParent(operation.parentHandle, familyHandle, builder);
    } else if (operation.familyHandle) {
        family = findFamily(*operation.familyHandle, builder);
        familyHandle = *operation.familyHandle;
    }
    // The family is null when the chosen one does not resolve or when the operation names none. A
    // family that already lists the child is left as it is, so no child is entered twice.
    if (family == nullptr || contains(family->childHandles, operation.childHandle))
        return;
    family->childHandles.push_back(operation.childHandle);
    linkChild(operation.childHandle, familyHandle, builder);
}

void applyRemoveChild(const TreeOps::RemoveChild& operation, GrampsDatabaseBuilder& builder)
{
    GrampsFamily* family = findFamily(operation.familyHandle, builder);
    if (family == nullptr)
        return;
    removeAll(family->childHandles, operation.childHandle);
    if (GrampsPerson* child = findPerson(operation.childHandle, builder)) {
        // Both sides are cleared before the family is judged. A single parent whose only child is
        // removed loses the family as well, while a couple keeps theirs.
        removeAll(child->childOfFamilyHandles, operation.familyHandle);
        markChanged(*child);
    }
    discardIfPointless({operation.familyHandle}, builder);
}

}  // namespace GrampsOperationPreview
