/*
 * Maps each slot to its texts, parent role and starting gender, without shared state. Parsing
 * searches the same raw texts that naming returns, so the two directions agree.
 */
#include "editor/RelationshipSlot.hpp"

const char* rawValue(RelationshipSlot slot)
{
    switch (slot) {
    case RelationshipSlot::father:
        return "father";
    case RelationshipSlot::mother:
        return "mother";
    case RelationshipSlot::spouse:
        return "spouse";
    case RelationshipSlot::child:
        return "child";
    }
    // Reached only by a value outside the four enumerators, such as a cast integer.
    return "";
}

std::optional<RelationshipSlot> relationshipSlotFromRawValue(std::string_view raw)
{
    // A slot missing from this array would never parse. Matching is case-sensitive: "father" is
    // found, "Father" is not.
    for (RelationshipSlot slot : allRelationshipSlots) {
        if (raw == rawValue(slot))
            return slot;
    }
    return std::nullopt;
}

const char* title(RelationshipSlot slot)
{
    switch (slot) {
    case RelationshipSlot::father:
        return "Father";
    case RelationshipSlot::mother:
        return "Mother";
    case RelationshipSlot::spouse:
        return "Spouse";
    case RelationshipSlot::child:
        return "Child";
    }
    return "";
}

std::optional<ParentRole> parentRole(RelationshipSlot slot)
{
    if (slot == RelationshipSlot::father)
        return ParentRole::father;
    if (slot == RelationshipSlot::mother)
        return ParentRole::mother;
    // acceptedPeople relies on this empty result to reach its spouse and child branches.
    return std::nullopt;
}

Gender genderPreset(RelationshipSlot slot)
{
    if (slot == RelationshipSlot::father)
        return Gender::male;
    if (slot == RelationshipSlot::mother)
        return Gender::female;
    return Gender::unknown;
}
