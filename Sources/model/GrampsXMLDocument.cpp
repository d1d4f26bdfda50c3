#include "model/GrampsXMLDocument.hpp"

#include <cstring>

namespace GrampsXMLDocument {
namespace {

// XML's own white space (the S production), not Unicode white space.
bool isXMLSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isAllXMLSpace(const char* text)
{
    for (; *text; ++text)
        if (!isXMLSpace(*text))
            return false;
    return true;
}

bool isNameStart(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar(unsigned char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isHexDigit(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether the '&' at `at` starts a character or entity reference ("&#38;", "&#x26;", "&amp;").
bool startsReference(std::string_view xml, std::size_t at)
{
    std::size_t i = at + 1;
    const auto byteAt = [&](std::size_t k) { return static_cast<unsigned char>(xml[k]); };
    if (i < xml.size() && xml[i] == '#') {
        ++i;
        bool hex = false;
        if (i < xml.size() && xml[i] == 'x') {
            hex = true;
            ++i;
        }
        const std::size_t digitsStart = i;
        while (i < xml.size() && (hex ? isHexDigit(byteAt(i)) : (byteAt(i) >= '0' && byteAt(i) <= '9')))
            ++i;
        return i > digitsStart && i < xml.size() && xml[i] == ';';
    }
    if (i >= xml.size() || !isNameStart(byteAt(i)))
        return false;
    while (i < xml.size() && isNameChar(byteAt(i)))
        ++i;
    return i < xml.size() && xml[i] == ';';
}

// The end of the comment, CDATA section, processing instruction or document type declaration
// that starts at `open` (a '<'), or npos when no such construct starts there.
std::size_t endOfMarkupAt(std::string_view xml, std::size_t open)
{
    const std::string_view rest = xml.substr(open);
    std::string_view close;
    if (rest.starts_with("<!--")) {
        close = "-->";
    } else if (rest.starts_with("<![CDATA[")) {
        close = "]]>";
    } else if (rest.starts_with("<?")) {
        close = "?>";
    } else if (rest.starts_with("<!DOCTYPE")) {
        const std::size_t bracket = rest.find('[');
        close = bracket != std::string_view::npos && bracket < rest.find('>') ? "]>" : ">";
    } else {
        return std::string_view::npos;
    }
    const std::size_t end = xml.find(close, open + 2);
    return end == std::string_view::npos ? xml.size() : end + close.size();
}

// A bare '&' (as in "AT&T") is not well-formed XML; pugixml would keep it as text. In a valid
// file every '&' starts a reference, so the check costs one memchr pass; an '&' that starts none
// is allowed only inside a comment, CDATA section, processing instruction or document type
// declaration. `outsideFrom` only moves forward, so no byte is examined twice for markup.
bool ampersandsWellFormed(std::string_view xml)
{
    std::size_t outsideFrom = 0;  // markup before this position is accounted for
    std::size_t at = 0;
    while ((at = xml.find('&', at)) != std::string_view::npos) {
        if (startsReference(xml, at)) {
            ++at;
            continue;
        }
        bool enclosed = false;
        while (outsideFrom < at) {
            const std::size_t open = xml.find('<', outsideFrom);
            if (open == std::string_view::npos || open > at) {
                outsideFrom = at;
                break;
            }
            const std::size_t end = endOfMarkupAt(xml, open);
            if (end == std::string_view::npos) {
                outsideFrom = open + 1;
            } else if (end > at) {
                enclosed = true;
                outsideFrom = at = end;
                break;
            } else {
                outsideFrom = end;
            }
        }
        if (!enclosed)
            return false;
    }
    return true;
}

constexpr unsigned int parseOptions =
    pugi::parse_default | pugi::parse_fragment | pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;

// Whether the bytes are in an encoding where ASCII characters are single bytes (UTF-8, Latin-1),
// so that the raw-byte checks apply. UTF-16 and UTF-32 text has a NUL or a byte-order mark in
// its first four bytes.
bool isByteOriented(std::string_view data)
{
    if (data.size() >= 2 && ((data[0] == '\xFE' && data[1] == '\xFF') || (data[0] == '\xFF' && data[1] == '\xFE')))
        return false;
    return data.substr(0, 4).find('\0') == std::string_view::npos;
}

}  // namespace

bool load(pugi::xml_document& document, std::string_view source, char* buffer)
{
    // Checked on the raw bytes, before the in-place parse rewrites them.
    if (isByteOriented(source) && !ampersandsWellFormed(source))
        return false;

    const pugi::xml_parse_result result = document.load_buffer_inplace(buffer, source.size(), parseOptions);
    if (!result)
        return false;

    // Exactly one root element, and nothing but white space, comments and processing
    // instructions beside it (parse_fragment keeps stray top-level text so it can be seen here).
    int roots = 0;
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
        switch (node.type()) {
        case pugi::node_element:
            ++roots;
            break;
        case pugi::node_pcdata:
            if (!isAllXMLSpace(node.value()))
                return false;
            break;
        case pugi::node_cdata:
            return false;
        default:
            break;
        }
    }
    return roots == 1;
}

}  // namespace GrampsXMLDocument
