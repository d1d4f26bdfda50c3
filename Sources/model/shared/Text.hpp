#pragma once
// Text utilities for user text (UTF-8 in, UTF-8 out), all on ICU. Every trim, case change,
// comparison or sort of user text in the program goes through here.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace Text {

// Removes leading and trailing characters of the Unicode White_Space set (line breaks included).
std::string trim(std::string_view text);
std::string_view trimView(std::string_view text);
bool isBlank(std::string_view text);  // empty once trimmed
// Removes leading and trailing spaces and tabs only, the delimiters inside a GEDCOM line; any
// other white space (a no-break space, a line break) is part of the text and stays.
std::string_view trimSpacesAndTabs(std::string_view text);

// Unicode default case mapping, independent of the user's locale (root locale).
std::string lower(std::string_view text);
std::string upper(std::string_view text);

namespace Detail {

// One pass over the bytes: their hash, and in `highBits` the high bits of every byte or-ed
// together (zero for ASCII text). Eight bytes a step; the tail is read as a zero-padded word
// and the length mixed in last.
inline std::size_t bytesHash(std::string_view text, std::uint64_t& highBits)
{
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    const char* p = text.data();
    std::size_t n = text.size();
    std::uint64_t h = 0x6A09E667F3BCC909ULL;
    std::uint64_t seen = 0;
    const auto step = [&](std::uint64_t word) {
        seen |= word;
        h = (h ^ word) * kMultiplier;
        h ^= h >> 29;
    };
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        step(word);
    }
    if (n > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, n);
        step(word);
    }
    highBits = seen & kHighBits;
    h ^= text.size();
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
}

// hash() and equal() for the texts their inline part leaves open.
std::size_t hashBeyondAscii(std::string_view text);
bool equalUnlessIdentical(std::string_view a, std::string_view b);

}  // namespace Detail

// Canonical equivalence: texts equal once both are in NFC.
std::string nfc(std::string_view text);
inline bool equal(std::string_view a, std::string_view b)
{
    return a == b || Detail::equalUnlessIdentical(a, b);
}
// Consistent with equal(): the bytewise hash of the text's NFC form. ASCII text (every handle
// and identifier in practice) is its own NFC form and is hashed in a single pass.
inline std::size_t hash(std::string_view text)
{
    std::uint64_t highBits = 0;
    const std::size_t h = Detail::bytesHash(text, highBits);
    return highBits == 0 ? h : Detail::hashBeyondAscii(text);
}

struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return hash(s); }
};
struct Equal {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return equal(a, b); }
};

// Person names: case-insensitive, accent-sensitive, user's current locale.
int compareNames(std::string_view a, std::string_view b);  // <0, 0, >0
// A byte string whose plain ordering equals compareNames (for sorting many names).
std::string nameSortKey(std::string_view name);

// Identifiers: the locale's standard comparison with runs of digits compared by value (I2 < I10).
int compareIdentifiers(std::string_view a, std::string_view b);
std::string identifierSortKey(std::string_view id);

// Case-insensitive containment for searching (root-locale case folding, canonical equivalence).
std::string foldForSearch(std::string_view text);
bool containsFolded(std::string_view foldedHaystack, std::string_view foldedNeedle);

bool isAscii(std::string_view text);

// Texts shown in the window are cut to this many bytes before they are laid out: a name or a
// place of megabytes (a damaged or hostile file) must not hold the window up.
inline constexpr std::size_t shownTextLimit = 1000;
// `text` as shown: at most `limit` bytes, cut at a character boundary and ended with "\u2026"
// when cut; shorter texts unchanged.
std::string shownText(std::string_view text, std::size_t limit = shownTextLimit);

// Decodes one code point from UTF-8 at `pos` and advances it; invalid bytes give U+FFFD.
char32_t nextCodePoint(std::string_view text, std::size_t& pos);
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace Text
