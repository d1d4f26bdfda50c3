#pragma once
// The index of the Gramps XML document that one patch run changes: its person, family, event,
// place and note elements by handle, the place handles by name, and the handles and IDs in use
// (of every kind of record). The patchers look records up here instead of walking the document,
// and keep the index current as they change the document, so that every look-up in a run sees
// the changes made before it. The index is built lazily, kind by kind, and is used by one
// thread at a time.
#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <pugixml.hpp>

#include "editing/TreeOperation.hpp"
#include "model/GrampsDatabase.hpp"
#include "model/shared/Text.hpp"

// Ascending handle order (Unicode scalar order of the NFC forms): the one walk order of the
// writer (patchers and safety check) wherever several records qualify, the same as the
// in-memory replay's.
struct HandleOrder {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

// The record elements of one kind by handle, in HandleOrder, with the interface of the
// std::map they are kept in. PatchContext::index() takes the records out of the document; the
// map is sorted and filled from them the first time it is used, so that a patch run pays only
// for the kinds of record it looks at. Nothing can change which records the map holds before
// that without going through it (patchers keep the maps current), so the result is the same.
// Like the context, it is used by one thread at a time.
class ElementsByHandle {
public:
    using Map = std::map<std::string, pugi::xml_node, HandleOrder>;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;

    iterator begin() { return map().begin(); }
    iterator end() { return map().end(); }
    const_iterator begin() const { return map().begin(); }
    const_iterator end() const { return map().end(); }
    std::size_t size() const { return map().size(); }
    bool empty() const { return map().empty(); }
    iterator find(std::string_view handle) { return map().find(handle); }
    const_iterator find(std::string_view handle) const { return map().find(handle); }
    // Throws std::out_of_range for a handle the map does not hold.
    pugi::xml_node at(std::string_view handle) const;
    iterator erase(iterator position) { return map().erase(position); }
    std::pair<iterator, bool> insert_or_assign(std::string handle, pugi::xml_node element)
    {
        return map().insert_or_assign(std::move(handle), element);
    }

    // `fill` adds to the map on its first use.
    void fillOnFirstUse(std::function<void(Map&)> fill);
    // Fills the map now if it is still to be filled.
    void fillNow() const { map(); }

private:
    Map& map() const;

    mutable Map map_;
    mutable std::function<void(Map&)> pending_;
};

// The handles or IDs in use, filled the same way on first use.
class IdentitySet {
public:
    bool contains(std::string_view text) const { return set().contains(text); }
    std::pair<HandleSet::iterator, bool> insert(std::string text) { return set().insert(std::move(text)); }
    std::size_t size() const { return set().size(); }
    const HandleSet& values() const { return set(); }

    void fillOnFirstUse(std::function<void(HandleSet&)> fill);

private:
    HandleSet& set() const;

    mutable HandleSet set_;
    mutable std::function<void(HandleSet&)> pending_;
};

// Made once per patch run over the document being patched and passed by reference to every
// patcher, which keeps it current: an element created for a record is entered in its map
// before the patcher returns, an element removed from the document leaves its map, and a
// handle or ID drawn here or claimed for a new record is in the used sets at once.
struct PatchContext {
    explicit PatchContext(pugi::xml_document& document);
    PatchContext(const PatchContext&) = delete;
    PatchContext& operator=(const PatchContext&) = delete;

    pugi::xml_document& document;
    pugi::xml_node root;  // the "database" element

    ElementsByHandle peopleByHandle;    // "person"
    ElementsByHandle familiesByHandle;  // "family"
    ElementsByHandle eventsByHandle;    // "event"
    ElementsByHandle placesByHandle;    // "placeobj"
    ElementsByHandle notesByHandle;     // "note"
    // Place name (trimmed, lower-cased) to the handle of the first place bearing it.
    std::unordered_map<std::string, std::string, Text::Hash, Text::Equal> placeHandlesByName;

    IdentitySet usedHandles;  // in the file, drawn or claimed by this run
    IdentitySet usedIDs;      // of every record kind, likewise
    // Identities that the run's operations bring; never drawn by newHandle()/newID().
    HandleSet reservedHandles;
    HandleSet reservedIDs;

    // The top-level sections of a "database" element in the Gramps XML content order.
    static constexpr std::array<std::string_view, 14> sectionOrder{
        "header",  "name-formats", "tags",    "events",       "people", "families",  "citations",
        "sources", "places",       "objects", "repositories", "notes",  "bookmarks", "namemaps"};

    // Fills the maps and sets from the document (each element child of each section that has
    // a "handle"; a later element with the same handle replaces an earlier one in its map).
    // The records are taken out of the document here; the maps and sets are built from them
    // when first used.
    void index();

    // The first top-level section of that name, created at its place in sectionOrder if absent.
    pugi::xml_node section(std::string_view name);

    // A handle ("_" + 28 random lowercase hex digits) / ID (prefix + "%04d" of one more than the
    // highest number in use after that prefix) that is neither used nor reserved; it is added
    // to the used set.
    std::string newHandle();
    std::string newID(std::string_view prefix);

    // Takes the identity of a record an operation creates: throws duplicateHandle when the
    // handle is already in the file (or was created earlier in this run); otherwise enters the
    // handle and ID in the used sets. Call before creating the record's element.
    void claim(const GrampsNewRecord& record);

    // Enters the identities that the operations bring in the reserved sets, so that the writer
    // never draws one of them for a record of its own.
    void reserve(std::span<const TreeOperation> operations);
};
