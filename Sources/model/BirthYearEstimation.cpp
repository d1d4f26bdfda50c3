// Estimates a birth year for every person reachable through family links from a person with a
// known year: one generation is 28 years, spouses and siblings count as born in the same year,
// and the first estimate that reaches a person (breadth first, seeds in handle order) is final.
//
// The links form a graph in which each node lists its neighbours in the order in which they
// were linked. Siblings are linked pairwise, so a family with k children has k·(k − 1) sibling
// links; instead of storing them, each child gets one entry that stands for "the other children
// of this family" at the place in its list where the pairwise links would have been appended.
// Walking such an entry visits the family's children in list order, which reaches the same
// persons in the same order as walking the pairwise links would (those list every other child,
// in list order, with repeats that change nothing). Once one child of a family has been walked,
// every child of it has a year, so later walks of the same family are skipped.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/GrampsDatabase.hpp"

namespace {

constexpr int yearsPerGeneration = 28;
constexpr std::uint32_t noNode = std::numeric_limits<std::uint32_t>::max();

enum class Link : std::uint8_t {
    child,     // the neighbour is a child of the node
    parent,    // the neighbour is a parent of the node
    peer,      // a spouse
    siblings,  // the other children of a family; `target` is the family's index
};

struct Entry {
    std::uint32_t target;
    Link link;
};

int offset(Link link)
{
    switch (link) {
    case Link::child:
        return yearsPerGeneration;
    case Link::parent:
        return -yearsPerGeneration;
    case Link::peer:
    case Link::siblings:
        return 0;
    }
    return 0;
}

// Years come from file text; a damaged file may carry one near the limits of int, and the
// generation steps must not overflow.
int shifted(int year, int by)
{
    const std::int64_t result = std::int64_t{year} + by;
    return static_cast<int>(
        std::clamp<std::int64_t>(result, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::optional<int> seedYear(const GrampsPerson& person)
{
    if (person.birthDate && person.birthDate->year())
        return *person.birthDate->year();
    if (person.deathDate) {
        if (person.deathDate->year())
            return shifted(*person.deathDate->year(), -yearsPerGeneration);
        if (person.deathDate->endYear())
            return shifted(*person.deathDate->endYear(), -yearsPerGeneration);
    }
    return std::nullopt;
}

// Handles of the graph's nodes, numbered densely; handles match under the same canonical
// equivalence as the database's tables. The hashes are computed by the caller, which can then
// ask for the index entries and texts of later handles while earlier ones are interned. An
// index that outlives the tables it was made from keeps copies of the texts.
class HandleIndex {
public:
    using Table = HandleTable<std::string_view, std::uint32_t, Text::Hash, Text::Equal>;

    HandleIndex(std::size_t expected, bool copyTexts) : nodes_(expected), copyTexts_(copyTexts)
    {
        handles_.reserve(expected);
    }

    std::uint64_t hash(std::string_view handle) const { return nodes_.hashFor(handle); }
    const Table& table() const { return nodes_; }

    std::size_t size() const { return handles_.size(); }
    std::string_view handle(std::uint32_t node) const { return handles_[node]; }

    std::uint32_t intern(std::uint64_t hash, std::string_view handle)
    {
        if (copyTexts_) {
            if (const auto found = nodes_.findHashed(hash, handle); found != nodes_.end())
                return found->second;
            handle = copied(handle);
        }
        const auto node = static_cast<std::uint32_t>(handles_.size());
        const auto [at, added] = nodes_.tryEmplaceHashed(hash, std::string_view(handle), node);
        if (added)
            handles_.push_back(handle);
        return at->second;
    }

    // The node of a handle, or `noNode`.
    std::uint32_t find(std::string_view handle) const
    {
        const auto found = nodes_.find(handle);
        return found == nodes_.end() ? noNode : found->second;
    }

private:
    // Texts are copied into blocks that never move, so the views of earlier ones stay valid.
    std::string_view copied(std::string_view text)
    {
        constexpr std::size_t blockSize = std::size_t{1} << 20;
        if (text.size() > blockLeft_) {
            const std::size_t size = std::max(blockSize, text.size());
            blocks_.push_back(std::make_unique<char[]>(size));
            blockNext_ = blocks_.back().get();
            blockLeft_ = size;
        }
        std::copy(text.begin(), text.end(), blockNext_);
        const std::string_view result(blockNext_, text.size());
        blockNext_ += text.size();
        blockLeft_ -= text.size();
        return result;
    }

    Table nodes_;
    std::vector<std::string_view> handles_;
    bool copyTexts_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* blockNext_ = nullptr;
    std::size_t blockLeft_ = 0;
};

}  // namespace

// The family links of one version. A graph kept for later versions (see
// GrampsDatabaseBuilder::updateBirthYears) also keeps scratch space for the walks of those
// versions, all unknown between walks.
class BirthYearGraph {
public:
    BirthYearGraph(const HandleMap<GrampsPerson>& people, const HandleMap<GrampsFamily>& families, bool kept = false)
        : index_(people.size() + people.size() / 8, kept)
    {
        // The person table's keys are distinct under the same equivalence.
        std::vector<std::uint64_t> hashes;
        hashes.reserve(people.size());
        for (const auto& entry : people)
            hashes.push_back(index_.hash(entry.first));
        personNodes_.reserve(people.size());
        HandleTableLookAhead lookAhead(index_.table(), hashes);
        for (const auto& entry : people)
            personNodes_.push_back(index_.intern(lookAhead.next(), entry.first));
        collectFamilies(families);
        link();
    }

    std::size_t size() const { return index_.size(); }
    std::string_view handle(std::uint32_t node) const { return index_.handle(node); }
    // The node of a handle, or `noNode`.
    std::uint32_t find(std::string_view handle) const { return index_.find(handle); }
    // The node of the i-th person in the person table's iteration order.
    std::uint32_t personNode(std::size_t i) const { return personNodes_[i]; }
    const Entry* begin(std::uint32_t node) const { return entries_.data() + start_[node]; }
    void prefetchLinks(std::uint32_t node) const { __builtin_prefetch(begin(node)); }
    const Entry* end(std::uint32_t node) const { return entries_.data() + start_[node + 1]; }
    std::size_t familyCount() const { return families_.size(); }
    const std::uint32_t* childrenBegin(std::uint32_t family) const
    {
        return children_.data() + families_[family].childBegin;
    }
    const std::uint32_t* childrenEnd(std::uint32_t family) const
    {
        return children_.data() + families_[family].childEnd;
    }

    // Scratch space of a kept graph: a year and a mark per node and a mark per family, all
    // cleared between walks.
    std::vector<std::int64_t>& years() { return years_; }
    std::vector<std::uint8_t>& familyMarks() { return familyMarks_; }
    std::vector<std::uint8_t>& nodeMarks() { return nodeMarks_; }
    void makeScratch();

private:
    struct Family {
        std::uint32_t father = noNode;
        std::uint32_t mother = noNode;
        std::size_t childBegin = 0;
        std::size_t childEnd = 0;
    };

    // Families in the table's iteration order, which fixes the order of every node's links.
    // The members' hashes come first, in one pass, so that each lookup can ask for the slots
    // and texts of the members a few steps ahead.
    void collectFamilies(const HandleMap<GrampsFamily>& families)
    {
        std::vector<std::uint64_t> hashes;
        std::size_t members = 0;
        for (const auto& [key, family] : families)
            members += family.childHandles.size() + (family.fatherHandle ? 1 : 0) + (family.motherHandle ? 1 : 0);
        hashes.reserve(members);
        for (const auto& [key, family] : families) {
            if (family.fatherHandle)
                hashes.push_back(index_.hash(*family.fatherHandle));
            if (family.motherHandle)
                hashes.push_back(index_.hash(*family.motherHandle));
            for (const std::string& child : family.childHandles)
                hashes.push_back(index_.hash(child));
        }

        HandleTableLookAhead lookAhead(index_.table(), hashes);
        const auto intern = [&](std::string_view handle) { return index_.intern(lookAhead.next(), handle); };
        families_.reserve(families.size());
        children_.reserve(members);
        for (const auto& [key, family] : families) {
            Family nodes;
            if (family.fatherHandle)
                nodes.father = intern(*family.fatherHandle);
            if (family.motherHandle)
                nodes.mother = intern(*family.motherHandle);
            nodes.childBegin = children_.size();
            for (const std::string& child : family.childHandles)
                children_.push_back(intern(child));
            nodes.childEnd = children_.size();
            families_.push_back(nodes);
        }
    }

    // Runs the linking twice over the same steps: first counting each node's entries, then
    // writing them into one flat array.
    void link()
    {
        std::vector<std::size_t> count(index_.size() + 1, 0);
        forEachLink([&](std::uint32_t node, Entry) { ++count[node]; });
        start_.assign(index_.size() + 1, 0);
        for (std::size_t node = 0; node < index_.size(); ++node)
            start_[node + 1] = start_[node] + count[node];
        entries_.resize(start_.back());
        std::vector<std::size_t>& next = count;
        std::copy(start_.begin(), start_.end() - 1, next.begin());
        forEachLink([&](std::uint32_t node, Entry entry) { entries_[next[node]++] = entry; });
    }

    template <class Append>
    void forEachLink(Append&& append)
    {
        // A child listed twice in one family still gets one sibling entry from it.
        std::vector<std::uint32_t> siblingEntryOf(index_.size(), noNode);
        for (std::uint32_t f = 0; f < families_.size(); ++f) {
            const Family& family = families_[f];
            const std::uint32_t* first = children_.data() + family.childBegin;
            const std::uint32_t* last = children_.data() + family.childEnd;
            if (family.father != noNode && family.mother != noNode) {
                append(family.father, Entry{family.mother, Link::peer});
                append(family.mother, Entry{family.father, Link::peer});
            }
            for (std::uint32_t parent : {family.father, family.mother}) {
                if (parent == noNode)
                    continue;
                for (const std::uint32_t* child = first; child != last; ++child) {
                    append(parent, Entry{*child, Link::child});
                    append(*child, Entry{parent, Link::parent});
                }
            }
            if (last - first < 2)
                continue;
            for (const std::uint32_t* child = first; child != last; ++child) {
                if (siblingEntryOf[*child] == f)
                    continue;
                siblingEntryOf[*child] = f;
                append(*child, Entry{f, Link::siblings});
            }
        }
    }

    HandleIndex index_;
    std::vector<std::int64_t> years_;
    std::vector<std::uint8_t> familyMarks_;
    std::vector<std::uint8_t> nodeMarks_;
    std::vector<std::uint32_t> personNodes_;
    std::vector<Family> families_;
    std::vector<std::uint32_t> children_;
    std::vector<std::size_t> start_;
    std::vector<Entry> entries_;
};

namespace {

// Orders the seeds by their handles' UTF-8 bytes, which is the order of their code points.
// Most handles differ within their first sixteen bytes, so those are compared as two
// integers held beside the node, and the texts themselves only where those are equal.
void sortByHandle(std::vector<std::uint32_t>& nodes, const BirthYearGraph& graph)
{
    struct Keyed {
        std::uint64_t high;
        std::uint64_t low;
        std::uint32_t node;
    };
    const auto bigEndian = [](std::string_view text, std::size_t from) {
        std::uint64_t value = 0;
        for (std::size_t i = from; i < from + 8; ++i)
            value = (value << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0U);
        return value;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(nodes.size());
    constexpr std::size_t lookAhead = 16;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i + lookAhead < nodes.size())
            __builtin_prefetch(graph.handle(nodes[i + lookAhead]).data());
        const std::string_view text = graph.handle(nodes[i]);
        keyed.push_back({bigEndian(text, 0), bigEndian(text, 8), nodes[i]});
    }
    // Padding with zero bytes keeps the order wherever the prefixes differ: a shorter text
    // that differs there is a prefix of the longer one and so sorts first.
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        return graph.handle(a.node) < graph.handle(b.node);
    });
    for (std::size_t i = 0; i < nodes.size(); ++i)
        nodes[i] = keyed[i].node;
}

// Each node's year, or `unknown`; one array, so that the walk's test and update of a node read
// one place in memory.
constexpr std::int64_t unknown = std::numeric_limits<std::int64_t>::min();

// Calls visit(neighbour, link) for each link of `node`. The children of a family are visited
// only for the first of its children this is called for, and the family is then marked in
// `familyWalked`.
template <class Visit>
void forEachNeighbour(const BirthYearGraph& graph, std::uint32_t node, std::vector<std::uint8_t>& familyWalked,
                      Visit&& visit)
{
    for (const Entry* entry = graph.begin(node); entry != graph.end(node); ++entry) {
        if (entry->link != Link::siblings) {
            visit(entry->target, entry->link);
            continue;
        }
        if (familyWalked[entry->target])
            continue;
        familyWalked[entry->target] = 1;
        for (const std::uint32_t* child = graph.childrenBegin(entry->target); child != graph.childrenEnd(entry->target);
             ++child)
            visit(*child, Link::siblings);
    }
}

// The walk, breadth first from the seeds in `queue` (in handle order, their years set): each
// node reached is given its year and appended to `queue`, and each family whose children were
// walked is marked in `familyWalked`.
void spread(const BirthYearGraph& graph, std::vector<std::uint32_t>& queue, std::vector<std::int64_t>& years,
            std::vector<std::uint8_t>& familyWalked)
{
    const auto reach = [&](std::uint32_t node, int year) {
        if (years[node] != unknown)
            return;
        years[node] = year;
        queue.push_back(node);
    };
    // The walk jumps around the graph; the links and years of the nodes a few places further
    // on in the queue are requested early, so their memory reads overlap.
    constexpr std::size_t linksAhead = 8;
    constexpr std::size_t yearsAhead = 3;
    for (std::size_t position = 0; position < queue.size(); ++position) {
        if (position + linksAhead < queue.size())
            graph.prefetchLinks(queue[position + linksAhead]);
        if (position + yearsAhead < queue.size()) {
            const std::uint32_t later = queue[position + yearsAhead];
            for (const Entry* entry = graph.begin(later); entry != graph.end(later); ++entry)
                if (entry->link != Link::siblings)
                    __builtin_prefetch(&years[entry->target]);
        }
        const std::uint32_t node = queue[position];
        const auto year = static_cast<int>(years[node]);
        forEachNeighbour(graph, node, familyWalked,
                         [&](std::uint32_t neighbour, Link link) { reach(neighbour, shifted(year, offset(link))); });
    }
}

std::vector<std::int64_t> walk(const BirthYearGraph& graph, const HandleMap<GrampsPerson>& people)
{
    std::vector<std::int64_t> years(graph.size(), unknown);
    std::vector<std::uint32_t> queue;
    queue.reserve(graph.size());
    std::size_t personIndex = 0;
    for (const auto& entry : people) {
        const std::uint32_t node = graph.personNode(personIndex++);
        if (const std::optional<int> year = seedYear(entry.second); year && years[node] == unknown) {
            years[node] = *year;
            queue.push_back(node);
        }
    }
    sortByHandle(queue, graph);
    std::vector<std::uint8_t> familyWalked(graph.familyCount(), 0);
    spread(graph, queue, years, familyWalked);
    return years;
}

// Sets a node's entry of `estimates` to its year, or removes it for `unknown`, writing only
// when it differs: a table copied from an earlier version keeps sharing the storage of
// everything the change left alone.
void setEstimate(HandleMap<int>& estimates, std::string_view handle, std::int64_t year)
{
    const auto found = std::as_const(estimates).find(handle);
    if (year == unknown) {
        if (found != estimates.cend())
            estimates.erase(handle);
        return;
    }
    if (found == estimates.cend())
        estimates.try_emplace(std::string(handle), static_cast<int>(year));
    else if (found->second != year)
        estimates.find(handle)->second = static_cast<int>(year);
}

// The nodes linked, directly or through others, to any of `from` (each once), marked in
// `marks`; families whose children were gathered are marked in `familyMarks`.
std::vector<std::uint32_t> linkedGroups(const BirthYearGraph& graph, const std::vector<std::uint32_t>& from,
                                        std::vector<std::uint8_t>& marks, std::vector<std::uint8_t>& familyMarks)
{
    std::vector<std::uint32_t> group;
    const auto add = [&](std::uint32_t node) {
        if (marks[node])
            return;
        marks[node] = 1;
        group.push_back(node);
    };
    for (std::uint32_t node : from)
        add(node);
    for (std::size_t position = 0; position < group.size(); ++position) {
        forEachNeighbour(graph, group[position], familyMarks, [&](std::uint32_t neighbour, Link) { add(neighbour); });
    }
    return group;
}

}  // namespace

void BirthYearGraph::makeScratch()
{
    years_.assign(size(), unknown);
    familyMarks_.assign(familyCount(), 0);
    nodeMarks_.assign(size(), 0);
}

HandleMap<int> GrampsDatabaseBuilder::propagateBirthYears(const HandleMap<GrampsPerson>& people,
                                                          const HandleMap<GrampsFamily>& families)
{
    const BirthYearGraph graph(people, families);
    const std::vector<std::int64_t> years = walk(graph, people);
    // In node order, which follows the person table, rather than in the scattered walk order.
    const auto estimated = static_cast<std::size_t>(
        std::count_if(years.begin(), years.end(), [](std::int64_t year) { return year != unknown; }));
    HandleMap<int> result;
    result.reserve(estimated);
    std::vector<std::uint64_t> hashes;
    hashes.reserve(estimated);
    for (std::uint32_t n = 0; n < graph.size(); ++n)
        if (years[n] != unknown)
            hashes.push_back(result.hashFor(graph.handle(n)));
    HandleTableLookAhead lookAhead(result, hashes);
    for (std::uint32_t n = 0; n < graph.size(); ++n)
        if (years[n] != unknown)
            result.tryEmplaceHashed(lookAhead.next(), std::string(graph.handle(n)), static_cast<int>(years[n]));
    return result;
}

std::shared_ptr<BirthYearGraph> GrampsDatabaseBuilder::updateBirthYears(HandleMap<int>& estimates,
                                                                        const HandleMap<GrampsPerson>& people,
                                                                        const HandleMap<GrampsFamily>& families)
{
    auto graph = std::make_shared<BirthYearGraph>(people, families, true);
    const std::vector<std::int64_t> years = walk(*graph, people);
    std::size_t estimated = 0;
    for (std::uint32_t n = 0; n < graph->size(); ++n) {
        if (years[n] == unknown)
            continue;
        ++estimated;
        setEstimate(estimates, graph->handle(n), years[n]);
    }
    // Every estimated node now has an entry, so a table of the same size holds no others.
    if (estimates.size() != estimated) {
        std::vector<std::string> gone;
        for (const auto& [key, year] : std::as_const(estimates)) {
            const std::uint32_t node = graph->find(key);
            if (node == noNode || years[node] == unknown)
                gone.push_back(key);
        }
        for (const std::string& key : gone)
            estimates.erase(key);
    }
    graph->makeScratch();
    return graph;
}

bool GrampsDatabaseBuilder::updateBirthYears(HandleMap<int>& estimates, const HandleMap<GrampsPerson>& people,
                                             BirthYearGraph& graph, const std::vector<std::string>& redated)
{
    // Estimates flow along links only, so outside the groups linked to a redated person every
    // seed and link, and so every estimate, is what it was. Within them, the walk from their
    // seeds (in handle order, as in a walk of the whole graph) reaches the nodes in the same
    // order as a walk of the whole graph does, which never crosses between groups.
    std::vector<std::uint32_t> from;
    from.reserve(redated.size());
    for (const std::string& handle : redated) {
        const std::uint32_t node = graph.find(handle);
        if (node == noNode)
            return false;
        from.push_back(node);
    }
    std::vector<std::int64_t>& years = graph.years();
    std::vector<std::uint8_t>& marks = graph.nodeMarks();
    std::vector<std::uint8_t>& familyMarks = graph.familyMarks();
    const std::vector<std::uint32_t> group = linkedGroups(graph, from, marks, familyMarks);
    std::vector<std::uint32_t> queue;
    for (std::uint32_t node : group) {
        marks[node] = 0;
        const auto person = people.find(graph.handle(node));
        if (person == people.end())
            continue;
        if (const std::optional<int> year = seedYear(person->second)) {
            years[node] = *year;
            queue.push_back(node);
        }
    }
    sortByHandle(queue, graph);
    // The group's families are all marked; the walk starts with them cleared.
    const auto forEachFamily = [&](auto&& visit) {
        for (std::uint32_t node : group)
            for (const Entry* entry = graph.begin(node); entry != graph.end(node); ++entry)
                if (entry->link == Link::siblings)
                    visit(familyMarks[entry->target]);
    };
    forEachFamily([](std::uint8_t& mark) { mark = 0; });
    spread(graph, queue, years, familyMarks);
    forEachFamily([](std::uint8_t& mark) { mark = 0; });
    for (std::uint32_t node : group) {
        setEstimate(estimates, graph.handle(node), years[node]);
        years[node] = unknown;
    }
    return true;
}
