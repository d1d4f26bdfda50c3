#pragma once
// A Gramps XML file opened for a byte-exact rewrite: its text as UTF-8, the document parsed from
// it with every node kept (white space, comments, the declaration, the document type, line ends
// as they are), where its root element lies in the text, and fingerprints of the nodes as the
// file had them. A fingerprint tells where a node's bytes lie and whether the node is still as
// it was, so that the serialiser copies what did not change byte for byte.
//
// Node offsets come from pugixml (offset_debug()): the fingerprints and the byte positions
// found here are only valid for a document parsed in place by openDocument().
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "model/shared/LargeBuffer.hpp"

namespace GrampsWriter {

// The encodings a Gramps file can come in. The document is edited as UTF-8 and written back in
// the encoding it was read in.
enum class Encoding { utf8, utf16le, utf16be, utf32le, utf32be, latin1 };

// Whitespace text is kept everywhere, comments, processing instructions, the declaration and
// the document type are read, and line ends are left as they are, so a CRLF file stays CRLF.
constexpr unsigned int kParseOptions = (pugi::parse_full | pugi::parse_ws_pcdata) & ~pugi::parse_eol;

// A digest of XML content: two independent 64-bit accumulators over the strings and the shape.
struct Digest {
    std::uint64_t first = 0x243F6A8885A308D3ULL;
    std::uint64_t second = 0x13198A2E03707344ULL;
    std::uint64_t length = 0;

    void add(std::uint64_t value)
    {
        first = (first ^ value) * 0x100000001B3ULL;
        first ^= first >> 29;
        second = (second + value) * 0x9E3779B97F4A7C15ULL;
        second ^= second >> 31;
        ++length;
    }
    // A text, its length first, folded in eight bytes at a time: the digest walks every string
    // of the document twice, so this loop is what a save spends much of its patching time on.
    void add(const char* text)
    {
        const std::size_t length = std::strlen(text);
        std::uint64_t folded = 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(length);
        const auto fold = [&folded](std::uint64_t word) {
            folded = (folded ^ word) * 0xFF51AFD7ED558CCDULL;
            folded ^= folded >> 33;
        };
        std::size_t at = 0;
        for (; at + 8 <= length; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, text + at, 8);
            fold(word);
        }
        if (at < length) {
            std::uint64_t word = 0;
            std::memcpy(&word, text + at, length - at);
            fold(word);
        }
        add(folded);
    }
    bool operator==(const Digest&) const = default;
};

// The node alone: its kind, name, value and attributes in order.
Digest nodeDigest(pugi::xml_node node);
// The node with everything below it.
Digest subtreeDigest(pugi::xml_node top);

// A node of the root or of a section as the file had it before any operation ran: where its
// bytes lie in the text, and digests of the node alone and of its subtree. Records (the
// children of sections) are compared whole; the root and the sections only by their own tags.
struct Fingerprint {
    std::ptrdiff_t offset = -1;  // the node's offset_debug()
    std::size_t begin = 0;
    std::size_t end = 0;
    Digest shallow;
    Digest deep;
};

// No position: the node's offset is not known, or its bytes could not be found.
constexpr std::size_t kUnknown = std::string::npos;

// Where a node begins in `raw`, whose byte `base` is the parsed buffer's first; kUnknown when
// the node's offset is not known (a node made or renamed by the patch).
std::size_t nodeStart(pugi::xml_node node, std::string_view raw, std::size_t base);
// The start of an element's end tag: the last "<" before the element's end.
std::size_t endTagStart(std::string_view raw, std::size_t end);

// The nodes per run when the records of the sections are worked through on several threads.
constexpr std::size_t kNodesPerRun = 2048;

// A run of sibling nodes: the first and how many.
struct Run {
    pugi::xml_node first;
    std::size_t count = 0;
};

// Calls visit(node) for every node of the run, in order.
template <class Visit>
void forEachInRun(const Run& run, Visit&& visit)
{
    pugi::xml_node node = run.first;
    for (std::size_t i = 0; i < run.count; ++i, node = node.next_sibling())
        visit(node);
}

// Sibling nodes from `first` on, cut into runs of kNodesPerRun, appended to `runs`.
void cutIntoRuns(pugi::xml_node first, std::vector<Run>& runs);

// One open document: the UTF-8 text it was parsed from, the document being patched, where its
// root element starts and ends in the text, the fingerprints of its root, sections and records
// taken before patching (in document order), and the encoding of the file.
struct OpenDocument {
    std::string converted;  // the text when the file is not UTF-8
    std::string_view text;  // the file's own bytes when it is
    LargeBuffer buffer;     // outlives the document parsed in it
    pugi::xml_document document;
    std::size_t rootBegin = 0;
    std::size_t rootEnd = 0;
    std::vector<Fingerprint> fingerprints;
    Encoding encoding = Encoding::utf8;

    // The fingerprint of the node; `hint` is where to look first (the one after the last found,
    // for nodes visited in document order), and is moved past a fingerprint found.
    const Fingerprint* fingerprint(pugi::xml_node node, std::size_t* hint = nullptr) const
    {
        const std::ptrdiff_t offset = node.offset_debug();
        if (offset < 0)
            return nullptr;
        std::size_t at = 0;
        if (hint != nullptr && *hint < fingerprints.size() && fingerprints[*hint].offset == offset) {
            at = *hint;
        } else {
            const auto found = std::lower_bound(fingerprints.begin(), fingerprints.end(), offset,
                                                [](const Fingerprint& f, std::ptrdiff_t o) { return f.offset < o; });
            if (found == fingerprints.end() || found->offset != offset)
                return nullptr;
            at = static_cast<std::size_t>(found - fingerprints.begin());
        }
        if (hint != nullptr)
            *hint = at + 1;
        return &fingerprints[at];
    }
};

// Opens the file's bytes (uncompressed): detects the encoding as the XML parser would (byte-order
// mark, then the layout of "<?" in the first bytes, then the declaration's encoding name for
// Latin-1; else UTF-8), converts the text to UTF-8 where it is not, and parses it. Throws
// GrampsWriteError::invalidXML when the bytes do not decode, do not parse, or have no root
// element whose extent can be found.
void openDocument(std::string_view xml, OpenDocument& open);

// Takes the fingerprints of the root, of every top-level node of the root and of every node in
// a section, in document order (the records on several threads). Call once, after
// openDocument() and before the document is changed.
void takeFingerprints(OpenDocument& open);

// UTF-8 text in the file's encoding (TextTranscoding::fromUtf8ForXML). In Latin-1, a character
// beyond it becomes a character reference, so the result is only meant for a serialised
// document whose such characters all lie in text and attribute values. Throws std::bad_alloc
// when the conversion runs out of memory.
std::string fromUtf8(std::string_view text, Encoding encoding);

}  // namespace GrampsWriter
