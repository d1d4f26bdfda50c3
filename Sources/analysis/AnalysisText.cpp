/*
 * Formats numbers and derives the texts by which names are sorted or matched. Sorting only
 * composes to NFC, so case and accents still count; matching folds case, decomposes, drops the
 * marks and recomposes. The one shared state is the ICU normalizer, looked up once.
 */
#include "analysis/AnalysisText.hpp"
#include "model/shared/Format.hpp"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "model/shared/Text.hpp"

namespace AnalysisText {
namespace {

const icu::Normalizer2* nfdNormalizer()
{
    static const icu::Normalizer2* const normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
        return U_SUCCESS(status) ? n : nullptr;
    }();
    return normalizer;
}

std::string decomposed(const std::string& text)
{
    const icu::Normalizer2* normalizer = nfdNormalizer();
    // ICU takes 32-bit lengths. A longer text, or a failed lookup, comes back undecomposed, so its
    // precomposed accents survive the folding.
    if (normalizer == nullptr || text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        return text;
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    normalizer->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                              status);
    return U_SUCCESS(status) ? out : text;
}

}  // namespace

std::string fixed(double value, int decimals)
{
    return Format::fixed(value, decimals);
}

std::string amount(double value)
{
    // The unrounded value picks the decimals: 9.96 gives "10.0", 10.4 gives "10".
    return fixed(value, value < 10.0 ? 1 : 0);
}

std::string decimal(std::int64_t value)
{
    return Format::decimal(value);
}

std::string orderKey(std::string_view text)
{
    return Text::nfc(text);
}

bool orderLess(std::string_view a, std::string_view b)
{
    // ASCII is already NFC, so comparing bytes matches comparing order keys.
    if (Text::isAscii(a) && Text::isAscii(b))
        return a < b;
    return Text::nfc(a) < Text::nfc(b);
}

std::string foldCaseAndMarks(std::string_view text)
{
    if (Text::isAscii(text))
        return Text::lower(text);  // for ASCII, lowering is the full case folding
    const std::string nfd = decomposed(Text::foldForSearch(text));
    std::string bare;
    bare.reserve(nfd.size());
    std::size_t pos = 0;
    while (pos < nfd.size()) {
        const char32_t cp = Text::nextCodePoint(nfd, pos);
        // "ü" is now "u" plus U+0308, and only the latter is dropped; "ø" has no decomposition and
        // stays.
        if (u_charType(static_cast<UChar32>(cp)) != U_NON_SPACING_MARK)
            Text::appendUtf8(bare, cp);
    }
    // Recomposes what lost no mark, such as Hangul syllables split into jamo.
    return Text::nfc(bare);
}

}  // namespace AnalysisText
