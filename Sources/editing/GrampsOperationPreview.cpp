#include "editing/GrampsOperationPreview.hpp"

#include <algorithm>

#include "editing/GrampsDateLiteral.hpp"
#include "model/Text.hpp"

namespace GrampsOperationPreview {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

constexpr std::string_view kDraftPlacePrefix = "_quillomet-draft-place-";

// Handles are equal when their bytes are; only texts outside ASCII can be canonically
// equivalent without being byte-equal, and only those pay for the comparison.
bool sameHandle(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    if (Text::isAscii(a) && Text::isAscii(b))
        return false;
    return Text::equal(a, b);
}

bool sameHandle(const std::optional<std::string>& a, std::string_view b)
{
    return a && sameHandle(*a, b);
}

bool contains(const std::vector<std::string>& list, std::string_view handle)
{
    return std::any_of(list.begin(), list.end(), [&](const std::string& h) { return sameHandle(h, handle); });
}

// Drops every element equal to the handle; returns whether any was dropped.
bool removeAll(std::vector<std::string>& list, std::string_view handle)
{
    return std::erase_if(list, [&](const std::string& h) { return sameHandle(h, handle); }) > 0;
}

// Ascending handle order: Unicode scalar order of the NFC forms (UTF-8 byte order is scalar order).
bool handleLess(std::string_view a, std::string_view b)
{
    if (Text::isAscii(a) && Text::isAscii(b))
        return a < b;
    return Text::nfc(a) < Text::nfc(b);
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
                                            const std::vector<std::string>& ownerEvents,
                                            GrampsDatabaseBuilder& builder)
{
    if (!dateText && !place)
        return std::nullopt;
    std::optional<GrampsDateLiteral> literal;
    if (dateText)
        literal = GrampsDateLiteral::parse(*dateText);
    std::optional<std::string> trimmedPlace;
    if (place)
        trimmedPlace = Text::trim(*place);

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

    if (GrampsEvent* existing = DraftLookup::eventToEdit(&isOfKindPredicate(kind), ownerEvents,
                                                         builder.eventsByHandle)) {
        setFields(*existing);
        return std::nullopt;
    }
    if (!record)
        return std::nullopt;
    GrampsEvent event;
    event.id = record->id;
    event.handle = record->handle;
    event.type = typeName(kind);
    setFields(event);
    builder.eventsByHandle.insert_or_assign(record->handle, std::move(event));
    return record->handle;
}

}  // namespace
