#include "editor/RelativeCandidates.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "editing/TreeEditRules.hpp"
#include "model/shared/Text.hpp"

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

std::vector<const GrampsFamily*> resolvedFamilies(const GrampsDatabase& database, std::span<const RecordText> handles)
{
    std::vector<const GrampsFamily*> result;
    for (const RecordText& handle : handles) {
        if (const GrampsFamily* family = database.family(handle))
            result.push_back(family);
    }
    return result;
}

// The parents the rules reach from a person in one step up: the father and mother of every
// parent family the person names, whether or not they name the family back.
template <class Visit>
void forEachParent(const GrampsDatabase& database, const GrampsPerson& person, Visit visit)
{
    for (const GrampsFamily* family : resolvedFamilies(database, person.childOfFamilyHandles)) {
        for (const CompactOptional<RecordText>* slot : {&family->fatherHandle, &family->motherHandle}) {
            if (const GrampsPerson* parent = *slot ? database.person(**slot) : nullptr)
                visit(parent);
        }
    }
}

// The same links read downwards: for every person, the people who reach them in one step up.
// Made once per tree and shared by every opening of the picker on it.
using ChildLinks = std::unordered_map<const GrampsPerson*, std::vector<const GrampsPerson*>>;

std::shared_ptr<const ChildLinks> childLinksFor(const DatabasePtr& database)
{
    static std::mutex mutex;
    static std::weak_ptr<const GrampsDatabase> cachedTree;
    static std::shared_ptr<const ChildLinks> cachedLinks;
    std::lock_guard lock(mutex);
    if (cachedLinks && !cachedTree.owner_before(database) && !database.owner_before(cachedTree) &&
        !cachedTree.expired())
        return cachedLinks;
    auto links = std::make_shared<ChildLinks>();
    for (const GrampsPerson* person : database->allPeople)
        forEachParent(*database, *person, [&](const GrampsPerson* parent) { (*links)[parent].push_back(person); });
    cachedTree = database;
    cachedLinks = links;
    return links;
}

// Everyone whose walk up the parent links reaches `start`, `start` included.
void addSelfAndDescendants(const ChildLinks& links, const GrampsPerson& start, PersonSet& into)
{
    PersonSet visited{&start};
    std::vector<const GrampsPerson*> pending{&start};
    while (!pending.empty()) {
        const GrampsPerson* current = pending.back();
        pending.pop_back();
        const auto found = links.find(current);
        if (found == links.end())
            continue;
        for (const GrampsPerson* child : found->second) {
            if (visited.insert(child).second)
                pending.push_back(child);
        }
    }
    into.merge(visited);
}

// `start` and everyone its walk up the parent links reaches, as the rules walk them. Only the
// ancestors are visited, so the cost does not grow with the tree.
void addSelfAndAncestors(const GrampsDatabase& database, const GrampsPerson& start, PersonSet& into)
{
    PersonSet visited{&start};
    std::vector<const GrampsPerson*> pending{&start};
    while (!pending.empty()) {
        const GrampsPerson* current = pending.back();
        pending.pop_back();
        forEachParent(database, *current, [&](const GrampsPerson* parent) {
            if (visited.insert(parent).second)
                pending.push_back(parent);
        });
    }
    into.merge(visited);
}

// The children a family lists that resolve, and `also` when it is given and not among them.
std::vector<const GrampsPerson*> childrenOf(const GrampsDatabase& database, const GrampsFamily& family,
                                            const GrampsPerson* also)
{
    std::vector<const GrampsPerson*> children;
    for (const RecordText& handle : family.childHandles) {
        if (const GrampsPerson* child = database.person(handle))
            children.push_back(child);
    }
    if (also && std::find(children.begin(), children.end(), also) == children.end())
        children.push_back(also);
    return children;
}

// The rules' decision for every person of the tree, from sets computed once. A link makes every
// parent of a family a parent of every child of it, so whoever would become their own ancestor
// through the family's other parent or the siblings is refused too; so is one already in the
// relationship, and everybody when a parent slot is taken.
std::vector<std::uint32_t> acceptedPeople(const DatabasePtr& databasePtr, const GrampsPerson& edited,
                                          RelationshipSlot slot)
{
    const GrampsDatabase& database = *databasePtr;
    std::vector<std::uint32_t> result;
    const std::vector<const GrampsFamily*> ownFamilies = resolvedFamilies(database, edited.parentInFamilyHandles);
    PersonSet refused{&edited};
    // Spouse candidates of each gender are also refused when they descend from a child of the
    // family they would join.
    std::array<PersonSet, 3> refusedByGender;

    if (const std::optional<ParentRole> role = parentRole(slot)) {
        const std::shared_ptr<const ChildLinks> links = childLinksFor(databasePtr);
        addSelfAndDescendants(*links, edited, refused);
        const std::vector<const GrampsFamily*> parentFamilies = resolvedFamilies(database, edited.childOfFamilyHandles);
        if (!parentFamilies.empty()) {
            const GrampsFamily& family = *parentFamilies.front();
            if (*role == ParentRole::father ? family.fatherHandle.has_value() : family.motherHandle.has_value())
                return result;
            // The parent becomes the parent of the siblings too.
            for (const GrampsPerson* child : childrenOf(database, family, &edited))
                addSelfAndDescendants(*links, *child, refused);
        }
    } else if (slot == RelationshipSlot::spouse) {
        const std::shared_ptr<const ChildLinks> links = childLinksFor(databasePtr);
        addSelfAndDescendants(*links, edited, refused);
        addSelfAndAncestors(database, edited, refused);
        for (const GrampsFamily* family : ownFamilies) {
            for (const CompactOptional<RecordText>& parent : {family->fatherHandle, family->motherHandle}) {
                if (parent)
                    if (const GrampsPerson* partner = database.person(*parent))
                        refused.insert(partner);
            }
        }
        for (Gender gender : {Gender::male, Gender::female, Gender::unknown}) {
            for (const GrampsFamily* family : ownFamilies) {
                if (!TreeEditRules::canTakeSpouse(*family, edited.handle, gender))
                    continue;
                for (const GrampsPerson* child : childrenOf(database, *family, nullptr))
                    addSelfAndDescendants(*links, *child, refusedByGender[static_cast<std::size_t>(gender)]);
                break;
            }
        }
    } else {
        // A child may not be an ancestor of the parent, nor already a child of their families.
        addSelfAndAncestors(database, edited, refused);
        for (const GrampsFamily* family : ownFamilies) {
            for (const GrampsPerson* child : childrenOf(database, *family, nullptr))
                refused.insert(child);
        }
        // The family's other parent becomes the child's parent too.
        if (!ownFamilies.empty()) {
            for (const CompactOptional<RecordText>* other :
                 {&ownFamilies.front()->fatherHandle, &ownFamilies.front()->motherHandle}) {
                if (const GrampsPerson* parent = *other ? database.person(**other) : nullptr)
                    addSelfAndAncestors(database, *parent, refused);
            }
        }
    }
    result.reserve(database.allPeople.size());
    for (std::size_t i = 0; i < database.allPeople.size(); ++i) {
        const GrampsPerson* person = database.allPeople[i];
        if (refused.contains(person))
            continue;
        if (slot == RelationshipSlot::spouse &&
            refusedByGender[static_cast<std::size_t>(person->gender)].contains(person))
            continue;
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
    accepted_ = acceptedPeople(database_, *edited, slot);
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
