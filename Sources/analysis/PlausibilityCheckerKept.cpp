#include "analysis/PlausibilityCheckerKept.hpp"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

#include "analysis/AnalysisText.hpp"
#include "analysis/DuplicateDetection.hpp"
#include "analysis/NameOrder.hpp"
#include "analysis/PlausibilityFindingWriter.hpp"
#include "model/shared/Parallel.hpp"

namespace {

using Kind = PlausibilityOrigin::Kind;

// A change to more records than this share of the tree is checked as a whole tree: past it the
// whole check, which runs on every core, costs less than following the change.
constexpr std::size_t kWholeTreeShare = 20;
constexpr std::size_t kAlwaysFollowed = 64;

void addTo(std::vector<std::string>& list, const std::string& value)
{
    list.push_back(value);
}

// Takes one occurrence of `value` out; the entry goes when its list is empty.
template <class Map>
void takeFrom(Map& map, const std::string& key, const std::string& value,
              std::vector<std::string>& (*listOf)(typename Map::mapped_type&))
{
    const auto found = map.find(key);
    if (found == map.end())
        return;
    std::vector<std::string>& list = listOf(found->second);
    const auto at = std::find_if(list.begin(), list.end(), [&](const std::string& s) { return Text::equal(s, value); });
    if (at != list.end())
        list.erase(at);
}

std::vector<std::string>& itself(std::vector<std::string>& list)
{
    return list;
}

// The order in which a whole check produces the findings of two producers: people in
// allPeople order, then families by handle, then name groups by key.
class ProductionOrder {
public:
    explicit ProductionOrder(const GrampsDatabase& tree) : tree_(tree) {}

    bool less(const PlausibilityOrigin& a, const PlausibilityOrigin& b)
    {
        if (a.kind != b.kind)
            return a.kind < b.kind;
        switch (a.kind) {
        case Kind::person:
            return personPosition(a.key) < personPosition(b.key);
        case Kind::family:
            return familyKey(a.key) < familyKey(b.key);
        case Kind::nameGroup:
            return a.key < b.key;
        }
        return false;
    }

    std::size_t personPosition(const std::string& handle)
    {
        const GrampsPerson* person = tree_.person(handle);
        return person ? NameOrder::positionOf(tree_, *person) : tree_.allPeople.size();
    }

    std::pair<std::string, std::string> familyKey(const std::string& tableKey)
    {
        const auto found = tree_.familiesByHandle.find(tableKey);
        const std::string& handle = found == tree_.familiesByHandle.end() ? tableKey : found->second.handle;
        return {AnalysisText::orderKey(handle), AnalysisText::orderKey(tableKey)};
    }

private:
    const GrampsDatabase& tree_;
};

}  // namespace

struct KeptPlausibilityReport::Reached {
    HandleSet people;
    HandleSet families;
    std::unordered_set<std::string> groups;
};

KeptPlausibilityReport::KeptPlausibilityReport(const GrampsDatabase& database, const PlausibilityThresholds& thresholds,
                                               int currentYear)
    : thresholds_(thresholds), currentYear_(currentYear)
{
    PlausibilityReport whole = PlausibilityChecker::analyze(database, thresholds, currentYear, origins_);
    issues_ = whole.issues();
    checkedPeople_ = whole.checkedPeople();
    checkedFamilies_ = whole.checkedFamilies();
    undated_ = whole.peopleWithoutUsableDates();

    // People whose findings tie with another person's (same severity and headline) are ordered
    // by their places in the name order, which an edit elsewhere may swap among people of equal
    // names: they are checked again after every edit.
    std::vector<std::pair<int, std::string>> orderKeys(issues_.size());
    const std::size_t parts = Parallel::partsFor(issues_.size());
    Parallel::forEachIndex(parts, [&](std::size_t p) {
        for (std::size_t i = issues_.size() * p / parts; i < issues_.size() * (p + 1) / parts; ++i)
            orderKeys[i] = reportOrderKey(issues_[i]);
    });
    for (std::size_t begin = 0; begin < orderKeys.size();) {
        std::size_t end = begin + 1;
        while (end < orderKeys.size() && orderKeys[end] == orderKeys[begin])
            ++end;
        noteTies(begin, end);
        begin = end;
    }
    if (!tiedPeople_.empty()) {
        for (std::size_t i = 0; i < database.allPeople.size(); ++i) {
            if (const auto found = tiedPeople_.find(database.allPeople[i]->handle); found != tiedPeople_.end())
                found->second = i;
        }
    }

    const std::vector<std::optional<std::string>> keys = DuplicateDetection::duplicateKeys(database);
    for (std::size_t i = 0; i < database.allPeople.size(); ++i) {
        const GrampsPerson& person = *database.allPeople[i];
        for (const std::string& event : person.eventHandles)
            eventUsers_[event].people.push_back(person.handle);
        for (const std::string& family : person.childOfFamilyHandles)
            childListers_[family].push_back(person.handle);
        if (keys[i]) {
            groupOf_.emplace(person.handle, *keys[i]);
            groupMembers_[*keys[i]].push_back(person.handle);
        }
    }
    for (const auto& [key, family] : database.familiesByHandle)
        link(key, family, true);
}

PlausibilityReport KeptPlausibilityReport::report() const
{
    return PlausibilityReport(issues_, checkedPeople_, checkedFamilies_, undated_);
}

void KeptPlausibilityReport::noteTies(std::size_t begin, std::size_t end)
{
    std::size_t people = 0;
    const std::string* first = nullptr;
    for (std::size_t i = begin; i < end; ++i) {
        if (origins_[i].kind != Kind::person)
            continue;
        if (!first || !Text::equal(*first, origins_[i].key))
            ++people;
        if (!first)
            first = &origins_[i].key;
    }
    if (people < 2)
        return;
    for (std::size_t i = begin; i < end; ++i) {
        if (origins_[i].kind == Kind::person)
            tiedPeople_.try_emplace(origins_[i].key, unplaced);
    }
}

void KeptPlausibilityReport::link(const GrampsPerson& person, bool add)
{
    const auto users = [](Users& u) -> std::vector<std::string>& { return u.people; };
    for (const std::string& event : person.eventHandles) {
        if (add)
            addTo(eventUsers_[event].people, person.handle);
        else
            takeFrom(eventUsers_, event, person.handle, +users);
    }
    for (const std::string& family : person.childOfFamilyHandles) {
        if (add)
            addTo(childListers_[family], person.handle);
        else
            takeFrom(childListers_, family, person.handle, &itself);
    }
    if (add) {
        if (std::optional<std::string> key = DuplicateDetection::duplicateKey(person)) {
            groupMembers_[*key].push_back(person.handle);
            groupOf_.insert_or_assign(person.handle, std::move(*key));
        }
    } else if (const auto found = groupOf_.find(person.handle); found != groupOf_.end()) {
        takeFrom(groupMembers_, found->second, person.handle, &itself);
        groupOf_.erase(found);
    }
}

void KeptPlausibilityReport::link(const std::string& familyKey, const GrampsFamily& family, bool add)
{
    const auto users = [](Users& u) -> std::vector<std::string>& { return u.families; };
    for (const std::string& event : family.eventHandles) {
        if (add)
            addTo(eventUsers_[event].families, familyKey);
        else
            takeFrom(eventUsers_, event, familyKey, +users);
    }
    const auto member = [&](const std::string& person) {
        if (add)
            addTo(familiesOf_[person], familyKey);
        else
            takeFrom(familiesOf_, person, familyKey, &itself);
    };
    if (family.fatherHandle)
        member(*family.fatherHandle);
    if (family.motherHandle)
        member(*family.motherHandle);
    for (const std::string& child : family.childHandles)
        member(child);
}

void KeptPlausibilityReport::collect(const TreeChange& change, Reached& reached) const
{
    // The name groups of the people listed as children of a family: their parents as the
    // duplicate rule sees them come from it.
    const auto groupsOfChildren = [&](const std::string& family) {
        const auto listers = childListers_.find(family);
        if (listers == childListers_.end())
            return;
        for (const std::string& child : listers->second) {
            if (const auto group = groupOf_.find(child); group != groupOf_.end())
                reached.groups.insert(group->second);
        }
    };
    for (const std::string& handle : change.people) {
        reached.people.insert(handle);
        if (const auto group = groupOf_.find(handle); group != groupOf_.end())
            reached.groups.insert(group->second);
        if (const auto families = familiesOf_.find(handle); families != familiesOf_.end()) {
            for (const std::string& family : families->second) {
                reached.families.insert(family);
                groupsOfChildren(family);
            }
        }
    }
    for (const std::string& handle : change.events) {
        const auto users = eventUsers_.find(handle);
        if (users == eventUsers_.end())
            continue;
        reached.people.insert(users->second.people.begin(), users->second.people.end());
        reached.families.insert(users->second.families.begin(), users->second.families.end());
    }
    for (const std::string& handle : change.families) {
        reached.families.insert(handle);
        groupsOfChildren(handle);
    }
}

void KeptPlausibilityReport::follow(const GrampsDatabase& before, const GrampsDatabase& after, const TreeChange& change)
{
    checkedPeople_ = static_cast<std::int64_t>(after.allPeople.size());
    checkedFamilies_ = static_cast<std::int64_t>(after.familiesByHandle.size());
    const std::size_t touched = change.people.size() + change.families.size() + change.events.size();
    if (touched > std::max(kAlwaysFollowed, after.allPeople.size() / kWholeTreeShare)) {
        *this = KeptPlausibilityReport(after, thresholds_, currentYear_);
        return;
    }

    // What the edit reaches, by the links before it and after it.
    Reached reached;
    placeTiedPeople(before, after, change, reached);
    collect(change, reached);
    for (const std::string& handle : change.people) {
        if (const GrampsPerson* old = before.person(handle)) {
            undated_ -= PlausibilityChecker::hasUsableDate(*old) ? 0 : 1;
            link(*old, false);
        }
        if (const GrampsPerson* now = after.person(handle)) {
            undated_ += PlausibilityChecker::hasUsableDate(*now) ? 0 : 1;
            link(*now, true);
        }
    }
    for (const std::string& handle : change.families) {
        if (const auto old = before.familiesByHandle.find(handle); old != before.familiesByHandle.end())
            link(old->first, old->second, false);
        if (const auto now = after.familiesByHandle.find(handle); now != after.familiesByHandle.end())
            link(now->first, now->second, true);
    }
    collect(change, reached);

    // The findings of everything reached go.
    std::vector<PlausibilityIssue> kept;
    std::vector<PlausibilityOrigin> keptOrigins;
    kept.reserve(issues_.size());
    keptOrigins.reserve(issues_.size());
    // Most findings are kept: their keys' hashes rule them out before any key is compared.
    std::vector<std::size_t> reachedHashes;
    for (const auto* set : {&reached.people, &reached.families})
        for (const std::string& key : *set)
            reachedHashes.push_back(Text::hash(key));
    for (const std::string& key : reached.groups)
        reachedHashes.push_back(Text::hash(key));
    std::sort(reachedHashes.begin(), reachedHashes.end());
    for (std::size_t i = 0; i < issues_.size(); ++i) {
        const PlausibilityOrigin& origin = origins_[i];
        const bool stale = !std::binary_search(reachedHashes.begin(), reachedHashes.end(), origin.hash) ? false
                           : origin.kind == Kind::person ? reached.people.contains(origin.key)
                           : origin.kind == Kind::family ? reached.families.contains(origin.key)
                                                         : reached.groups.contains(origin.key);
        if (!stale) {
            kept.push_back(std::move(issues_[i]));
            keptOrigins.push_back(std::move(origins_[i]));
        }
    }

    // Everything reached is checked again, in the order of a whole check.
    ProductionOrder production(after);
    std::vector<PlausibilityIssue> fresh;
    std::vector<PlausibilityOrigin> freshOrigins;
    PlausibilityFindingWriter out(fresh, thresholds_);
    const auto produced = [&](Kind kind, const std::string& key) {
        while (freshOrigins.size() < fresh.size())
            freshOrigins.push_back({kind, key});
    };
    std::vector<std::pair<std::size_t, const GrampsPerson*>> people;
    for (const std::string& handle : reached.people) {
        if (const GrampsPerson* person = after.person(handle))
            people.emplace_back(NameOrder::positionOf(after, *person), person);
    }
    std::sort(people.begin(), people.end());
    for (const auto& [position, person] : people) {
        PlausibilityChecker::checkPerson(*person, after, currentYear_, out);
        produced(Kind::person, person->handle);
    }
    std::vector<std::tuple<std::pair<std::string, std::string>, const std::string*, const GrampsFamily*>> families;
    for (const std::string& handle : reached.families) {
        if (const auto found = after.familiesByHandle.find(handle); found != after.familiesByHandle.end())
            families.emplace_back(production.familyKey(found->first), &found->first, &found->second);
    }
    std::sort(families.begin(), families.end(),
              [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    for (const auto& [order, key, family] : families) {
        PlausibilityChecker::checkFamily(*family, after, out);
        produced(Kind::family, *key);
    }
    std::vector<std::string> groups(reached.groups.begin(), reached.groups.end());
    std::sort(groups.begin(), groups.end());
    std::vector<const GrampsPerson*> members;
    for (const std::string& group : groups) {
        const auto found = groupMembers_.find(group);
        if (found == groupMembers_.end() || found->second.size() < 2)
            continue;
        members.clear();
        for (const std::string& handle : found->second) {
            if (const GrampsPerson* person = after.person(handle))
                members.push_back(person);
        }
        DuplicateDetection::checkNameGroup(members, after, out);
        produced(Kind::nameGroup, group);
    }

    // The new findings in report order among themselves (ties in the order produced), then each
    // put where it belongs among the kept ones.
    std::vector<std::pair<std::pair<int, std::string>, std::size_t>> order;
    order.reserve(fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i)
        order.emplace_back(reportOrderKey(fresh[i]), i);
    std::sort(order.begin(), order.end());
    issues_.clear();
    origins_.clear();
    issues_.reserve(kept.size() + fresh.size());
    origins_.reserve(kept.size() + fresh.size());
    std::size_t next = 0;  // the first kept finding not yet placed
    std::vector<std::pair<std::size_t, const std::pair<int, std::string>*>> placed;  // fresh findings
    for (const auto& [key, index] : order) {
        const auto keptBefore = [&](std::size_t k) {
            const std::pair<int, std::string> keptKey = reportOrderKey(kept[k]);
            if (keptKey != key)
                return keptKey < key;
            return production.less(keptOrigins[k], freshOrigins[index]);
        };
        std::size_t low = next;
        std::size_t high = kept.size();
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (keptBefore(middle))
                low = middle + 1;
            else
                high = middle;
        }
        for (; next < low; ++next) {
            issues_.push_back(std::move(kept[next]));
            origins_.push_back(std::move(keptOrigins[next]));
        }
        placed.emplace_back(issues_.size(), &key);
        issues_.push_back(std::move(fresh[index]));
        origins_.push_back(std::move(freshOrigins[index]));
    }
    for (; next < kept.size(); ++next) {
        issues_.push_back(std::move(kept[next]));
        origins_.push_back(std::move(keptOrigins[next]));
    }

    // New ties: the run of equal findings around each new one.
    for (const auto& [at, key] : placed) {
        std::size_t begin = at;
        while (begin > 0 && reportOrderKey(issues_[begin - 1]) == *key)
            --begin;
        std::size_t end = at + 1;
        while (end < issues_.size() && reportOrderKey(issues_[end]) == *key)
            ++end;
        noteTies(begin, end);
    }
    for (auto it = tiedPeople_.begin(); it != tiedPeople_.end();) {
        if (it->second == unplaced) {
            const GrampsPerson* person = after.person(it->first);
            if (!person) {
                it = tiedPeople_.erase(it);
                continue;
            }
            it->second = NameOrder::positionOf(after, *person);
        }
        ++it;
    }
}

// The tied people keep their places relative to everyone the edit did not change, unless the
// new tree lists people of equal names in another order: each is looked for where the change
// moves it, and one not found there is checked again, its findings put back in order.
void KeptPlausibilityReport::placeTiedPeople(const GrampsDatabase& before, const GrampsDatabase& after,
                                             const TreeChange& change, Reached& reached)
{
    if (tiedPeople_.empty())
        return;
    HandleSet changed(change.people.begin(), change.people.end());
    const auto [gone, come] = NameOrder::movesOf(before, after, change.people);
    for (auto& [handle, position] : tiedPeople_) {
        if (position != unplaced && !changed.contains(handle)) {
            // Its rank among the unchanged people, then the row of that rank in the new tree.
            std::size_t row = position - static_cast<std::size_t>(std::lower_bound(gone.begin(), gone.end(), position) -
                                                                  gone.begin());
            for (const std::size_t added : come) {
                if (added > row)
                    break;
                ++row;
            }
            if (row < after.allPeople.size() && Text::equal(after.allPeople[row]->handle, handle)) {
                position = row;
                continue;
            }
        }
        reached.people.insert(handle);
        position = unplaced;
    }
}
