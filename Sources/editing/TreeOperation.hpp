#pragma once
// One change a user makes to a family tree: a plain, copyable value that carries everything
// needed to apply the change to the in-memory tree and, on save, to the Gramps XML file.
// Operations refer to records only by handle.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "editing/GrampsIdentityAllocator.hpp"
#include "editing/PersonDraft.hpp"
#include "model/Records.hpp"

// The parent slot of a family.
enum class ParentRole { father, mother };

const char* toRawValue(ParentRole role);                                 // "father", "mother"
std::optional<ParentRole> parentRoleFromRawValue(std::string_view raw);  // exact match only
const char* label(ParentRole role);                                      // "Father", "Mother"
std::optional<ParentRole> parentRoleFor(Gender gender);                  // male: father, female: mother
inline constexpr std::array<ParentRole, 2> allParentRoles{ParentRole::father, ParentRole::mother};

namespace TreeOps {

// A visitor made of lambdas, one per payload, for std::visit over a TreeOperation.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Adds a new person; the names are stored exactly as passed.
struct CreatePerson {
    GrampsNewRecord record;  // ID prefix "I"
    std::string firstName;
    std::string surname;
    Gender gender = Gender::unknown;
    bool operator==(const CreatePerson& other) const;
};

// Removes a person with their links.
struct DeletePerson {
    std::string handle;
    std::string displayName;  // full name when the deletion was queued
    bool operator==(const DeletePerson& other) const;
};

// Puts a person into the father or mother slot of a child's family.
struct SetParent {
    std::string childHandle;
    std::string parentHandle;
    ParentRole role = ParentRole::father;
    std::optional<GrampsNewRecord> familyToCreate;  // only when the child has no family to use
    bool operator==(const SetParent& other) const;
};

// Takes a parent out of every parent family of the child.
struct RemoveParent {
    std::string childHandle;
    std::string parentHandle;
    bool operator==(const RemoveParent& other) const;
};

// Couples two people in one family. Exactly one of familyHandle (the family the edit rules
// chose; the spouse goes into its free slot) and familyToCreate is set.
struct AddSpouse {
    std::string personHandle;
    std::string spouseHandle;
    std::optional<GrampsNewRecord> familyToCreate;  // ID prefix "F"
    std::optional<std::string> familyHandle;
    bool operator==(const AddSpouse& other) const;
};

// Takes a spouse out of a family.
struct RemoveSpouse {
    std::string familyHandle;
    std::string spouseHandle;
    bool operator==(const RemoveSpouse& other) const;
};

// Adds a child to a parent's family: exactly one of familyHandle and familyToCreate is set.
struct AddChild {
    std::string parentHandle;
    std::string childHandle;
    std::optional<std::string> familyHandle;
    std::optional<GrampsNewRecord> familyToCreate;  // ID prefix "F"
    bool operator==(const AddChild& other) const;
};

// Takes a child out of a family.
struct RemoveChild {
    std::string familyHandle;
    std::string childHandle;
    bool operator==(const RemoveChild& other) const;
};

}  // namespace TreeOps

// The ten operations, in this order: editPerson, editFamily, createPerson, deletePerson,
// setParent, removeParent, addSpouse, removeSpouse, addChild, removeChild.
using TreeOperation = std::variant<PersonEdit, FamilyEdit, TreeOps::CreatePerson, TreeOps::DeletePerson,
                                   TreeOps::SetParent, TreeOps::RemoveParent, TreeOps::AddSpouse, TreeOps::RemoveSpouse,
                                   TreeOps::AddChild, TreeOps::RemoveChild>;

namespace TreeOps {

// The short title for the undo and redo commands; built from names, never handles.
std::string summary(const TreeOperation& operation);

// The handles the operation is about (pending-changes test, write safety check).
std::vector<std::string> affectedHandles(const TreeOperation& operation);

// A complete printed form: differs between different operations.
std::string printedForm(const TreeOperation& operation);

// The identity in lists: summary, "#", and a per-process seeded hash of the printed form.
// Stable within one run only; never stored.
std::string identity(const TreeOperation& operation);

}  // namespace TreeOps
