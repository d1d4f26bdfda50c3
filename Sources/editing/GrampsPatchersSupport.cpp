/*
 * Reads links and gender from person records and inserts elements without disturbing the layout of
 * the XML. A position counts a parent's child nodes of every kind, whitespace text included, so it
 * has to be computed against the parent as it stands just before the insertion. appendRecord shows
 * the full path: it gets the section, measures its content, inserts the element and then sets the
 * attributes.
 */
#include "editing/GrampsPatchersSupport.hpp"

#include "editing/XMLPatch.hpp"
#include "model/shared/Text.hpp"

namespace GrampsPatchers::Support {

bool linksTo(pugi::xml_node element, std::string_view handle)
{
    // An element with no "hlink" never matches, not even an empty handle.
    const pugi::xml_attribute link = element.attribute("hlink");
    return link && sameHandle(link.value(), handle);
}

pugi::xml_node lookup(const ElementsByHandle& elements, std::string_view handle)
{
    const auto found = elements.find(handle);
    return found == elements.end() ? pugi::xml_node() : found->second;
}

Gender genderOf(pugi::xml_node person)
{
    // Each "gender" child overwrites the result, so "f" followed by "X" ends as unknown, not
    // female.
    Gender gender = Gender::unknown;
    for (const pugi::xml_node element : XMLPatch::children(person, "gender")) {
        const std::string upper = Text::upper(Text::trimView(XMLPatch::textOf(element)));
        gender = upper == "M" ? Gender::male : upper == "F" ? Gender::female : Gender::unknown;
    }
    return gender;
}

std::size_t positionAfter(std::span<const std::string_view> predecessors, pugi::xml_node parent)
{
    return XMLPatch::indexAfterLast(predecessors, parent).value_or(0);
}

std::size_t positionAfter(std::initializer_list<std::string_view> predecessors, pugi::xml_node parent)
{
    return positionAfter(std::span<const std::string_view>(predecessors.begin(), predecessors.size()), parent);
}

std::size_t endOfContent(pugi::xml_node parent)
{
    // For whitespace, element, whitespace, position runs to 3 but after stops at 2, which leaves
    // the closing whitespace behind the new child.
    std::size_t position = 0;
    std::size_t after = 0;
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        ++position;
        if (child.type() == pugi::node_element)
            after = position;
    }
    return after;
}

namespace {

// A parent whose last child is now an element gets the line break and indentation that lead
// to its end tag.
void keepEndTagOnItsLine(pugi::xml_node parent, pugi::xml_node added)
{
    // A following sibling means the end tag already has something before it; adding whitespace
    // then would pile up blank lines.
    if (!added || added.next_sibling())
        return;
    const std::string whitespace = std::string(XMLPatch::lineBreakNear(parent)) + XMLPatch::indent(parent);
    parent.append_child(pugi::node_pcdata).set_value(whitespace.c_str());
}

}  // namespace

pugi::xml_node insertChild(pugi::xml_node parent, std::string_view name, std::size_t position)
{
    const pugi::xml_node element = XMLPatch::insertElement(parent, name, position);
    keepEndTagOnItsLine(parent, element);
    return element;
}

void setTextChild(std::string_view text, std::string_view name, pugi::xml_node parent, std::size_t position)
{
    XMLPatch::setTextChild(text, name, parent, position);
    // The child is looked up again by name; when it sits mid-parent, nothing is appended.
    keepEndTagOnItsLine(parent, XMLPatch::firstChild(parent, name));
}

GrampsNewRecord claimOrDraw(const std::optional<GrampsNewRecord>& record, std::string_view prefix,
                            PatchContext& context)
{
    if (record) {
        context.claim(*record);
        return *record;
    }
    GrampsNewRecord drawn;
    drawn.handle = context.newHandle();
    drawn.id = context.newID(prefix);
    return drawn;
}

pugi::xml_node appendRecord(PatchContext& context, std::string_view section, std::string_view element,
                            std::string_view handle, std::string_view id)
{
    const pugi::xml_node container = context.section(section);
    // The record enters no handle map here; applyCreatePerson adds it to peopleByHandle itself.
    pugi::xml_node record = insertChild(container, element, endOfContent(container));
    XMLPatch::setAttribute(record, "handle", handle);
    XMLPatch::setAttribute(record, "change", XMLPatch::timestamp());
    XMLPatch::setAttribute(record, "id", id);
    return record;
}

}  // namespace GrampsPatchers::Support
