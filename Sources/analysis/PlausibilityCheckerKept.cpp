/*
 * Runs one full check of a family tree, then repairs the resulting list of findings edit by edit.
 * The first check also records who produced every finding and builds reverse links from events,
 * families and name groups to the records that use them. For an edit, those links are walked
 * before and after they are updated, findings of the reached producers are dropped, the producers
 * are checked again, and the new findings are merged into the sorted remainder. The list of
 * findings and the list of producers are parallel vectors and have to change together. Edits must
 * be fed in sequence, because the links still describe the previous tree when the next one
 * arrives.
 */
#include "analysis/PlausibilityCheckerKept.hpp"

#include <algorithm>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <tuple>
#include <unordered_set>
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
// The floor for small trees. With 1,000 people the share gives 1000 / 20 = 50, so up to 64 touched
// records are still followed; with 10,000 people the limit is 500, and the 501st record tips it to
// a whole check.
constexpr std::size_t kAlwaysFollowed = 64;

// The order in which a whole check produces the findings of two producers: people in
// allPeople order, then families by handle, then name groups by key.
class ProductionOrder {
public:
    explicit ProductionOrder(const GrampsDatabase& tree) : tree_(tree) {}

    // Breaks ties between a kept and a fresh finding whose report order keys are equal. The two
    // never share a producer there, since every finding of a rechecked producer has been dropped,
    // so no answer is needed for equal origins.
    bool less(const PlausibilityOrigin& a, const PlausibilityOrigin& b)
    {
        // Kinds compare by enumerator value, so the enum has to declare person, family and name
        // group in the order the whole check runs them.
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

    // A handle the tree does not hold sorts behind everyone, at one past the last row.
    std::size_t personPosition(const std::string& handle)
    {
        const GrampsPerson* person = tree_.person(handle);
        return person ? NameOrder::positionOf(tree_, *person) : tree_.allPeople.size();
    }

    // The family's own handle decides first and the table key splits families whose handles give
    // the same order key. A key missing from the table stands in for the handle, so a lookup that
    // fails still yields a usable order.
    std::pair<std::string, std::string> familyKey(std::string_view tableKey)
    {
        const auto found = tree_.familiesByHandle.find(tableKey);
        const std::string_view handle =
            found == tree_.familiesByHandle.end() ? std::string_view(tableKey) : found->second.handle.view();
        return {AnalysisText::orderKey(handle), AnalysisText::orderKey(tableKey)};
    }

private:
    const GrampsDatabase& tree_;
};

// Calls `visit` with the handle of each person the family names: father, mother, children.
template <class Visit>
void forEachMember(const GrampsFamily& family, Visit&& visit)
{
    if (family.fatherHandle)
        visit(*family.fatherHandle);
    if (family.motherHandle)
        visit(*family.motherHandle);
    for (const RecordText& child : family.childHandles)
        visit(child);
}

}  // namespace

// Numbers of people, families and name groups.
struct KeptPlausibilityReport::Reached {
    // Sets, because the same record is often reached by several routes and by both passes of
    // collect, yet must be checked once: a second check would add its findings twice.
    std::unordered_set<std::uint32_t> people;
    std::unordered_set<std::uint32_t> families;
    std::unordered_set<std::uint32_t> groups;
};

// Two threads work on this object at once: one fills the link tables, the other the findings and
// origins_, and neither touches the other's members. Should the check throw, the destructor of the
// future from std::async waits for the link thread, so its references to this object and the
// database do not dangle.
KeptPlausibilityReport::KeptPlausibilityReport(const GrampsDatabase& database, const PlausibilityThresholds& thresholds,
                                               int currentYear)
    : thresholds_(thresholds), currentYear_(currentYear)
{
    // The links are made while the whole check runs: they are mostly waiting for memory.
    std::future<void> links = std::async(std::launch::async, [&] { buildLinks(database); });
    PlausibilityReport whole = PlausibilityChecker::analyze(database, thresholds, currentYear, origins_);
    issues_ = whole.issues();
    checkedPeople_ = whole.checkedPeople();
    checkedFamilies_ = whole.checkedFamilies();
    undated_ = whole.peopleWithoutUsableDates();

    // People whose findings tie with another person's (same severity and headline) are ordered
    // by their places in the name order, which an edit elsewhere may swap among people of equal
    // names: they are checked again after every edit.
    std::vector<std::pair<int, std::string>> orderKeys(issues_.size());
    // Splits the findings into adjoining ranges, so each part writes its own slots of orderKeys
    // without a lock. Ten findings in four parts give 0-2, 2-5, 5-7 and 7-10, the upper bound
    // excluded.
    const std::size_t parts = Parallel::partsFor(issues_.size());
    Parallel::forEachIndex(parts, [&](std::size_t p) {
        for (std::size_t i = issues_.size() * p / parts; i < issues_.size() * (p + 1) / parts; ++i)
            orderKeys[i] = reportOrderKey(issues_[i]);
    });
    // The findings are already in report order, so equal keys stand next to each other and one
    // pass finds every run. A run of one is passed on too; noteTies ignores it.
    for (std::size_t begin = 0; begin < orderKeys.size();) {
        std::size_t end = begin + 1;
        while (end < orderKeys.size() && orderKeys[end] == orderKeys[begin])
            ++end;
        noteTies(begin, end);
        begin = end;
    }
    // noteTies leaves the rows unplaced; one walk over allPeople fills them in. follow needs these
    // rows to work out where the same people stand in the next tree.
    if (!tiedPeople_.empty()) {
        for (std::size_t i = 0; i < database.allPeople.size(); ++i) {
            if (const auto found = tiedPeople_.find(database.allPeople[i]->handle); found != tiedPeople_.end())
                found->second = i;
        }
    }

    // Waits for the links and rethrows here whatever buildLinks threw, so a constructed report has
    // complete links.
    links.get();
}

// The links of a whole tree. An empty table numbers the people of allPeople in that order,
// person i gets number i, so the kinds of links can be made at the same time: first each
// numbering with the links from people, then the links from families.
void KeptPlausibilityReport::buildLinks(const GrampsDatabase& database)
{
    const std::vector<const GrampsPerson*>& people = database.allPeople;
    const std::size_t events = database.eventsByHandle.size();
    const std::size_t families = database.familiesByHandle.size();
    std::vector<std::uint32_t> familyNumbers;  // in table order
    const auto number = [](std::size_t i) { return static_cast<std::uint32_t>(i); };
    // Each task owns the tables it writes, which is why they need no locks. The second stage has
    // to wait for all four: it goes on numbering in events_ and people_, and reads familyNumbers.
    const std::function<void()> fromPeople[] = {
        [&] {
            people_.reserve(people.size());
            for (const GrampsPerson* person : people)
                people_.number(person->handle);
        },
        [&] {
            events_.reserve(events);
            eventPeople_.reserve(events, events);
            // The index i is used as the person's number without asking people_, which another
            // task is filling at this moment. It holds because people_ starts empty and numbers
            // allPeople from the front.
            for (std::size_t i = 0; i < people.size(); ++i) {
                for (const RecordText& event : people[i]->eventHandles)
                    eventPeople_.add(events_.number(Text::hash(event)), number(i));
            }
        },
        [&] {
            families_.reserve(families);
            familyNumbers.reserve(families);
            // Table keys are numbered before the families that people merely refer to.
            // familyNumbers then holds the number of the k-th table entry, and the later loops
            // over the same unchanged table can count k along instead of looking keys up.
            for (const auto& [key, family] : database.familiesByHandle)
                familyNumbers.push_back(families_.number(key));
            childListers_.reserve(families, people.size());
            for (std::size_t i = 0; i < people.size(); ++i) {
                for (const RecordText& family : people[i]->childOfFamilyHandles)
                    childListers_.add(families_.number(family), number(i));
            }
        },
        [&] {
            const DuplicateDetection::NameGroupNumbers names = DuplicateDetection::nameGroupNumbers(database);
            // Translates the group indexes of DuplicateDetection into numbers of groups_, which
            // must stay valid for later edits that add further name keys.
            std::vector<std::uint32_t> groupNumbers(names.keys.size());
            groups_.reserve(names.keys.size());
            for (std::size_t group = 0; group < names.keys.size(); ++group)
                groupNumbers[group] = groups_.number(names.keys[group]);
            groupMembers_.reserve(names.keys.size(), people.size());
            // People without a name group keep the value none, which link and collect test before
            // using it as a group number.
            groupOf_.assign(people.size(), KeptLinks::none);
            for (std::size_t i = 0; i < people.size(); ++i) {
                if (names.groupOf[i] != DuplicateDetection::NameGroupNumbers::noGroup) {
                    groupOf_[i] = groupNumbers[names.groupOf[i]];
                    groupMembers_.add(groupOf_[i], number(i));
                }
            }
        },
    };
    Parallel::forEachIndex(std::size(fromPeople), [&](std::size_t task) { fromPeople[task](); });

    // One task per numbering table again: the first may add events that families alone list, the
    // second may add members that allPeople does not hold.
    const std::function<void()> fromFamilies[] = {
        [&] {
            eventFamilies_.reserve(events, families);
            std::size_t k = 0;
            for (const auto& [key, family] : database.familiesByHandle) {
                for (const RecordText& event : family.eventHandles)
                    eventFamilies_.add(events_.number(Text::hash(event)), familyNumbers[k]);
                ++k;
            }
        },
        [&] {
            familiesOf_.reserve(people.size(), people.size() * 2);
            std::size_t k = 0;
            for (const auto& [key, family] : database.familiesByHandle) {
                forEachMember(family, [&](const std::string& member) {
                    familiesOf_.add(people_.number(member), familyNumbers[k]);
                });
                ++k;
            }
        },
    };
    Parallel::forEachIndex(std::size(fromFamilies), [&](std::size_t task) { fromFamilies[task](); });
}

PlausibilityReport KeptPlausibilityReport::report() const
{
    return PlausibilityReport(issues_, checkedPeople_, checkedFamilies_, undated_);
}

// Works on the range [begin, end) of findings with equal order keys. Several equal findings of one
// person are no tie, as a change of place among people cannot reorder them.
void KeptPlausibilityReport::noteTies(std::size_t begin, std::size_t end)
{
    std::size_t people = 0;
    const std::string* first = nullptr;
    for (std::size_t i = begin; i < end; ++i) {
        if (origins_[i].kind != Kind::person)
            continue;
        // Compares with the first person alone, so this is not a count of distinct people: keys a,
        // b, b give 3. It is at least 2 exactly when a second person occurs, and that is all the
        // test below asks.
        if (!first || !Text::equal(*first, origins_[i].key))
            ++people;
        if (!first)
            first = &origins_[i].key;
    }
    if (people < 2)
        return;
    // try_emplace leaves a person already noted, and the row known for them, untouched.
    for (std::size_t i = begin; i < end; ++i) {
        if (origins_[i].kind == Kind::person)
            tiedPeople_.try_emplace(origins_[i].key, unplaced);
    }
}

// Adds or takes back the links one person's record causes. Taking back needs the record as it was
// when its links were added; a newer one would leave old links behind and remove others that were
// not made from it.
void KeptPlausibilityReport::link(const GrampsPerson& person, bool add)
{
    const std::uint32_t number = people_.number(person.handle);
    const auto change = [add](KeptLinks::Lists& lists, std::uint32_t key, std::uint32_t value) {
        if (add)
            lists.add(key, value);
        else
            lists.remove(key, value);
    };
    for (const RecordText& event : person.eventHandles)
        change(eventPeople_, events_.number(Text::hash(event)), number);
    for (const RecordText& family : person.childOfFamilyHandles)
        change(childListers_, families_.number(family), number);
    // A person who joined after the build has a number beyond the end of the vector.
    if (number >= groupOf_.size())
        groupOf_.resize(number + 1, KeptLinks::none);
    // Removal goes by the group stored at adding time, so the name key need not be computed again.
    // Someone without a duplicate key joins no group and stays at none.
    if (add) {
        if (const std::optional<std::string> key = DuplicateDetection::duplicateKey(person)) {
            const std::uint32_t group = groups_.number(*key);
            groupMembers_.add(group, number);
            groupOf_[number] = group;
        }
    } else if (groupOf_[number] != KeptLinks::none) {
        groupMembers_.remove(groupOf_[number], number);
        groupOf_[number] = KeptLinks::none;
    }
}

// Numbers the family by its table key, the key the origins of family findings use as well, and not
// by the handle inside the record, which may differ.
void KeptPlausibilityReport::link(const std::string& familyKey, const GrampsFamily& family, bool add)
{
    const std::uint32_t number = families_.number(familyKey);
    const auto change = [add](KeptLinks::Lists& lists, std::uint32_t key, std::uint32_t value) {
        if (add)
            lists.add(key, value);
        else
            lists.remove(key, value);
    };
    for (const RecordText& event : family.eventHandles)
        change(eventFamilies_, events_.number(Text::hash(event)), number);
    forEachMember(family, [&](const std::string& member) { change(familiesOf_, people_.number(member), number); });
}

// Adds to `reached` what the changed records touch according to the links as they stand at the
// call. It changes no link lists, but number() gives new records their numbers, so people and
// families added by the edit are already included in the first pass.
void KeptPlausibilityReport::collect(const TreeChange& change, Reached& reached)
{
    // The bounds test matters in the first pass: a new person has a number by then, but groupOf_
    // has not grown to hold it.
    const auto groupOf = [&](std::uint32_t person) {
        if (person < groupOf_.size() && groupOf_[person] != KeptLinks::none)
            reached.groups.insert(groupOf_[person]);
    };
    // The name groups of the people listed as children of a family: their parents as the
    // duplicate rule sees them come from it.
    const auto groupsOfChildren = [&](std::uint32_t family) { childListers_.forEach(family, groupOf); };
    for (const std::string& handle : change.people) {
        const std::uint32_t person = people_.number(handle);
        reached.people.insert(person);
        groupOf(person);
        // The families naming the person are checked again because their rules read their members.
        // The groups of those families' children follow, since the duplicate rule asks whether the
        // parents exist: deleting a father can change the findings about his children's namesakes.
        familiesOf_.forEach(person, [&](std::uint32_t family) {
            reached.families.insert(family);
            groupsOfChildren(family);
        });
    }
    for (const std::string& handle : change.events) {
        // Events are known by their hashes: an event of the same hash reaches a little more.
        const std::uint32_t event = events_.find(Text::hash(handle));
        // An event without a number is listed by nobody, so it reaches nothing. Using find keeps
        // the table from growing with such events.
        if (event == KeptLinks::none)
            continue;
        eventPeople_.forEach(event, [&](std::uint32_t person) { reached.people.insert(person); });
        eventFamilies_.forEach(event, [&](std::uint32_t family) { reached.families.insert(family); });
    }
    for (const std::string& handle : change.families) {
        const std::uint32_t family = families_.number(handle);
        reached.families.insert(family);
        groupsOfChildren(family);
    }
}

// Order matters throughout: collect by the old links, update the links, collect by the new ones,
// drop, recheck, merge, and finally look for ties in the merged list.
void KeptPlausibilityReport::follow(const GrampsDatabase& before, const GrampsDatabase& after, const TreeChange& change)
{
    checkedPeople_ = static_cast<std::int64_t>(after.allPeople.size());
    checkedFamilies_ = static_cast<std::int64_t>(after.familiesByHandle.size());
    const std::size_t touched = change.people.size() + change.families.size() + change.events.size();
    // Beyond the limit a complete new report is built from the thresholds and year held here, and
    // then replaces this one, links and ties included.
    if (touched > std::max(kAlwaysFollowed, after.allPeople.size() / kWholeTreeShare)) {
        *this = KeptPlausibilityReport(after, thresholds_, currentYear_);
        return;
    }

    // What the edit reaches, by the links before it and after it.
    Reached reached;
    // Has to come before findings are dropped, because a tied person whose row can't be confirmed
    // is added to `reached` and needs their findings produced anew.
    placeTiedPeople(before, after, change, reached);
    collect(change, reached);
    // For each person the old links go before the new ones come. The other way round, the removal
    // would take the person out of the group just stored in groupOf_. The undated count moves by
    // the difference: a person who gains a usable date lowers it by 1, and a deleted undated
    // person does too.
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
    // The second pass finds what is linked only now. Someone renamed from group X to group Y
    // reaches X in the first pass and Y in this one; both need checking, as X lost a member and Y
    // gained one.
    collect(change, reached);

    // The findings of everything reached go.
    std::vector<PlausibilityIssue> kept;
    std::vector<PlausibilityOrigin> keptOrigins;
    kept.reserve(issues_.size());
    keptOrigins.reserve(issues_.size());
    // Most findings are kept: their keys' hashes rule them out before any key is looked up.
    std::vector<std::size_t> reachedHashes;
    for (const std::uint32_t person : reached.people)
        reachedHashes.push_back(Text::hash(people_.text(person)));
    for (const std::uint32_t family : reached.families)
        reachedHashes.push_back(Text::hash(families_.text(family)));
    for (const std::uint32_t group : reached.groups)
        reachedHashes.push_back(Text::hash(groups_.text(group)));
    std::sort(reachedHashes.begin(), reachedHashes.end());
    const auto isReached = [](const KeptLinks::Numbers& numbers, const std::unordered_set<std::uint32_t>& set,
                              const std::string& key) {
        const std::uint32_t number = numbers.find(key);
        return number != KeptLinks::none && set.contains(number);
    };
    // A hash that matches by chance costs one lookup and no finding, since isReached then decides
    // by key. The survivors keep their relative order, which the binary search of the merge relies
    // on.
    for (std::size_t i = 0; i < issues_.size(); ++i) {
        const PlausibilityOrigin& origin = origins_[i];
        const bool stale = !std::binary_search(reachedHashes.begin(), reachedHashes.end(), origin.hash) ? false
                           : origin.kind == Kind::person ? isReached(people_, reached.people, origin.key)
                           : origin.kind == Kind::family ? isReached(families_, reached.families, origin.key)
                                                         : isReached(groups_, reached.groups, origin.key);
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
    // Called after each check, it assigns the findings added since the last call to that producer.
    // If `fresh` grew from 3 to 5, two origins are appended; if the check found nothing, none are.
    const auto produced = [&](Kind kind, const std::string& key) {
        while (freshOrigins.size() < fresh.size())
            freshOrigins.push_back({kind, key});
    };
    std::vector<std::pair<std::size_t, const GrampsPerson*>> people;
    // A reached person missing from the new tree was deleted: the old findings are gone and no new
    // ones are made. Families below are treated the same way.
    for (const std::uint32_t number : reached.people) {
        if (const GrampsPerson* person = after.person(people_.text(number)))
            people.emplace_back(NameOrder::positionOf(after, *person), person);
    }
    std::sort(people.begin(), people.end());
    for (const auto& [position, person] : people) {
        PlausibilityChecker::checkPerson(*person, after, currentYear_, out);
        produced(Kind::person, person->handle);
    }
    std::vector<std::tuple<std::pair<std::string, std::string>, const RecordText*, const GrampsFamily*>> families;
    for (const std::uint32_t number : reached.families) {
        if (const auto found = after.familiesByHandle.find(families_.text(number));
            found != after.familiesByHandle.end())
            families.emplace_back(production.familyKey(found->first), &found->first, &found->second);
    }
    // Compares the order keys alone; the table key inside them already separates families with
    // equal handles.
    std::sort(families.begin(), families.end(),
              [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    for (const auto& [order, key, family] : families) {
        PlausibilityChecker::checkFamily(*family, after, out);
        produced(Kind::family, *key);
    }
    // Holds pointers to the key texts in groups_, which gets no new keys while they are in use.
    std::vector<std::pair<const std::string*, std::uint32_t>> groups;
    for (const std::uint32_t group : reached.groups)
        groups.emplace_back(&groups_.text(group), group);
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
    std::vector<const GrampsPerson*> members;
    for (const auto& [key, group] : groups) {
        members.clear();
        std::size_t listed = 0;
        groupMembers_.forEach(group, [&](std::uint32_t number) {
            ++listed;
            if (const GrampsPerson* person = after.person(people_.text(number)))
                members.push_back(person);
        });
        // A name borne by one person leaves nobody to compare with. This also skips groups the
        // edit has emptied, whose numbers remain in groups_.
        if (listed < 2)
            continue;
        DuplicateDetection::checkNameGroup(members, after, out);
        produced(Kind::nameGroup, *key);
    }

    // The new findings in report order among themselves (ties in the order produced), then each
    // put where it belongs among the kept ones.
    std::vector<std::pair<std::pair<int, std::string>, std::size_t>> order;
    order.reserve(fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i)
        order.emplace_back(reportOrderKey(fresh[i]), i);
    // The index is the second part of each pair, so findings with equal keys stay in the order
    // they were produced.
    std::sort(order.begin(), order.end());
    issues_.clear();
    origins_.clear();
    issues_.reserve(kept.size() + fresh.size());
    origins_.reserve(kept.size() + fresh.size());
    std::size_t next = 0;  // the first kept finding not yet placed
    std::vector<std::pair<std::size_t, const std::pair<int, std::string>*>> placed;  // fresh findings
    // Both lists are sorted, so each search can start at `next`. With kept keys A, C, E and fresh
    // B, D: B finds position 1, so A and B are written; D finds 2, so C and D follow; the loop
    // afterwards adds E. Entries before `next` have been moved from and are not read again.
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
        // The size before the push is the finding's final index, since the list only grows at its
        // end from here on.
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
    // Gives every unplaced person their row in the new tree and drops those it no longer holds.
    // People stay noted even when their tie has dissolved; that can cost an extra check but does
    // not alter the report.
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
    std::unordered_set<std::string, Text::Hash, Text::Equal> changed(change.people.begin(), change.people.end());
    // `gone` is compared with rows of the old tree and `come` with rows of the new one. Both have
    // to ascend, for the binary search and for the early break below.
    const auto [gone, come] = NameOrder::movesOf(before, after, change.people);
    for (auto& [handle, position] : tiedPeople_) {
        // Example: old row 10 with gone rows 3 and 7 gives rank 10 - 2 = 8. Of the come rows 2, 9
        // and 20, the first moves it to 9, the second, being no greater than 9, to 10, and 20 ends
        // the loop. Row 10 of the new tree must then list this handle.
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
        // Changed people, people without a known row and people not found at the computed row all
        // end here. follow looks their rows up after the merge.
        reached.people.insert(people_.number(handle));
        position = unplaced;
    }
}
