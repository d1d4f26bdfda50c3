/*
 * Turns two people into an operation in three steps: ask the edit rules, stop if they refuse, then
 * fill the operation from their outcome. The order matters because an identity is drawn from the
 * allocator only for an accepted link that has no family to use.
 */
#pragma once
// Link operations between two people as the window makes them: checked by the edit rules, with
// a new family (its identity drawn from `allocator`) where the rules found none to use. Nothing
// when the rules refuse the link.
#include <optional>

#include "editing/GrampsIdentityAllocator.hpp"
#include "editing/TreeEditRules.hpp"
#include "editing/TreeOperation.hpp"

namespace LinkOperations {

// Call this only after the refusal check, since it looks at nothing but the family: an outcome
// without one draws a new record.
inline std::optional<GrampsNewRecord> newFamilyUnless(const TreeEditOutcome& outcome,
                                                      GrampsIdentityAllocator& allocator)
{
    if (outcome.family() != nullptr)
        return std::nullopt;
    return allocator.newRecord("F");
}

// Unlike the other two operations, this one carries no handle of a family the rules found, only
// the new record or nothing.
inline std::optional<TreeOperation> setParent(const GrampsPerson& child, const GrampsPerson& parent, ParentRole role,
                                              const GrampsDatabase& shown, GrampsIdentityAllocator& allocator)
{
    const TreeEditOutcome outcome = TreeEditRules::validateSetParent(child.handle, parent.handle, role, shown);
    if (outcome.isRefused())
        return std::nullopt;
    return TreeOps::SetParent{child.handle, parent.handle, role, newFamilyUnless(outcome, allocator)};
}

inline std::optional<TreeOperation> addSpouse(const GrampsPerson& person, const GrampsPerson& spouse,
                                              const GrampsDatabase& shown, GrampsIdentityAllocator& allocator)
{
    const TreeEditOutcome outcome = TreeEditRules::validateAddSpouse(person.handle, spouse.handle, shown);
    if (outcome.isRefused())
        return std::nullopt;
    TreeOps::AddSpouse operation{person.handle, spouse.handle, newFamilyUnless(outcome, allocator), std::nullopt};
    // The existing family's handle and the new family record exclude each other: both depend on
    // the same outcome.family(), so exactly one is set.
    if (outcome.family())
        operation.familyHandle = outcome.family()->handle;
    return operation;
}

inline std::optional<TreeOperation> addChild(const GrampsPerson& parent, const GrampsPerson& child,
                                             const GrampsDatabase& shown, GrampsIdentityAllocator& allocator)
{
    const TreeEditOutcome outcome = TreeEditRules::validateAddChild(parent.handle, child.handle, shown);
    if (outcome.isRefused())
        return std::nullopt;
    TreeOps::AddChild operation{parent.handle, child.handle, std::nullopt, newFamilyUnless(outcome, allocator)};
    // The handle stays empty when a new family is made; the record drawn above then supplies the
    // identity.
    if (outcome.family())
        operation.familyHandle = outcome.family()->handle;
    return operation;
}

}  // namespace LinkOperations
