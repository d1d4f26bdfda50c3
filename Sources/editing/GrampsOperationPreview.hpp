#pragma once
// Applies tree operations to the record tables of a database builder, giving the tree that
// saving the operations into the file would give. The view model rebuilds the shown tree as
// builder of the loaded database + every applied operation + build(); undo is a replay of one
// operation fewer. Applying one operation to a builder that already holds the earlier ones
// gives the same records as replaying the whole list.
//
// Walks that must pick "the first" of several records (place reuse, spouse family without a
// chosen family, discarding a set of families) go in ascending handle order, so the replay is
// deterministic and agrees with the writer.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editing/TreeOperation.hpp"
#include "model/GrampsDatabase.hpp"

namespace GrampsOperationPreview {

// Applies the operations one after another; never fails. Missing records make the step that
// needs them do nothing.
void apply(std::span<const TreeOperation> operations, GrampsDatabaseBuilder& builder);
void apply(const TreeOperation& operation, GrampsDatabaseBuilder& builder);

void applyPersonEdit(const PersonEdit& edit, GrampsDatabaseBuilder& builder);
void applyFamilyEdit(const FamilyEdit& edit, GrampsDatabaseBuilder& builder);
void applyCreatePerson(const TreeOps::CreatePerson& operation, GrampsDatabaseBuilder& builder);
void applyDeletePerson(const TreeOps::DeletePerson& operation, GrampsDatabaseBuilder& builder);
void applySetParent(const TreeOps::SetParent& operation, GrampsDatabaseBuilder& builder);
void applyRemoveParent(const TreeOps::RemoveParent& operation, GrampsDatabaseBuilder& builder);
void applyAddSpouse(const TreeOps::AddSpouse& operation, GrampsDatabaseBuilder& builder);
void applyRemoveSpouse(const TreeOps::RemoveSpouse& operation, GrampsDatabaseBuilder& builder);
void applyAddChild(const TreeOps::AddChild& operation, GrampsDatabaseBuilder& builder);
void applyRemoveChild(const TreeOps::RemoveChild& operation, GrampsDatabaseBuilder& builder);

// Shared steps, exposed for the writer and for tests.

// The person's side of a link: appends the family to the person's parent-in (or child-of)
// list unless it is there already. Does not touch the family.
void linkParent(std::string_view personHandle, std::string_view familyHandle, GrampsDatabaseBuilder& builder);
void linkChild(std::string_view personHandle, std::string_view familyHandle, GrampsDatabaseBuilder& builder);

// Drops the family from the person's parent-in list unless the person still holds one of
// its parent slots.
void unlinkParentIfUnused(std::string_view personHandle, std::string_view familyHandle, GrampsDatabaseBuilder& builder);

// Removes those of the families that have no child and fewer than two parents, and strips
// their handles from every person's child-of and parent-in lists. Their events stay.
void discardIfPointless(std::vector<RecordText> familyHandles, GrampsDatabaseBuilder& builder);

// After a person was removed: drops the person's events that no family and no person lists
// any more, and the person's notes that no person lists any more.
void discardOrphans(const GrampsPerson& removedPerson, GrampsDatabaseBuilder& builder);

enum class EventKind { birth, death, marriage };
const char* typeName(EventKind kind);                       // "Birth", "Death", "Marriage": the type of a new event
bool isOfKind(std::string_view eventType, EventKind kind);  // the reader's event words

// The event of a kind to edit among the given handles: the first such event that has a date,
// else the first such event, else nothing. Missing handles are skipped.
const GrampsEvent* existingEvent(EventKind kind, const std::vector<std::string>& among,
                                 const GrampsDatabaseBuilder& builder);

// The handle of the place whose trimmed name equals the given (trimmed) name ignoring letter
// case; when there is none, a new place "_quillomet-draft-place-<n>" of type "Unknown".
std::string placeHandle(std::string_view trimmedName, GrampsDatabaseBuilder& builder);

// Sets, clears (blank text) or creates the person's first note that resolves. Clearing drops
// the reference, and the note record unless another person lists it.
void applyNote(std::string_view text, const std::optional<GrampsNewRecord>& record, GrampsPerson& person,
               GrampsDatabaseBuilder& builder);

}  // namespace GrampsOperationPreview
