/*
 * Checks LargeBuffer against plain std::string bytes: pieces joined into one block, a single text
 * copied, and a block handed on by move. The sizes run from nothing to several mebibytes, so
 * pieces shorter than, equal to and longer than a 4 MiB slice are covered.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/shared/LargeBuffer.hpp"

namespace {

// Bytes that differ from position to position, so a slice copied to the wrong place shows.
std::string patterned(std::size_t size, char seed)
{
    std::string bytes(size, '\0');
    // 251 does not divide 4 MiB: 4194304 % 251 is 94, so bytes one such slice apart differ and
    // swapped slices cannot compare equal.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + static_cast<char>(i % 251));
    return bytes;
}

TEST(LargeBufferTests, JoinedHoldsThePiecesInOrderWhateverTheirSizes)
{
    constexpr std::size_t mebibyte = std::size_t{1} << 20;
    struct Case {
        const char* why;
        std::vector<std::size_t> sizes;
    };
    const std::vector<Case> cases = {
        {"nothing at all", {}},
        {"only empty pieces", {0, 0}},
        {"one small piece", {17}},
        {"many small pieces share a task", {3, 0, 5000, 1, 0, 70000}},
        {"a piece cut into several slices, its last one short", {9 * mebibyte + 123}},
        {"a piece of exactly one slice", {4 * mebibyte}},
        {"large and small pieces mixed", {11, 5 * mebibyte + 7, 0, 2 * mebibyte, 3 * mebibyte + 1, 5}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> owned;
        std::string expected;
        for (std::size_t size : c.sizes) {
            // The seed moves on by one per piece ('a', 'b', ...), so pieces joined in the wrong
            // order show too.
            owned.push_back(patterned(size, static_cast<char>('a' + owned.size())));
            expected += owned.back();
        }
        // Views are taken only once owned is complete: a later push_back could reallocate it and
        // leave views of short strings dangling.
        const std::vector<std::string_view> pieces(owned.begin(), owned.end());
        const LargeBuffer buffer = LargeBuffer::joined(pieces);
        EXPECT_EQ(buffer.size(), expected.size()) << c.why;
        // Compared through EXPECT_TRUE, so a mismatch does not print megabytes.
        EXPECT_TRUE(buffer.view() == expected) << c.why;
    }
}

TEST(LargeBufferTests, CopyAndMoveKeepTheBytes)
{
    const std::string bytes = patterned(6 * (std::size_t{1} << 20) + 3, 'x');
    LargeBuffer copy = LargeBuffer::copyOf(bytes);
    EXPECT_TRUE(copy.view() == bytes);
    EXPECT_TRUE(LargeBuffer::copyOf("").view().empty());

    LargeBuffer moved(std::move(copy));
    EXPECT_TRUE(moved.view() == bytes);
    EXPECT_TRUE(copy.view().empty());
    EXPECT_EQ(copy.size(), 0u);

    LargeBuffer small = LargeBuffer::copyOf("abc");
    small = std::move(moved);  // the small block is released, the large one taken over
    EXPECT_TRUE(small.view() == bytes);
    EXPECT_TRUE(LargeBuffer().view().empty());
}

}  // namespace
