// Filing many elements at once (HandleTable::fileMany) against the same keys filed one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "model/GrampsDatabase.hpp"
#include "model/shared/HandleTable.hpp"

namespace {

// Every key in one of three buckets, so that the index's probe paths are long and crowded.
struct CrowdingHash {
    using is_transparent = void;
    // The hash depends on the last character alone: "k1" and "k4" end in codes 49 and 52, which
    // both leave 1 when divided by 3. Empty text has no last character to read, so it gets 0
    // before back() is called.
    std::size_t operator()(std::string_view text) const
    {
        return text.empty() ? 0 : static_cast<std::size_t>(text.back() % 3);
    }
};

// Copies the elements in iteration order, so comparing two results also compares the order of the
// tables, not just what they hold. The strings are copies and stay unchanged when the table is
// altered later.
template <class Table>
std::vector<std::pair<std::string, std::string>> contentsOf(const Table& table)
{
    std::vector<std::pair<std::string, std::string>> contents;
    for (const auto& [key, value] : table)
        contents.emplace_back(key, value);
    return contents;
}

// Makes the ranges out of order, each on a thread of its own, as a parallel caller might.
void onThreads(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work)
{
    constexpr std::size_t rangeSize = 7;
    std::vector<std::thread> threads;
    // One slot for each range, with the division rounded up: 5 elements give (5 + 6) / 7 = 1
    // range, 700 give 100, and none give no range and no thread. A thread writes its own slot and
    // no other, so no lock is needed.
    std::vector<std::exception_ptr> errors((count + rangeSize - 1) / rangeSize);
    for (std::size_t r = errors.size(); r-- > 0;) {
        // The range number is captured by value because the loop goes on changing it. The rest is
        // captured by reference, which holds because the threads are joined before this function
        // returns.
        threads.emplace_back([&, r] {
            try {
                work(r * rangeSize, std::min(count, (r + 1) * rangeSize));
            } catch (...) {
                // An exception that left the thread's function would end the program, so it is
                // kept here and thrown again on the calling thread.
                errors[r] = std::current_exception();
            }
        });
    }
    // Joining comes before any rethrow, since destroying a thread that is still joinable ends the
    // program. With several failures, the one of the lowest range is thrown.
    for (std::thread& thread : threads)
        thread.join();
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
}

// Files the keys through fileMany, with the table's own hashes in the order of the keys, so that
// index i means the same key in both lists. With the default for throwAt, no index matches and
// nothing is thrown.
template <class Table>
std::vector<typename Table::value_type*> fileAll(Table& table, const std::vector<std::string>& keys,
                                                 const std::string& prefix, std::size_t throwAt = SIZE_MAX)
{
    std::vector<std::uint64_t> hashes;
    for (const std::string& key : keys)
        hashes.push_back(table.hashFor(key));
    return table.fileMany(
        hashes,
        [&](std::size_t i, auto* place) {
            if (i == throwAt)
                throw std::runtime_error("no room");
            // The place is raw memory, so the pair is constructed in it rather than assigned. The
            // piecewise form builds key and value separately, here "b3" and "newb3" for the prefix
            // "new".
            std::construct_at(place, std::piecewise_construct, std::forward_as_tuple(keys[i]),
                              std::forward_as_tuple(prefix + keys[i]));
        },
        onThreads);
}

// The end is not included: from 10 to 30 gives twenty keys, the last one ending in 29.
std::vector<std::string> numberedKeys(const std::string& prefix, int from, int to)
{
    std::vector<std::string> keys;
    for (int i = from; i < to; ++i)
        keys.push_back(prefix + std::to_string(i));
    return keys;
}

template <class Table>
void checkFilingManyMatchesSingleInsertions()
{
    struct Case {
        const char* name;
        std::vector<std::string> before;  // filed one by one first
        std::vector<std::string> erased;  // then erased, leaving places to take again
        std::vector<std::string> batch;
        bool shared;  // a copy of the table is kept while the batch is filed
    };
    // The inserted "b250" stands at index 100 and moves the original to index 251, so the earlier
    // one must be filed and the later one refused. The final "a7" must be refused too, which
    // leaves 300 new elements out of 302.
    std::vector<std::string> withRepeats = numberedKeys("b", 0, 300);
    withRepeats.insert(withRepeats.begin() + 100, "b250");  // within the batch
    withRepeats.push_back("a7");                            // already in the table
    const std::vector<Case> cases = {
        {"into an empty table", {}, {}, numberedKeys("k", 0, 5000), false},
        {"one element", {}, {}, {"only"}, false},
        {"nothing", numberedKeys("a", 0, 10), {}, {}, false},
        {"after elements, some erased",
         numberedKeys("a", 0, 500),
         {"a3", "a40", "a41", "a499"},
         numberedKeys("b", 0, 700),
         false},
        {"more erased places than new keys", numberedKeys("a", 0, 50), numberedKeys("a", 10, 30),
         numberedKeys("b", 0, 5), false},
        {"repeated keys", numberedKeys("a", 0, 20), {}, withRepeats, false},
        {"into a table sharing its storage", numberedKeys("a", 0, 400), {"a5"}, numberedKeys("b", 0, 400), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table single;
        Table bulk;
        for (const std::string& key : c.before) {
            single.try_emplace(key, "old" + key);
            bulk.try_emplace(key, "old" + key);
        }
        for (const std::string& key : c.erased) {
            single.erase(key);
            bulk.erase(key);
        }
        std::unique_ptr<Table> copy;
        // The copy is taken after the erasures and before the batch, so the filing meets storage
        // that has freed places and is shared.
        if (c.shared)
            copy = std::make_unique<Table>(bulk);
        const auto copied = contentsOf(bulk);

        std::vector<bool> added;
        for (const std::string& key : c.batch)
            added.push_back(single.try_emplace(key, "new" + key).second);
        const auto filed = fileAll(bulk, c.batch, "new");

        ASSERT_EQ(filed.size(), c.batch.size());
        for (std::size_t i = 0; i < c.batch.size(); ++i) {
            // A null pointer must stand exactly where the single insertion found the key present.
            // The cast is there because vector<bool> hands out a proxy object, not a bool.
            ASSERT_EQ(filed[i] != nullptr, static_cast<bool>(added[i])) << c.batch[i];
            if (filed[i]) {
                EXPECT_EQ(filed[i], &*bulk.find(c.batch[i]));
            }
        }
        EXPECT_EQ(contentsOf(bulk), contentsOf(single));
        EXPECT_EQ(bulk.size(), single.size());
        if (copy) {
            EXPECT_EQ(contentsOf(*copy), copied);
        }

        // The table goes on working: look-ups, erasures and insertions after the filing.
        for (const std::string& key : c.batch) {
            // A key repeated in the batch comes by twice, and its second erasure has to find
            // nothing in both tables.
            bulk.erase(key);
            single.erase(key);
            EXPECT_FALSE(bulk.contains(key));
        }
        for (const std::string& key : numberedKeys("c", 0, 60)) {
            bulk.try_emplace(key, key);
            single.try_emplace(key, key);
        }
        EXPECT_EQ(bulk, single);
    }
}

TEST(HandleTableBulk, FilingManyMatchesSingleInsertions)
{
    checkFilingManyMatchesSingleInsertions<HandleMap<std::string>>();
    checkFilingManyMatchesSingleInsertions<HandleTable<std::string, std::string, CrowdingHash, std::equal_to<>>>();
}

TEST(HandleTableBulk, FilingThatFailsLeavesTheTableAsItWas)
{
    // Of 700 keys, these are the first, one inside the first range of seven and the very last. The
    // other ranges run to their end even when one throws, so elements already constructed have to
    // be undone.
    for (const std::size_t throwAt : {std::size_t{0}, std::size_t{5}, std::size_t{699}}) {
        SCOPED_TRACE(throwAt);
        HandleMap<std::string> table;
        HandleMap<std::string> untouched;
        for (const std::string& key : numberedKeys("a", 0, 300)) {
            table.try_emplace(key, key);
            untouched.try_emplace(key, key);
        }
        for (const char* key : {"a1", "a2", "a200"}) {
            table.erase(key);
            untouched.erase(key);
        }
        const HandleMap<std::string> copy = table;
        EXPECT_THROW(fileAll(table, numberedKeys("b", 0, 700), "new", throwAt), std::runtime_error);
        EXPECT_EQ(contentsOf(table), contentsOf(untouched));
        EXPECT_EQ(contentsOf(copy), contentsOf(untouched));
        // Places freed before and fresh ones are handed out as if the failed call had not been.
        for (const std::string& key : numberedKeys("c", 0, 500)) {
            table.try_emplace(key, key);
            untouched.try_emplace(key, key);
        }
        EXPECT_EQ(contentsOf(table), contentsOf(untouched));
    }
}

}  // namespace
