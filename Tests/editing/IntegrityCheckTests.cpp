/*
 * Tests the integrity check on family trees in two ways: small trees damaged by hand and compared
 * with exact messages, and a large random tree compared with a plain sequential walk of the same
 * rules. Trees are filled through the builder's handle-keyed tables, and `build()` turns them into
 * the database that the check reads. The reference walk returns findings in order of discovery,
 * and a stable sort by kind then gives the order in which they are reported. Keeping those two
 * orders apart matters, because a limit cuts the list in discovery order, before the sort. The
 * last tests cover independence from names and fill order, and how findings compare, hash and
 * convert from text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "editing/GrampsIntegrityCheck.hpp"
#include "model/GrampsDatabase.hpp"
#include "model/shared/Text.hpp"

namespace {

using GrampsIntegrity::Problem;
using Kind = GrampsIntegrity::Problem::Kind;

// Returns a reference to the stored entry, not to the local copy, so a caller can set links on it
// in the same statement. A handle already in the table is overwritten. The fixed surname is why
// loop messages read "Dad Berg".
GrampsPerson& addPerson(GrampsDatabaseBuilder& builder, const std::string& handle, const std::string& id,
                        const std::string& firstName)
{
    GrampsPerson person;
    person.handle = handle;
    person.id = id;
    person.firstName = firstName;
    person.surname = "Berg";
    return builder.peopleByHandle[handle] = person;
}

// Records the links on the family's side only. The caller must also add the family to
// `parentInFamilyHandles` or `childOfFamilyHandles` of the people, or the check finds a one-sided
// relationship. Passing `std::nullopt` leaves a parent slot empty.
GrampsFamily& addFamily(GrampsDatabaseBuilder& builder, const std::string& handle, const std::string& id,
                        std::optional<std::string> father, std::optional<std::string> mother,
                        std::vector<RecordText> children)
{
    GrampsFamily family;
    family.handle = handle;
    family.id = id;
    family.fatherHandle = std::move(father);
    family.motherHandle = std::move(mother);
    family.childHandles = std::move(children);
    return builder.familiesByHandle[handle] = family;
}

// Dad and Mum with their child Kid, a birth event with its place, a wedding event on the
// family and a note on Mum: every link recorded on both sides.
GrampsDatabaseBuilder consistentTree()
{
    GrampsDatabaseBuilder builder;
    addPerson(builder, "dad", "I1", "Dad").parentInFamilyHandles = {"fam"};
    addPerson(builder, "mum", "I2", "Mum").parentInFamilyHandles = {"fam"};
    addPerson(builder, "kid", "I3", "Kid").childOfFamilyHandles = {"fam"};
    addFamily(builder, "fam", "F0001", "dad", "mum", {"kid"}).eventHandles = {"wed"};
    // Indexing edits the people added above. A handle not yet in the table would create a blank
    // person instead of failing, so the spelling has to match.
    builder.peopleByHandle["dad"].eventHandles = {"birth"};
    builder.peopleByHandle["mum"].noteHandles = {"note"};
    // Events, places and notes are filled by position with the ID first and the handle second, the
    // reverse of the argument order in `addPerson`. The place handle is the fifth value of an
    // event.
    builder.eventsByHandle["birth"] = GrampsEvent{"E1", "birth", "Birth", std::nullopt, "place", std::nullopt, false};
    builder.eventsByHandle["wed"] =
        GrampsEvent{"E2", "wed", "Marriage", std::nullopt, std::nullopt, std::nullopt, false};
    builder.placesByHandle["place"] = GrampsPlace{"P1", "place", "Bergen", std::nullopt};
    builder.notesByHandle["note"] = GrampsNote{"N1", "note", std::nullopt, "text", false};
    return builder;
}

// Turns each finding into one "kind: detail" string, such as "cycle: Dad Berg is their own
// ancestor". Comparing these lists checks kind, wording and order at once, and does so byte for
// byte, which is stricter than comparing `Problem` values.
std::vector<std::string> descriptions(const std::vector<Problem>& problems)
{
    std::vector<std::string> result;
    for (const Problem& problem : problems)
        result.push_back(problem.description());
    return result;
}

// Runs the check without a limit. The built database is a temporary that lives to the end of the
// full expression, by which time the descriptions have been made.
std::vector<std::string> checkDescriptions(const GrampsDatabaseBuilder& builder)
{
    return descriptions(GrampsIntegrity::check(*builder.build()));
}

// The people at which a depth-first walk up the parent links closes a loop, as the walk from
// each person in composed-handle order finds them, in that order.
std::vector<std::string> loopRoots(const GrampsDatabase& db, const std::map<std::string, const GrampsPerson*>& people)
{
    // A person missing from `marks` has not been reached yet, so there are three states. Meeting a
    // parent that is `onPath` closes a loop; meeting one that is `done` does not, since everything
    // above them has been walked already.
    enum class Mark { onPath, done };
    std::map<const GrampsPerson*, Mark> marks;
    // The map both orders the roots and drops repeats: a person at whom two loops close is
    // returned once.
    std::map<std::string, std::string> roots;  // composed handle to handle
    // One level of the walk, with `next` as the index of the parent to visit next. Keeping the
    // levels in a vector instead of recursing means a long line of ancestors cannot exhaust the
    // call stack.
    struct Frame {
        const GrampsPerson* person;
        std::vector<const GrampsPerson*> parents;
        std::size_t next = 0;
    };
    const auto parentsOf = [&](const GrampsPerson& person) {
        std::vector<const GrampsPerson*> parents;
        // Parents that are named but do not exist are left out, as there is nobody to walk to. The
        // family pass reports them as dangling references.
        for (const std::string& handle : GrampsIntegrity::parentHandles(person, db)) {
            if (const GrampsPerson* parent = db.person(handle))
                parents.push_back(parent);
        }
        return parents;
    };
    // The order of the starts decides who is named for a loop. If Dad's father is Gramps, Gramps's
    // father is Kid and Kid's father is Dad, starting at "dad" goes dad, gramps, kid and back to
    // dad, so Dad is the root; starting at "gramps" would name Gramps.
    for (const auto& [key, start] : people) {
        if (marks.contains(start))
            continue;
        std::vector<Frame> stack{{start, parentsOf(*start)}};
        marks[start] = Mark::onPath;
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next == top.parents.size()) {
                // A person is done only after all their parents have been followed. Marking them
                // earlier would hide a loop that leads back to them through a later parent.
                marks[top.person] = Mark::done;
                stack.pop_back();
                continue;
            }
            // The index moves on before the push below, because growing the stack may move the
            // frames and leave `top` dangling. The next round takes a fresh reference.
            const GrampsPerson* parent = top.parents[top.next++];
            if (const auto mark = marks.find(parent); mark != marks.end()) {
                if (mark->second == Mark::onPath)
                    roots.emplace(Text::nfc(parent->handle), parent->handle);
                // A parent already marked is not walked again, whether or not a loop was recorded,
                // so each person gets one frame at most and the walk ends even in a tree full of
                // loops.
                continue;
            }
            marks[parent] = Mark::onPath;
            stack.push_back({parent, parentsOf(*parent)});
        }
    }
    std::vector<std::string> result;
    for (const auto& [key, handle] : roots)
        result.push_back(handle);
    return result;
}

// The findings in order of discovery as plain walks one after another find them: people by
// composed handle, families by composed ID and handle, events by composed handle, then the
// loops of a depth-first walk up the parent links from each person in handle order.
std::vector<Problem> walkedOneByOne(const GrampsDatabase& db)
{
    std::vector<Problem> found;
    const auto add = [&](Kind kind, std::string detail) { found.push_back({kind, std::move(detail)}); };
    // Handles are compared with `Text::equal` instead of `==`, in keeping with the composed
    // handles used as sort keys below.
    const auto lists = [](const CompactList<RecordText>& handles, const std::string& handle) {
        return std::any_of(handles.begin(), handles.end(),
                           [&](const std::string& h) { return Text::equal(h, handle); });
    };
    // Copying into a map keyed by composed handle makes the walk independent of how the database
    // orders its own table. The pointers refer into `db`, which has to outlive them.
    std::map<std::string, const GrampsPerson*> people;
    for (const auto& [handle, person] : db.peopleByHandle)
        people.emplace(Text::nfc(handle), &person);
    // For each person the order is child links, parent links, events, then notes. This order is
    // part of what the tests compare, so changing it changes the expected result.
    for (const auto& [key, person] : people) {
        for (const RecordText& handle : person->childOfFamilyHandles) {
            // A link yields one finding at most: the back link can be looked at only when the
            // family exists. A handle listed twice is checked twice and can be reported twice.
            const GrampsFamily* family = db.family(handle);
            if (!family)
                add(Kind::danglingReference, person->id + " is a child of family " + handle + ", which does not exist");
            else if (!lists(family->childHandles, person->handle))
                add(Kind::oneSidedRelationship, person->id + " claims family " + family->id +
                                                    " as parents, but that family does not list them as a child");
        }
        for (const RecordText& handle : person->parentInFamilyHandles) {
            // Being named in either slot is enough, so the claim is one-sided only when both
            // comparisons fail. Each slot is tested for a value before it is read, which lets
            // families with one parent through.
            const GrampsFamily* family = db.family(handle);
            if (!family)
                add(Kind::danglingReference,
                    person->id + " is a parent in family " + handle + ", which does not exist");
            else if (!(family->fatherHandle && Text::equal(*family->fatherHandle, person->handle)) &&
                     !(family->motherHandle && Text::equal(*family->motherHandle, person->handle)))
                add(Kind::oneSidedRelationship, person->id + " claims to be a parent in family " + family->id +
                                                    ", which names neither them as father nor as mother");
        }
        // Events and notes are looked up for existence only; no link back to the person is
        // expected.
        for (const RecordText& handle : person->eventHandles) {
            if (!db.event(handle))
                add(Kind::danglingReference, person->id + " refers to event " + handle + ", which does not exist");
        }
        for (const RecordText& handle : person->noteHandles) {
            if (!db.note(handle))
                add(Kind::danglingReference, person->id + " refers to note " + handle + ", which does not exist");
        }
    }
    // IDs can repeat between families, so the handle is the second part of the key. With the ID
    // alone, `emplace` would drop the second family with the same ID. IDs sort as text, which puts
    // "F10" before "F9".
    std::map<std::pair<std::string, std::string>, const GrampsFamily*> families;
    for (const auto& [handle, family] : db.familiesByHandle)
        families.emplace(std::pair{Text::nfc(family.id), Text::nfc(handle)}, &family);
    for (const auto& [key, family] : families) {
        const std::string prefix = "family " + family->id;
        // The father is handled before the mother. `slot` points to the optional handle, so
        // `*slot` tells whether a parent is named and `**slot` is the handle itself.
        for (const auto& [slot, role] :
             {std::pair{&family->fatherHandle, "father"}, std::pair{&family->motherHandle, "mother"}}) {
            if (!*slot)
                continue;
            const GrampsPerson* parent = db.person(**slot);
            if (!parent)
                add(Kind::danglingReference, prefix + " names " + **slot + " as " + role + ", who does not exist");
            else if (!lists(parent->parentInFamilyHandles, family->handle))
                add(Kind::oneSidedRelationship, prefix + " names " + parent->id + " as " + role + ", but " +
                                                    parent->id + " does not list that family");
        }
        // This mirrors the child check in the people pass. A link recorded on one side is found
        // from the side that records it, so the two passes do not report the same missing half
        // twice.
        for (const RecordText& handle : family->childHandles) {
            const GrampsPerson* child = db.person(handle);
            if (!child)
                add(Kind::danglingReference, prefix + " lists child " + handle + ", who does not exist");
            else if (!lists(child->childOfFamilyHandles, family->handle))
                add(Kind::oneSidedRelationship,
                    prefix + " lists " + child->id + " as a child, but " + child->id + " does not list that family");
        }
        for (const RecordText& handle : family->eventHandles) {
            if (!db.event(handle))
                add(Kind::danglingReference, prefix + " refers to event " + handle + ", which does not exist");
        }
        // Emptiness depends on what the family names, not on whether it exists. A family whose
        // only parent is the missing "ghost" gets a dangling reference and is not also called
        // empty.
        if (!family->fatherHandle && !family->motherHandle && family->childHandles.empty())
            add(Kind::emptyFamily, prefix + " has no parents and no children");
    }
    std::map<std::string, const GrampsEvent*> events;
    for (const auto& [handle, event] : db.eventsByHandle)
        events.emplace(Text::nfc(handle), &event);
    // An event without a place is fine; only a place that is named and cannot be found counts.
    for (const auto& [key, event] : events) {
        if (event->placeHandle && !db.place(*event->placeHandle))
            add(Kind::danglingReference,
                "event " + event->id + " refers to place " + *event->placeHandle + ", which does not exist");
    }
    // Loops are discovered last even though they are reported first, so a limit drops them before
    // anything else. The lookup is dereferenced directly because the roots are people whom
    // `loopRoots` got from this database.
    for (const std::string& handle : loopRoots(db, people))
        add(Kind::cycle, db.person(handle)->fullName() + " is their own ancestor");
    return found;
}

std::vector<Problem> byKind(std::vector<Problem> problems)
{
    // Spells out the reporting order of the kinds, so the expected result does not follow the
    // order in which the enum declares them.
    const auto rank = [](Kind kind) {
        return kind == Kind::cycle                  ? 0
               : kind == Kind::danglingReference    ? 1
               : kind == Kind::oneSidedRelationship ? 2
                                                    : 3;
    };
    // The sort must be stable: findings of equal rank have to stay in order of discovery, which
    // `std::sort` would not promise. The list is taken by value, so the caller's copy keeps its
    // discovery order.
    std::stable_sort(problems.begin(), problems.end(),
                     [&](const Problem& a, const Problem& b) { return rank(a.kind) < rank(b.kind); });
    return problems;
}

// A large tree (well over what the check works through on one thread) with every kind of damage
// scattered through it, handles that share long prefixes, and handles and IDs whose composed
// form sorts differently from their bytes.
DatabasePtr damagedLargeTree()
{
    // The fixed seed yields the same tree on each run, so a failure can be repeated. The numbers
    // are reduced with `%` instead of a standard distribution, whose results may differ between
    // library implementations.
    std::mt19937 random(20240601);
    // The remainder runs from 0 to 99, so `chance(3)` is true for 0, 1 and 2, about three times in
    // a hundred.
    const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    GrampsDatabaseBuilder builder;
    constexpr std::size_t kPeople = 16000;
    constexpr std::size_t kFamilies = 6000;
    std::vector<std::string> people, families;
    for (std::size_t i = 0; i < kPeople; ++i) {
        // The first matching rule wins, so 77 gets the shared prefix although it is also divisible
        // by 11. The accented handles change places when composed: as bytes, "u" plus the
        // combining mark sorts before "é", but the composed "ü" sorts after it.
        std::string handle = i % 7 == 0    ? "_shared-prefix-" + std::to_string(i)
                             : i % 11 == 0 ? "_u\u0308" + std::to_string(i)  // composes to "_ü..."
                             : i % 13 == 0 ? "_\u00e9" + std::to_string(i)
                                           : "_" + std::to_string(random());
        // Random numbers can repeat. Without the suffix, `addPerson` would replace the earlier
        // person, and `people` would hold the same handle twice.
        if (builder.peopleByHandle.contains(handle))
            handle += "x";
        people.push_back(handle);
        addPerson(builder, handle, "I" + std::to_string(i), "P" + std::to_string(i));
    }
    for (std::size_t i = 0; i < kFamilies; ++i) {
        const std::string handle = "_f" + std::to_string(random());
        families.push_back(handle);
        // Random numbers below 100000 can give two families the same ID, which brings the handle
        // into play as the tie-breaker of the family order.
        const std::string id = i % 9 == 0 ? "F\u00e9" + std::to_string(i) : "F" + std::to_string(random() % 100000);
        GrampsFamily& family = addFamily(builder, handle, id, std::nullopt, std::nullopt, {});
        // About three families in a hundred get no father. Where there is one, both sides are
        // recorded, so the damage to parent links comes from the mothers.
        if (!chance(3)) {
            family.fatherHandle = people[pick(kPeople)];
            builder.peopleByHandle[*family.fatherHandle].parentInFamilyHandles.push_back(handle);
        }
        if (!chance(3))
            family.motherHandle = chance(1) ? "_nobody" + std::to_string(i) : people[pick(kPeople)];
        // The existence test comes first because indexing with a "_nobody" handle would create
        // that person and remove the dangling reference just made. Leaving out the link in about
        // two cases of a hundred gives one-sided relationships.
        if (family.motherHandle && builder.peopleByHandle.contains(*family.motherHandle) && !chance(2))
            builder.peopleByHandle[*family.motherHandle].parentInFamilyHandles.push_back(handle);
        // Each family gets 0 to 3 children. Parents and children are drawn from the same pool with
        // no regard to generation, so people can end up as their own ancestors.
        for (std::size_t child = pick(4); child > 0; --child) {
            const std::string& kid = people[pick(kPeople)];
            // When a "_ghost" is listed, the drawn person usually still claims the family below.
            // That one draw can give both a dangling reference from the family and a one-sided
            // claim from the person.
            family.childHandles.push_back(chance(1) ? "_ghost" + std::to_string(i) : kid);
            if (!chance(2))
                builder.peopleByHandle[kid].childOfFamilyHandles.push_back(handle);
        }
    }
    builder.placesByHandle["_place"] = GrampsPlace{"P1", "_place", "Bergen", std::nullopt};
    for (std::size_t i = 0; i < 12000; ++i) {
        const std::string handle = "_e" + std::to_string(random());
        builder.eventsByHandle[handle] =
            GrampsEvent{"E" + std::to_string(i),
                        handle,
                        "Birth",
                        std::nullopt,
                        chance(2) ? std::optional<std::string>("_noplace" + std::to_string(i)) : "_place",
                        std::nullopt,
                        false};
        GrampsPerson& person = builder.peopleByHandle[people[pick(kPeople)]];
        // When the person gets a "_lost" handle, the event just stored stays without an owner.
        // That is no finding, since only references that lead nowhere are reported.
        person.eventHandles.push_back(chance(1) ? "_lost" + std::to_string(i) : handle);
    }
    // The builder's note table is never filled here, so each of these handles leads nowhere.
    for (std::size_t i = 0; i < 40; ++i)  // dangling notes
        builder.peopleByHandle[people[pick(kPeople)]].noteHandles.push_back("_note" + std::to_string(i));
    return builder.build();
}

TEST(GrampsIntegrity, ALargeTreeIsCheckedAsWalksOneAfterAnotherCheckIt)
{
    const DatabasePtr tree = damagedLargeTree();
    const std::vector<Problem> discovered = walkedOneByOne(*tree);
    // Without plenty of findings and at least one loop, the comparisons below would prove little.
    // The size also keeps the limits used below within the list, as `begin() + limit` must not
    // pass its end.
    ASSERT_GT(discovered.size(), 200U);
    ASSERT_TRUE(
        std::any_of(discovered.begin(), discovered.end(), [](const Problem& p) { return p.kind == Kind::cycle; }));
    EXPECT_EQ(descriptions(GrampsIntegrity::check(*tree)), descriptions(byKind(discovered)));
    // The limits cover the smallest useful cut, the one used for display, and one that drops just
    // the finding discovered last, which is a loop because loops are found at the end.
    for (const std::size_t limit : {std::size_t{1}, GrampsIntegrity::displayLimit, discovered.size() - 1}) {
        SCOPED_TRACE(limit);
        // The expected list is cut first and sorted afterwards. With a limit of 1 it holds the
        // first finding of the walk through the people, not the loop that heads the full report.
        EXPECT_EQ(descriptions(GrampsIntegrity::check(*tree, limit)),
                  descriptions(byKind({discovered.begin(), discovered.begin() + static_cast<std::ptrdiff_t>(limit)})));
    }
}

TEST(GrampsIntegrity, ReportsEachKindOfDamage)
{
    // `damage` edits a consistent tree, and `expected` is the complete report in order, so a case
    // also fails when its damage causes a finding that is not listed.
    struct Case {
        std::string name;
        std::function<void(GrampsDatabaseBuilder&)> damage;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"consistent", [](GrampsDatabaseBuilder&) {}, {}},
        {"child of a missing family",
         [](GrampsDatabaseBuilder& b) { b.peopleByHandle["kid"].childOfFamilyHandles.push_back("nofam"); },
         {"danglingReference: I3 is a child of family nofam, which does not exist"}},
        {"claims parents that do not list them",
         [](GrampsDatabaseBuilder& b) { addPerson(b, "stray", "I4", "Stray").childOfFamilyHandles = {"fam"}; },
         {"oneSidedRelationship: I4 claims family F0001 as parents, but that family does not list them as a child"}},
        // Only the family pass sees this: the person names no family.
        {"listed as a child without claiming the family",
         [](GrampsDatabaseBuilder& b) {
             addPerson(b, "lone", "I5", "Lone");
             b.familiesByHandle["fam"].childHandles.push_back("lone");
         },
         {"oneSidedRelationship: family F0001 lists I5 as a child, but I5 does not list that family"}},
        {"parent in a missing family",
         [](GrampsDatabaseBuilder& b) { b.peopleByHandle["dad"].parentInFamilyHandles.push_back("nofam"); },
         {"danglingReference: I1 is a parent in family nofam, which does not exist"}},
        {"claims a parent slot it does not hold",
         [](GrampsDatabaseBuilder& b) { b.peopleByHandle["kid"].parentInFamilyHandles.push_back("fam"); },
         {"oneSidedRelationship: I3 claims to be a parent in family F0001, which names neither them as father nor as "
          "mother"}},
        {"person's missing event and note",
         [](GrampsDatabaseBuilder& b) {
             // Both findings are of one kind, so they stay in the order of the people's handles:
             // "dad" before "mum".
             b.peopleByHandle["dad"].eventHandles.push_back("gone");
             b.peopleByHandle["mum"].noteHandles.push_back("gone");
         },
         {"danglingReference: I1 refers to event gone, which does not exist",
          "danglingReference: I2 refers to note gone, which does not exist"}},
        {"missing father",
         [](GrampsDatabaseBuilder& b) { addFamily(b, "fam2", "F0002", "ghost", std::nullopt, {}); },
         {"danglingReference: family F0002 names ghost as father, who does not exist"}},
        {"mother who does not list the family",
         [](GrampsDatabaseBuilder& b) { addFamily(b, "fam2", "F0002", std::nullopt, "mum", {}); },
         {"oneSidedRelationship: family F0002 names I2 as mother, but I2 does not list that family"}},
        {"missing child and event of a family",
         [](GrampsDatabaseBuilder& b) {
             b.familiesByHandle["fam"].childHandles.push_back("ghostkid");
             b.familiesByHandle["fam"].eventHandles.push_back("gone");
         },
         {"danglingReference: family F0001 lists child ghostkid, who does not exist",
          "danglingReference: family F0001 refers to event gone, which does not exist"}},
        {"event at a missing place",
         [](GrampsDatabaseBuilder& b) { b.eventsByHandle["birth"].placeHandle = "noplace"; },
         {"danglingReference: event E1 refers to place noplace, which does not exist"}},
        // Events do not make a family non-empty; one parent does.
        {"empty family with events",
         [](GrampsDatabaseBuilder& b) {
             // The wedding exists, so the reference is not dangling, and sharing it with the other
             // family is not reported.
             addFamily(b, "fam2", "F0002", std::nullopt, std::nullopt, {}).eventHandles = {"wed"};
         },
         {"emptyFamily: family F0002 has no parents and no children"}},
        {"one parent and no children",
         [](GrampsDatabaseBuilder& b) {
             // The link is recorded on both sides. Without the next line, the family would be
             // reported as naming a father who does not list it.
             addFamily(b, "fam2", "F0002", "dad", std::nullopt, {});
             b.peopleByHandle["dad"].parentInFamilyHandles.push_back("fam2");
         },
         {}},
        // Dad becomes the child of Kid's family: Dad is his own father.
        {"own parent",
         [](GrampsDatabaseBuilder& b) {
             // Both halves of the child link are set, which leaves the loop as the only finding.
             b.peopleByHandle["dad"].childOfFamilyHandles = {"fam"};
             b.familiesByHandle["fam"].childHandles.push_back("dad");
         },
         {"cycle: Dad Berg is their own ancestor"}},
        // Kid is the father of Dad's father Gramps.
        {"father of own grandfather, listed before other kinds",
         [](GrampsDatabaseBuilder& b) {
             // Gramps has the lowest ID but not the lowest handle. The walk goes by handle and
             // starts at "dad", so the report names Dad.
             addPerson(b, "gramps", "I0", "Gramps").parentInFamilyHandles = {"famG"};
             addFamily(b, "famG", "F0000", "gramps", std::nullopt, {"dad"});
             b.peopleByHandle["dad"].childOfFamilyHandles = {"famG"};
             b.peopleByHandle["kid"].parentInFamilyHandles = {"famK"};
             addFamily(b, "famK", "F0009", "kid", std::nullopt, {"gramps"});
             b.peopleByHandle["gramps"].childOfFamilyHandles = {"famK"};
             addFamily(b, "famE", "F0005", std::nullopt, std::nullopt, {});
             b.peopleByHandle["mum"].eventHandles = {"gone"};
         },
         {"cycle: Dad Berg is their own ancestor", "danglingReference: I2 refers to event gone, which does not exist",
          "emptyFamily: family F0005 has no parents and no children"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh tree, so no damage carries over to the next one.
        GrampsDatabaseBuilder builder = consistentTree();
        c.damage(builder);
        EXPECT_EQ(checkDescriptions(builder), c.expected);
    }
}

TEST(GrampsIntegrity, OrdersByKindThenByDiscovery)
{
    // Families in ID order whatever their handles; within a kind the people come before the
    // families; loops first, then dangling, one-sided, empty.
    GrampsDatabaseBuilder builder = consistentTree();
    // Handles and IDs are put in different orders on purpose. The two empty families come out as
    // F0020, F0030, whereas handle order would put "a-fam" with F0030 first.
    addFamily(builder, "a-fam", "F0030", std::nullopt, std::nullopt, {});
    addFamily(builder, "b-fam", "F0010", "ghost", std::nullopt, {});
    addFamily(builder, "c-fam", "F0020", std::nullopt, std::nullopt, {});
    // Found in the people pass, so this comes before the missing father of F0010, which is of the
    // same kind.
    builder.peopleByHandle["kid"].noteHandles = {"gone"};
    addPerson(builder, "stray", "I4", "Stray").childOfFamilyHandles = {"fam"};  // not listed there
    addPerson(builder, "selfie", "I9", "Selfie").childOfFamilyHandles = {"s-fam"};
    builder.peopleByHandle["selfie"].parentInFamilyHandles = {"s-fam"};
    // Selfie is both father and child here and lists the family in both roles, so only the loop is
    // reported.
    addFamily(builder, "s-fam", "F0001b", "selfie", std::nullopt, {"selfie"});

    const std::vector<std::string> expected{
        "cycle: Selfie Berg is their own ancestor",
        "danglingReference: I3 refers to note gone, which does not exist",
        "danglingReference: family F0010 names ghost as father, who does not exist",
        "oneSidedRelationship: I4 claims family F0001 as parents, but that family does not list them as a child",
        "emptyFamily: family F0020 has no parents and no children",
        "emptyFamily: family F0030 has no parents and no children",
    };
    EXPECT_EQ(checkDescriptions(builder), expected);
}

TEST(GrampsIntegrity, ReportsEveryFindingAndCapsOnlyOnRequest)
{
    // Sixty dangling references found before one loop.
    GrampsDatabaseBuilder builder = consistentTree();
    for (int i = 0; i < 60; ++i)
        builder.peopleByHandle["dad"].eventHandles.push_back("gone" + std::to_string(i));
    addPerson(builder, "zz-selfie", "I9", "Selfie").childOfFamilyHandles = {"s-fam"};
    builder.peopleByHandle["zz-selfie"].parentInFamilyHandles = {"s-fam"};
    addFamily(builder, "s-fam", "F0009", "zz-selfie", std::nullopt, {"zz-selfie"});
    const DatabasePtr tree = builder.build();

    const std::vector<Problem> all = GrampsIntegrity::check(*tree);
    // Sixty missing events and one loop. This has to hold before the fixed positions below are
    // read.
    ASSERT_EQ(all.size(), 61U);
    EXPECT_EQ(all.front(), (Problem{Kind::cycle, "Selfie Berg is their own ancestor"}));
    EXPECT_EQ(all[1].description(), "danglingReference: I1 refers to event gone0, which does not exist");
    EXPECT_EQ(all.back().description(), "danglingReference: I1 refers to event gone59, which does not exist");

    // The cap keeps the first findings discovered, so the loop found last is dropped.
    const std::vector<Problem> shown = GrampsIntegrity::check(*tree, GrampsIntegrity::displayLimit);
    ASSERT_EQ(shown.size(), 50U);
    // The range leaves out its end, so it covers positions 1 to 50, "gone0" to "gone49". Position
    // 0 is the loop, which the sort had moved to the front of the full list.
    EXPECT_EQ(std::vector<Problem>(all.begin() + 1, all.begin() + 51), shown);
}

TEST(GrampsIntegrity, FindingsDoNotDependOnNamesOrTableOrder)
{
    // Ann and Bob are each other's parent; Cee is Bob's child. Walking from the lowest handle
    // (Cee) closes the loop at Bob, whatever Cee is called and however the tables were filled,
    // so renaming someone outside the loop cannot change what is reported.
    const auto makeTree = [](const std::string& ceeName, bool reversed) {
        // Each step adds one record, and records refer to each other by handle only, so the steps
        // work in either order; reversed, the families exist before their people.
        std::vector<std::function<void(GrampsDatabaseBuilder&)>> steps{
            [&](GrampsDatabaseBuilder& b) {
                GrampsPerson& cee = addPerson(b, "h1", "I1", ceeName);
                cee.childOfFamilyHandles = {"fb"};
            },
            [](GrampsDatabaseBuilder& b) {
                GrampsPerson& ann = addPerson(b, "h2", "I2", "Ann");
                ann.childOfFamilyHandles = {"fb"};
                ann.parentInFamilyHandles = {"fa"};
            },
            [](GrampsDatabaseBuilder& b) {
                GrampsPerson& bob = addPerson(b, "h3", "I3", "Bob");
                bob.childOfFamilyHandles = {"fa"};
                bob.parentInFamilyHandles = {"fb"};
            },
            [](GrampsDatabaseBuilder& b) { addFamily(b, "fa", "F1", "h2", std::nullopt, {"h3"}); },
            [](GrampsDatabaseBuilder& b) {
                addFamily(b, "fb", "F2", "h3", std::nullopt, {"h2", "h1"});
            },
        };
        GrampsDatabaseBuilder builder;
        if (reversed)
            std::reverse(steps.begin(), steps.end());
        for (const auto& step : steps)
            step(builder);
        return builder.build();
    };
    // "Aaron" sorts before Ann and Bob, "Zed" after them. If the walk went by name, "Zed" would
    // make Ann the first start and the loop would close at her.
    for (const std::string name : {"Aaron", "Zed", ""}) {
        for (const bool reversed : {false, true}) {
            SCOPED_TRACE(name + (reversed ? " reversed" : ""));
            const DatabasePtr tree = makeTree(name, reversed);
            // From "h1" the walk goes to its parent "h3", then to "h2", whose parent "h3" is still
            // on the path. The start itself is not part of the loop and is not named.
            EXPECT_EQ(GrampsIntegrity::ancestorCycleRoots(*tree), std::vector<std::string>{"h3"});
            EXPECT_EQ(descriptions(GrampsIntegrity::check(*tree)),
                      std::vector<std::string>{"cycle: Bob Berg is their own ancestor"});
        }
    }
}

TEST(GrampsIntegrity, ProblemsCompareAndHashAsValues)
{
    // The same name written with one accented character and with "e" plus a combining accent. The
    // two must count as equal, and equal values must hash alike, or hashed containers would miss
    // one when given the other.
    const Problem composed{Kind::cycle, "Jos\u00e9 Berg is their own ancestor"};
    const Problem decomposed{Kind::cycle, "Jose\u0301 Berg is their own ancestor"};
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(std::hash<Problem>{}(composed), std::hash<Problem>{}(decomposed));
    // The kind takes part in the comparison, and so does upper and lower case in the detail.
    EXPECT_NE(composed, (Problem{Kind::emptyFamily, composed.detail}));
    EXPECT_NE(composed, (Problem{Kind::cycle, "jos\u00e9 Berg is their own ancestor"}));

    // A multiset of the findings before an edit: the same findings after it are no news.
    const std::unordered_multiset<Problem> before{composed, composed, {Kind::emptyFamily, "family F1 has no parents"}};
    // The lookup with the decomposed spelling finds both composed entries; the multiset keeps
    // repeats, so the number of equal findings can be compared as well.
    EXPECT_EQ(before.count(decomposed), 2U);
    EXPECT_EQ(before.count(Problem{Kind::danglingReference, "family F1 has no parents"}), 0U);

    struct RawCase {
        std::string raw;
        std::optional<Kind> kind;
    };
    // Names must match exactly: a capital letter or a trailing space gives no kind instead of a
    // near match.
    for (const RawCase& c : std::vector<RawCase>{{"danglingReference", Kind::danglingReference},
                                                 {"oneSidedRelationship", Kind::oneSidedRelationship},
                                                 {"cycle", Kind::cycle},
                                                 {"emptyFamily", Kind::emptyFamily},
                                                 {"Cycle", std::nullopt},
                                                 {"cycle ", std::nullopt},
                                                 {"", std::nullopt}}) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(GrampsIntegrity::kindFromRawValue(c.raw), c.kind);
        // The way back can be tested only where the text named a kind, since an empty optional has
        // nothing to convert.
        if (c.kind) {
            EXPECT_EQ(GrampsIntegrity::toRawValue(*c.kind), c.raw);
        }
    }
}

}  // namespace
