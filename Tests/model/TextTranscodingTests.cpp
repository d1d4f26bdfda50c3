/*
 * Runs byte strings and UTF-8 texts through the TextTranscoding functions and compares the results
 * with tables written out by hand. Decoding comes in a strict form, which reports success and
 * fills an out parameter, and a lenient one, which returns the text itself. Encoding returns an
 * optional, so an unknown encoding name can be told from an empty result. The tests share no state
 * and may run in any order. The sentence in a table row is added to the failure message by
 * SCOPED_TRACE.
 */
#include "model/shared/TextTranscoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Decoding is all or nothing: a reader tries the next encoding when one fails, so a sequence
// that is not text in the encoding must fail the whole decoding and never become U+FFFD.
TEST(TextTranscoding, DecodingIsStrict)
{
    // The s suffix on a literal keeps its NUL bytes: "<\0"s has two bytes, while a std::string
    // made from the plain "<\0" stops at the zero and has one. A new row with a zero byte needs
    // the suffix too.
    struct Case {
        const char* why;
        std::string bytes;
        const char* encoding;
        std::optional<std::string> text;  // nothing: the decoding fails
    };
    // The surrogate pair D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = U+1F600, which is F0 9F 98
    // 80 in UTF-8. The UTF-32LE row holds the same number with its low byte first.
    const std::vector<Case> cases = {
        {"a byte-order mark stays as U+FEFF", "\xFF\xFE<\0"s, "UTF-16LE", "\xEF\xBB\xBF<"},
        {"a surrogate pair is one character", "\xD8\x3D\xDE\x00"s, "UTF-16BE", "\xF0\x9F\x98\x80"},
        {"UTF-32 beyond the BMP", "\x00\xF6\x01\x00"s, "UTF-32LE", "\xF0\x9F\x98\x80"},
        {"every Latin-1 byte is a character", "\x80\xFF\x00"s, "ISO-8859-1", "\xC2\x80\xC3\xBF\x00"s},
        {"an odd byte at the end of UTF-16", "<\0<"s, "UTF-16LE", std::nullopt},
        {"a lone high surrogate", "\x00\xD8<\0"s, "UTF-16LE", std::nullopt},
        {"a high surrogate at the end", "<\0\x00\xD8"s, "UTF-16LE", std::nullopt},
        {"a lone low surrogate", "\x00\xDC<\0"s, "UTF-16LE", std::nullopt},
        {"UTF-32 above U+10FFFF", "\x00\x00\x11\x00"s, "UTF-32LE", std::nullopt},
        {"UTF-32 surrogate", "\x00\xD8\x00\x00"s, "UTF-32LE", std::nullopt},
        {"a byte ASCII leaves unmapped", "a\x80"s, "US-ASCII", std::nullopt},
        {"an encoding ICU does not know", "abc", "no-such-encoding", std::nullopt},
        {"nothing is nothing", "", "UTF-16LE", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Starting with other text shows whether a successful decoding replaces the contents of
        // out or only appends. The row with empty input depends on this most, as its result must
        // be empty.
        std::string out = "left over";
        const bool decoded = TextTranscoding::toUtf8(c.bytes, c.encoding, out);
        // The text is compared on success only, so what a failed decoding leaves in out is not
        // laid down here.
        ASSERT_EQ(decoded, c.text.has_value());
        if (c.text) {
            EXPECT_EQ(out, *c.text);
        }
    }
}

// The lenient form reads on past damage: each unreadable piece is one U+FFFD.
TEST(TextTranscoding, LenientDecodingReplacesWhatItCannotRead)
{
    // The expected text is no optional, because this form has no failure to report: even an
    // unknown encoding name gives just an empty string.
    struct Case {
        const char* why;
        std::string bytes;
        const char* encoding;
        std::string text;
    };
    // In 00 D8 3C 00 only the two bytes of the surrogate are used up by the replacement EF BF BD,
    // so the '<' behind it is still read.
    const std::vector<Case> cases = {
        {"a byte-order mark stays as U+FEFF", "\xFF\xFE<\0"s, "UTF-16LE", "\xEF\xBB\xBF<"},
        {"a surrogate pair is one character", "\xD8\x3D\xDE\x00"s, "UTF-16BE", "\xF0\x9F\x98\x80"},
        {"an odd byte at the end", "<\0<"s, "UTF-16LE", "<\xEF\xBF\xBD"},
        {"a lone high surrogate", "\x00\xD8<\0"s, "UTF-16LE", "\xEF\xBF\xBD<"},
        {"a high surrogate at the end", "<\0\x00\xD8"s, "UTF-16LE", "<\xEF\xBF\xBD"},
        {"a lone low surrogate", "\x00\xDC<\0"s, "UTF-16LE", "\xEF\xBF\xBD<"},
        {"UTF-16BE", "\0H\0E"s, "UTF-16BE", "HE"},
        {"an encoding ICU does not know", "abc", "no-such-encoding", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(TextTranscoding::toUtf8Lenient(c.bytes, c.encoding), c.text);
    }
}

// Many rows sit at the edge of a range. F4 8F BF BF is U+10FFFF and F4 90 80 80 is one past it. C1
// BF, E0 9F BF and F0 8F BF BF spell U+7F, U+7FF and U+FFFF, the largest values that fit in one
// byte less, so they are overlong. ED A0 80 is U+D800, the first surrogate.
TEST(TextTranscoding, StrictUtf8Validation)
{
    struct Case {
        const char* why;
        std::string bytes;
        bool valid;
    };
    // The stray 80 is the ninth byte, so a check that skips ASCII eight bytes at a time must still
    // look at what remains.
    const std::vector<Case> cases = {
        {"empty", "", true},
        {"ASCII longer than one step", "0 HEAD\n1 CHAR UTF-8\n", true},
        {"two, three and four bytes", "\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"overlong two bytes", "\xC1\xBF", false},
        {"overlong three bytes", "\xE0\x9F\xBF", false},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"a lone continuation byte after eight ASCII bytes", "abcdefgh\x80", false},
        {"cut short at the end", "abc\xE2\x82", false},
        {"a Latin-1 byte", "J\xF6rg", false},
        {"NUL is a character", "a\0b"s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(TextTranscoding::isValidUtf8(c.bytes), c.valid);
    }
}

// Encoding never fails on a character the target lacks: it becomes a decimal character
// reference of its code point, one also for a character beyond U+FFFF.
TEST(TextTranscoding, EncodingWritesCharacterReferencesForWhatTheTargetLacks)
{
    struct Case {
        const char* why;
        std::string text;
        const char* encoding;
        std::string bytes;
    };
    // C5 81 is (5 << 6) + 1 = 321, hence "&#321;". Some literals are split in two because a hex
    // escape takes in every hex digit that follows: "\x8Db" would be a single escape.
    const std::vector<Case> cases = {
        {"Latin-1 keeps its own characters", "J\xC3\xB6rg \xC3\xBF", "ISO-8859-1", "J\xF6rg \xFF"},
        {"Latin-1 lacks L with stroke", "\xC5\x81", "ISO-8859-1", "&#321;"},
        {"one reference beyond the BMP", "\xF0\x9F\x98\x80", "ISO-8859-1", "&#128512;"},
        // Characters that are invisible where they are supported are kept all the same.
        {"a byte-order mark is a character too", "\xEF\xBB\xBF<", "ISO-8859-1", "&#65279;<"},
        {"a zero-width joiner",
         "a\xE2\x80\x8D"
         "b",
         "ISO-8859-1", "a&#8205;b"},
        {"UTF-16 writes a surrogate pair", "a\xF0\x9F\x98\x80", "UTF-16LE", "a\0\x3D\xD8\x00\xDE"s},
        {"UTF-16BE keeps the mark", "\xEF\xBB\xBF<", "UTF-16BE", "\xFE\xFF\0<"s},
        {"UTF-32BE", "\xC5\x81", "UTF-32BE", "\0\0\x01\x41"s},
        {"malformed UTF-8 is U+FFFD",
         "a\xFF"
         "b",
         "ISO-8859-1", "a&#65533;b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // An optional equals a string only if it holds one, so a row also fails when the encoding
        // gives no result.
        EXPECT_EQ(TextTranscoding::fromUtf8ForXML(c.text, c.encoding), c.bytes);
    }
    EXPECT_EQ(TextTranscoding::fromUtf8ForXML("abc", "no-such-encoding"), std::nullopt);
}

// Texts far longer than the converters' buffers, whose results outgrow the first guess at
// their size: surrogate pairs across buffer boundaries, references many times their character.
TEST(TextTranscoding, LongTextsConvertWhole)
{
    // The cycle of four-, two- and one-byte characters makes 46668 bytes of UTF-8. That grows to
    // 53334 bytes in UTF-16, 80000 in UTF-32 and 106671 in Latin-1 with its references.
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += i % 3 == 0 ? "\xF0\x9F\x98\x80" : i % 3 == 1 ? "\xC5\x81" : "x";

    for (const char* encoding : {"UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"}) {
        SCOPED_TRACE(encoding);
        // A round trip would also pass if both directions made the same mistake, so exact bytes
        // are left to the short tables above.
        const std::optional<std::string> bytes = TextTranscoding::fromUtf8ForXML(text, encoding);
        ASSERT_TRUE(bytes.has_value());
        std::string back;
        ASSERT_TRUE(TextTranscoding::toUtf8(*bytes, encoding, back));
        EXPECT_EQ(back, text);
    }

    // Latin-1 cannot make the round trip, since its references would stay as plain text. The
    // expected bytes are built from the same cycle instead.
    const std::optional<std::string> latin1 = TextTranscoding::fromUtf8ForXML(text, "ISO-8859-1");
    std::string expected;
    for (int i = 0; i < 20000; ++i)
        expected += i % 3 == 0 ? "&#128512;" : i % 3 == 1 ? "&#321;" : "x";
    EXPECT_EQ(latin1, expected);
}

}  // namespace
