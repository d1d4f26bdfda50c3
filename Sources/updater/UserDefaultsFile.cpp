/*
 * Reads single text settings from INI files in the format QSettings writes. A lookup tries the
 * user's file first and then the system-wide one, parsing the file anew each time, so edits take
 * effect on the next lookup without a restart. Within a file only the [General] section counts,
 * and values that are lists or encoded objects are treated as absent.
 */
#include "updater/UserDefaultsFile.hpp"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "updater/UpdateFiles.hpp"

namespace fs = std::filesystem;

namespace UserDefaultsFile {
namespace {

// Includes "\r" so that files with Windows line ends work; "\n" can't occur because lines are
// split there. Returns a view into the argument.
std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Picks the UTF-8 length by the size of the code: 0xE9 is below 0x800 and becomes the two bytes C3
// A9, 0x2026 becomes the three bytes E2 80 A6.
void appendUTF8(std::string& out, unsigned long code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// QSettings' INI value syntax: quoted parts, backslash escapes, "," between list items.
// None when the value is a list.
std::optional<std::string> unescapedValue(std::string_view raw)
{
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // The quote itself is dropped and only switches the state. Inside quotes "," and ";" are
        // ordinary characters, while outside the first makes the value a list and the second
        // starts a comment.
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            return std::nullopt;
        } else if (c == '\\' && i + 1 < raw.size()) {
            const char e = raw[++i];
            switch (e) {
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            case 'x': {
                unsigned long code = 0;
                std::size_t digits = 0;
                // The digit test comes before stoi, which would throw on anything else, and the
                // cast to unsigned char is needed because isxdigit is undefined for negative
                // values. After six digits the rest is ordinary text.
                while (i + 1 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) && digits < 6) {
                    code = code * 16 + static_cast<unsigned long>(std::stoi(std::string(1, raw[++i]), nullptr, 16));
                    ++digits;
                }
                appendUTF8(out, code);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    unsigned long code = static_cast<unsigned long>(e - '0');
                    while (i + 1 < raw.size() && raw[i + 1] >= '0' && raw[i + 1] <= '7')
                        code = code * 8 + static_cast<unsigned long>(raw[++i] - '0');
                    appendUTF8(out, code);
                } else {
                    out += e;  // \\ \" \' \? and anything else stand for themselves
                }
            }
        } else if (c == ';' && !quoted) {
            break;  // a comment follows
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.front() == '@') {
        // A doubled "@" stands for a text that starts with one: "@@home" gives "@home".
        if (out.rfind("@@", 0) == 0)
            return out.substr(1);
        return std::nullopt;  // @ByteArray(...), @Variant(...) and the like are not text
    }
    return out;
}

std::optional<std::string> textFromFile(const fs::path& file, std::string_view key)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return textFromIni(text.str(), key);
}

}  // namespace

fs::path userFile()
{
    fs::path folder;
    // A relative or empty XDG_CONFIG_HOME is ignored, as the XDG base directory specification
    // asks, and the ".config" folder in the home folder is used instead.
    if (const char* value = std::getenv("XDG_CONFIG_HOME"); value && value[0] == '/')
        folder = value;
    else
        folder = UpdateFiles::homeFolder() / ".config";
    return folder / "Quillomet" / "Quillomet.conf";
}

std::optional<std::string> textFromIni(std::string_view iniText, std::string_view key)
{
    bool inGeneral = false;
    std::optional<std::string> found;
    std::size_t start = 0;
    // The bound is <= so that a last line without a line break is read too; start then passes the
    // size and the loop ends.
    while (start <= iniText.size()) {
        auto end = iniText.find('\n', start);
        if (end == std::string_view::npos)
            end = iniText.size();
        const std::string_view line = trimmed(iniText.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // Each section header switches the state, so [General] may appear more than once, and
            // keys before the first header are ignored.
            inGeneral = line == "[General]";
            continue;
        }
        if (!inGeneral)
            continue;
        // Splits at the first "=", so a value may itself contain more of them, as the query of a
        // feed address can. The key must match exactly, including case.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != key)
            continue;
        // Goes on after a match, so the last entry for a key wins. If that one is a list, the
        // result is none even when an earlier entry was plain text.
        found = unescapedValue(trimmed(line.substr(equals + 1)));
    }
    return found;
}

std::optional<std::string> text(std::string_view key)
{
    try {
        // A user file that is missing, lacks the key or holds a non-text value for it falls
        // through to the system-wide file. An empty text value counts as found and hides the
        // system-wide one.
        if (auto value = textFromFile(userFile(), key))
            return value;
    } catch (const std::exception&) {
        // no home folder: only the system-wide file counts
    }
    return textFromFile("/etc/xdg/Quillomet/Quillomet.conf", key);
}

}  // namespace UserDefaultsFile
