#pragma once
// Whitespace-preserving edits of a Gramps XML document held as a pugixml tree. The document is
// parsed with every whitespace text node kept, so the file's own indentation survives; every
// element the writer adds sits on a line of its own, indented one step (two spaces) deeper than
// its parent, and every element it removes takes the whitespace line before it along.
//
// Positions count all child nodes of a parent, text nodes included: the whitespace between two
// elements is a text node of its own.
//
// Element names are compared by local name (anything before a ':' is ignored), so a namespace
// prefix on the file's elements does not matter. New elements are created without a prefix.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace XMLPatch {

// A position past every child: insertions there append.
inline constexpr std::size_t endPosition = std::numeric_limits<std::size_t>::max();

// --- Reading --------------------------------------------------------------------------------

std::string_view localName(pugi::xml_node node);  // empty for non-elements
bool isElementNamed(pugi::xml_node node, std::string_view name);

// The child elements of `element` with the given local name, in document order.
std::vector<pugi::xml_node> children(pugi::xml_node element, std::string_view name);
// The first such child, or an empty node.
pugi::xml_node firstChild(pugi::xml_node element, std::string_view name);

// All text below the element (text and CDATA nodes) in document order, untrimmed.
std::string textOf(pugi::xml_node element);

// The number of child nodes (text nodes included), the position of a node among its parent's
// children, and the child at a position (empty node past the end).
std::size_t childCount(pugi::xml_node parent);
std::size_t positionOf(pugi::xml_node child);
pugi::xml_node childAt(pugi::xml_node parent, std::size_t position);

// The indentation of an element: the text after the last line feed of the whitespace text node
// just before it; two spaces when there is no such node.
std::string indent(pugi::xml_node element);

// The line break the document uses around a node: CRLF when the nearest whitespace text with a
// line break (in the node, else in its ancestors) holds one, else a line feed.
std::string_view lineBreakNear(pugi::xml_node node);

// The number of elements, `element` itself and all below it, whose "hlink" attribute equals
// the handle (canonical equivalence, as handles are compared everywhere).
std::size_t referenceCount(std::string_view handle, pugi::xml_node element);

// --- Positions ------------------------------------------------------------------------------

// Walks the names in order; for the first name of which `parent` has a child element, the
// position just after the last such child. Nothing when no name occurs (each caller picks
// its fallback: the first position or the end).
std::optional<std::size_t> indexAfterLast(std::span<const std::string_view> names, pugi::xml_node parent);
std::optional<std::size_t> indexAfterLast(std::initializer_list<std::string_view> names, pugi::xml_node parent);

// --- Editing --------------------------------------------------------------------------------

// Indented insertion: a new element of that name, preceded by a text node of a line feed, the
// parent's indentation and two spaces, at `position` (clamped to the child count;
// `endPosition` appends). Returns the new element.
pugi::xml_node insertElement(pugi::xml_node parent, std::string_view name, std::size_t position);

// Replaces all content of the element by one text node holding `text` (attributes stay).
void replaceContent(pugi::xml_node element, std::string_view text);

// Sets, replaces or removes a text-only child element. The text is trimmed first; empty
// removes every child of that name; otherwise the first such child gets the text and the
// others go, or a new child is added by indented insertion at `insertAt`.
void setTextChild(std::string_view text, std::string_view name, pugi::xml_node parent, std::size_t insertAt);

// Sets an attribute's value; a new attribute goes after the existing ones.
void setAttribute(pugi::xml_node element, std::string_view name, std::string_view value);

// Takes the element out of its parent together with the whitespace-only text node just before
// it (when the element was not the first child). An element without a parent element stays.
void remove(pugi::xml_node element);

// --- Change stamps --------------------------------------------------------------------------

// Whole seconds since 1970-01-01 00:00 UTC, in decimal.
std::string timestamp();

// Marks an element as changed now: its "change" attribute is removed and added again with the
// current timestamp, so it becomes the element's last attribute.
void touch(pugi::xml_node element);

// While alive, timestamp() returns the given time instead of the clock's (golden-file tests).
class FixedClock {
public:
    explicit FixedClock(std::int64_t secondsSince1970);
    ~FixedClock();
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

private:
    std::optional<std::int64_t> previous_;
};

// --- Text that XML can hold -----------------------------------------------------------------

// Whether the text can be stored in an XML 1.0 document: well-formed UTF-8 without control
// characters other than tab, line feed and carriage return, and without U+FFFE or U+FFFF.
bool isXMLText(std::string_view text);

}  // namespace XMLPatch
