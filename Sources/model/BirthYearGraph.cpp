#include "model/BirthYearGraph.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace BirthYearLinks;

template <class T>
void NodeLists<T>::assign(LargeArray<std::uint32_t> counts, std::size_t total)
{
    begin_.resize(counts.size());
    end_.resize(counts.size());
    std::uint32_t at = 0;
    for (std::size_t node = 0; node < counts.size(); ++node) {
        begin_[node] = at;
        end_[node] = at;  // advanced as the items are written
        at += counts[node];
    }
    items_.resize(total);
    stale_ = 0;
}

template <class T>
void NodeLists<T>::replace(std::uint32_t node, const std::vector<T>& items)
{
    stale_ += end_[node] - begin_[node];
    if (items.size() <= end_[node] - begin_[node]) {
        // Fits where the old list was.
        std::copy(items.begin(), items.end(), items_.begin() + begin_[node]);
        end_[node] = begin_[node] + static_cast<std::uint32_t>(items.size());
        stale_ -= items.size();
        return;
    }
    begin_[node] = static_cast<std::uint32_t>(items_.size());
    items_.insert(items_.end(), items.begin(), items.end());
    end_[node] = static_cast<std::uint32_t>(items_.size());
    if (stale_ > items_.size() / 2)
        pack();
}

template <class T>
void NodeLists<T>::pack()
{
    LargeArray<T> packed;
    packed.reserve(items_.size() - stale_);
    for (std::size_t node = 0; node < begin_.size(); ++node) {
        const auto at = static_cast<std::uint32_t>(packed.size());
        packed.insert(packed.end(), items_.begin() + begin_[node], items_.begin() + end_[node]);
        begin_[node] = at;
        end_[node] = static_cast<std::uint32_t>(packed.size());
    }
    items_ = std::move(packed);
    stale_ = 0;
}

template class BirthYearLinks::NodeLists<Entry>;
template class BirthYearLinks::NodeLists<std::uint32_t>;

namespace {

// Calls append(node, entry) for every link one family makes, in the order of the whole graph's
// lists. `siblingEntryOf` (a family number per node, or `noNode`) gives a child listed twice in
// one family one sibling entry from it.
template <class Append>
void familyLinks(std::uint32_t f, std::uint32_t father, std::uint32_t mother, const std::uint32_t* first,
                 const std::uint32_t* last, std::uint32_t* siblingEntryOf, Append&& append)
{
    if (father != noNode && mother != noNode) {
        append(father, Entry{mother, Link::peer});
        append(mother, Entry{father, Link::peer});
    }
    for (std::uint32_t parent : {father, mother}) {
        if (parent == noNode)
            continue;
        for (const std::uint32_t* child = first; child != last; ++child) {
            append(parent, Entry{*child, Link::child});
            append(*child, Entry{parent, Link::parent});
        }
    }
    if (last - first < 2)
        return;
    for (const std::uint32_t* child = first; child != last; ++child) {
        if (siblingEntryOf[*child] == f)
            continue;
        siblingEntryOf[*child] = f;
        append(*child, Entry{f, Link::siblings});
    }
}

}  // namespace

// Finds the node of a handle: an open-addressing table of node numbers, at most 3/4 full, each
// beside the high half of its handle's hash, so that a look-up compares texts only where those
// agree; homes come from the top bits of the hash, so that the table grows without hashing the
// texts again. Handles match under the same canonical equivalence as the database's tables.
class BirthYearGraph::Index {
public:
    explicit Index(std::size_t expected)
    {
        std::size_t capacity = 16;
        while (expected * 4 > capacity * 3)
            capacity *= 2;
        rebuild(capacity);
    }

    static std::uint64_t hash(std::string_view handle)
    {
        return static_cast<std::uint64_t>(Text::Hash{}(handle)) * 0x9E3779B97F4A7C15ULL;
    }

    void prefetch(std::uint64_t hash) const { __builtin_prefetch(slots_.data() + homeOf(hash)); }

    // The first node on the probe path of `hash` whose tag matches (most likely its node), or
    // `noNode`.
    std::uint32_t likely(std::uint64_t hash) const
    {
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t at = homeOf(hash);; at = (at + 1) & (slots_.size() - 1)) {
            if (slots_[at].node == noNode || slots_[at].tag == tag)
                return slots_[at].node;
        }
    }

    // The node with this hash for which same(node) holds, or `noNode`.
    template <class Same>
    std::uint32_t find(std::uint64_t hash, Same&& same) const
    {
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        for (std::size_t at = homeOf(hash);; at = (at + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[at];
            if (slot.node == noNode)
                return noNode;
            if (slot.tag == tag && same(slot.node))
                return slot.node;
        }
    }

    // Room for one more node.
    void makeRoom()
    {
        if ((count_ + 1) * 4 > slots_.size() * 3)
            rebuild(slots_.size() * 2);
    }
    // Enters a node whose handle is not in the table yet, after makeRoom().
    void add(std::uint64_t hash, std::uint32_t node) noexcept
    {
        place(Slot{static_cast<std::uint32_t>(hash >> 32), node});
        ++count_;
    }

    std::size_t bytes() const { return slots_.capacity() * sizeof(Slot); }

private:
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t node = noNode;
    };

    std::size_t homeOf(std::uint64_t hash) const { return static_cast<std::size_t>(hash >> shift_); }

    void place(const Slot& slot) noexcept
    {
        std::size_t at = homeOf(std::uint64_t{slot.tag} << 32);
        while (slots_[at].node != noNode)
            at = (at + 1) & (slots_.size() - 1);
        slots_[at] = slot;
    }

    void rebuild(std::size_t capacity)
    {
        LargeArray<Slot> old(capacity);
        old.swap(slots_);
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
        for (const Slot& slot : old)
            if (slot.node != noNode)
                place(slot);
    }

    LargeArray<Slot> slots_;
    unsigned shift_ = 64;
    std::size_t count_ = 0;
};

BirthYearGraph::BirthYearGraph(const HandleMap<GrampsPerson>& people, const HandleMap<GrampsFamily>& families,
                               bool kept)
    : index_(std::make_unique<Index>(people.size() + people.size() / 8)), kept_(kept)
{
    offsets_.reserve(people.size() + people.size() / 8 + 1);
    std::size_t textBytes = 0;
    for (const auto& entry : people)
        textBytes += entry.first.size();
    texts_.reserve(textBytes + textBytes / 8);
    // The person table's keys are distinct under the same equivalence, so person i is node i,
    // entered without a look-up.
    std::vector<std::uint64_t> hashes;
    hashes.reserve(people.size());
    for (const auto& entry : people)
        hashes.push_back(Index::hash(entry.first));
    constexpr std::size_t lookAhead = 16;
    std::size_t i = 0;
    for (const auto& entry : people) {
        if (i + lookAhead < hashes.size())
            index_->prefetch(hashes[i + lookAhead]);
        append(hashes[i++], entry.first);
    }
    collectFamilies(families);
    link();
    if (kept_) {
        positions_.reserve(families.size());
        for (const auto& [key, family] : families)
            positions_.push_back(families.positionOf(key));
        byPosition_.resize(families_.size());
        for (std::uint32_t f = 0; f < byPosition_.size(); ++f)
            byPosition_[f] = f;  // the table's order is the order of places
    }
}

BirthYearGraph::~BirthYearGraph() = default;

void BirthYearGraph::releaseIndex()
{
    index_.reset();
}

BirthYearGraph::Index& BirthYearGraph::index() const
{
    if (!index_) {
        auto made = std::make_unique<Index>(size() + size() / 8);
        for (std::uint32_t node = 0; node < size(); ++node) {
            made->makeRoom();
            made->add(Index::hash(handle(node)), node);
        }
        index_ = std::move(made);
    }
    return *index_;
}

std::uint32_t BirthYearGraph::find(std::string_view handle) const
{
    return index().find(Index::hash(handle),
                        [&](std::uint32_t node) { return Text::Equal{}(this->handle(node), handle); });
}

std::uint32_t BirthYearGraph::intern(std::uint64_t hash, std::string_view handle)
{
    const std::uint32_t found =
        index().find(hash, [&](std::uint32_t node) { return Text::Equal{}(this->handle(node), handle); });
    return found != noNode ? found : append(hash, handle);
}

// A new node for a handle not in the graph yet.
std::uint32_t BirthYearGraph::append(std::uint64_t hash, std::string_view handle)
{
    const std::size_t node = size();
    if (node >= maximumNodes || texts_.size() + handle.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("BirthYearGraph: too many persons for the family links");
    index().makeRoom();
    texts_.insert(texts_.end(), handle.begin(), handle.end());
    try {
        offsets_.push_back(static_cast<std::uint32_t>(texts_.size()));
    } catch (...) {
        texts_.resize(offsets_.back());
        throw;
    }
    index().add(hash, static_cast<std::uint32_t>(node));
    return static_cast<std::uint32_t>(node);
}

std::uint32_t BirthYearGraph::addNode(std::string_view handle)
{
    const std::uint32_t node = intern(Index::hash(handle), handle);
    if (node + 1 > links_.size())
        grow();
    return node;
}

// Per-node arrays follow nodes added since they were made.
void BirthYearGraph::grow()
{
    while (links_.size() < size()) {
        links_.addNode();
        if (kept_)
            memberships_.addNode();
    }
    if (scratch_) {
        years_.resize(size(), std::numeric_limits<std::int64_t>::min());
        nodeMarks_.resize(size(), 0);
    }
}

// Families in the table's iteration order, which fixes the order of every node's links.
// The members' hashes come first, in one pass, so that each lookup can ask for the slots
// and texts of the members a few steps ahead.
void BirthYearGraph::collectFamilies(const HandleMap<GrampsFamily>& families)
{
    std::vector<std::uint64_t> hashes;
    std::size_t members = 0;
    for (const auto& [key, family] : families)
        members += family.childHandles.size() + (family.fatherHandle ? 1 : 0) + (family.motherHandle ? 1 : 0);
    hashes.reserve(members);
    for (const auto& [key, family] : families) {
        if (family.fatherHandle)
            hashes.push_back(Index::hash(*family.fatherHandle));
        if (family.motherHandle)
            hashes.push_back(Index::hash(*family.motherHandle));
        for (const RecordText& child : family.childHandles)
            hashes.push_back(Index::hash(child));
    }
    if (families.size() >= maximumNodes)
        throw std::length_error("BirthYearGraph: too many families for the family links");

    // A few steps ahead, the index entries are asked for; closer, the place of the text they
    // most likely lead to, and then the text itself.
    constexpr std::size_t slotsAhead = 16;
    constexpr std::size_t offsetsAhead = 8;
    constexpr std::size_t textsAhead = 3;
    std::size_t next = 0;
    const auto intern = [&](std::string_view handle) {
        if (next + slotsAhead < hashes.size())
            index_->prefetch(hashes[next + slotsAhead]);
        if (next + offsetsAhead < hashes.size())
            if (const std::uint32_t node = index_->likely(hashes[next + offsetsAhead]); node != noNode)
                __builtin_prefetch(offsets_.data() + node);
        if (next + textsAhead < hashes.size())
            if (const std::uint32_t node = index_->likely(hashes[next + textsAhead]); node != noNode)
                __builtin_prefetch(texts_.data() + offsets_[node]);
        return this->intern(hashes[next++], handle);
    };
    families_.reserve(families.size());
    children_.reserve(members);
    for (const auto& [key, family] : families) {
        Family nodes;
        if (family.fatherHandle)
            nodes.father = intern(*family.fatherHandle);
        if (family.motherHandle)
            nodes.mother = intern(*family.motherHandle);
        nodes.childBegin = static_cast<std::uint32_t>(children_.size());
        for (const RecordText& child : family.childHandles)
            children_.push_back(intern(child));
        nodes.childEnd = static_cast<std::uint32_t>(children_.size());
        families_.push_back(nodes);
    }
}

// Runs the linking twice over the same steps: first counting each node's entries, then
// writing them into one flat array. A kept graph also lists each node's families.
void BirthYearGraph::link()
{
    const auto forEachLink = [&](auto&& append) {
        LargeArray<std::uint32_t> siblingEntryOf(size(), noNode);
        for (std::uint32_t f = 0; f < families_.size(); ++f)
            familyLinks(f, families_[f].father, families_[f].mother, childrenBegin(f), childrenEnd(f),
                        siblingEntryOf.data(), append);
    };
    LargeArray<std::uint32_t> count(size(), 0);
    std::size_t total = 0;
    forEachLink([&](std::uint32_t node, Entry) { ++count[node], ++total; });
    links_.assign(std::move(count), total);
    forEachLink([&](std::uint32_t node, Entry entry) { links_.push(node, entry); });
    if (!kept_)
        return;
    // A node listed in one family several times is a member once; families come in order, so
    // a repeat is always the node's last family.
    const auto forEachMembership = [&](auto&& add) {
        LargeArray<std::uint32_t> last(size(), noNode);
        for (std::uint32_t f = 0; f < families_.size(); ++f)
            forEachMember(f, [&](std::uint32_t node) {
                if (last[node] != f) {
                    last[node] = f;
                    add(node, f);
                }
            });
    };
    count.assign(size(), 0);
    total = 0;
    forEachMembership([&](std::uint32_t node, std::uint32_t) { ++count[node], ++total; });
    memberships_.assign(std::move(count), total);
    forEachMembership([&](std::uint32_t node, std::uint32_t f) { memberships_.push(node, f); });
}

std::uint32_t BirthYearGraph::familyAt(std::uint64_t position, bool add)
{
    const auto at = std::lower_bound(byPosition_.begin(), byPosition_.end(), position,
                                     [&](std::uint32_t f, std::uint64_t value) { return positions_[f] < value; });
    if (at != byPosition_.end() && positions_[*at] == position)
        return *at;
    if (!add)
        return noNode;
    if (families_.size() >= maximumNodes)
        throw std::length_error("BirthYearGraph: too many families for the family links");
    const auto f = static_cast<std::uint32_t>(families_.size());
    families_.emplace_back();
    positions_.push_back(position);
    byPosition_.insert(at, f);
    if (scratch_)
        familyMarks_.push_back(0);
    return f;
}

void BirthYearGraph::setMembers(std::uint32_t f, const GrampsFamily* members)
{
    Family& family = families_[f];
    staleChildren_ += family.childEnd - family.childBegin;
    family = Family{};
    if (members) {
        // Adding nodes leaves the family table where it is.
        if (members->fatherHandle)
            family.father = addNode(*members->fatherHandle);
        if (members->motherHandle)
            family.mother = addNode(*members->motherHandle);
        family.childBegin = static_cast<std::uint32_t>(children_.size());
        for (const RecordText& child : members->childHandles) {
            const std::uint32_t node = addNode(child);
            children_.push_back(node);
        }
        family.childEnd = static_cast<std::uint32_t>(children_.size());
    }
    if (staleChildren_ <= children_.size() / 2)
        return;
    LargeArray<std::uint32_t> packed;
    packed.reserve(children_.size() - staleChildren_);
    for (Family& each : families_) {
        const auto begin = static_cast<std::uint32_t>(packed.size());
        packed.insert(packed.end(), children_.begin() + each.childBegin, children_.begin() + each.childEnd);
        each.childBegin = begin;
        each.childEnd = static_cast<std::uint32_t>(packed.size());
    }
    children_ = std::move(packed);
    staleChildren_ = 0;
}

void BirthYearGraph::relink(const std::vector<FamilyChange>& changes, std::vector<std::uint32_t>& touched)
{
    // The families given new members, and the nodes that were or are members of them.
    std::vector<std::uint32_t> changed;
    const std::size_t touchedBefore = touched.size();
    for (const FamilyChange& change : changes) {
        const std::uint32_t f = familyAt(change.position, change.family != nullptr);
        if (f == noNode)
            continue;
        forEachMember(f, [&](std::uint32_t node) { touched.push_back(node); });
        setMembers(f, change.family);
        forEachMember(f, [&](std::uint32_t node) { touched.push_back(node); });
        changed.push_back(f);
    }
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    std::vector<std::uint32_t> nodes(touched.begin() + static_cast<std::ptrdiff_t>(touchedBefore), touched.end());
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    if (nodes.empty())
        return;
    std::vector<std::uint32_t> local(size(), noNode);
    for (std::uint32_t i = 0; i < nodes.size(); ++i)
        local[nodes[i]] = i;

    // Each such node's families: those it kept, and the changed ones it is a member of now.
    std::vector<std::vector<std::uint32_t>> families(nodes.size());
    for (std::uint32_t f : changed)
        forEachMember(f, [&](std::uint32_t node) {
            std::vector<std::uint32_t>& list = families[local[node]];
            if (list.empty() || list.back() != f)
                list.push_back(f);
        });
    const auto byPlace = [&](std::uint32_t a, std::uint32_t b) { return positions_[a] < positions_[b]; };
    std::vector<std::uint32_t> walked;
    for (std::uint32_t i = 0; i < nodes.size(); ++i) {
        std::vector<std::uint32_t>& list = families[i];
        for (const std::uint32_t* f = memberships_.begin(nodes[i]); f != memberships_.end(nodes[i]); ++f)
            if (!std::binary_search(changed.begin(), changed.end(), *f))
                list.push_back(*f);
        std::sort(list.begin(), list.end(), byPlace);
        list.erase(std::unique(list.begin(), list.end()), list.end());
        walked.insert(walked.end(), list.begin(), list.end());
        memberships_.replace(nodes[i], list);
    }

    // Their links, made by the same steps as the whole graph's, family by family in order.
    std::sort(walked.begin(), walked.end(), byPlace);
    walked.erase(std::unique(walked.begin(), walked.end()), walked.end());
    std::vector<std::vector<Entry>> links(nodes.size());
    std::vector<std::uint32_t> siblingEntryOf(size(), noNode);
    for (std::uint32_t f : walked)
        familyLinks(f, families_[f].father, families_[f].mother, childrenBegin(f), childrenEnd(f),
                    siblingEntryOf.data(), [&](std::uint32_t node, Entry entry) {
                        if (local[node] != noNode)
                            links[local[node]].push_back(entry);
                    });
    for (std::uint32_t i = 0; i < nodes.size(); ++i)
        links_.replace(nodes[i], links[i]);
}

std::size_t BirthYearGraph::bytes() const
{
    return (index_ ? index_->bytes() : 0) + texts_.capacity() + offsets_.capacity() * sizeof(std::uint32_t) +
           families_.capacity() * sizeof(Family) + children_.capacity() * sizeof(std::uint32_t) + links_.bytes() +
           memberships_.bytes() + positions_.capacity() * sizeof(std::uint64_t) +
           byPosition_.capacity() * sizeof(std::uint32_t) + years_.capacity() * sizeof(std::int64_t) +
           familyMarks_.capacity() + nodeMarks_.capacity();
}

void BirthYearGraph::makeScratch(LargeArray<std::int64_t> years)
{
    scratch_ = true;
    years_ = std::move(years);
    years_.assign(size(), std::numeric_limits<std::int64_t>::min());
    familyMarks_.assign(familyCount(), 0);
    nodeMarks_.assign(size(), 0);
}
