#include "editor/RelativeCandidates.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>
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

void appendSearchText(std::string& out, const GrampsPerson& person)
{
    const std::size_t begin = out.size();
    out += person.fullName();
    out += ' ';
    out += person.id;
    out += ' ';
    if (const std::optional<int> year = person.birthYear()) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, *year).ptr;
        out.append(digits, end);
    }
    const std::string_view added(out.data() + begin, out.size() - begin);
    if (Text::isAscii(added)) {
        for (std::size_t i = begin; i < out.size(); ++i) {
            if (out[i] >= 'A' && out[i] <= 'Z')
                out[i] = static_cast<char>(out[i] - 'A' + 'a');
        }
    } else {
        std::string lowered = Text::lower(added);
        out.replace(begin, out.size() - begin, lowered);
    }
}

std::string searchText(const GrampsPerson& person)
{
    std::string text;
    appendSearchText(text, person);
    return text;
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

bool listsHandle(const std::vector<std::string>& handles, std::string_view handle)
{
    return std::any_of(handles.begin(), handles.end(),
                       [&](const std::string& entry) { return Text::equal(entry, handle); });
}

// Everyone of whom `start` is a descendant (not `start` itself). Walks up through the parent
// families each person names, and takes a parent only where the child lists the family that
// the parent names: the links the rules follow down. Only the ancestors are visited, so the
// cost does not grow with the tree. A family that names a child who does not name it back is
// not followed up; the rules, asked again when the link is made, still refuse such a person.
PersonSet ancestorsOf(const GrampsDatabase& database, const GrampsPerson& start)
{
    PersonSet found;
    std::vector<const GrampsPerson*> pending{&start};
    while (!pending.empty()) {
        const GrampsPerson* current = pending.back();
        pending.pop_back();
        for (const std::string& familyHandle : current->childOfFamilyHandles) {
            const GrampsFamily* family = database.family(familyHandle);
            if (!family || !listsHandle(family->childHandles, current->handle))
                continue;
            for (const std::optional<std::string>& parentHandle : {family->fatherHandle, family->motherHandle}) {
                const GrampsPerson* parent = parentHandle ? database.person(*parentHandle) : nullptr;
                if (!parent || parent == &start || !listsHandle(parent->parentInFamilyHandles, family->handle))
                    continue;
                if (found.insert(parent).second)
                    pending.push_back(parent);
            }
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
std::vector<std::uint32_t> acceptedPeople(const GrampsDatabase& database, const GrampsPerson& edited,
                                          RelationshipSlot slot)
{
    std::vector<std::uint32_t> result;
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
    for (std::size_t i = 0; i < database.allPeople.size(); ++i) {
        if (!refused.contains(database.allPeople[i]))
            result.push_back(static_cast<std::uint32_t>(i));
    }
    return result;
}

}  // namespace

namespace RelativeCandidates {

std::shared_ptr<const SearchTexts> searchTextsFor(const DatabasePtr& database)
{
    // The texts of the tree last asked for: every opening of the picker on the same tree
    // shares them. Reading every person's name is the largest part of the work.
    static std::mutex mutex;
    static std::weak_ptr<const GrampsDatabase> cachedTree;
    static std::shared_ptr<const SearchTexts> cachedTexts;
    std::lock_guard lock(mutex);
    if (cachedTexts && !cachedTree.owner_before(database) && !database.owner_before(cachedTree) &&
        !cachedTree.expired())
        return cachedTexts;
    auto texts = std::make_shared<SearchTexts>();
    texts->text.reserve(database->allPeople.size() * 32);
    texts->ends.reserve(database->allPeople.size());
    for (const GrampsPerson* person : database->allPeople) {
        appendSearchText(texts->text, *person);
        texts->ends.push_back(texts->text.size());
    }
    cachedTree = database;
    cachedTexts = texts;
    return texts;
}

}  // namespace RelativeCandidates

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
    texts_ = RelativeCandidates::searchTextsFor(database_);
}

std::vector<const GrampsPerson*> RelativeCandidateFinder::candidates(std::string_view typedQuery) const
{
    const std::string query = RelativeCandidates::normalisedQuery(typedQuery);
    std::vector<const GrampsPerson*> result;
    result.reserve(query.empty() ? accepted_.size() : 0);
    for (const std::uint32_t position : accepted_) {
        if (!query.empty()) {
            const std::size_t begin = position == 0 ? 0 : texts_->ends[position - 1];
            const std::string_view text(texts_->text.data() + begin, texts_->ends[position] - begin);
            if (text.find(query) == std::string_view::npos)
                continue;
        }
        result.push_back(database_->allPeople[position]);
    }
    return result;
}
