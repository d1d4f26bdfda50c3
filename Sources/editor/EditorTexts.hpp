#pragma once
// The person editor's texts that follow from data: the hint under a date field, the message
// of the delete confirmation, the footer's save status and the relative picker's messages.
#include <optional>
#include <string>
#include <string_view>

#include "editing/DeletionImpact.hpp"
#include "editor/RelationshipSlot.hpp"
#include "model/Records.hpp"

namespace EditorTexts {

// How a typed date will be stored: as a date or range (usable), or kept as text.
struct DateInterpretation {
    std::string message;
    bool isUsable = false;

    bool operator==(const DateInterpretation&) const = default;
};

// The hint for a date as typed; none for a blank text.
std::optional<DateInterpretation> dateInterpretation(std::string_view typed);

// The message of the delete confirmation: the impact's sentences (or "They are not linked to
// anybody else."), then "You can still undo this before saving.", one per line; the short
// warning when there is no impact to tell (no tree, or the person is gone).
std::string deletionMessage(const std::optional<DeletionImpact>& impact);
// "Delete <full name>?", or "Delete this person?" without a person.
std::string deletionTitle(const GrampsPerson* person);

// "Everything is saved" with no applied edit, else "N change(s) not written to the file".
std::string saveStatus(int appliedOperations);

// The picker's header, "Link an existing person as father".
std::string pickerTitle(RelationshipSlot slot);
// "N possible".
std::string candidateCount(std::size_t count);
// Why the picker's list is empty: nobody at all, or no match for the text as typed.
std::string emptyPickerMessage(std::string_view typedQuery);
// The new-relative sheet's title, "New mother".
std::string newRelativeTitle(RelationshipSlot slot);
// Whether the new-relative sheet may create: at least one name that is not blank (spaces and
// tabs only; a line break counts as content).
bool canCreateRelative(std::string_view firstName, std::string_view surname);

// "Male ♂", "Female ♀", "Unknown ?".
std::string genderSegmentLabel(Gender gender);

}  // namespace EditorTexts
