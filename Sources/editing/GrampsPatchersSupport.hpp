#pragma once
// The steps that the patchers of person fields, links and people share: where a new child
// element goes in the Gramps XML content order, record elements, the reader's view of a
// person's gender, and the family primitives (slots, back references, discarding families
// that no longer link anybody).
//
// Every element added here goes in by indented insertion and keeps its parent's end tag on a
// line of its own, so a written record reads like the records Gramps writes.
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "editing/PatchContext.hpp"
#include "editing/TreeOperation.hpp"
#include "model/Records.hpp"

namespace GrampsPatchers::Support {

// --- Reading ----------------------------------------------------------------------------------

// Handles are equal when canonically equivalent (bytes decide for ASCII).
using GrampsIdentity::sameHandle;
// Whether the element's "hlink" attribute names the handle.
bool linksTo(pugi::xml_node element, std::string_view handle);

// The element of a handle in one of the context's maps, or an empty node.
pugi::xml_node lookup(const ElementsByHandle& elements, std::string_view handle);

// A person's gender as the reader reads it: the last "gender" child, trimmed and upper-cased,
// "M" or "F"; anything else is unknown.
Gender genderOf(pugi::xml_node person);

// --- Placement --------------------------------------------------------------------------------

// Where a child element goes: just after the last child of the first listed name present. The
// lists name the new element, then every element that may stand before it in the Gramps XML
// content order, nearest first; when none is present the new element is the first child.
std::size_t positionAfter(std::span<const std::string_view> predecessors, pugi::xml_node parent);
std::size_t positionAfter(std::initializer_list<std::string_view> predecessors, pugi::xml_node parent);

// Just after the last child element, or the first position when there is none: a child added
// there lands before the whitespace that leads to the parent's end tag.
std::size_t endOfContent(pugi::xml_node parent);

// Indented insertion (XMLPatch::insertElement); when nothing follows the new element, a line
// break and the parent's indentation are added after it, so the end tag keeps its own line.
pugi::xml_node insertChild(pugi::xml_node parent, std::string_view name, std::size_t position);
// XMLPatch::setTextChild with the same care for the parent's end tag.
void setTextChild(std::string_view text, std::string_view name, pugi::xml_node parent, std::size_t position);

// The identity of a record a patcher creates: the operation's record, claimed, or one drawn
// here with the ID prefix when the operation brought none.
GrampsNewRecord claimOrDraw(const std::optional<GrampsNewRecord>& record, std::string_view prefix,
                            PatchContext& context);

// A new record element with "handle", "change" (now) and "id", in that order, at the end of
// the top-level section (created when the document has none).
pugi::xml_node appendRecord(PatchContext& context, std::string_view section, std::string_view element,
                            std::string_view handle, std::string_view id);

// Predecessor lists of the elements that several patchers add.
inline constexpr std::string_view personEventRef[]{"eventref", "name", "gender"};
inline constexpr std::string_view personChildOf[]{"childof", "url",      "attribute", "address", "objref",
                                                  "lds_ord", "eventref", "name",      "gender"};
inline constexpr std::string_view personParentIn[]{"parentin", "childof", "url",      "attribute", "address",
                                                   "objref",   "lds_ord", "eventref", "name",      "gender"};
inline constexpr std::string_view personNoteRef[]{"noteref", "personref", "parentin", "childof",  "url",  "attribute",
                                                  "address", "objref",    "lds_ord",  "eventref", "name", "gender"};
inline constexpr std::string_view familyEventRef[]{"eventref", "mother", "father", "rel"};
inline constexpr std::string_view familyChildRef[]{"childref", "objref", "lds_ord", "eventref",
                                                   "mother",   "father", "rel"};

// --- Family primitives ------------------------------------------------------------------------

const char* slotName(ParentRole role);  // "father", "mother"

// The family of the person's first "childof" that is in the file; empty when none is (also
// when the person is not in the file).
pugi::xml_node childFamily(std::string_view personHandle, PatchContext& context);
// The families of the person's "childof" references (respectively "parentin") that are in the
// file, in document order.
std::vector<pugi::xml_node> childFamilies(std::string_view personHandle, PatchContext& context);
std::vector<pugi::xml_node> parentFamilies(std::string_view personHandle, PatchContext& context);
// The "hlink" values of the person element's "childof" and "parentin" children.
std::vector<std::string> relatedFamilies(pugi::xml_node person);

// A new family from the record (claimed first), with a "rel" when a relationship is given.
pugi::xml_node makeFamily(const GrampsNewRecord& record, std::optional<std::string_view> relationship,
                          PatchContext& context);

// The "hlink" of the family's first slot element of that role, or nothing.
std::optional<std::string> slotOccupant(ParentRole role, pugi::xml_node family);

// Fills (with a handle) or clears the slot; the new occupant gains its "parentin", a previous
// occupant loses it unless it still holds a slot of the family. Touches the family.
void setParentSlot(ParentRole role, std::optional<std::string_view> personHandle, pugi::xml_node family,
                   PatchContext& context);
// Adds a "childref" and the child's "childof" unless the family already lists the child.
void addChildRef(std::string_view childHandle, pugi::xml_node family, PatchContext& context);
// Adds the person's "childof" or "parentin" to the family unless it is there.
void addReference(std::string_view referenceName, std::string_view personHandle, pugi::xml_node family,
                  PatchContext& context);
// Removes the person's "childof" or "parentin" references to the family.
void removeReference(std::string_view referenceName, std::string_view personHandle, std::string_view familyHandle,
                     PatchContext& context);
// Removes the person's "parentin" to the family unless the person still holds one of its slots.
void removeParentInIfUnused(std::string_view personHandle, pugi::xml_node family, PatchContext& context);
// Removes those of the families that have no child and fewer than two parent slots, with every
// "childof", "parentin" and bookmark that names them. Visited in ascending handle order.
void discardIfPointless(std::vector<std::string> familyHandles, PatchContext& context);

}  // namespace GrampsPatchers::Support
