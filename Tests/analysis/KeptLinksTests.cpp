// Numbers of texts that share a hash stay apart, and lists keep every value through removals
// whose entries are used again.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/KeptLinks.hpp"

namespace {

std::vector<std::uint32_t> listOf(const KeptLinks::Lists& lists, std::uint32_t key)
{
    std::vector<std::uint32_t> values;
    lists.forEach(key, [&](std::uint32_t value) { values.push_back(value); });
    return values;
}

TEST(KeptLinks, TextsOfOneHashKeepNumbersOfTheirOwn)
{
    KeptLinks::Numbers numbers;
    // Three texts given the same hash, then each asked for again in another order.
    const std::uint32_t a = numbers.number("I0001", 7);
    const std::uint32_t b = numbers.number("I0002", 7);
    const std::uint32_t c = numbers.number("I0003", 7);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_NE(a, c);
    EXPECT_EQ(numbers.number("I0002", 7), b);
    EXPECT_EQ(numbers.number("I0001", 7), a);
    EXPECT_EQ(numbers.number("I0003", 7), c);
    EXPECT_EQ(numbers.text(b), "I0002");
    EXPECT_EQ(numbers.size(), 3u);

    // By their own hashes: canonically equal spellings share a number.
    const std::uint32_t composed = numbers.number("J\u00f6rg");
    EXPECT_EQ(numbers.find("Jo\u0308rg"), composed);
    EXPECT_EQ(numbers.find("Jorg"), KeptLinks::none);
}

TEST(KeptLinks, ListsKeepTheirValuesThroughRemovals)
{
    KeptLinks::Lists lists;
    lists.add(2, 10);
    lists.add(2, 11);
    lists.add(2, 10);  // a second occurrence
    lists.add(0, 20);
    lists.remove(2, 10);  // one occurrence only
    lists.remove(2, 99);  // not listed
    lists.remove(9, 10);  // a key never seen
    EXPECT_EQ(listOf(lists, 2), (std::vector<std::uint32_t>{11, 10}));

    // The freed entry serves the next value without touching the other lists.
    lists.add(5, 30);
    lists.remove(2, 11);
    lists.add(0, 21);
    EXPECT_EQ(listOf(lists, 2), (std::vector<std::uint32_t>{10}));
    EXPECT_EQ(listOf(lists, 0), (std::vector<std::uint32_t>{21, 20}));
    EXPECT_EQ(listOf(lists, 5), (std::vector<std::uint32_t>{30}));
    EXPECT_TRUE(listOf(lists, 1).empty());
    EXPECT_TRUE(listOf(lists, 9).empty());
}

}  // namespace
