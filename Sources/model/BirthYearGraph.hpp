#pragma once
// The family links the birth-year estimation walks (see BirthYearEstimation.cpp).
//
// Every person and every handle a family names is a node. A node lists its neighbours in the
// order in which the families link them: families in the order of the family table, and within
// a family the spouse, then the father's and the mother's child links, then the siblings.
// Siblings are linked pairwise, so a family with k children has k·(k − 1) sibling links;
// instead of storing them, each child gets one entry that stands for "the other children of
// this family" at the place in its list where the pairwise links would have been appended.
//
// The graph keeps its own copy of the handle texts, end to end in one array, so it outlives the
// tables it was made from. A graph kept for later versions can also take the changes of later
// versions' families (`relink`) and persons (`addNode`). Lists changed that way are written anew
// at the end of their arrays; the arrays are packed again once more than half of them is stale.
// Its arrays, and the walks' scratch arrays, give their memory back to the system when freed
// (LargeArray), so that a graph made and let go leaves no holes in the heap.
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "model/GrampsDatabase.hpp"
#include "model/shared/LargeBuffer.hpp"

namespace BirthYearLinks {

constexpr std::uint32_t noNode = std::numeric_limits<std::uint32_t>::max();

enum class Link : std::uint8_t {
    child,     // the neighbour is a child of the node
    parent,    // the neighbour is a parent of the node
    peer,      // a spouse
    siblings,  // the other children of a family; `target` is the family's number
};

// A node and a family number each fit in 30 bits, so that an entry takes 4 bytes.
constexpr std::uint32_t maximumNodes = std::uint32_t{1} << 30;

struct Entry {
    Entry() = default;
    Entry(std::uint32_t to, Link kind) : target(to), kind_(static_cast<std::uint32_t>(kind)) {}
    Link link() const { return static_cast<Link>(kind_); }

    std::uint32_t target : 30 = 0;

private:
    std::uint32_t kind_ : 2 = 0;
};
static_assert(sizeof(Entry) == 4);

// Per node, a list of items in one array; a list written anew goes to the end of the array.
template <class T>
class NodeLists {
public:
    void assign(LargeArray<std::uint32_t> counts, std::size_t total);
    const T* begin(std::uint32_t node) const { return items_.data() + begin_[node]; }
    const T* end(std::uint32_t node) const { return items_.data() + end_[node]; }
    // Fills the lists after assign(), item by item.
    void push(std::uint32_t node, const T& item) { items_[end_[node]++] = item; }
    std::size_t size() const { return begin_.size(); }
    void addNode()
    {
        begin_.push_back(static_cast<std::uint32_t>(items_.size()));
        end_.push_back(static_cast<std::uint32_t>(items_.size()));
    }
    void replace(std::uint32_t node, const std::vector<T>& items);
    std::size_t bytes() const
    {
        return items_.capacity() * sizeof(T) + (begin_.capacity() + end_.capacity()) * sizeof(std::uint32_t);
    }

private:
    void pack();

    LargeArray<std::uint32_t> begin_;
    LargeArray<std::uint32_t> end_;
    LargeArray<T> items_;
    std::size_t stale_ = 0;
};

}  // namespace BirthYearLinks

class BirthYearGraph {
public:
    using Entry = BirthYearLinks::Entry;

    // Persons first, in the person table's order, then the other handles families name.
    BirthYearGraph(const HandleMap<GrampsPerson>& people, const HandleMap<GrampsFamily>& families, bool kept = false);
    ~BirthYearGraph();
    BirthYearGraph(const BirthYearGraph&) = delete;
    BirthYearGraph& operator=(const BirthYearGraph&) = delete;

    std::size_t size() const { return offsets_.size() - 1; }
    std::string_view handle(std::uint32_t node) const
    {
        return {texts_.data() + offsets_[node], offsets_[node + 1] - offsets_[node]};
    }
    // The node of a handle, or `noNode`.
    std::uint32_t find(std::string_view handle) const;
    // Lets the look-up of handles go until it is next needed, when it is made again from the
    // handles: a kept graph needs it only once a later version changes. (A graph is not read
    // from several threads at once while its look-up is being made again.)
    void releaseIndex();
    // The node of a handle, added (without links) if it is not one yet.
    std::uint32_t addNode(std::string_view handle);

    const Entry* begin(std::uint32_t node) const { return links_.begin(node); }
    const Entry* end(std::uint32_t node) const { return links_.end(node); }
    void prefetchLinks(std::uint32_t node) const { __builtin_prefetch(begin(node)); }

    std::size_t familyCount() const { return families_.size(); }
    const std::uint32_t* childrenBegin(std::uint32_t family) const
    {
        return children_.data() + families_[family].childBegin;
    }
    const std::uint32_t* childrenEnd(std::uint32_t family) const
    {
        return children_.data() + families_[family].childEnd;
    }
    // Calls visit(node) for every member of a family, parents first, as often as listed.
    template <class Visit>
    void forEachMember(std::uint32_t family, Visit&& visit) const
    {
        const Family& f = families_[family];
        if (f.father != BirthYearLinks::noNode)
            visit(f.father);
        if (f.mother != BirthYearLinks::noNode)
            visit(f.mother);
        for (const std::uint32_t* child = childrenBegin(family); child != childrenEnd(family); ++child)
            visit(*child);
    }

    // A family of the kept graph at its place in the family table (HandleTable::positionOf)
    // given new members, or none (`family` null) when it is gone. Every node whose links
    // changed is appended to `touched` (possibly more than once).
    struct FamilyChange {
        std::uint64_t position;
        const GrampsFamily* family;
    };
    void relink(const std::vector<FamilyChange>& changes, std::vector<std::uint32_t>& touched);

    // Scratch space of a kept graph: a year and a mark per node and a mark per family, all
    // cleared between walks. makeScratch() may be handed an array to take for the years.
    LargeArray<std::int64_t>& years() { return years_; }
    LargeArray<std::uint8_t>& familyMarks() { return familyMarks_; }
    LargeArray<std::uint8_t>& nodeMarks() { return nodeMarks_; }
    void makeScratch(LargeArray<std::int64_t> years = {});

    // The bytes the graph holds (for measurements).
    std::size_t bytes() const;

private:
    struct Family {
        std::uint32_t father = BirthYearLinks::noNode;
        std::uint32_t mother = BirthYearLinks::noNode;
        std::uint32_t childBegin = 0;
        std::uint32_t childEnd = 0;
    };
    class Index;

    Index& index() const;
    std::uint32_t intern(std::uint64_t hash, std::string_view handle);
    std::uint32_t append(std::uint64_t hash, std::string_view handle);
    void collectFamilies(const HandleMap<GrampsFamily>& families);
    void link();
    std::uint32_t familyAt(std::uint64_t position, bool add);
    void setMembers(std::uint32_t family, const GrampsFamily* members);
    void grow();

    // Node n's handle is texts_[offsets_[n], offsets_[n + 1]).
    LargeArray<char> texts_;
    LargeArray<std::uint32_t> offsets_{0};
    mutable std::unique_ptr<Index> index_;  // none after releaseIndex()
    LargeArray<Family> families_;
    LargeArray<std::uint32_t> children_;
    BirthYearLinks::NodeLists<Entry> links_;
    // Kept graphs only: each node's families (once each, in table order), each family's place
    // in the table, and the families by place.
    bool kept_;
    BirthYearLinks::NodeLists<std::uint32_t> memberships_;
    LargeArray<std::uint64_t> positions_;
    LargeArray<std::uint32_t> byPosition_;  // family numbers sorted by place
    std::size_t staleChildren_ = 0;
    bool scratch_ = false;
    LargeArray<std::int64_t> years_;
    LargeArray<std::uint8_t> familyMarks_;
    LargeArray<std::uint8_t> nodeMarks_;
};
