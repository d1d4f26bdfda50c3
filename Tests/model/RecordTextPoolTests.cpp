#include "model/shared/RecordTextPool.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

// Texts of the same bytes share one block; texts that differ in any byte (the other normal
// form of Unicode, case, a space more) each keep their own; short texts stay in place.
TEST(RecordTextPool, sharesTextsOfTheSameBytesOnly)
{
    RecordTextPool pool;
    const std::string town = "Saint Mary's Parish, Yorkshire";
    const RecordText first = pool.share(town);
    const RecordText again = pool.share(std::string(town));  // other storage, same bytes
    EXPECT_EQ(first, town);
    EXPECT_TRUE(first.sharesStorageWith(again));

    for (const std::string other : {"Saint Mary's Parish, Yorkshire ", "saint Mary's Parish, Yorkshire",
                                    "Caf\xC3\xA9 at Saint Mary's Parish", "Cafe\xCC\x81 at Saint Mary's Parish"}) {
        SCOPED_TRACE(other);
        const RecordText made = pool.share(other);
        EXPECT_EQ(made, other);
        EXPECT_FALSE(made.sharesStorageWith(first));
        EXPECT_TRUE(made.sharesStorageWith(pool.share(other)));
    }
    EXPECT_EQ(pool.size(), 5u);

    const RecordText shortText = pool.share("Leeds");
    EXPECT_EQ(shortText, "Leeds");
    EXPECT_FALSE(shortText.isShared());
    EXPECT_EQ(pool.size(), 5u);
}

// A pool keeps no more texts than it was given room for; texts beyond still come out right.
TEST(RecordTextPool, holdsAtMostItsCapacity)
{
    RecordTextPool pool(64);
    std::vector<RecordText> made;
    for (int i = 0; i < 5000; ++i)
        made.push_back(pool.share("a place that never repeats, number " + std::to_string(i)));
    EXPECT_LE(pool.size(), 64u);
    EXPECT_GT(pool.size(), 0u);
    for (int i = 0; i < 5000; ++i)
        EXPECT_EQ(made[static_cast<std::size_t>(i)], "a place that never repeats, number " + std::to_string(i));
}

// Threads sharing the same texts at once all receive the one block of each.
TEST(RecordTextPool, threadsReceiveTheSameBlocks)
{
    RecordTextPool pool;
    constexpr int threadCount = 8;
    constexpr int texts = 200;
    std::vector<std::vector<RecordText>> received(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (int i = 0; i < texts; ++i)
                    received[static_cast<std::size_t>(t)].push_back(
                        pool.share("Parish of somewhere, number " + std::to_string((i + t * 7) % texts)));
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(pool.size(), static_cast<std::size_t>(texts));
    const RecordText reference = pool.share("Parish of somewhere, number 17");
    std::size_t found = 0;
    for (const auto& list : received)
        for (const RecordText& text : list)
            if (text == reference) {
                ++found;
                EXPECT_TRUE(text.sharesStorageWith(reference));
            }
    EXPECT_EQ(found, std::size_t{threadCount * 20});
}
