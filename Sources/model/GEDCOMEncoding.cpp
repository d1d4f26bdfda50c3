// The GEDCOM reader's first step: the file's bytes to UTF-8 text.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "model/GEDCOMParser.hpp"
#include "model/TextTranscoding.hpp"

namespace GEDCOMParser {
namespace {

// ---------------------------------------------------------------------------------------------
// Decoding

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

}  // namespace

std::optional<std::string_view> decodeView(std::string_view data, std::string& storage) {
    if (data.starts_with("\xEF\xBB\xBF") && isValidUtf8(data.substr(3))) return data.substr(3);
    if (data.starts_with("\xFE\xFF") && TextTranscoding::toUtf8(data.substr(2), "UTF-16BE", storage)) {
        return std::string_view(storage);
    }
    if (data.starts_with("\xFF\xFE") && TextTranscoding::toUtf8(data.substr(2), "UTF-16LE", storage)) {
        return std::string_view(storage);
    }
    // UTF-16 without a byte-order mark. A GEDCOM file opens with an ASCII character ("0 HEAD"),
    // which UTF-16 writes next to a NUL byte; read byte by byte, every line of such a file
    // would begin or end with a NUL and the whole content would be lost without a word.
    if (data.size() >= 2) {
        const auto first = static_cast<unsigned char>(data[0]);
        const auto second = static_cast<unsigned char>(data[1]);
        if (first == 0 && second != 0 && second < 0x80 && TextTranscoding::toUtf8(data, "UTF-16BE", storage)) {
            return std::string_view(storage);
        }
        if (second == 0 && first != 0 && first < 0x80 && TextTranscoding::toUtf8(data, "UTF-16LE", storage)) {
            return std::string_view(storage);
        }
    }
    if (isValidUtf8(data)) return data;
    for (const char* name : {"windows-1252", "ISO-8859-1", "macintosh"}) {
        if (TextTranscoding::toUtf8(data, name, storage)) return std::string_view(storage);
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
