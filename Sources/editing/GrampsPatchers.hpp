#pragma once
// The patchers of the ten tree operations: each applies one operation to the open Gramps XML
// document of a patch run and keeps the run's PatchContext current. They throw GrampsWriteError
// (personNotFound, verificationFailed with a placement reason, duplicateHandle); the first
// error ends the run and nothing is written.
//
// Every element they add goes in by XMLPatch::insertElement at the place the Gramps XML content
// order gives it; every record element they create carries a "change" stamp from creation, and
// every record element they alter is touched (XMLPatch::touch). Records that an operation
// creates take the identity it brings, claimed first with PatchContext::claim. Where several
// records qualify, they are walked in ascending handle order (the context's maps are ordered
// so), the same order as the in-memory replay.
#include "editing/GrampsWriteError.hpp"
#include "editing/PatchContext.hpp"
#include "editing/TreeOperation.hpp"

namespace GrampsPatchers {

// Names, gender, birth and death date and place, and the note of one person.
// Throws personNotFound when the person is not in the file.
void applyPersonEdit(const PersonEdit& edit, PatchContext& context);

// The date and place of a family's marriage event.
void applyFamilyEdit(const FamilyEdit& edit, PatchContext& context);

// A new person with gender and birth name.
void applyCreatePerson(const TreeOps::CreatePerson& operation, PatchContext& context);

// Removes the person with the links and references that name it.
// Throws personNotFound when the person is not in the file.
void applyDeletePerson(const TreeOps::DeletePerson& operation, PatchContext& context);

// Parent, spouse and child links.
void applySetParent(const TreeOps::SetParent& operation, PatchContext& context);
void applyRemoveParent(const TreeOps::RemoveParent& operation, PatchContext& context);
void applyAddSpouse(const TreeOps::AddSpouse& operation, PatchContext& context);
void applyRemoveSpouse(const TreeOps::RemoveSpouse& operation, PatchContext& context);
void applyAddChild(const TreeOps::AddChild& operation, PatchContext& context);
void applyRemoveChild(const TreeOps::RemoveChild& operation, PatchContext& context);

}  // namespace GrampsPatchers
