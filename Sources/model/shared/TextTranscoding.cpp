#include "model/shared/TextTranscoding.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

namespace TextTranscoding {
namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter openConverter(const char* name)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name, &status));
    if (U_FAILURE(status))
        return nullptr;
    return converter;
}

// All of `bytes` from the source converter's encoding to the target's, through UTF-16, into
// `out`, which starts at `estimate` bytes and doubles whenever the target runs full. The
// converters' callbacks decide what an illegal or unmappable character does.
bool convert(UConverter* target, UConverter* source, std::string_view bytes, std::size_t estimate, std::string& out)
{
    out.clear();
    if (bytes.empty())
        return true;
    out.resize(estimate > 16 ? estimate : 16);
    std::array<UChar, 4096> pivot;
    UChar* pivotSource = pivot.data();
    UChar* pivotTarget = pivot.data();
    const char* in = bytes.data();
    const char* const inLimit = bytes.data() + bytes.size();
    char* written = out.data();
    bool reset = true;
    while (true) {
        UErrorCode status = U_ZERO_ERROR;
        ucnv_convertEx(target, source, &written, out.data() + out.size(), &in, inLimit, pivot.data(), &pivotSource,
                       &pivotTarget, pivot.data() + pivot.size(), reset, true, &status);
        reset = false;  // a continued conversion keeps the pivot and the converters' state
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            const std::size_t used = static_cast<std::size_t>(written - out.data());
            out.resize(out.size() * 2);
            written = out.data() + used;
            continue;
        }
        if (U_FAILURE(status))
            return false;
        out.resize(static_cast<std::size_t>(written - out.data()));
        return true;
    }
}

// The target's callback for a character it cannot hold: the character's decimal reference,
// written through the target's own conversion. ICU's escape callback is not used because it
// drops default-ignorable characters (U+FEFF, U+200D, ...) that the target lacks, which would
// lose them from names.
void U_CALLCONV writeCharacterReference(const void*, UConverterFromUnicodeArgs* arguments, const UChar*, int32_t,
                                        UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* status)
{
    if (reason > UCNV_IRREGULAR)
        return;  // reset, close, clone: nothing to write
    const std::string digits = std::to_string(static_cast<std::uint32_t>(codePoint));
    std::array<UChar, 16> reference{u'&', u'#'};
    std::size_t length = 2;
    for (const char digit : digits)
        reference[length++] = static_cast<UChar>(digit);
    reference[length++] = u';';
    const UChar* source = reference.data();
    *status = U_ZERO_ERROR;
    ucnv_cbFromUWriteUChars(arguments, &source, reference.data() + length, 0, status);
}

}  // namespace

bool toUtf8(std::string_view bytes, const char* encoding, std::string& out)
{
    const Converter source = openConverter(encoding);
    const Converter target = openConverter("UTF-8");
    if (!source || !target)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(source.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // What the source lets through is Unicode; stopping at an unpaired surrogate as well keeps
    // the output valid UTF-8 whatever the source converter's rules.
    ucnv_setFromUCallBack(target.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return false;
    return convert(target.get(), source.get(), bytes, bytes.size() + bytes.size() / 4, out);
}

std::string toUtf8Lenient(std::string_view bytes, const char* encoding)
{
    const Converter source = openConverter(encoding);
    const Converter target = openConverter("UTF-8");
    if (!source || !target)
        return std::string();
    UErrorCode status = U_ZERO_ERROR;
    // U+FFFD for what the source cannot read; an unpaired surrogate let through becomes one too.
    ucnv_setToUCallBack(source.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(target.get(), UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
    const UChar replacement = 0xFFFD;
    ucnv_setSubstString(target.get(), &replacement, 1, &status);
    std::string out;
    if (U_FAILURE(status) || !convert(target.get(), source.get(), bytes, bytes.size() + bytes.size() / 2, out))
        return std::string();
    return out;
}

bool isValidUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        // Runs of ASCII, eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t block;
            std::memcpy(&block, p, sizeof block);
            if ((block & 0x8080808080808080ULL) != 0)
                break;
            p += 8;
        }
        if (p >= end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int continuation = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            continuation = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            continuation = 2;
            if (c == 0xE0)
                low = 0xA0;
            if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            continuation = 3;
            if (c == 0xF0)
                low = 0x90;
            if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (end - p <= continuation)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i <= continuation; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        }
        p += continuation + 1;
    }
    return true;
}

std::optional<std::string> fromUtf8ForXML(std::string_view text, const char* encoding)
{
    const Converter source = openConverter("UTF-8");
    const Converter target = openConverter(encoding);
    if (!source || !target)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setFromUCallBack(target.get(), writeCharacterReference, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Room for ASCII text, the most common case: one to four bytes a character.
    const auto perCharacter = static_cast<std::size_t>(ucnv_getMaxCharSize(target.get()));
    std::string out;
    if (!convert(target.get(), source.get(), text, text.size() * (perCharacter < 4 ? perCharacter : 4), out))
        return std::nullopt;
    return out;
}

}  // namespace TextTranscoding
