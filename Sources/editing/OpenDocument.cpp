#include "editing/OpenDocument.hpp"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "editing/GrampsWriteError.hpp"
#include "model/shared/Parallel.hpp"
#include "model/shared/TextTranscoding.hpp"

namespace GrampsWriter {

// --- Encodings ------------------------------------------------------------------------------

namespace {

// The encoding the XML parser would read the bytes in: byte-order mark, then the layout of
// "<?" in the first bytes, then the declaration's encoding name for Latin-1; else UTF-8.
Encoding detectEncoding(std::string_view data)
{
    using namespace std::string_view_literals;
    if (data.starts_with("\x00\x00\xFE\xFF"sv) || data.starts_with("\x00\x00\x00\x3C"sv))
        return Encoding::utf32be;
    if (data.starts_with("\xFF\xFE\x00\x00"sv) || data.starts_with("\x3C\x00\x00\x00"sv))
        return Encoding::utf32le;
    if (data.starts_with("\xFE\xFF"sv) || data.starts_with("\x00\x3C\x00\x3F"sv))
        return Encoding::utf16be;
    if (data.starts_with("\xFF\xFE"sv) || data.starts_with("\x3C\x00\x3F\x00"sv))
        return Encoding::utf16le;
    if (data.starts_with("<?xml")) {
        const std::string_view declaration = data.substr(0, data.find("?>"));
        const auto at = declaration.find("encoding");
        if (at != std::string_view::npos) {
            std::string_view rest = declaration.substr(at + 8);
            const auto quote = rest.find_first_of("\"'");
            if (quote != std::string_view::npos) {
                rest.remove_prefix(quote + 1);
                std::string name(rest.substr(0, rest.find_first_of("\"'")));
                std::transform(name.begin(), name.end(), name.begin(),
                               [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
                if (name == "iso-8859-1" || name == "latin1" || name == "latin-1" || name == "iso8859-1")
                    return Encoding::latin1;
            }
        }
    }
    return Encoding::utf8;
}

// The ICU converter of an encoding other than UTF-8. The byte order is in each Unicode name, so
// a byte-order mark stays in the text as U+FEFF and is written back as it was.
const char* converterName(Encoding encoding)
{
    switch (encoding) {
    case Encoding::utf16le:
        return "UTF-16LE";
    case Encoding::utf16be:
        return "UTF-16BE";
    case Encoding::utf32le:
        return "UTF-32LE";
    case Encoding::utf32be:
        return "UTF-32BE";
    case Encoding::latin1:
        return "ISO-8859-1";
    case Encoding::utf8:
        break;
    }
    return "UTF-8";
}

}  // namespace

std::string fromUtf8(std::string_view text, Encoding encoding)
{
    if (encoding == Encoding::utf8)
        return std::string(text);
    // The converters are built in, so only a lack of memory stops the conversion.
    std::optional<std::string> encoded = TextTranscoding::fromUtf8ForXML(text, converterName(encoding));
    if (!encoded)
        throw std::bad_alloc();
    return std::move(*encoded);
}

// --- Digests and positions ------------------------------------------------------------------

namespace {

// Only what a node of its kind can hold is read: pugixml gives text nodes no name, and elements
// no value (their text is kept in child nodes, as the document is parsed), and only elements
// and the declaration have attributes.
void addNode(Digest& digest, pugi::xml_node node)
{
    const pugi::xml_node_type type = node.type();
    digest.add(static_cast<std::uint64_t>(type));
    switch (type) {
    case pugi::node_element:
    case pugi::node_declaration:
        digest.add(node.name());
        for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
             attribute = attribute.next_attribute()) {
            digest.add(attribute.name());
            digest.add(attribute.value());
        }
        break;
    case pugi::node_pi:
        digest.add(node.name());
        digest.add(node.value());
        break;
    case pugi::node_pcdata:
    case pugi::node_cdata:
    case pugi::node_comment:
    case pugi::node_doctype:
        digest.add(node.value());
        break;
    case pugi::node_null:
    case pugi::node_document:
        break;
    }
}

}  // namespace

Digest nodeDigest(pugi::xml_node node)
{
    Digest digest;
    addNode(digest, node);
    return digest;
}

// Walks without recursion.
Digest subtreeDigest(pugi::xml_node top)
{
    Digest digest;
    pugi::xml_node node = top;
    while (node) {
        addNode(digest, node);
        if (node.first_child()) {
            digest.add(1);  // down
            node = node.first_child();
            continue;
        }
        while (node != top && !node.next_sibling()) {
            digest.add(2);  // up
            node = node.parent();
        }
        if (node == top)
            break;
        node = node.next_sibling();
    }
    return digest;
}

std::size_t nodeStart(pugi::xml_node node, std::string_view raw, std::size_t base)
{
    const std::ptrdiff_t offset = node.offset_debug();
    if (offset < 0)
        return kUnknown;
    const std::size_t at = base + static_cast<std::size_t>(offset);
    std::size_t lead = 0;
    switch (node.type()) {
    case pugi::node_pcdata:
        return at <= raw.size() ? at : kUnknown;
    case pugi::node_element:
        lead = 1;  // "<"
        break;
    case pugi::node_pi:
        lead = 2;  // "<?"
        break;
    case pugi::node_comment:
        lead = 4;  // "<!--"
        break;
    case pugi::node_cdata:
        lead = 9;  // "<![CDATA["
        break;
    default:
        return kUnknown;
    }
    if (at < lead || at > raw.size() || raw[at - lead] != '<')
        return kUnknown;
    return at - lead;
}

std::size_t endTagStart(std::string_view raw, std::size_t end)
{
    return end == 0 || end == kUnknown ? kUnknown : raw.rfind('<', end - 1);
}

void cutIntoRuns(pugi::xml_node first, std::vector<Run>& runs)
{
    std::size_t inRun = kNodesPerRun;
    for (pugi::xml_node node = first; node; node = node.next_sibling()) {
        if (inRun == kNodesPerRun) {
            runs.push_back({node, 0});
            inRun = 0;
        }
        ++runs.back().count;
        ++inRun;
    }
}

// --- Opening --------------------------------------------------------------------------------

void takeFingerprints(OpenDocument& open)
{
    const pugi::xml_node root = open.document.document_element();
    const std::string_view raw = open.text;
    // Each node runs to where its next sibling begins, a last child to its parent's end tag.
    const auto take = [raw](pugi::xml_node node, std::size_t parentEnd, bool whole, std::vector<Fingerprint>& into) {
        const std::size_t begin = nodeStart(node, raw, 0);
        const pugi::xml_node next = node.next_sibling();
        const std::size_t end = next ? nodeStart(next, raw, 0) : endTagStart(raw, parentEnd);
        if (begin == kUnknown || end == kUnknown || end < begin)
            return kUnknown;
        into.push_back({node.offset_debug(), begin, end, nodeDigest(node), whole ? subtreeDigest(node) : Digest{}});
        return end;
    };
    // The root's own nodes and the sections in order, each section's records as runs worked
    // through side by side and joined in order afterwards.
    struct Part {
        std::vector<Fingerprint> fingerprints;
        Run records;
        std::size_t sectionEnd = kUnknown;
    };
    std::vector<Part> parts(1);
    parts.front().fingerprints.push_back({root.offset_debug(), open.rootBegin, open.rootEnd, nodeDigest(root), {}});
    for (pugi::xml_node section = root.first_child(); section; section = section.next_sibling()) {
        const bool isSection = section.type() == pugi::node_element;
        const std::size_t sectionEnd = take(section, open.rootEnd, !isSection, parts.back().fingerprints);
        if (!isSection || sectionEnd == kUnknown)
            continue;
        std::vector<Run> runs;
        cutIntoRuns(section.first_child(), runs);
        for (const Run& run : runs)
            parts.push_back({{}, run, sectionEnd});
        parts.emplace_back();  // for what follows the section
    }
    Parallel::forEachIndex(parts.size(), [&](std::size_t i) {
        Part& part = parts[i];
        part.fingerprints.reserve(part.fingerprints.size() + part.records.count);
        forEachInRun(part.records,
                     [&](pugi::xml_node record) { take(record, part.sectionEnd, true, part.fingerprints); });
    });
    std::size_t total = 0;
    for (const Part& part : parts)
        total += part.fingerprints.size();
    open.fingerprints.reserve(total);
    for (Part& part : parts)
        open.fingerprints.insert(open.fingerprints.end(), part.fingerprints.begin(), part.fingerprints.end());
    // Offsets grow in document order; a parser that ever broke that would only cost speed.
    if (!std::is_sorted(open.fingerprints.begin(), open.fingerprints.end(),
                        [](const Fingerprint& a, const Fingerprint& b) { return a.offset < b.offset; }))
        std::sort(open.fingerprints.begin(), open.fingerprints.end(),
                  [](const Fingerprint& a, const Fingerprint& b) { return a.offset < b.offset; });
}

void openDocument(std::string_view xml, OpenDocument& open)
{
    open.encoding = detectEncoding(xml);
    if (open.encoding == Encoding::utf8) {
        open.text = xml;
    } else {
        if (!TextTranscoding::toUtf8(xml, converterName(open.encoding), open.converted))
            throw GrampsWriteError::invalidXML();
        open.text = open.converted;
    }
    // Parsed in a copy: the text itself stays as the file had it, for the bytes that are
    // written back unchanged.
    open.buffer = LargeBuffer::joined({open.text});
    const pugi::xml_parse_result result =
        open.document.load_buffer_inplace(open.buffer.data(), open.text.size(), kParseOptions, pugi::encoding_utf8);
    const pugi::xml_node root = open.document.document_element();
    if (!result || !root)
        throw GrampsWriteError::invalidXML();
    // The root's start tag: its name sits one byte after the "<".
    const std::size_t rootBegin = nodeStart(root, open.text, 0);
    if (rootBegin == kUnknown)
        throw GrampsWriteError::invalidXML();
    open.rootBegin = rootBegin;
    // The root's end: the last ">" before whatever follows it at the top level (comments,
    // processing instructions), or the last ">" of the text. Only white space lies between.
    std::size_t limit = open.text.size();
    if (const pugi::xml_node next = root.next_sibling()) {
        const std::size_t nextBegin = nodeStart(next, open.text, 0);
        if (nextBegin != kUnknown)
            limit = nextBegin;
    }
    const std::size_t close = limit == 0 ? std::string_view::npos : open.text.rfind('>', limit - 1);
    if (close == std::string_view::npos || close < open.rootBegin)
        throw GrampsWriteError::invalidXML();
    open.rootEnd = close + 1;
}

}  // namespace GrampsWriter
