#include "model/shared/Text.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

int sign(int value)
{
    return (value > 0) - (value < 0);
}

// Collators are made per thread for the locale in force when the thread first needs one, so a
// locale is tried out on a fresh thread; the process default is restored afterwards.
template <class Body>
void withDefaultLocale(const char* localeId, Body body)
{
    const icu::Locale saved = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(localeId), status);
    ASSERT_TRUE(U_SUCCESS(status));
    std::thread worker(body);
    worker.join();
    status = U_ZERO_ERROR;
    icu::Locale::setDefault(saved, status);
}

TEST(TextTrim, RemovesUnicodeWhiteSpaceAtBothEndsOnly)
{
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"Anna", "Anna"},
        {"  Anna Maria \t", "Anna Maria"},
        {"\r\n\v\fAnna\n", "Anna"},
        {"\u00A0Anna\u00A0", "Anna"},              // no-break space
        {"\u3000\u2003Anna\u202F", "Anna"},        // ideographic, em and narrow no-break spaces
        {"\u2028Anna\u2029\u0085", "Anna"},        // line and paragraph separators, next line
        {"Anna\u00A0Maria", "Anna\u00A0Maria"},    // inside the text it stays
        {"\u200BAnna\u200B", "\u200BAnna\u200B"},  // zero-width space is not white space
        {"\uFEFFAnna", "\uFEFFAnna"},              // nor is the byte-order mark
        {" \u00A0\u3000\n ", ""},
        {" Zoë ", "Zoë"},
        {" \xC3", "\xC3"},           // a cut-off sequence is kept as it is
        {"x\xA0", "x\xA0"},          // a stray continuation byte is not a no-break space
        {"x\xE3\x80", "x\xE3\x80"},  // nor the first two bytes of the ideographic space
        {"\x80\xA0 ", "\x80\xA0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text::trim(c.input), c.expected) << "input: " << c.input;
        EXPECT_EQ(Text::trimView(c.input), c.expected) << "input: " << c.input;
        EXPECT_EQ(Text::isBlank(c.input), c.expected.empty()) << "input: " << c.input;
    }
}

TEST(TextTrim, SpacesAndTabsAloneAreTheDelimitersOfAGEDCOMLine)
{
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {" \t \t", ""},
        {"\t 1 JAN 1900  \t", "1 JAN 1900"},
        {"Anna  Maria", "Anna  Maria"},            // inside the text they stay
        {"\u00A0Anna\u00A0", "\u00A0Anna\u00A0"},  // other white space is text
        {" Anna\r\n", "Anna\r\n"},
        {"\v Anna \f", "\v Anna \f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text::trimSpacesAndTabs(c.input), c.expected) << "input: " << c.input;
}

TEST(TextCase, UsesRootCaseMappingWhateverTheUserLocale)
{
    struct Case {
        std::string input;
        std::string lower;
        std::string upper;
    };
    const std::vector<Case> cases = {
        {"Anna MEYER 1850", "anna meyer 1850", "ANNA MEYER 1850"},
        {"Ärger Öl Über", "ärger öl über", "ÄRGER ÖL ÜBER"},
        {"Straße", "straße", "STRASSE"},
        {"EHESCHLIEẞUNG", "eheschließung", "EHESCHLIEẞUNG"},
        {"TITLE", "title", "TITLE"},  // no dotless i even for a Turkish user
        {"istanbul", "istanbul", "ISTANBUL"},
        {"İ", "i\u0307", "İ"},
        {"ΟΔΟΣ", "οδος", "ΟΔΟΣ"},  // final sigma
        {"", "", ""},
    };
    const auto check = [&cases] {
        for (const Case& c : cases) {
            EXPECT_EQ(Text::lower(c.input), c.lower) << "input: " << c.input;
            EXPECT_EQ(Text::upper(c.input), c.upper) << "input: " << c.input;
        }
    };
    check();
    withDefaultLocale("tr_TR", check);
    withDefaultLocale("lt_LT", check);
}

TEST(TextEquality, CanonicallyEquivalentTextsAreEqualAndHashEqually)
{
    struct Case {
        std::string a;
        std::string b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"M\u00fcller", "Mu\u0308ller", true},                // precomposed and decomposed ü
        {"\u00c5ngstr\u00f6m", "\u212bngstro\u0308m", true},  // angstrom sign is a singleton
        {"A\u030angstr\u00f6m", "\u00c5ngstr\u00f6m", true},
        {"\u212a", "K", true},                     // Kelvin sign decomposes to plain K
        {"q\u0307\u0323", "q\u0323\u0307", true},  // combining marks reordered
        {"Anna", "Anna", true},
        {"", "", true},
        {"Anna", "anna", false},  // no case folding
        {"Muller", "M\u00fcller", false},
        {"M\u00fcller", "M\u00fcller ", false},
        {"\ufb01", "fi", false},  // compatibility ligature is not canonical
        {"Anna", "Anne", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text::equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(Text::equal(c.b, c.a), c.equal) << c.b << " / " << c.a;
        EXPECT_EQ(Text::nfc(c.a) == Text::nfc(c.b), c.equal) << c.a << " / " << c.b;
        if (c.equal) {
            EXPECT_EQ(Text::hash(c.a), Text::hash(c.b)) << c.a << " / " << c.b;
        }
    }
    EXPECT_EQ(Text::nfc("Mu\u0308ller"), "M\u00fcller");
    EXPECT_EQ(Text::nfc("\u212a"), "K");
}

// ASCII text takes a bytewise path and everything else the canonical one; both must agree on
// every key: equal exactly when the NFC forms are, equal keys hashing equal, the accent at
// any place relative to the eight-byte steps of the hash (first byte, end of a step, start of
// the next, the tail).
TEST(TextEquality, AsciiAndCanonicalPathsAgreeOnEveryKey)
{
    const std::vector<std::string> keys = {
        "",
        "@I1@",
        "@I1@ ",
        "@I12345@",
        "@I123456@",
        "@I1234567890123@",
        "E0012",
        "E12",
        "M\u00fcller",
        "Mu\u0308ller",
        "\u00fc",
        "u\u0308",
        "abcdef\u00fc",
        "abcdefu\u0308",
        "abcdefgh\u00fc",
        "abcdefghu\u0308",
        "abcdefghijklmno\u00fc",
        "abcdefghijklmnou\u0308",
        "\u212bngstr\u00f6m",
        "\u00c5ngstro\u0308m",
        "\u212a1234567",
        "K1234567",
        "q\u0307\u0323",
        "q\u0323\u0307",
        "caf\u00e9",
        "cafe",
        std::string("A\0", 2),
        "A",
    };
    for (const std::string& a : keys) {
        EXPECT_EQ(Text::hash(a), Text::hash(Text::nfc(a))) << a;
        EXPECT_EQ(Text::Hash{}(a), Text::hash(a)) << a;
        for (const std::string& b : keys) {
            const bool equivalent = Text::nfc(a) == Text::nfc(b);
            EXPECT_EQ(Text::equal(a, b), equivalent) << a << " / " << b;
            EXPECT_EQ(Text::Equal{}(a, b), equivalent) << a << " / " << b;
            if (equivalent) {
                EXPECT_EQ(Text::hash(a), Text::hash(b)) << a << " / " << b;
            }
        }
    }

    // Every byte of a key counts, the tail's included: many handles that differ in one place
    // (or only in length) never share a hash.
    std::vector<std::string> handles;
    for (int i = 0; i < 20000; ++i) {
        for (const char* prefix : {"@I", "@F", "I"})
            handles.push_back(prefix + std::to_string(i) + "@");
    }
    for (std::size_t length = 0; length < 40; ++length)
        handles.emplace_back(length, 'x');
    std::unordered_set<std::size_t> hashes;
    for (const std::string& handle : handles)
        hashes.insert(Text::hash(handle));
    EXPECT_EQ(hashes.size(), handles.size());
}

TEST(TextEquality, TransparentSetFindsEquivalentSpelling)
{
    std::unordered_set<std::string, Text::Hash, Text::Equal> places{"M\u00fcnchen", "K\u00f8benhavn", "Paris"};
    EXPECT_TRUE(places.contains(std::string_view("Mu\u0308nchen")));
    EXPECT_FALSE(places.contains(std::string_view("Ko\u0338benhavn")));  // ø has no decomposition
    EXPECT_TRUE(places.contains(std::string_view("K\u00f8benhavn")));
    EXPECT_TRUE(places.contains(std::string_view("Paris")));
    EXPECT_FALSE(places.contains(std::string_view("paris")));
    EXPECT_FALSE(places.insert("Mu\u0308nchen").second);
}

TEST(TextCollation, NamesIgnoreCaseButNotAccents)
{
    struct Case {
        std::string a;
        std::string b;
        int expected;
    };
    const std::vector<Case> cases = {
        {"anna", "ANNA", 0},
        {"Meyer", "meyer", 0},
        {"M\u00fcller", "Mu\u0308ller", 0},
        {"Muller", "M\u00fcller", -1},
        {"Adam", "Zoe", -1},
        {"adam", "Zoe", -1},
        {"zoe", "Adam", 1},
        {"Anna", "Annabel", -1},
        {"", "Anna", -1},
        {"\u00c9mile", "Emile", 1},
        {"Emile", "Fabian", -1},
        {"\u00c9mile", "Fabian", -1},  // an accent only decides between otherwise equal names
    };
    const auto check = [&cases] {
        for (const Case& c : cases) {
            EXPECT_EQ(sign(Text::compareNames(c.a, c.b)), c.expected) << c.a << " / " << c.b;
            EXPECT_EQ(sign(Text::compareNames(c.b, c.a)), -c.expected) << c.b << " / " << c.a;
            EXPECT_EQ(sign(Text::nameSortKey(c.a).compare(Text::nameSortKey(c.b))), c.expected) << c.a << " / " << c.b;
        }
    };
    check();
    // In the C environment ICU's default collation is code-point order: names must still
    // compare without regard to case there.
    withDefaultLocale("en_US_POSIX", check);
    withDefaultLocale("de_DE", check);
}

TEST(TextCollation, NamesFollowTheUserLocale)
{
    // Swedish sorts Ä after Z, German sorts it with A.
    withDefaultLocale("sv_SE", [] {
        EXPECT_GT(Text::compareNames("\u00c4rla", "Zorn"), 0);
        EXPECT_GT(Text::nameSortKey("\u00c4rla"), Text::nameSortKey("Zorn"));
    });
    withDefaultLocale("de_DE", [] {
        EXPECT_LT(Text::compareNames("\u00c4rla", "Zorn"), 0);
        EXPECT_LT(Text::nameSortKey("\u00c4rla"), Text::nameSortKey("Zorn"));
    });
}

TEST(TextCollation, IdentifiersCompareDigitRunsByValue)
{
    const std::vector<std::string> expectedOrder = {"F1", "F2", "F10", "I1", "I2", "I9", "I10", "I11", "I100", "I0101"};
    std::vector<std::string> byCompare = {"I100", "I10", "F10", "I2", "I0101", "I11", "F1", "I9", "I1", "F2"};
    std::vector<std::string> byKey = byCompare;
    std::sort(byCompare.begin(), byCompare.end(),
              [](const std::string& a, const std::string& b) { return Text::compareIdentifiers(a, b) < 0; });
    std::sort(byKey.begin(), byKey.end(), [](const std::string& a, const std::string& b) {
        return Text::identifierSortKey(a) < Text::identifierSortKey(b);
    });
    EXPECT_EQ(byCompare, expectedOrder);
    EXPECT_EQ(byKey, expectedOrder);
    EXPECT_EQ(Text::compareIdentifiers("I0007", "I0007"), 0);
    EXPECT_NE(Text::compareIdentifiers("I7", "i7"), 0);  // distinct identifiers never tie
}

TEST(TextSearch, FoldedContainmentIgnoresCaseAndSpelling)
{
    struct Case {
        std::string haystack;
        std::string needle;
        bool found;
    };
    const std::vector<Case> cases = {
        {"Anna Meyer", "meyer", true},
        {"ANNA MEYER", "Ann", true},
        {"Gro\u00dfe Stra\u00dfe", "STRASSE", true},
        {"M\u00dcLLER", "mu\u0308ller", true},
        {"Mu\u0308ller", "\u00fc", true},
        {"Muller", "m\u00fcller", false},  // accents still count
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c3", true},
        {"Anna", "", true},
        {"", "a", false},
        {"Anna", "Annabel", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text::containsFolded(Text::foldForSearch(c.haystack), Text::foldForSearch(c.needle)), c.found)
            << c.haystack << " / " << c.needle;
    }
}

TEST(TextUtf8, DecodesWellFormedAndReplacesMalformedSequences)
{
    struct Case {
        std::string bytes;
        char32_t codePoint;
        std::size_t advance;
    };
    const std::vector<Case> cases = {
        {"A", U'A', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\x80", 0xFFFD, 1},              // stray continuation byte
        {"\xC0\xAF", 0xFFFD, 1},          // overlong form of '/'
        {"\xE0\x80\xAF", 0xFFFD, 1},      // overlong three-byte form
        {"\xED\xA0\x80", 0xFFFD, 1},      // encoded surrogate
        {"\xF4\x90\x80\x80", 0xFFFD, 1},  // above U+10FFFF
        {"\xE2\x82", 0xFFFD, 2},          // cut off at the end
        {"\xE2\x82"
         "A",
         0xFFFD, 2},  // cut off before a new character
        {"\xFF", 0xFFFD, 1},
    };
    for (const Case& c : cases) {
        std::size_t pos = 0;
        EXPECT_EQ(Text::nextCodePoint(c.bytes, pos), c.codePoint) << testing::PrintToString(c.bytes);
        EXPECT_EQ(pos, c.advance) << testing::PrintToString(c.bytes);
    }

    std::string out;
    for (char32_t cp :
         {char32_t(U'A'), char32_t(0xE9), char32_t(0x20AC), char32_t(0x1F600), char32_t(0xD800), char32_t(0x110000)})
        Text::appendUtf8(out, cp);
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(TextAscii, DetectsAnyHighByteAtAnyPosition)
{
    std::string text(37, 'a');
    EXPECT_TRUE(Text::isAscii(text));
    EXPECT_TRUE(Text::isAscii(""));
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string changed = text;
        changed[i] = '\xC3';
        EXPECT_FALSE(Text::isAscii(changed)) << "high byte at " << i;
    }
}

// Pieces that random texts are made of: ASCII, white space, composed and decomposed
// letters, marks, singletons, non-BMP characters and malformed bytes.
std::vector<std::string> randomTexts(std::size_t count)
{
    const std::vector<std::string> pieces = {
        "a",        "Z",      "1",       " ",          "\t",     "\n",     "\u00a0",       "\u3000",
        "\u2028",   "\u00e9", "e\u0301", "\u0301",     "\u0323", "\u212b", "\u212a",       "\u00df",
        "\u1e9e",   "\u0130", "\u03a3",  "\U0001F600", "\xC3",   "\x80",   "\xED\xA0\x80", "\xF4\x90\x80\x80",
        "\xE3\x80", "\xFF",   "\xCC",    "\u0660",
    };
    std::mt19937 random(7);
    std::vector<std::string> texts;
    texts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string text;
        const std::size_t length = random() % 8;
        for (std::size_t j = 0; j < length; ++j)
            text += pieces[random() % pieces.size()];
        texts.push_back(std::move(text));
    }
    return texts;
}

TEST(TextRobustness, ArbitraryBytesKeepTheInvariants)
{
    for (const std::string& text : randomTexts(5000)) {
        const std::string label = testing::PrintToString(text);
        const std::string_view trimmed = Text::trimView(text);
        ASSERT_GE(trimmed.data(), text.data()) << label;
        ASSERT_LE(trimmed.data() + trimmed.size(), text.data() + text.size()) << label;
        EXPECT_EQ(Text::trimView(trimmed), trimmed) << label;

        const std::string normal = Text::nfc(text);
        EXPECT_EQ(Text::nfc(normal), normal) << label;
        EXPECT_TRUE(Text::equal(text, normal)) << label;
        EXPECT_EQ(Text::hash(text), Text::hash(normal)) << label;
        EXPECT_EQ(Text::compareNames(text, normal), 0) << label;

        EXPECT_TRUE(Text::containsFolded(Text::foldForSearch(text), Text::foldForSearch(trimmed))) << label;
        (void)Text::lower(text);
        (void)Text::upper(text);
        (void)Text::nameSortKey(text);
        (void)Text::identifierSortKey(text);

        std::size_t pos = 0;
        std::size_t codePoints = 0;
        while (pos < text.size()) {
            const std::size_t before = pos;
            const char32_t cp = Text::nextCodePoint(text, pos);
            ASSERT_GT(pos, before) << label;
            ASSERT_LE(cp, char32_t(0x10FFFF)) << label;
            ++codePoints;
        }
        EXPECT_LE(codePoints, text.size());
    }
}

}  // namespace

TEST(TextShown, LongTextsAreCutAtACharacterBoundary)
{
    const std::string ellipsis = "\u2026";
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string shown;
    };
    const std::vector<Case> cases{
        {"short", "Anna", 10, "Anna"},
        {"exactly the limit", "0123456789", 10, "0123456789"},
        {"one byte over", "0123456789X", 10, "0123456789" + ellipsis},
        // "ö" is two bytes and the limit falls inside it: it goes whole, never half.
        {"inside a character", "012345678\u00f6", 10, "012345678" + ellipsis},
        {"after a character", "01234567\u00f6X", 10, "01234567\u00f6" + ellipsis},
        {"megabytes", std::string(5'000'000, 'a'), Text::shownTextLimit,
         std::string(Text::shownTextLimit, 'a') + ellipsis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text::shownText(c.text, c.limit), c.shown);
    }
}
