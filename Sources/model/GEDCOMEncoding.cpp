// The GEDCOM reader's first step: the file's bytes to UTF-8 text.
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "model/GEDCOMParser.hpp"

namespace GEDCOMParser {
namespace {

// ---------------------------------------------------------------------------------------------
// Decoding

bool startsWith(std::string_view data, std::string_view prefix) {
    return data.size() >= prefix.size() && data.substr(0, prefix.size()) == prefix;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        // Runs of ASCII, eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t block;
            std::memcpy(&block, p, sizeof block);
            if ((block & 0x8080808080808080ULL) != 0) break;
            p += 8;
        }
        if (p >= end) break;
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
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            continuation = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (end - p <= continuation) return false;
        if (p[1] < low || p[1] > high) return false;
        for (int i = 2; i <= continuation; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        }
        p += continuation + 1;
    }
    return true;
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Decodes `bytes` with the named ICU converter into UTF-8; any unmappable or malformed
// sequence makes the whole decoding fail so that the next encoding can be tried.
bool decodeWithConverter(const char* name, std::string_view bytes, std::string& out) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(name, &status));
    if (U_FAILURE(status) || !converter) return false;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return false;

    out.clear();
    out.reserve(bytes.size() + bytes.size() / 4);
    std::array<UChar, 16384> buffer;
    UChar pendingLead = 0;  // a surrogate pair split across two chunks
    const char* source = bytes.data();
    const char* const sourceLimit = bytes.data() + bytes.size();
    for (;;) {
        UChar* target = buffer.data();
        status = U_ZERO_ERROR;
        ucnv_toUnicode(converter.get(), &target, buffer.data() + buffer.size(), &source, sourceLimit,
                       nullptr, true, &status);
        if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) return false;

        const auto produced = static_cast<std::int32_t>(target - buffer.data());
        std::int32_t i = 0;
        while (i < produced) {
            UChar32 c = buffer[static_cast<std::size_t>(i)];
            ++i;
            if (pendingLead != 0) {
                if (!U16_IS_TRAIL(c)) return false;
                c = U16_GET_SUPPLEMENTARY(pendingLead, c);
                pendingLead = 0;
            } else if (U16_IS_LEAD(c)) {
                if (i < produced) {
                    const UChar trail = buffer[static_cast<std::size_t>(i)];
                    if (!U16_IS_TRAIL(trail)) return false;
                    c = U16_GET_SUPPLEMENTARY(c, trail);
                    ++i;
                } else {
                    pendingLead = static_cast<UChar>(c);
                    continue;
                }
            } else if (U16_IS_TRAIL(c)) {
                return false;
            }
            std::array<std::uint8_t, 4> encoded{};
            std::int32_t length = 0;
            UBool isError = false;
            U8_APPEND(encoded.data(), length, 4, c, isError);
            if (isError) return false;
            out.append(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(length));
        }
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
    }
    return pendingLead == 0;
}

}  // namespace

std::optional<std::string_view> decodeView(std::string_view data, std::string& storage) {
    if (startsWith(data, "\xEF\xBB\xBF") && isValidUtf8(data.substr(3))) return data.substr(3);
    if (startsWith(data, "\xFE\xFF") && decodeWithConverter("UTF-16BE", data.substr(2), storage)) {
        return std::string_view(storage);
    }
    if (startsWith(data, "\xFF\xFE") && decodeWithConverter("UTF-16LE", data.substr(2), storage)) {
        return std::string_view(storage);
    }
    // UTF-16 without a byte-order mark. A GEDCOM file opens with an ASCII character ("0 HEAD"),
    // which UTF-16 writes next to a NUL byte; read byte by byte, every line of such a file
    // would begin or end with a NUL and the whole content would be lost without a word.
    if (data.size() >= 2) {
        const auto first = static_cast<unsigned char>(data[0]);
        const auto second = static_cast<unsigned char>(data[1]);
        if (first == 0 && second != 0 && second < 0x80 && decodeWithConverter("UTF-16BE", data, storage)) {
            return std::string_view(storage);
        }
        if (second == 0 && first != 0 && first < 0x80 && decodeWithConverter("UTF-16LE", data, storage)) {
            return std::string_view(storage);
        }
    }
    if (isValidUtf8(data)) return data;
    for (const char* name : {"windows-1252", "ISO-8859-1", "macintosh"}) {
        if (decodeWithConverter(name, data, storage)) return std::string_view(storage);
    }
    return std::nullopt;
}

std::optional<std::string> decodeString(std::string_view data) {
    std::string storage;
    const auto text = decodeView(data, storage);
    if (!text) return std::nullopt;
    if (text->data() == storage.data()) return storage;
    return std::string(*text);
}

}  // namespace GEDCOMParser
