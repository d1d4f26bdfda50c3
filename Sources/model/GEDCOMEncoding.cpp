// The GEDCOM reader's first step: the file's bytes to UTF-8 text.
#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/GEDCOMParser.hpp"
#include "model/shared/Parallel.hpp"
#include "model/shared/TextTranscoding.hpp"

namespace GEDCOMParser {
namespace {

// The strict UTF-8 check, for a large text on several threads: in pieces cut just after line
// feeds, which are never part of a longer character.
bool isValidUtf8(std::string_view text)
{
    constexpr std::size_t pieceSize = 8 << 20;
    if (text.size() < 2 * pieceSize)
        return TextTranscoding::isValidUtf8(text);
    std::vector<std::size_t> cuts{0};
    for (std::size_t at = pieceSize; at < text.size(); at += pieceSize) {
        const std::size_t lineFeed = text.find('\n', std::max(at, cuts.back()));
        if (lineFeed == std::string_view::npos)
            break;
        cuts.push_back(lineFeed + 1);
    }
    cuts.push_back(text.size());
    std::atomic<bool> valid{true};
    Parallel::forEachIndex(cuts.size() - 1, [&](std::size_t i) {
        if (valid && !TextTranscoding::isValidUtf8(text.substr(cuts[i], cuts[i + 1] - cuts[i])))
            valid = false;
    });
    return valid;
}

}  // namespace

std::optional<std::string_view> decodeView(std::string_view data, std::string& storage)
{
    if (data.starts_with("\xEF\xBB\xBF") && isValidUtf8(data.substr(3)))
        return data.substr(3);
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
    if (isValidUtf8(data))
        return data;
    for (const char* name : {"windows-1252", "ISO-8859-1", "macintosh"}) {
        if (TextTranscoding::toUtf8(data, name, storage))
            return std::string_view(storage);
    }
    return std::nullopt;
}

std::optional<std::string> decodeString(std::string_view data)
{
    std::string storage;
    const auto text = decodeView(data, storage);
    if (!text)
        return std::nullopt;
    if (text->data() == storage.data())
        return storage;
    return std::string(*text);
}

}  // namespace GEDCOMParser
