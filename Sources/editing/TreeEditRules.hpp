#pragma once
// The rules that decide whether two people may be linked as parent, spouse or child, and
// which existing family such a link goes into. They read the tree as shown (with every
// applied operation) and change nothing; a refused link comes back as a value, never thrown.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "editing/TreeOperation.hpp"
#include "model/GrampsDatabase.hpp"
#include "model/Records.hpp"

// Why a relationship edit is refused; errorDescription() is the message the window shows.
class TreeEditRefusal {
public:
    enum class Kind { wouldCreateCycle, alreadyRelated, notFound, slotOccupied, sameePerson };

    // Full names: the person who would become the ancestor already descends from the other.
    struct WouldCreateCycle {
        std::string descendant;
        std::string ancestor;
    };
    struct AlreadyRelated {
        std::string message;  // the complete message
    };
    struct NotFound {
        std::string handle;
    };
    struct SlotOccupied {
        ParentRole role = ParentRole::father;
        std::string by;  // the occupant's full name, or their handle when they do not resolve
    };
    struct SameePerson {};

    using Reason = std::variant<WouldCreateCycle, AlreadyRelated, NotFound, SlotOccupied, SameePerson>;

    static TreeEditRefusal wouldCreateCycle(std::string descendant, std::string ancestor);
    static TreeEditRefusal alreadyRelated(std::string message);
    static TreeEditRefusal notFound(std::string handle);
    static TreeEditRefusal slotOccupied(ParentRole role, std::string by);
    static TreeEditRefusal sameePerson();

    Kind kind() const;
    const Reason& reason() const { return reason_; }
    std::string errorDescription() const;

    // Same case and equal payloads (texts by canonical equivalence).
    bool operator==(const TreeEditRefusal& other) const;

private:
    explicit TreeEditRefusal(Reason reason) : reason_(std::move(reason)) {}
    Reason reason_;
};

// What a link rule decided: use an existing family, create a new family, or refuse.
class TreeEditOutcome {
public:
    static TreeEditOutcome existingFamily(GrampsFamily family);
    static TreeEditOutcome newFamily();
    static TreeEditOutcome refused(TreeEditRefusal refusal);

    bool isRefused() const;
    // The refusal; nothing when the link is allowed.
    const TreeEditRefusal* refusal() const;
    // The existing family to use; nothing when a new family must be created or when refused.
    const GrampsFamily* family() const;

    bool operator==(const TreeEditOutcome& other) const;

private:
    explicit TreeEditOutcome(std::variant<std::monostate, GrampsFamily, TreeEditRefusal> value)
        : value_(std::move(value))
    {}
    std::variant<std::monostate, GrampsFamily, TreeEditRefusal> value_;
};

namespace TreeEditRules {

// Putting `parent` into the `role` slot of the child's first parent family (or of a new one).
TreeEditOutcome validateSetParent(std::string_view child, std::string_view parent, ParentRole role,
                                  const GrampsDatabase& database);

// Coupling two people: a family of the person in which the spouse's slot (by the spouse's
// gender) is free and the person holds the other slot, or a new family.
TreeEditOutcome validateAddSpouse(std::string_view person, std::string_view spouse, const GrampsDatabase& database);

// Adding a child: the parent's first family that resolves, or a new family.
TreeEditOutcome validateAddChild(std::string_view parent, std::string_view child, const GrampsDatabase& database);

// True when making `ancestor` an ancestor of `descendant` would make someone their own
// ancestor: they are the same person, or `ancestor` already descends from `descendant`.
bool wouldCreateCycle(std::string_view ancestor, std::string_view descendant, const GrampsDatabase& database);

// Whether `family` can take a spouse of this gender beside `person`: the spouse's slot is free
// and the person holds the other one. The first such family is the one a new spouse joins.
bool canTakeSpouse(const GrampsFamily& family, std::string_view person, Gender spouseGender);

}  // namespace TreeEditRules
