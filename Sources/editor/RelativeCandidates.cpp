#include "editor/RelativeCandidates.hpp"

#include <unordered_map>
#include <unordered_set>

#include "editing/TreeEditRules.hpp"
#include "model/Text.hpp"

namespace RelativeCandidates {

bool acceptedByRules(const GrampsDatabase& database, std::string_view edited, std::string_view candidate,
                     RelationshipSlot slot)
{
    switch (slot) {
    case RelationshipSlot::father:
        return !TreeEditRules::validateSetParent(edited, candidate, ParentRole::father, database).isRefused();
    case RelationshipSlot::mother:
        return !TreeEditRules::validateSetParent(edited, candidate, ParentRole::mother, database).isRefused();
    case RelationshipSlot::spouse:
        return !TreeEditRules::validateAddSpouse(edited, candidate, database).isRefused();
    case RelationshipSlot::child:
        return !TreeEditRules::validateAddChild(edited, candidate, database).isRefused();
    }
    return false;
}

std::string normalisedQuery(std::string_view typed)
{
    return Text::lower(Text::trimView(typed));
}

std::string searchText(const GrampsPerson& person)
{
    std::string text = person.fullName();
    text += ' ';
    text += person.id;
    text += ' ';
    if (const std::optional<int> year = person.birthYear())
        text += std::to_string(*year);
    return Text::lower(text);
}

}  // namespace RelativeCandidates

namespace {

using PersonSet = std::unordered_set<const GrampsPerson*>;

// Everyone below `start` (not `start` itself), following the same child lists as the rules.
PersonSet descendantsOf(const GrampsDatabase& database, const GrampsPerson& start)
{
    PersonSet found;
    std::vector<const GrampsPerson*> pending{&start};
    while (!pending.empty()) {
        const GrampsPerson* current = pending.back();
        pending.pop_back();
        for (const GrampsPerson* child : database.children(*current)) {
            if (child != &start && found.insert(child).second)
                pending.push_back(child);
        }
    }
    return found;
}

// Everyone of whom `start` is a descendant (not `start` itself): the reverse of the child
// lists the rules follow, so a family that names a child which does not name it back counts
// just as it does for them.
PersonSet ancestorsOf(const GrampsDatabase& database, const GrampsPerson& start)
{
    std::unordered_map<const GrampsPerson*, std::vector<const GrampsPerson*>> parentsOf;
    for (const GrampsPerson* person : database.allPeople) {
        for (const std::string& familyHandle : person->parentInFamilyHandles) {
            const GrampsFamily* family = database.family(familyHandle);
            if (!family)
                continue;
            for (const std::string& childHandle : family->childHandles) {
                if (const GrampsPerson* child = database.person(childHandle))
                    parentsOf[child].push_back(person);
            }
        }
    }
    PersonSet found;
    std::vector<const GrampsPerson*> pending{&start};
    while (!pending.empty()) {
        const GrampsPerson* current = pending.back();
        pending.pop_back();
        const auto parents = parentsOf.find(current);
        if (parents == parentsOf.end())
            continue;
        for (const GrampsPerson* parent : parents->second) {
            if (parent != &start && found.insert(parent).second)
                pending.push_back(parent);
        }
    }
    return found;
}

std::vector<const GrampsFamily*> resolvedFamilies(const GrampsDatabase& database,
                                                  const std::vector<std::string>& handles)
{
    std::vector<const GrampsFamily*> result;
    for (const std::string& handle : handles) {
        if (const GrampsFamily* family = database.family(handle))
            result.push_back(family);
    }
    return result;
}

// The rules' decision for every person of the tree, from sets computed once. A person who
// would become their own ancestor is refused; so is one already in the relationship or a
// parent slot that is taken.
std::vector<const GrampsPerson*> acceptedPeople(const GrampsDatabase& database, const GrampsPerson& edited,
                                                RelationshipSlot slot)
{
    std::vector<const GrampsPerson*> result;
    const std::vector<const GrampsFamily*> ownFamilies = resolvedFamilies(database, edited.parentInFamilyHandles);
    PersonSet refused{&edited};

    if (const std::optional<ParentRole> role = parentRole(slot)) {
        // A parent may not descend from the child, and a taken slot refuses everybody.
        const std::vector<const GrampsFamily*> parentFamilies =
            resolvedFamilies(database, edited.childOfFamilyHandles);
        if (!parentFamilies.empty()) {
            const GrampsFamily& family = *parentFamilies.front();
            if (*role == ParentRole::father ? family.fatherHandle.has_value() : family.motherHandle.has_value())
                return result;
        }
        refused.merge(descendantsOf(database, edited));
    } else if (slot == RelationshipSlot::spouse) {
        // Not an ancestor, not a descendant, not already a partner in one of the families.
        refused.merge(descendantsOf(database, edited));
        refused.merge(ancestorsOf(database, edited));
        for (const GrampsFamily* family : ownFamilies) {
            for (const std::optional<std::string>& parent : {family->fatherHandle, family->motherHandle}) {
                if (parent)
                    if (const GrampsPerson* partner = database.person(*parent))
                        refused.insert(partner);
            }
        }
    } else {
        // A child may not be an ancestor of the parent, nor already a child of their families.
        refused.merge(ancestorsOf(database, edited));
        for (const GrampsFamily* family : ownFamilies) {
            for (const std::string& childHandle : family->childHandles) {
                if (const GrampsPerson* child = database.person(childHandle))
                    refused.insert(child);
            }
        }
    }
    result.reserve(database.allPeople.size());
    for (const GrampsPerson* person : database.allPeople) {
        if (!refused.contains(person))
            result.push_back(person);
    }
    return result;
}

}  // namespace

RelativeCandidateFinder::RelativeCandidateFinder(DatabasePtr database, std::optional<std::string> editedHandle,
                                                 RelationshipSlot slot)
    : database_(std::move(database)), slot_(slot)
{
    if (!database_ || !editedHandle)
        return;
    const GrampsPerson* edited = database_->person(*editedHandle);
    if (!edited)
        return;
    accepted_ = acceptedPeople(*database_, *edited, slot);
    searchTexts_.reserve(accepted_.size());
    for (const GrampsPerson* person : accepted_)
        searchTexts_.push_back(RelativeCandidates::searchText(*person));
}

std::vector<const GrampsPerson*> RelativeCandidateFinder::candidates(std::string_view typedQuery) const
{
    const std::string query = RelativeCandidates::normalisedQuery(typedQuery);
    if (query.empty())
        return accepted_;
    std::vector<const GrampsPerson*> result;
    for (std::size_t i = 0; i < accepted_.size(); ++i) {
        if (searchTexts_[i].find(query) != std::string::npos)
            result.push_back(accepted_[i]);
    }
    return result;
}
