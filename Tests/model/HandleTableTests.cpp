/*
 * Checks the hash table against simpler models: a standard map, lists of keys in the expected
 * order, and a model of the places that elements occupy. Random steps are applied to table and
 * model alike, and their answers, sizes and contents are compared along the way or at the end.
 * Other tests hold on to addresses, iterators or copies, change the table, and check that what
 * they held is unaffected. The random generators have fixed seeds, so a failing step comes back on
 * the next run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/GrampsDatabase.hpp"
#include "model/shared/HandleTable.hpp"

namespace {

// Hashes that make the index's probe paths long and crowded: every key in one of a few buckets.
struct CrowdingHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const
    {
        // Empty text is answered first because back() needs at least one character. Keys that end
        // in '0', '3', '6' or '9' share the value 0, as their codes 48, 51, 54 and 57 are
        // multiples of 3.
        return text.empty() ? 0 : static_cast<std::size_t>(text.back() % 3);
    }
};
using CrowdedMap = HandleTable<std::string, int, CrowdingHash, std::equal_to<>>;

template <class Table>
std::vector<std::string> keysInOrder(const Table& table)
{
    std::vector<std::string> keys;
    for (const auto& element : table) {
        // Elements of a map have a member first and those of a set are the key itself. The choice
        // is made at compile time, so the branch that would not compile for a given table is
        // dropped.
        if constexpr (requires { element.first; })
            keys.push_back(element.first);
        else
            keys.push_back(element);
    }
    return keys;
}

// Random insertions, look-ups and erasures, checked step by step against the standard table;
// small key ranges make erasures hit crowded probe paths and wrap around the index's end.
template <class Table>
void checkAgainstStandardMap(std::uint32_t seed, int keyRange, int steps)
{
    std::mt19937 random(seed);
    Table table;
    std::unordered_map<std::string, int> expected;
    std::vector<std::string> order;  // keys by insertion, with erased ones replaced as the table does
    for (int step = 0; step < steps; ++step) {
        const std::string key = "k" + std::to_string(random() % static_cast<std::uint32_t>(keyRange));
        // Four of the six choices can insert, one erases and one looks up. Keys therefore tend to
        // be present, and with a small range the same ones are erased and inserted again many
        // times.
        switch (random() % 6) {
        case 0:
            table[key] = step;
            expected[key] = step;
            break;
        case 1:
            // The flag tells whether the key was new. On a present key both tables must keep the
            // old value; a wrong overwrite shows up in a later look-up or in the final comparison.
            ASSERT_EQ(table.emplace(key, step).second, expected.emplace(key, step).second);
            break;
        case 2:
            ASSERT_EQ(table.try_emplace(key, step).second, expected.try_emplace(key, step).second);
            break;
        case 3:
            ASSERT_EQ(table.insert_or_assign(key, step).second, expected.insert_or_assign(key, step).second);
            break;
        case 4:
            ASSERT_EQ(table.erase(std::string_view(key)), expected.erase(key));
            break;
        default: {
            const auto found = table.find(key);
            const auto wanted = expected.find(key);
            // Both sides must agree on presence before either iterator is followed, because an end
            // iterator must not be dereferenced.
            ASSERT_EQ(found == table.end(), wanted == expected.end()) << key;
            if (found != table.end()) {
                ASSERT_EQ(found->second, wanted->second);
            }
            break;
        }
        }
        ASSERT_EQ(table.size(), expected.size());
    }
    // Sorting into an ordered map takes the iteration order out of the comparison, since the two
    // tables visit their elements differently. A failed emplace here means that the iteration came
    // past one key twice.
    std::map<std::string, int> visited;
    for (const auto& [key, value] : table)
        EXPECT_TRUE(visited.emplace(key, value).second) << key << " visited twice";
    EXPECT_EQ(visited, (std::map<std::string, int>(expected.begin(), expected.end())));
}

TEST(HandleTable, BehavesLikeTheStandardMap)
{
    struct Case {
        std::uint32_t seed;
        int keyRange;
        int steps;
    };
    // Eight keys over 2000 steps keep hitting the same few entries, while 3000 keys let the table
    // grow. The crowded table gets a quarter of the steps, so 500, 5000 and 15000.
    for (const Case c : {Case{1, 8, 2000}, Case{2, 40, 20000}, Case{3, 3000, 60000}}) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        checkAgainstStandardMap<HandleMap<int>>(c.seed, c.keyRange, c.steps);
        checkAgainstStandardMap<CrowdedMap>(c.seed, c.keyRange, c.steps / 4);
    }
}

TEST(HandleTable, IteratesInInsertionOrderAndCopiesKeepIt)
{
    HandleMap<int> table;
    for (const char* key : {"d", "a", "c", "b", "e"})
        table.emplace(key, 0);
    EXPECT_EQ(keysInOrder(table), (std::vector<std::string>{"d", "a", "c", "b", "e"}));

    // An insertion takes the place of the most recently erased element.
    table.erase("a");
    // The order of the two erasures matters. "a" frees place 1 and then "b" frees place 3, so "x"
    // goes to place 3, "y" to place 1, and "z", with no freed place left, goes to the end.
    table.erase("b");
    table.emplace("x", 0);
    table.emplace("y", 0);
    table.emplace("z", 0);
    EXPECT_EQ(keysInOrder(table), (std::vector<std::string>{"d", "y", "c", "x", "e", "z"}));

    const HandleMap<int> copy = table;
    EXPECT_EQ(keysInOrder(copy), keysInOrder(table));
    HandleMap<int> assigned;
    assigned = copy;
    EXPECT_EQ(keysInOrder(assigned), keysInOrder(table));
    const HandleMap<int> moved = std::move(assigned);
    EXPECT_EQ(keysInOrder(moved), keysInOrder(table));
    EXPECT_TRUE(assigned.empty());

    // The second "p" is refused and the first one keeps its place, so three elements remain.
    const HandleSet set{"q", "p", "r", "p"};
    EXPECT_EQ(keysInOrder(set), (std::vector<std::string>{"q", "p", "r"}));
}

TEST(HandleTable, ElementsAndIteratorsSurviveGrowthAndOtherErasures)
{
    HandleMap<std::string> table;
    table.emplace("first", "one");
    // Address and iterator are taken while the table holds a single element, so that all later
    // growth happens behind them.
    std::string* const first = &table.at("first");
    const auto firstIterator = table.find("first");
    std::vector<std::pair<std::string, const std::string*>> kept;
    for (int i = 0; i < 5000; ++i) {
        const std::string key = "h" + std::to_string(i);
        const auto [it, inserted] = table.try_emplace(key, "value " + std::to_string(i));
        ASSERT_TRUE(inserted);
        // Multiples of 7 from 0 to 4998 are kept, 715 elements in all. The other 4285 are erased
        // below, and the 3000 later insertions then reuse places between the kept ones.
        if (i % 7 == 0)
            kept.emplace_back(key, &it->second);
    }
    for (int i = 0; i < 5000; ++i)
        if (i % 7 != 0)
            table.erase("h" + std::to_string(i));
    for (int i = 0; i < 3000; ++i)
        table.emplace("later" + std::to_string(i), "x");

    EXPECT_EQ(first, &table.at("first"));
    EXPECT_EQ(*first, "one");
    EXPECT_EQ(firstIterator, table.find("first"));
    EXPECT_EQ(&firstIterator->second, first);
    for (const auto& [key, address] : kept)
        EXPECT_EQ(address, &table.at(key)) << key;

    // Erasing while iterating visits every other element once.
    std::size_t visits = 0;
    // Erasing returns the iterator to the following element, so the loop must not advance again
    // after it. The count goes up on either path: 1 + 715 + 3000 = 3716 visits, after which 716
    // elements are left.
    for (auto it = table.begin(); it != table.end(); ++visits)
        it = it->first.view().starts_with("later") ? table.erase(it) : std::next(it);
    EXPECT_EQ(visits, 1 + kept.size() + 3000);
    EXPECT_EQ(table.size(), 1 + kept.size());

    // Moving the table keeps its elements where they are, and iterators keep walking them.
    auto second = std::next(table.begin());
    // The key is copied before the move, to be compared with what the old iterator shows
    // afterwards.
    const std::string secondKey = second->first;
    HandleMap<std::string> moved = std::move(table);
    EXPECT_EQ(&moved.at("first"), first);
    EXPECT_EQ(second->first, secondKey);
    std::size_t rest = 0;
    for (; second != moved.end(); ++second)
        ++rest;
    // "first" still has the first place, so a walk from the second element meets the 715 kept ones
    // and nothing else.
    EXPECT_EQ(rest, kept.size());
}

// Copies share their blocks until either side changes one. Random changes on a table and on
// copies of copies: every copy keeps exactly what it held when it was made, in its order, and
// the blocks that nobody changed are shared by address.
TEST(HandleTable, CopiesStayAsTheyWereWhileTheOriginalChanges)
{
    // The table in a snapshot may share storage with the changing one, while the contents are
    // separate strings. Comparing the two at the end reveals any write that leaked through shared
    // storage.
    struct Snapshot {
        HandleMap<std::string> table;
        std::vector<std::pair<std::string, std::string>> contents;  // in iteration order
    };
    const auto contentsOf = [](const HandleMap<std::string>& table) {
        std::vector<std::pair<std::string, std::string>> result;
        for (const auto& [key, value] : table)
            result.emplace_back(key, value);
        return result;
    };
    std::mt19937 random(7);
    HandleMap<std::string> table;
    std::vector<Snapshot> snapshots;
    for (int step = 0; step < 20000; ++step) {
        const std::string key = "k" + std::to_string(random() % 3000);
        // Two of eight choices insert or overwrite, and one each erases, edits in place, erases a
        // range, takes a snapshot, goes back to a snapshot or clears. The rarer ones draw again: a
        // snapshot comes about once in 8 * 40 = 320 steps, so some sixty in the whole run.
        switch (random() % 8) {
        case 0:
        case 1:
            table.insert_or_assign(key, "v" + std::to_string(step));
            break;
        case 2:
            table.erase(key);
            break;
        case 3:
            // This writes through an iterator instead of a method of the table. The storage has to
            // be separated from the snapshots by then, or the "!" would appear in them as well.
            if (auto found = table.find(key); found != table.end())
                found->second += "!";
            break;
        case 4:
            if (!table.empty() && random() % 50 == 0) {
                // A range in the middle, whose ends may lie in shared blocks.
                auto first = std::next(table.begin(), static_cast<std::ptrdiff_t>(random() % table.size()));
                // The range covers up to 20 elements and stops at the end of the table, so a start
                // near the end gives a shorter one.
                auto last = first;
                for (int i = 0; i < 20 && last != table.end(); ++i)
                    ++last;
                table.erase(first, last);
            }
            break;
        case 5:
            if (random() % 40 == 0)
                snapshots.push_back({table, contentsOf(table)});
            break;
        case 6:
            if (!snapshots.empty() && random() % 200 == 0) {
                // Continue from an older copy: the table now shares blocks with that one.
                table = snapshots[random() % snapshots.size()].table;
            }
            break;
        default:
            if (random() % 1000 == 0)
                table.clear();
            break;
        }
    }
    // Without this, a run that took hardly any snapshots would pass the loop below while checking
    // almost nothing.
    ASSERT_GT(snapshots.size(), 5U);
    for (const Snapshot& snapshot : snapshots) {
        EXPECT_EQ(contentsOf(snapshot.table), snapshot.contents);
        EXPECT_EQ(snapshot.table.size(), snapshot.contents.size());
        for (const auto& [key, value] : snapshot.contents)
            EXPECT_EQ(snapshot.table.at(key), value);
    }

    // One changed element leaves the other blocks shared, and only they are reported.
    HandleMap<std::string> big;
    for (int i = 0; i < 20000; ++i)
        big.emplace("b" + std::to_string(i), "x");
    HandleMap<std::string> changed = big;
    changed.at("b777") = "y";
    changed.erase("b15000");
    std::size_t shared = 0;
    // Both tables are read as const, so that counting cannot call an overload that gives write
    // access.
    for (const auto& [key, value] : std::as_const(big)) {
        const auto found = std::as_const(changed).find(key);
        // The comparison of addresses runs only when the key was found, which keeps the erased
        // "b15000" from being dereferenced. The conditional binds more loosely than &&, so 1 is
        // added when both parts hold.
        shared += found != changed.cend() && &found->second == &value ? 1 : 0;
    }
    EXPECT_GT(shared, 18000U);  // two blocks of 64 KiB copied
    std::vector<std::string> differing;
    std::vector<std::string> removed;
    // The first function decides whether two elements with the same key count as equal. The second
    // receives the changed elements and the third those that are gone from the later table.
    HandleMap<std::string>::forEachDifference(
        big, changed, [](const auto& a, const auto& b) { return a.second == b.second; },
        [&](const auto& element) { differing.push_back(element.first); },
        [&](const auto& element) { removed.push_back(element.first); });
    EXPECT_EQ(differing, (std::vector<std::string>{"b777"}));
    EXPECT_EQ(removed, (std::vector<std::string>{"b15000"}));
    EXPECT_EQ(big.at("b777"), "x");
    EXPECT_TRUE(big.contains("b15000"));
    EXPECT_LT(changed.positionOf("b776"), changed.positionOf("b777"));
}

TEST(HandleTable, LookUpsWithHashesComputedAheadMatchPlainOnes)
{
    HandleMap<int> plain;
    HandleMap<int> hashed;
    std::vector<std::string> keys;
    // 2003 is prime and does not divide 7919, so the first 2003 values all differ and the
    // remaining 997 repeat them from the start: i = 2003 gives "_0" again, just as i = 0 does.
    for (int i = 0; i < 3000; ++i)
        keys.push_back("_" + std::to_string(i * 7919 % 2003));  // some keys twice
    std::vector<std::uint64_t> hashes;
    for (const std::string& key : keys)
        hashes.push_back(hashed.hashFor(key));
    hashed.prefetchIndex(hashes.front());  // harmless on an empty table
    hashed.prefetchElement(hashes.front());

    // The hashes come out one by one in the order given, so next() has to be called exactly once
    // for each key, also for one that turns out to be present. A skipped call would pair every
    // later key with the wrong hash.
    HandleTableLookAhead lookAhead(hashed, hashes);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const bool inserted = plain.try_emplace(keys[i], static_cast<int>(i)).second;
        const auto [it, added] = hashed.tryEmplaceHashed(lookAhead.next(), std::string(keys[i]), static_cast<int>(i));
        EXPECT_EQ(added, inserted);
    }
    EXPECT_EQ(hashed, plain);
    EXPECT_EQ(keysInOrder(hashed), keysInOrder(plain));

    HandleSet set;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        set.insertHashed(set.hashFor(keys[i]), keys[i]);
        // These hashes were computed while the table was empty and are used after it has grown to
        // 2003 elements. A key's hash must therefore not depend on the size of the table.
        const auto found = hashed.findHashed(hashes[i], std::string_view(keys[i]));
        ASSERT_NE(found, hashed.end());
        EXPECT_EQ(found->second, plain.at(keys[i]));
    }
    EXPECT_EQ(set.size(), plain.size());
    EXPECT_EQ(hashed.findHashed(hashed.hashFor("missing"), "missing"), hashed.end());
}

TEST(HandleTable, KeysMatchUnderCanonicalEquivalence)
{
    const std::string composed = "Jos\xC3\xA9";     // é as one code point
    const std::string decomposed = "Jose\xCC\x81";  // e + combining acute accent
    HandleMap<int> table;
    table.emplace(composed, 1);
    // The spellings differ in bytes and length, five against six, so both the hash and the
    // comparison of keys have to treat them as one. The refused insertion leaves the value at 1,
    // which the next look-up by the other spelling reads.
    EXPECT_FALSE(table.emplace(decomposed, 2).second);
    EXPECT_EQ(table.size(), 1U);
    EXPECT_EQ(table.at(std::string_view(decomposed)), 1);
    EXPECT_TRUE(table.contains("Jos\xC3\xA9"));
    EXPECT_EQ(table.erase(decomposed), 1U);
    EXPECT_TRUE(table.empty());
    EXPECT_THROW((void)table.at("missing"), std::out_of_range);

    // Equality compares the elements themselves: equivalent but different spellings differ.
    EXPECT_EQ((HandleSet{"a", composed}), (HandleSet{composed, "a"}));
    EXPECT_NE((HandleSet{composed}), (HandleSet{decomposed}));
    EXPECT_NE((HandleMap<int>{{"a", 1}}), (HandleMap<int>{{"a", 2}}));
}

TEST(HandleTable, ClearMergeAndFailedInsertionsLeaveAConsistentTable)
{
    // The constructor throws for negative values, which makes an insertion fail after the table
    // has begun to make room for the element.
    struct Fragile {
        explicit Fragile(int value) : value(value)
        {
            if (value < 0)
                throw std::runtime_error("refused");
        }
        int value;
    };
    HandleMap<Fragile> table;
    table.try_emplace("a", 1);
    EXPECT_THROW(table.try_emplace("b", -1), std::runtime_error);
    EXPECT_EQ(table.size(), 1U);
    EXPECT_FALSE(table.contains("b"));
    // The same key goes in after the failure and lands right behind "a", so the failed attempt has
    // left neither an index entry nor a gap in the order.
    table.try_emplace("b", 2);
    EXPECT_EQ(keysInOrder(table), (std::vector<std::string>{"a", "b"}));

    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.begin(), table.end());
    table.try_emplace("c", 3);
    EXPECT_EQ(keysInOrder(table), (std::vector<std::string>{"c"}));

    HandleSet target{"x", "y"};
    HandleSet source{"y", "z", "w"};
    // Elements that the target lacks move over in the source's order. "y" is in both, so it stays
    // behind in the source.
    target.merge(source);
    EXPECT_EQ(keysInOrder(target), (std::vector<std::string>{"x", "y", "z", "w"}));
    EXPECT_EQ(keysInOrder(source), (std::vector<std::string>{"y"}));
}

// Tables whose blocks hold many or few elements: numbers (thousands to a block), handles, and
// elements of a few kilobytes (a handful to a block, so that a few hundred span dozens of blocks).
struct Bulky {
    std::array<char, 3000> bytes{};
    int value = 0;
    bool operator==(const Bulky&) const = default;
};
using NumberSet = HandleTable<std::uint32_t, void, std::hash<std::uint32_t>, std::equal_to<>>;
using BulkyMap = HandleMap<Bulky>;

// Returns a reference into the element, not a copy, so the element has to outlive the use of the
// key.
template <class Element>
const auto& keyOf(const Element& element)
{
    if constexpr (requires { element.first; })
        return element.first;
    else
        return element;
}

// A table beside a model of its places: a new element goes to the most recently freed place, else
// after the last one; iteration visits the places in order.
template <class Table>
struct Modelled {
    using Key = typename Table::key_type;
    Table table;
    // The index is the number of the place, and an empty entry is a freed place. Entries are not
    // removed when an element goes, since that would renumber the places after it.
    std::vector<std::optional<Key>> places;
    // Used as a stack: the place freed last is at the back and is taken first.
    std::vector<std::size_t> freed;
    std::map<Key, std::size_t> placeOf;

    void insert(const Key& key)
    {
        bool inserted = false;
        // Maps are filled through try_emplace with a default value, while sets have no such method
        // and use insert.
        if constexpr (requires { table.try_emplace(key); })
            inserted = table.try_emplace(key).second;
        else
            inserted = table.insert(key).second;
        const bool expected = !placeOf.contains(key);
        ASSERT_EQ(inserted, expected);
        if (!expected)
            return;
        // With places p, q, r, erasing q puts 1 on the stack, and the next new key goes to place 1
        // instead of becoming the fourth entry.
        if (freed.empty()) {
            places.emplace_back(key);
            placeOf[key] = places.size() - 1;
        } else {
            places[freed.back()] = key;
            placeOf[key] = freed.back();
            freed.pop_back();
        }
    }
    // Updates the model alone and expects the key to be present, as the result of the search is
    // used unchecked. The entry in placeOf goes last because its iterator is still read in the two
    // lines before.
    void forget(const Key& key)
    {
        const auto place = placeOf.find(key);
        places[place->second].reset();
        freed.push_back(place->second);
        placeOf.erase(place);
    }
    void erase(const Key& key)
    {
        const bool present = placeOf.contains(key);
        ASSERT_EQ(table.erase(key), present ? 1U : 0U);
        if (present)
            forget(key);
    }
    // Erases `count` elements from the `first`th on, through the range erasure.
    void eraseRange(std::size_t first, std::size_t count)
    {
        auto from = std::next(table.cbegin(), static_cast<std::ptrdiff_t>(first));
        auto to = from;
        for (std::size_t i = 0; i < count && to != table.cend(); ++i) {
            // The model is updated while the element still exists, as its key is read from it.
            // Places are freed from front to back, so after erasing places 4, 5 and 6 the next
            // insertion must take 6.
            forget(keyOf(*to));
            ++to;
        }
        const auto next = table.erase(from, to);
        ASSERT_TRUE(next == to);
    }
    // All parts are emptied together. A freed place left over from before would point past the end
    // of the emptied list, whereas after clearing, new elements start at place 0 again.
    void clear()
    {
        table.clear();
        places.clear();
        freed.clear();
        placeOf.clear();
    }
    void check() const
    {
        std::vector<Key> expected;
        for (const auto& key : places)
            if (key)
                expected.push_back(*key);
        std::vector<Key> visited;
        std::uint64_t lastPosition = 0;
        for (const auto& element : table) {
            visited.push_back(keyOf(element));
            const std::uint64_t position = table.positionOf(keyOf(element));
            // Positions must rise strictly along the iteration. The first element has no
            // predecessor and is exempt, because its position may be 0, the starting value of
            // lastPosition.
            ASSERT_TRUE(visited.size() == 1 || position > lastPosition);
            lastPosition = position;
        }
        ASSERT_EQ(visited, expected);
        ASSERT_EQ(table.size(), expected.size());
        for (const Key& key : expected) {
            const auto found = table.find(key);
            ASSERT_TRUE(found != table.end());
            ASSERT_EQ(keyOf(*found), key);
        }
    }
};

// Random insertions, erasures, range erasures, clearing and copies that go on changing apart,
// checked against the model of places: places are numbered across many blocks of whatever size
// the element gives them, freed ones are taken again from any block, and every copy keeps its own.
template <class Table, class MakeKey>
void checkPlacesAcrossBlocks(std::uint32_t seed, std::uint32_t keyRange, int steps, MakeKey makeKey)
{
    std::mt19937 random(seed);
    std::vector<Modelled<Table>> versions(1);
    for (int step = 0; step < steps; ++step) {
        // The reference is good for this step alone: adding a copy below can move the whole
        // vector, so the branch that does so must not use it afterwards.
        Modelled<Table>& version = versions[random() % versions.size()];
        const auto key = makeKey(random() % keyRange);
        const std::uint32_t choice = random() % 1000;
        // Out of 1000, 600 insert, 360 erase, 15 erase a range, 20 copy a version, 2 clear and 3
        // reserve. Insertions outweigh erasures, so tables tend to fill up until they are cleared.
        if (choice < 600) {
            version.insert(key);
        } else if (choice < 960) {
            version.erase(key);
        } else if (choice < 975) {
            if (!version.table.empty())
                version.eraseRange(random() % version.table.size(), random() % 200);
        } else if (choice < 995) {
            if (versions.size() < 6)
                versions.push_back(version);
        } else if (choice < 997) {
            version.clear();
        } else {
            // Reserving has no counterpart in the model, since it must not change any element,
            // place or order.
            version.table.reserve(version.table.size() + random() % 100);
        }
        // A failed ASSERT inside a method of the model leaves just that method. Without this test
        // the loop would carry on with a table and model that no longer match.
        if (::testing::Test::HasFatalFailure())
            return;
        if (step % 2000 == 0 || step + 1 == steps) {
            // Checking all versions, not just the one changed last, also catches a change that
            // reached a copy through shared storage.
            for (const Modelled<Table>& each : versions) {
                ASSERT_NO_FATAL_FAILURE(each.check()) << "step " << step;
            }
        }
    }
}

TEST(HandleTable, PlacesAreKeptAcrossManyBlocksAndCopies)
{
    for (const std::uint32_t seed : {11U, 12U}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        checkPlacesAcrossBlocks<NumberSet>(seed, 60000, 60000, [](std::uint32_t n) { return n; });
        checkPlacesAcrossBlocks<HandleMap<int>>(seed, 8000, 30000,
                                                [](std::uint32_t n) { return "_h" + std::to_string(n); });
        checkPlacesAcrossBlocks<BulkyMap>(seed, 700, 6000, [](std::uint32_t n) { return std::to_string(n); });
    }
}

// Every element stays reachable while the index doubles again and again, and after erasures
// that pull entries back over the places where the index wraps around.
TEST(HandleTable, ElementsStayReachableAsTheIndexGrows)
{
    struct Case {
        const char* name;
        std::size_t reserved;
        std::size_t rehashed;
        std::uint32_t count;
    };
    for (const Case c : {Case{"grown one at a time", 0, 0, 300000}, Case{"reserved ahead", 100000, 0, 150000},
                         Case{"rehashed ahead", 0, 1U << 18, 100000}}) {
        SCOPED_TRACE(c.name);
        NumberSet table;
        table.reserve(c.reserved);
        table.rehash(c.rehashed);
        // Read after reserving and rehashing, so that only growth caused by insertions starts a
        // full check.
        std::size_t buckets = table.bucket_count();
        const auto checkAll = [&](std::uint32_t inserted) {
            for (std::uint32_t n = 0; n < inserted; ++n)
                ASSERT_TRUE(table.contains(n * 7919U)) << n;
            // These keys lie one above a multiple of 7919 and were never inserted. The largest
            // inserted key is 299999 * 7919 = 2375692081, which fits in 32 bits, so no product
            // wraps round onto one of them.
            for (std::uint32_t n = 0; n < 1000; ++n)
                ASSERT_FALSE(table.contains(n * 7919U + 1)) << n;
        };
        for (std::uint32_t n = 0; n < c.count; ++n) {
            ASSERT_TRUE(table.insert(n * 7919U).second);
            // A changed bucket count means that the index has just been rebuilt, the moment when
            // an entry could be lost, so all n + 1 keys so far are looked up at once.
            if (table.bucket_count() != buckets) {
                buckets = table.bucket_count();
                ASSERT_NO_FATAL_FAILURE(checkAll(n + 1)) << "at " << buckets << " buckets";
            }
        }
        ASSERT_LE(table.load_factor(), table.max_load_factor());
        for (std::uint32_t n = 0; n < c.count; n += 3)
            ASSERT_EQ(table.erase(n * 7919U), 1U);
        // Every third key was erased, so the others must still be found although entries around
        // them have moved. Putting the erased ones back then brings the table to its full count
        // again.
        for (std::uint32_t n = 0; n < c.count; ++n)
            ASSERT_EQ(table.contains(n * 7919U), n % 3 != 0) << n;
        for (std::uint32_t n = 0; n < c.count; n += 3)
            ASSERT_TRUE(table.insert(n * 7919U).second);
        ASSERT_NO_FATAL_FAILURE(checkAll(c.count));
        EXPECT_EQ(table.size(), c.count);
    }
}

}  // namespace
