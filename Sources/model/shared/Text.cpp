#include "model/shared/Text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace Text {
namespace {

// ICU takes lengths as int32_t. Texts beyond that (2 GiB of one field) are not user text we
// could meaningfully compare; they are passed through unchanged rather than truncated.
constexpr std::size_t kMaxIcuLength = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());

bool isAsciiWhiteSpace(unsigned char c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

bool isWhiteSpace(char32_t c)
{
    if (c < 0x80)
        return isAsciiWhiteSpace(static_cast<unsigned char>(c));
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

// Start of the code point that ends just before `end` (assumes end > 0).
std::size_t previousCodePointStart(std::string_view text, std::size_t end)
{
    std::size_t start = end - 1;
    const std::size_t limit = end >= 4 ? end - 4 : 0;
    while (start > limit && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    return start;
}

icu::StringPiece piece(std::string_view text)
{
    return icu::StringPiece(text.data(), static_cast<int32_t>(text.size()));
}

const icu::Normalizer2* nfcNormalizer()
{
    static const icu::Normalizer2* const normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? n : nullptr;
    }();
    return normalizer;
}

// The length of the text's leading run of ASCII bytes, taken eight bytes at a time (handles,
// identifiers and most names are ASCII throughout); the rest is left to a byte-wise look.
std::size_t asciiWordsPrefix(std::string_view text)
{
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        if (word & kHighBits)
            break;
    }
    return at;
}

// Every code point below U+0300 (lead bytes up to 0xCB) is stable under NFC and cannot
// combine with what precedes it, so Latin-script texts need no ICU call at all.
bool onlyCodePointsBelowCombiningMarks(std::string_view text)
{
    unsigned char highest = 0;
    for (const char c : text.substr(asciiWordsPrefix(text)))
        highest = std::max(highest, static_cast<unsigned char>(c));
    return highest < 0xCC;
}

bool isNfc(std::string_view text)
{
    if (onlyCodePointsBelowCombiningMarks(text))
        return true;
    const icu::Normalizer2* normalizer = nfcNormalizer();
    if (normalizer == nullptr || text.size() > kMaxIcuLength)
        return true;
    UErrorCode status = U_ZERO_ERROR;
    const UBool result = normalizer->isNormalizedUTF8(piece(text), status);
    return U_FAILURE(status) || result;
}

std::string nfcSlow(std::string_view text)
{
    const icu::Normalizer2* normalizer = nfcNormalizer();
    if (normalizer == nullptr || text.size() > kMaxIcuLength)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    normalizer->normalizeUTF8(0, piece(text), sink, nullptr, status);
    if (U_FAILURE(status))
        return std::string(text);
    return out;
}

enum class CaseMapping { lower, upper, fold };

std::string mapCase(std::string_view text, CaseMapping mapping)
{
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (mapping == CaseMapping::upper) {
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 'a' + 'A');
            } else if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    }
    if (text.size() > kMaxIcuLength)
        return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale id selects the root locale: default case mapping, whatever the
    // user's language (no Turkish dotless i, no Lithuanian rules).
    switch (mapping) {
    case CaseMapping::lower:
        icu::CaseMap::utf8ToLower("", 0, piece(text), sink, nullptr, status);
        break;
    case CaseMapping::upper:
        icu::CaseMap::utf8ToUpper("", 0, piece(text), sink, nullptr, status);
        break;
    case CaseMapping::fold:
        icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, piece(text), sink, nullptr, status);
        break;
    }
    if (U_FAILURE(status))
        return std::string(text);
    return out;
}

// Collators are not safe to share between threads, so each thread keeps its own, made for
// the user's locale (ICU takes the default locale from the environment).
enum class CollatorKind { names, identifiers };

icu::Collator* makeCollator(CollatorKind kind)
{
    // The C/POSIX environment (which ICU reports as en_US_POSIX) states no language at all;
    // its collation is plain code-point order, upper case before lower case, which would make
    // name sorting case-sensitive. The root collation is the neutral choice there.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::strcmp(locale.getVariant(), "POSIX") == 0)
        locale = icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !collator)
            return nullptr;
    }
    // Canonically equivalent spellings of one name must sort as one.
    collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    status = U_ZERO_ERROR;
    if (kind == CollatorKind::names) {
        // Secondary strength: accents count, letter case does not.
        collator->setAttribute(UCOL_STRENGTH, UCOL_SECONDARY, status);
    } else {
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }
    return collator.release();
}

icu::Collator* collator(CollatorKind kind)
{
    thread_local std::unique_ptr<icu::Collator> names;
    thread_local std::unique_ptr<icu::Collator> identifiers;
    std::unique_ptr<icu::Collator>& slot = kind == CollatorKind::names ? names : identifiers;
    if (!slot)
        slot.reset(makeCollator(kind));
    return slot.get();
}

int byteCompare(std::string_view a, std::string_view b)
{
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int collate(CollatorKind kind, std::string_view a, std::string_view b)
{
    icu::Collator* c = collator(kind);
    if (c == nullptr || a.size() > kMaxIcuLength || b.size() > kMaxIcuLength)
        return byteCompare(a, b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = c->compareUTF8(piece(a), piece(b), status);
    if (U_FAILURE(status))
        return byteCompare(a, b);
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

std::string sortKey(CollatorKind kind, std::string_view text)
{
    icu::Collator* c = collator(kind);
    if (c == nullptr || text.size() > kMaxIcuLength)
        return std::string(text);
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(piece(text));
    uint8_t buffer[256];
    int32_t length = c->getSortKey(unicode, buffer, static_cast<int32_t>(sizeof buffer));
    // The key ends with a terminating zero byte; it adds nothing to the ordering.
    if (length <= 0)
        return {};
    if (length <= static_cast<int32_t>(sizeof buffer))
        return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length - 1));
    std::string key(static_cast<std::size_t>(length), '\0');
    length = c->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    key.resize(length > 0 ? static_cast<std::size_t>(length - 1) : 0);
    return key;
}

}  // namespace

std::string shownText(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return std::string(text);
    std::size_t end = limit;
    // Never inside a character: back up over continuation bytes to the start of the last one.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    std::string shown(text.substr(0, end));
    shown += "\u2026";
    return shown;
}

bool isAscii(std::string_view text)
{
    for (const char c : text.substr(asciiWordsPrefix(text))) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

char32_t nextCodePoint(std::string_view text, std::size_t& pos)
{
    constexpr char32_t kReplacement = 0xFFFD;
    const std::size_t size = text.size();
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos++);
    if (lead < 0x80)
        return lead;

    int trail = 0;
    char32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the first trail byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        trail = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trail = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;  // no overlong forms
        else if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trail = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;  // nothing above U+10FFFF
    } else {
        return kReplacement;
    }
    for (int i = 0; i < trail; ++i) {
        if (pos >= size)
            return kReplacement;
        const unsigned char b = byte(pos);
        const unsigned char lo = i == 0 ? low : 0x80;
        const unsigned char hi = i == 0 ? high : 0xBF;
        if (b < lo || b > hi)
            return kReplacement;  // the offending byte starts the next code point
        cp = (cp << 6) | (b & 0x3F);
        ++pos;
    }
    return cp;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string_view trimView(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[begin]);
        if (c < 0x80) {
            if (!isAsciiWhiteSpace(c))
                break;
            ++begin;
            continue;
        }
        std::size_t next = begin;
        if (!isWhiteSpace(nextCodePoint(text, next)))
            break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const unsigned char c = static_cast<unsigned char>(text[end - 1]);
        if (c < 0x80) {
            if (!isAsciiWhiteSpace(c))
                break;
            --end;
            continue;
        }
        std::size_t start = std::max(previousCodePointStart(text, end), begin);
        std::size_t next = start;
        const char32_t cp = nextCodePoint(text, next);
        // Only a well-formed sequence that ends exactly here can be white space.
        if (next != end || !isWhiteSpace(cp))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string trim(std::string_view text)
{
    return std::string(trimView(text));
}

std::string_view trimSpacesAndTabs(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool isBlank(std::string_view text)
{
    return trimView(text).empty();
}

std::string lower(std::string_view text)
{
    return mapCase(text, CaseMapping::lower);
}

std::string upper(std::string_view text)
{
    return mapCase(text, CaseMapping::upper);
}

std::string nfc(std::string_view text)
{
    if (isNfc(text))
        return std::string(text);
    return nfcSlow(text);
}

namespace Detail {

bool equalUnlessIdentical(std::string_view a, std::string_view b)
{
    // Two different texts already in NFC (ASCII always is) cannot be equivalent.
    const bool nfcA = isNfc(a);
    const bool nfcB = isNfc(b);
    if (nfcA && nfcB)
        return false;
    if (nfcA)
        return a == nfcSlow(b);
    if (nfcB)
        return nfcSlow(a) == b;
    return nfcSlow(a) == nfcSlow(b);
}

std::size_t hashBeyondAscii(std::string_view text)
{
    std::uint64_t highBits = 0;
    if (isNfc(text))
        return bytesHash(text, highBits);
    return bytesHash(nfcSlow(text), highBits);
}

}  // namespace Detail

int compareNames(std::string_view a, std::string_view b)
{
    return collate(CollatorKind::names, a, b);
}

std::string nameSortKey(std::string_view name)
{
    return sortKey(CollatorKind::names, name);
}

int compareIdentifiers(std::string_view a, std::string_view b)
{
    return collate(CollatorKind::identifiers, a, b);
}

std::string identifierSortKey(std::string_view id)
{
    return sortKey(CollatorKind::identifiers, id);
}

std::string foldForSearch(std::string_view text)
{
    if (isAscii(text))
        return mapCase(text, CaseMapping::fold);
    return nfc(mapCase(nfc(text), CaseMapping::fold));
}

bool containsFolded(std::string_view foldedHaystack, std::string_view foldedNeedle)
{
    return foldedHaystack.find(foldedNeedle) != std::string_view::npos;
}

}  // namespace Text
