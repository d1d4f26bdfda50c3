#include "editing/ByteExactSerialiser.hpp"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "model/shared/Parallel.hpp"
#include "model/shared/Text.hpp"

namespace GrampsWriter {

namespace {

struct StringWriter final : pugi::xml_writer {
    std::string bytes;
    void write(const void* data, std::size_t size) override { bytes.append(static_cast<const char*>(data), size); }
};

// The serialised document as it is put together: spans of the file's text (copied once, at
// the end, and adjacent spans merged), texts written anew, and runs of records written
// elsewhere and put in their place at the end.
class Output {
public:
    explicit Output(std::string_view raw) : raw_(raw) {}

    void copy(std::size_t begin, std::size_t length)
    {
        if (length == 0)
            return;
        if (!segments_.empty() && segments_.back().kind == Kind::raw &&
            segments_.back().begin + segments_.back().length == begin)
            segments_.back().length += length;
        else
            segments_.push_back({Kind::raw, begin, length});
    }
    void write(std::string_view text)
    {
        if (text.empty())
            return;
        if (segments_.empty() || segments_.back().kind != Kind::written ||
            segments_.back().begin + segments_.back().length != written_.size())
            segments_.push_back({Kind::written, written_.size(), 0});
        written_.append(text);
        segments_.back().length += text.size();
    }
    void write(char c) { write(std::string_view(&c, 1)); }
    // The place of run `index`, whose text comes from the run's own output.
    void placeRun(std::size_t index) { segments_.push_back({Kind::run, index, 0}); }

    // The bytes as pieces in order, the runs' pieces in their places.
    void collectPieces(std::vector<std::string_view>& pieces, const std::vector<Output>& runs) const
    {
        for (const Segment& segment : segments_) {
            switch (segment.kind) {
            case Kind::raw:
                pieces.push_back(raw_.substr(segment.begin, segment.length));
                break;
            case Kind::written:
                pieces.push_back(std::string_view(written_).substr(segment.begin, segment.length));
                break;
            case Kind::run:
                runs[segment.begin].collectPieces(pieces, runs);
                break;
            }
        }
    }

private:
    enum class Kind { raw, written, run };
    struct Segment {
        Kind kind;
        std::size_t begin;  // in the text, in `written_`, or the run's index
        std::size_t length;
    };
    std::string_view raw_;
    std::string written_;
    std::vector<Segment> segments_;
};

// Writes the patched document. Every part that is as it was in the file is copied byte for
// byte from the file's text, so untouched records keep their escaping, quoting and empty-tag
// forms; only elements that changed get a new start or end tag, and new nodes are written by
// the XML library (raw, nothing indented, empty elements in the short form).
class Emitter {
public:
    // With `runs`, the records of the sections are not written but cut into runs, which are
    // placed in the output and listed there to be written by emitRun().
    Emitter(const OpenDocument& open, Output& out, std::vector<Run>* runs = nullptr)
        : open_(open), raw_(open.text), out_(out), runs_(runs)
    {}

    void emitRoot()
    {
        const pugi::xml_node root = open_.document.document_element();
        const Fingerprint* fingerprint = open_.fingerprint(root);
        if (fingerprint == nullptr)
            print(root);
        else
            emitContainer(root, *fingerprint, true);
    }

    // Sibling nodes of a section, in document order.
    void emitRun(const Run& run)
    {
        std::size_t hint = 0;
        forEachInRun(run, [&](pugi::xml_node node) { emitChild(node, open_.fingerprint(node, &hint)); });
    }

private:
    void print(pugi::xml_node node)
    {
        StringWriter writer;
        node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
        out_.write(writer.bytes);
    }

    void appendEscaped(std::string_view text)
    {
        for (const char c : text) {
            switch (c) {
            case '&':
                out_.write("&amp;");
                break;
            case '<':
                out_.write("&lt;");
                break;
            case '>':
                out_.write("&gt;");
                break;
            case '"':
                out_.write("&quot;");
                break;
            case '\t':
                out_.write("&#9;");
                break;
            case '\n':
                out_.write("&#10;");
                break;
            case '\r':
                out_.write("&#13;");
                break;
            default:
                out_.write(c);
            }
        }
    }

    void writeStartTag(pugi::xml_node element, bool empty)
    {
        out_.write('<');
        out_.write(element.name());
        for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
             attribute = attribute.next_attribute()) {
            out_.write(' ');
            out_.write(attribute.name());
            out_.write("=\"");
            appendEscaped(attribute.value());
            out_.write('"');
        }
        out_.write(empty ? "/>" : ">");
    }

    // The end of the start tag beginning at `start`: just past its ">", quoted values skipped.
    std::size_t startTagEnd(std::size_t start) const
    {
        char quote = 0;
        for (std::size_t i = start + 1; i < raw_.size(); ++i) {
            const char c = raw_[i];
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                return i + 1;
            }
        }
        return kUnknown;
    }

    // Whether the end tag in [at, end) names the element.
    bool endTagNames(std::size_t at, std::size_t end, pugi::xml_node element) const
    {
        if (at == kUnknown || at + 2 > end || raw_.compare(at, 2, "</") != 0)
            return false;
        const std::string_view tag = std::string_view(raw_).substr(at + 2, end - at - 2);
        return Text::trimView(tag.substr(0, tag.find('>'))) == element.name();
    }

    // A changed element of which [begin, end) held the old form: its own tags are copied
    // where they are as they were, its content is written by `children`.
    template <class Children>
    void emitChangedElement(pugi::xml_node node, std::size_t begin, std::size_t end, bool sameTag, Children&& children)
    {
        const bool hasChildren = static_cast<bool>(node.first_child());
        const std::size_t tagEnd = startTagEnd(begin);
        const bool wasEmpty = tagEnd == kUnknown || (tagEnd >= 2 && raw_[tagEnd - 2] == '/');
        if (sameTag && hasChildren && !wasEmpty && tagEnd <= end)
            out_.copy(begin, tagEnd - begin);
        else
            writeStartTag(node, !hasChildren);
        if (!hasChildren)
            return;
        children();
        const std::size_t endTag = endTagStart(raw_, end);
        if (!wasEmpty && endTag != kUnknown && endTag >= tagEnd && endTagNames(endTag, end, node))
            out_.copy(endTag, end - endTag);
        else
            out_.write(std::string("</") + node.name() + ">");
    }

    // A child of the root or of a section, with its fingerprint (none for a node the patch made).
    void emitChild(pugi::xml_node child, const Fingerprint* known)
    {
        if (known == nullptr)
            print(child);  // new, renamed, or of unknown extent
        else if (subtreeDigest(child) == known->deep)
            out_.copy(known->begin, known->end - known->begin);
        else if (child.type() == pugi::node_element)
            emitChangedRecord(child, *known);
        else
            print(child);
    }

    // The root (isRoot) or a section: compared by its own tags, its children one by one. The
    // records of a section go into runs when the emitter collects them.
    void emitContainer(pugi::xml_node node, const Fingerprint& fingerprint, bool isRoot)
    {
        emitChangedElement(node, fingerprint.begin, fingerprint.end, nodeDigest(node) == fingerprint.shallow, [&] {
            if (!isRoot && runs_ != nullptr) {
                const std::size_t first = runs_->size();
                cutIntoRuns(node.first_child(), *runs_);
                for (std::size_t run = first; run < runs_->size(); ++run)
                    out_.placeRun(run);
                return;
            }
            std::size_t hint = 0;
            for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
                const Fingerprint* known = open_.fingerprint(child, &hint);
                if (known != nullptr && isRoot && child.type() == pugi::node_element)
                    emitContainer(child, *known, false);
                else
                    emitChild(child, known);
            }
        });
    }

    // A record that changed: its old form is parsed again on its own so that everything in it
    // that is as it was keeps its bytes too.
    void emitChangedRecord(pugi::xml_node node, const Fingerprint& fingerprint)
    {
        pugi::xml_document old;
        const std::string_view bytes =
            std::string_view(raw_).substr(fingerprint.begin, fingerprint.end - fingerprint.begin);
        if (!old.load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_utf8) ||
            !old.document_element()) {
            print(node);
            return;
        }
        emitAgainst(node, old.document_element(), old.document_element(), fingerprint.begin, fingerprint.end);
    }

    // Where a node of the old record (parsed from the text at `base`) ends: where its next
    // sibling begins, or, for a last child, where its parent's end tag begins.
    std::size_t oldEnd(pugi::xml_node node, pugi::xml_node oldRoot, std::size_t base, std::size_t rootEnd) const
    {
        std::size_t levels = 0;
        std::size_t end = kUnknown;
        for (pugi::xml_node at = node; at; at = at.parent(), ++levels) {
            if (at == oldRoot) {
                end = rootEnd;
                break;
            }
            if (const pugi::xml_node next = at.next_sibling()) {
                end = nodeStart(next, raw_, base);
                break;
            }
        }
        for (; end != kUnknown && levels > 0; --levels)
            end = endTagStart(raw_, end);
        return end;
    }

    static bool sameAttributes(pugi::xml_node a, pugi::xml_node b)
    {
        pugi::xml_attribute x = a.first_attribute();
        pugi::xml_attribute y = b.first_attribute();
        for (; x && y; x = x.next_attribute(), y = y.next_attribute()) {
            if (std::strcmp(x.name(), y.name()) != 0 || std::strcmp(x.value(), y.value()) != 0)
                return false;
        }
        return !x && !y;
    }

    // A node of the changed record against its old form.
    void emitAgainst(pugi::xml_node node, pugi::xml_node old, pugi::xml_node oldRoot, std::size_t base,
                     std::size_t rootEnd)
    {
        const std::size_t begin = nodeStart(old, raw_, base);
        const std::size_t end = begin != kUnknown ? oldEnd(old, oldRoot, base, rootEnd) : kUnknown;
        if (begin == kUnknown || end == kUnknown || end < begin) {
            print(node);
            return;
        }
        if (subtreeDigest(node) == subtreeDigest(old)) {
            out_.copy(begin, end - begin);
            return;
        }
        if (node.type() != pugi::node_element || old.type() != pugi::node_element) {
            print(node);
            return;
        }
        const bool sameTag = std::strcmp(node.name(), old.name()) == 0 && sameAttributes(node, old);
        emitChangedElement(node, begin, end, sameTag, [&] {
            // Children keep their order, so the old ones are found by a merge on their offsets
            // in the text; new ones have none.
            pugi::xml_node candidate = old.first_child();
            for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
                const std::ptrdiff_t offset = child.offset_debug();
                pugi::xml_node counterpart;
                if (offset >= 0) {
                    for (pugi::xml_node scan = candidate; scan; scan = scan.next_sibling()) {
                        if (scan.offset_debug() >= 0 &&
                            static_cast<std::ptrdiff_t>(base) + scan.offset_debug() == offset &&
                            scan.type() == child.type()) {
                            counterpart = scan;
                            candidate = scan.next_sibling();
                            break;
                        }
                    }
                }
                if (counterpart)
                    emitAgainst(child, counterpart, oldRoot, base, rootEnd);
                else
                    print(child);
            }
        });
    }

    const OpenDocument& open_;
    std::string_view raw_;
    Output& out_;
    std::vector<Run>* runs_;
};

}  // namespace

LargeBuffer serialise(const OpenDocument& open)
{
    Output output(open.text);
    std::vector<Run> runs;
    output.copy(0, open.rootBegin);
    Emitter(open, output, &runs).emitRoot();
    output.copy(open.rootEnd, open.text.size() - open.rootEnd);
    std::vector<Output> written(runs.size(), Output(open.text));
    Parallel::forEachIndex(runs.size(), [&](std::size_t i) { Emitter(open, written[i]).emitRun(runs[i]); });
    std::vector<std::string_view> pieces;
    output.collectPieces(pieces, written);
    LargeBuffer bytes = LargeBuffer::joined(pieces);
    if (open.encoding == Encoding::utf8)
        return bytes;
    const std::string encoded = fromUtf8(bytes.view(), open.encoding);
    return LargeBuffer::joined({encoded});
}

}  // namespace GrampsWriter
