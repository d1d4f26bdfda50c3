#pragma once
// The place in the edited person's family into which the person editor links an existing
// person or creates a new one.
#include <array>
#include <optional>
#include <string_view>

#include "editing/TreeOperation.hpp"
#include "model/Records.hpp"

enum class RelationshipSlot { father, mother, spouse, child };

inline constexpr std::array<RelationshipSlot, 4> allRelationshipSlots{
    RelationshipSlot::father, RelationshipSlot::mother, RelationshipSlot::spouse, RelationshipSlot::child};

// "father", "mother", "spouse", "child": the slot's identity.
const char* rawValue(RelationshipSlot slot);
// Exactly the four raw values; nothing for any other text.
std::optional<RelationshipSlot> relationshipSlotFromRawValue(std::string_view raw);
// "Father", "Mother", "Spouse", "Child".
const char* title(RelationshipSlot slot);
// The parent role of the father and mother slots; nothing for the others.
std::optional<ParentRole> parentRole(RelationshipSlot slot);
// The gender a new relative in this slot starts with: father male, mother female, else unknown.
Gender genderPreset(RelationshipSlot slot);
