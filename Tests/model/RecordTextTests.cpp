/*
 * Holds RecordText to the behaviour of std::string by running the same sample texts through
 * construction, copying, moving, comparison, hashing and JSON. Texts of up to 15 bytes sit inside
 * the object and longer ones in a heap block that copies share, so the samples lie on both sides
 * of that limit. The last test copies and releases one such block from eight threads, after the
 * first owner has already gone.
 */
#include "model/shared/RecordText.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/shared/Text.hpp"

namespace {

using namespace std::string_literals;

// Texts around the boundary between the inline and the heap form, and bytes std::string keeps.
const std::vector<std::string> kSampleTexts = {
    ""s,
    "I"s,
    "_abcdefghijklm"s,    // 14 bytes
    "_abcdefghijklmn"s,   // 15 bytes: the last one kept in place
    "_abcdefghijklmno"s,  // 16 bytes: the first one on the heap
    "_f6a3c1e0b2d94e7a8c5d1f0e9b"s,
    std::string(1000, 'x'),
    "a\0b"s,                                     // embedded NUL, inline
    "\0\0\0"s,                                   // only NULs
    "_abcdefghijklm\0"s,                         // 15 bytes ending in NUL
    "0123456789\0abcdefghijklmn\0"s,             // embedded NULs, on the heap
    "Zo\xC3\xAB M\xC3\xBCller-\xC3\x85sgaard"s,  // UTF-8 beyond 15 bytes
};

TEST(RecordTextValue, KeepsEveryTextByteForByte)
{
    for (const std::string& text : kSampleTexts) {
        // The trace gives the length and not the text, because some samples hold NUL bytes.
        SCOPED_TRACE(testing::Message() << "length " << text.size());
        const RecordText fromString(text);
        // The braces matter: with parentheses this line would declare a function taking a
        // string_view named text.
        const RecordText fromView{std::string_view(text)};
        for (const RecordText* value : {&fromString, &fromView}) {
            EXPECT_EQ(value->size(), text.size());
            EXPECT_EQ(value->length(), text.size());
            EXPECT_EQ(value->empty(), text.empty());
            EXPECT_EQ(value->view(), std::string_view(text));
            EXPECT_EQ(value->str(), text);
            EXPECT_EQ(std::string(*value), text);
            EXPECT_EQ(std::string(value->begin(), value->end()), text);
            // Index size() is one past the last byte and must still be readable, for the inline
            // form as well as the heap form.
            EXPECT_EQ(value->c_str()[text.size()], '\0') << "the text is NUL-terminated";
            for (std::size_t i = 0; i < text.size(); ++i)
                EXPECT_EQ((*value)[i], text[i]);
            EXPECT_EQ(value->isShared(), text.size() > 15);
        }
    }
    // From a C string: up to its first NUL, as std::string.
    EXPECT_EQ(RecordText("Birth").view(), "Birth");
    // The literal arrives as a const char*, so the length ends at the NUL; the sample "a\0b"s
    // keeps all three bytes because it is built with its length.
    EXPECT_EQ(RecordText("a\0b").size(), 1u);
    EXPECT_TRUE(RecordText().empty());
    EXPECT_EQ(RecordText().c_str()[0], '\0');
}

TEST(RecordTextValue, CopiesShareTheHeapBlockAndMovesEmptyTheSource)
{
    for (const std::string& text : kSampleTexts) {
        SCOPED_TRACE(testing::Message() << "length " << text.size());
        const bool onHeap = text.size() > 15;

        RecordText original(text);
        RecordText copy(original);
        EXPECT_EQ(copy, original);
        EXPECT_EQ(copy.sharesStorageWith(original), onHeap);
        // Only heap texts can have equal data pointers; an inline text has its bytes inside each
        // object, so a copy has its own address.
        if (onHeap) {
            EXPECT_EQ(copy.data(), original.data());
        }

        // The target starts with a heap block of its own, so the assignment has to give up that
        // block as well as take on the new text, inline or shared.
        RecordText assigned("other text that lives on the heap");
        assigned = original;
        EXPECT_EQ(assigned.view(), text);
        EXPECT_EQ(assigned.sharesStorageWith(original), onHeap);

        // The reference names the same object. An assignment that released its block before taking
        // the source's would be left with freed bytes here.
        RecordText& alias = assigned;
        assigned = alias;  // self-assignment keeps the text and its block
        EXPECT_EQ(assigned.view(), text);
        // Self-move must keep the text too, although a move from another object leaves its source
        // empty.
        assigned = std::move(alias);
        EXPECT_EQ(assigned.view(), text);

        RecordText moved(std::move(copy));
        EXPECT_EQ(moved.view(), text);
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
        EXPECT_EQ(copy.view(), "");

        RecordText target("short");
        target = std::move(moved);
        EXPECT_EQ(target.view(), text);
        EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move)

        // The original outlives its copies' release, and the copies outlive the original's.
        {
            // Three owners hold the text here: original, a and b. Clearing a must take away only
            // its own share, or b and original would read a released block.
            RecordText a(original);
            RecordText b(a);
            a = RecordText();
            EXPECT_EQ(b.view(), text);
        }
        EXPECT_EQ(original.view(), text);
        RecordText survivor(original);
        // Overwriting the first owner leaves survivor as the holder of the text, so the block
        // cannot belong to the object that created it.
        original = RecordText("x");
        EXPECT_EQ(survivor.view(), text);

        RecordText left(text);
        RecordText right("a text long enough for the heap");
        // For short samples this swaps an inline text with a heap one, so both forms have to
        // change sides and not just two pointers.
        swap(left, right);
        EXPECT_EQ(left.view(), "a text long enough for the heap");
        EXPECT_EQ(right.view(), text);
    }
}

TEST(RecordTextValue, ComparesAndHashesAsStdString)
{
    std::vector<std::string> texts = kSampleTexts;
    // The additions test the order: "_abcdefghijklmnop" and "_abcdefghijklmnoo" differ only in
    // their last byte, and "\xFF" must sort after "a", which fails if bytes are compared as signed
    // chars.
    texts.insert(texts.end(), {"a"s, "ab"s, "b"s, "_abcdefghijklmnop"s, "_abcdefghijklmnoo"s, "\xFF"s});
    for (const std::string& a : texts) {
        for (const std::string& b : texts) {
            // Both sides are built separately, so even when a and b are the same text the
            // comparison has to look at the bytes and not at a common block.
            const RecordText ra(a);
            const RecordText rb(b);
            SCOPED_TRACE(testing::Message() << "\"" << a << "\" against \"" << b << "\"");
            EXPECT_EQ(ra == rb, a == b);
            EXPECT_EQ(ra != rb, a != b);
            EXPECT_EQ(ra == b, a == b);
            EXPECT_EQ(b == ra, a == b);
            EXPECT_EQ(ra == std::string_view(b), a == b);
            EXPECT_EQ(std::string_view(b) == ra, a == b);
            EXPECT_EQ((ra <=> rb), (a <=> b));
            EXPECT_EQ((ra <=> b), (a <=> b));
            EXPECT_EQ((b <=> ra), (b <=> a));
            EXPECT_EQ((ra <=> std::string_view(b)), (a <=> b));
            EXPECT_EQ(ra < rb, a < b);
            EXPECT_EQ(ra < b, a < b);
            EXPECT_EQ(b < ra, b < a);
            // A C string ends at its first NUL, so a == b predicts the result only when b has
            // none.
            if (b.find('\0') == std::string::npos) {
                EXPECT_EQ(ra == b.c_str(), a == b);
                EXPECT_EQ(b.c_str() == ra, a == b);
                EXPECT_EQ(ra < b.c_str(), a < b);
            }
        }
        // The standard gives std::string and std::string_view equal hashes for equal bytes.
        // Matching them lets a hash table keyed by RecordText be searched with either, without
        // building a RecordText first.
        EXPECT_EQ(std::hash<RecordText>()(RecordText(a)), std::hash<std::string_view>()(a));
        EXPECT_EQ(std::hash<RecordText>()(RecordText(a)), std::hash<std::string>()(a));
        EXPECT_EQ(Text::Hash()(RecordText(a)), Text::Hash()(a));
    }
    // Two distinct blocks holding the same long text are equal.
    EXPECT_EQ(RecordText("_abcdefghijklmnopqrstuvwxyz"), RecordText(std::string("_abcdefghijklmnopqrstuvwxyz")));
    EXPECT_EQ(RecordText("Birth"), "Birth");
    // A text that is only a prefix of the other must not count as equal.
    EXPECT_NE(RecordText("Birth"), "Birt");
}

TEST(RecordTextValue, ConvertsPrintsAndEncodesAsAString)
{
    const RecordText shortText("I12");
    const RecordText longText("_f6a3c1e0b2d94e7a8c5d1f0e9b");

    std::ostringstream stream;
    stream << shortText << '|' << longText;
    EXPECT_EQ(stream.str(), "I12|_f6a3c1e0b2d94e7a8c5d1f0e9b");
    EXPECT_EQ(testing::PrintToString(shortText), "I12");

    EXPECT_EQ(shortText + "/x", "I12/x");
    EXPECT_EQ("x/" + longText, "x/_f6a3c1e0b2d94e7a8c5d1f0e9b");
    EXPECT_EQ(std::string("<") + shortText + '>', "<I12>");
    EXPECT_EQ(shortText + longText, "I12_f6a3c1e0b2d94e7a8c5d1f0e9b");

    std::string assigned;
    assigned = shortText;
    assigned += longText;
    EXPECT_EQ(assigned, "I12_f6a3c1e0b2d94e7a8c5d1f0e9b");

    for (const std::string& text : kSampleTexts) {
        const nlohmann::json json = RecordText(text);
        ASSERT_TRUE(json.is_string());
        EXPECT_EQ(json.get<std::string>(), text);
        EXPECT_EQ(json.get<RecordText>(), text);
        const std::optional<RecordText> decoded = nlohmann::json(text).get<RecordText>();
        EXPECT_EQ(decoded, text);
    }
    // A number is refused with the library's own type_error, as it is when a std::string is read,
    // and is not turned into "12".
    EXPECT_THROW(nlohmann::json(12).get<RecordText>(), nlohmann::json::type_error);

    // Hashing and comparing through the transparent functors reads the bytes in place.
    static_assert(std::is_nothrow_invocable_v<decltype(&RecordText::view), const RecordText&>);
    static_assert(std::is_convertible_v<const RecordText&, std::string_view>);
    EXPECT_TRUE(Text::Equal()(longText, std::string("_f6a3c1e0b2d94e7a8c5d1f0e9b")));
}

// One long text copied and released on several threads at once: the block goes exactly once,
// after the last copy (a sanitizer build reports a leak, a double free or a use after free).
TEST(RecordTextValue, SharedBlockSurvivesCopiesAndReleasesOnManyThreads)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    for (int trial = 0; trial < 5; ++trial) {
        auto shared = std::make_unique<RecordText>("a place name long enough to live on the heap");
        std::vector<std::thread> threads;
        // Each thread writes only its own element, so the counters need no lock; they are read
        // after the joins.
        std::vector<int> mismatches(kThreads, 0);
        for (int t = 0; t < kThreads; ++t) {
            // The capture copy = *shared is made on this thread while the lambda is built, before
            // shared is reset. Each thread therefore starts with its own share of the block and
            // never touches shared itself.
            threads.emplace_back([&, t, copy = *shared]() {
                std::vector<RecordText> kept;
                for (int round = 0; round < kRounds; ++round) {
                    RecordText local(copy);
                    if (local.view() != "a place name long enough to live on the heap")
                        ++mismatches[t];
                    kept.push_back(std::move(local));
                    // At 17 entries the oldest 8 go, leaving 9, so releases keep mixing with new
                    // copies throughout the run instead of all falling at its end.
                    if (kept.size() > 16)
                        kept.erase(kept.begin(), kept.begin() + 8);
                }
            });
        }
        shared.reset();  // the original goes while the threads still copy
        for (std::thread& thread : threads)
            thread.join();
        for (int t = 0; t < kThreads; ++t)
            EXPECT_EQ(mismatches[t], 0);
    }
}

}  // namespace
