/*
 * Reads and edits a pugixml tree in place, treating whitespace text nodes as part of the layout.
 * Edits build on a few primitives: setTextChild picks between replaceContent, remove and
 * insertElement, and insertElement takes its line break and indentation from the nodes around the
 * parent. Positions come from indexAfterLast or positionOf and hold only until the next insertion
 * or removal among the same children. Change stamps read one process-wide time that a FixedClock
 * can override. isXMLText stands apart from the tree and checks raw bytes before they are stored.
 */
#include "editing/XMLPatch.hpp"

#include <atomic>
#include <chrono>
#include <cstring>

#include "editing/GrampsIdentityAllocator.hpp"
#include "model/shared/Text.hpp"

namespace XMLPatch {

namespace {

using GrampsIdentity::sameHandle;

// The fixed time of a FixedClock, or this sentinel for the system clock.
constexpr std::int64_t kNoFixedTime = std::numeric_limits<std::int64_t>::min();
// Shared by the whole process: a FixedClock on one thread also changes the stamps made on another.
std::atomic<std::int64_t> fixedTime{kNoFixedTime};

bool isTextNode(pugi::xml_node node)
{
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// Visits the element and everything inside it in document order. Iterative depth-first walk: a
// deeply nested file cannot exhaust the stack.
template <class Visit>
void forEachInSubtree(pugi::xml_node element, Visit&& visit)
{
    // The walk goes on from the visited node, so the visitor must not remove it.
    pugi::xml_node node = element;
    while (node) {
        visit(node);
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        // At a leaf, climbs to the nearest ancestor that has a next sibling. Stopping at the start
        // element keeps the walk from running on into that element's own siblings.
        while (node && node != element && !node.next_sibling())
            node = node.parent();
        if (!node || node == element)
            break;
        node = node.next_sibling();
    }
}

}  // namespace

// A CRLF file stays CRLF: new lines take the break of the whitespace nearby.
std::string_view lineBreakNear(pugi::xml_node node)
{
    // Looks at the node's direct children first, then at those of each ancestor in turn. The first
    // text with a line feed decides, so a nearby break wins over one further out.
    for (pugi::xml_node at = node; at && at.type() != pugi::node_document; at = at.parent()) {
        for (pugi::xml_node child = at.first_child(); child; child = child.next_sibling()) {
            if (child.type() == pugi::node_pcdata && std::strchr(child.value(), '\n') != nullptr)
                return std::strstr(child.value(), "\r\n") != nullptr ? std::string_view("\r\n")
                                                                     : std::string_view("\n");
        }
    }
    return "\n";
}

std::string_view localName(pugi::xml_node node)
{
    if (node.type() != pugi::node_element)
        return {};
    const char* name = node.name();
    // "g:person" gives "person"; a name without a colon is returned whole.
    const char* colon = std::strchr(name, ':');
    return colon != nullptr ? std::string_view(colon + 1) : std::string_view(name);
}

bool isElementNamed(pugi::xml_node node, std::string_view name)
{
    // The type test is needed because localName is empty for text nodes, which would otherwise
    // match an empty name.
    return node.type() == pugi::node_element && localName(node) == name;
}

std::vector<pugi::xml_node> children(pugi::xml_node element, std::string_view name)
{
    // The list is complete before the caller sees it, so the caller may remove the found nodes
    // while going through it, as setTextChild does.
    std::vector<pugi::xml_node> found;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (isElementNamed(child, name))
            found.push_back(child);
    }
    return found;
}

pugi::xml_node firstChild(pugi::xml_node element, std::string_view name)
{
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (isElementNamed(child, name))
            return child;
    }
    return {};
}

std::string textOf(pugi::xml_node element)
{
    std::string text;
    forEachInSubtree(element, [&](pugi::xml_node node) {
        if (isTextNode(node))
            text += node.value();
    });
    return text;
}

std::size_t childCount(pugi::xml_node parent)
{
    std::size_t count = 0;
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        ++count;
    return count;
}

std::size_t positionOf(pugi::xml_node child)
{
    // With children whitespace, a, whitespace, b, the position of b is 3.
    std::size_t position = 0;
    for (pugi::xml_node before = child.previous_sibling(); before; before = before.previous_sibling())
        ++position;
    return position;
}

pugi::xml_node childAt(pugi::xml_node parent, std::size_t position)
{
    pugi::xml_node child = parent.first_child();
    // Stops at the end of the children, so endPosition gives an empty node rather than a long
    // count.
    for (std::size_t i = 0; child && i < position; ++i)
        child = child.next_sibling();
    return child;
}

std::string indent(pugi::xml_node element)
{
    const pugi::xml_node before = element.previous_sibling();
    // A first child has no previous sibling; the empty node is of another type, so it falls
    // through to the default of two spaces.
    if (before.type() == pugi::node_pcdata) {
        const std::string_view text = before.value();
        // Only what follows the last line feed counts: a blank line and then four spaces give four
        // spaces, and a carriage return before the line feed is left out.
        if (const auto lineFeed = text.rfind('\n'); lineFeed != std::string_view::npos)
            return std::string(text.substr(lineFeed + 1));
    }
    return "  ";
}

std::size_t referenceCount(std::string_view handle, pugi::xml_node element)
{
    std::size_t count = 0;
    forEachInSubtree(element, [&](pugi::xml_node node) {
        if (node.type() != pugi::node_element)
            return;
        // The attribute is looked up by its full name, unlike elements, whose prefix is ignored.
        if (const pugi::xml_attribute link = node.attribute("hlink"); link && sameHandle(link.value(), handle))
            ++count;
    });
    return count;
}

std::optional<std::size_t> indexAfterLast(std::span<const std::string_view> names, pugi::xml_node parent)
{
    // The names are in order of preference, not document order. With children b, a, a and names
    // {a, b} the result is 3, after the second a; b is tried only if there is no a.
    for (const std::string_view name : names) {
        std::optional<std::size_t> after;
        std::size_t position = 0;
        for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling(), ++position) {
            if (isElementNamed(child, name))
                after = position + 1;
        }
        if (after)
            return after;
    }
    return std::nullopt;
}

std::optional<std::size_t> indexAfterLast(std::initializer_list<std::string_view> names, pugi::xml_node parent)
{
    return indexAfterLast(std::span<const std::string_view>(names.begin(), names.size()), parent);
}

pugi::xml_node insertElement(pugi::xml_node parent, std::string_view name, std::size_t position)
{
    // Worked out before the tree changes, since the new text node would itself become a child that
    // lineBreakNear looks at. A parent indented by two spaces gives a line break and four spaces.
    const std::string whitespace = std::string(lineBreakNear(parent)) + indent(parent) + "  ";
    // A position past the last child yields an empty node, which means append.
    const pugi::xml_node at = position == endPosition ? pugi::xml_node() : childAt(parent, position);
    // The whitespace goes in first and the element right after it. Inserting at 2 into whitespace,
    // a, whitespace puts the new pair at 2 and 3, and the old last whitespace still precedes the
    // closing tag.
    pugi::xml_node text =
        at ? parent.insert_child_before(pugi::node_pcdata, at) : parent.append_child(pugi::node_pcdata);
    text.set_value(whitespace.c_str());
    pugi::xml_node element = parent.insert_child_after(pugi::node_element, text);
    element.set_name(std::string(name).c_str());
    return element;
}

void replaceContent(pugi::xml_node element, std::string_view text)
{
    // Each removal makes the next child the first one, so the loop ends when the element is empty.
    while (pugi::xml_node child = element.first_child())
        element.remove_child(child);
    // The text is stored unescaped; pugixml escapes markup characters when it saves.
    element.append_child(pugi::node_pcdata).set_value(std::string(text).c_str());
}

void setTextChild(std::string_view text, std::string_view name, pugi::xml_node parent, std::size_t insertAt)
{
    const std::string trimmed = Text::trim(text);
    std::vector<pugi::xml_node> existing = children(parent, name);
    // Text of nothing but whitespace counts as empty after trimming and removes the child.
    if (trimmed.empty()) {
        for (const pugi::xml_node child : existing)
            remove(child);
        return;
    }
    if (!existing.empty()) {
        // Reusing the first child keeps its place and attributes; insertAt plays no part here.
        replaceContent(existing.front(), trimmed);
        for (std::size_t i = 1; i < existing.size(); ++i)
            remove(existing[i]);
        return;
    }
    replaceContent(insertElement(parent, name, insertAt), trimmed);
}

void setAttribute(pugi::xml_node element, std::string_view name, std::string_view value)
{
    const std::string key(name);
    pugi::xml_attribute attribute = element.attribute(key.c_str());
    if (!attribute)
        attribute = element.append_attribute(key.c_str());
    attribute.set_value(std::string(value).c_str());
}

void remove(pugi::xml_node element)
{
    pugi::xml_node parent = element.parent();
    // The root element's parent is the document node, so the root is never removed.
    if (!parent || parent.type() != pugi::node_element)
        return;
    // Fetched before the removal, because the element has no siblings to ask for afterwards.
    const pugi::xml_node before = element.previous_sibling();
    parent.remove_child(element);
    // Text with visible characters stays. Removing b from whitespace, a, whitespace, b, whitespace
    // leaves whitespace, a, whitespace, which also undoes an insertElement.
    if (before.type() == pugi::node_pcdata && Text::isBlank(before.value()))
        parent.remove_child(before);
}

std::string timestamp()
{
    // Loaded once, so the value compared is also the value used if a FixedClock comes or goes
    // meanwhile.
    std::int64_t seconds = fixedTime.load();
    if (seconds == kNoFixedTime)
        seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                      .count();
    return std::to_string(seconds);
}

void touch(pugi::xml_node element)
{
    element.remove_attribute("change");
    element.append_attribute("change").set_value(timestamp().c_str());
}

FixedClock::FixedClock(std::int64_t secondsSince1970)
{
    // Remembers the time it displaces, so clocks can nest: with 200 inside 100, ending the inner
    // one brings back 100. They must end in reverse order of creation.
    const std::int64_t old = fixedTime.exchange(secondsSince1970);
    if (old != kNoFixedTime)
        previous_ = old;
}

FixedClock::~FixedClock()
{
    // An empty previous_ means the system clock was in use, and the sentinel restores it.
    fixedTime.store(previous_.value_or(kNoFixedTime));
}

// Decodes one code point per turn and tests it before moving on. Empty text passes.
bool isXMLText(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        char32_t codePoint = 0;
        std::size_t length = 0;
        // The high bits of the first byte give the sequence length; the remaining bits start the
        // code point.
        if (lead < 0x80) {
            codePoint = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            codePoint = lead & 0x1F;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            codePoint = lead & 0x0F;
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            codePoint = lead & 0x07;
            length = 4;
        } else {
            // A continuation byte in first place, or a byte from 0xF8 up, cannot start a
            // character.
            return false;
        }
        // Refuses a sequence cut off by the end of the text, and keeps the loop below from reading
        // past it.
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each further byte adds six bits: 0xC3 0xA9 gives 3, then 3 * 64 + 0x29 = 0xE9.
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // The table is indexed by length and holds the smallest value that needs that many bytes.
        // 0xC0 0x80 decodes to 0, below 0x80, and is refused.
        if (codePoint < kSmallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        // The characters of XML 1.0.
        if (codePoint < 0x20 && codePoint != 0x9 && codePoint != 0xA && codePoint != 0xD)
            return false;
        if (codePoint == 0xFFFE || codePoint == 0xFFFF)
            return false;
        i += length;
    }
    return true;
}

}  // namespace XMLPatch
