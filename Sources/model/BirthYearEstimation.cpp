// Estimates a birth year for every person reachable through family links from a person with a
// known year: one generation is 28 years, spouses and siblings count as born in the same year,
// and the first estimate that reaches a person (breadth first, seeds in handle order) is final.
// The links are those of BirthYearGraph; walking a family's sibling entry visits its children in
// list order, which reaches the same persons in the same order as walking pairwise sibling links
// would. Once one child of a family has been walked, every child of it has a year, so later walks
// of the same family are skipped.
//
// A walk never crosses between linked groups (connected parts of the graph), and within one
// group it reaches the nodes in the same order as a walk of the whole graph: the groups may be
// walked apart, on several threads, or alone when an edit touched only them.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/BirthYearGraph.hpp"
#include "model/shared/Parallel.hpp"

using BirthYearLinks::Entry;
using BirthYearLinks::Link;
using BirthYearLinks::noNode;

namespace {

constexpr int yearsPerGeneration = 28;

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

// Orders the seeds by their handles' UTF-8 bytes, which is the order of their code points.
// Most handles differ within their first sixteen bytes, so those are compared as two
// integers held beside the node, and the texts themselves only where those are equal.
void sortByHandle(LargeArray<std::uint32_t>& nodes, const BirthYearGraph& graph)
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
    LargeArray<Keyed> keyed;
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
void forEachNeighbour(const BirthYearGraph& graph, std::uint32_t node, LargeArray<std::uint8_t>& familyWalked,
                      Visit&& visit)
{
    for (const Entry* entry = graph.begin(node); entry != graph.end(node); ++entry) {
        if (entry->link() != Link::siblings) {
            visit(entry->target, entry->link());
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
void spread(const BirthYearGraph& graph, LargeArray<std::uint32_t>& queue, LargeArray<std::int64_t>& years,
            LargeArray<std::uint8_t>& familyWalked)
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
                if (entry->link() != Link::siblings)
                    __builtin_prefetch(&years[entry->target]);
        }
        const std::uint32_t node = queue[position];
        const auto year = static_cast<int>(years[node]);
        forEachNeighbour(graph, node, familyWalked,
                         [&](std::uint32_t neighbour, Link link) { reach(neighbour, shifted(year, offset(link))); });
    }
}

// The seeds of `people` (person i being node i), their years set in `years`, in node order.
LargeArray<std::uint32_t> seedsOf(const HandleMap<GrampsPerson>& people, LargeArray<std::int64_t>& years)
{
    LargeArray<std::uint32_t> seeds;
    std::uint32_t node = 0;
    for (const auto& entry : people) {
        if (const std::optional<int> year = seedYear(entry.second)) {
            years[node] = *year;
            seeds.push_back(node);
        }
        ++node;
    }
    return seeds;
}

// The walk of the whole graph at once.
LargeArray<std::int64_t> walk(const BirthYearGraph& graph, const HandleMap<GrampsPerson>& people)
{
    LargeArray<std::int64_t> years(graph.size(), unknown);
    LargeArray<std::uint32_t> queue = seedsOf(people, years);
    sortByHandle(queue, graph);
    queue.reserve(graph.size());
    LargeArray<std::uint8_t> familyWalked(graph.familyCount(), 0);
    spread(graph, queue, years, familyWalked);
    return years;
}

// The same walk, its linked groups spread over several threads. Each piece of work walks a few
// whole groups from their seeds (in handle order), so no node or family is written by two.
// Only the order of the seeds within a group matters, so each piece sorts its own.
LargeArray<std::int64_t> walkInGroups(const BirthYearGraph& graph, const HandleMap<GrampsPerson>& people)
{
    const std::size_t parts = Parallel::partsFor(graph.size());
    if (parts <= 1)
        return walk(graph, people);
    LargeArray<std::int64_t> years(graph.size(), unknown);
    const LargeArray<std::uint32_t> seeds = seedsOf(people, years);

    // The groups, by joining the members of each family.
    LargeArray<std::uint32_t> group(graph.size());
    for (std::uint32_t node = 0; node < group.size(); ++node)
        group[node] = node;
    const auto rootOf = [&](std::uint32_t node) {
        while (group[node] != node)
            node = group[node] = group[group[node]];
        return node;
    };
    for (std::uint32_t f = 0; f < graph.familyCount(); ++f) {
        std::uint32_t first = noNode;
        graph.forEachMember(f, [&](std::uint32_t node) {
            if (first == noNode) {
                first = rootOf(node);
                return;
            }
            const std::uint32_t root = rootOf(node);
            if (root != first)
                group[std::max(root, first)] = std::min(root, first);
            first = std::min(root, first);
        });
    }
    // Groups in pieces of work of about equal numbers of nodes; `group` of a root becomes its
    // piece's number.
    LargeArray<std::uint32_t> members(graph.size(), 0);
    for (std::uint32_t node = 0; node < group.size(); ++node)
        ++members[rootOf(node)];
    const std::size_t pieceSize = std::max<std::size_t>(graph.size() / (parts * 8), 1024);
    std::vector<std::size_t> pieceNodes{0};
    for (std::uint32_t node = 0; node < group.size(); ++node) {
        if (group[node] != node)
            continue;
        if (pieceNodes.back() >= pieceSize)
            pieceNodes.push_back(0);
        pieceNodes.back() += members[node];
        members[node] = static_cast<std::uint32_t>(pieceNodes.size() - 1);
    }
    // Each piece's seeds, put in handle order by the piece's own work.
    std::vector<std::size_t> start(pieceNodes.size() + 1, 0);
    for (std::uint32_t seed : seeds)
        ++start[members[group[seed]] + 1];
    for (std::size_t piece = 0; piece < pieceNodes.size(); ++piece)
        start[piece + 1] += start[piece];
    LargeArray<std::uint32_t> bySeedPiece(seeds.size());
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (std::uint32_t seed : seeds)
        bySeedPiece[next[members[group[seed]]]++] = seed;

    LargeArray<std::uint8_t> familyWalked(graph.familyCount(), 0);
    Parallel::forEachIndex(pieceNodes.size(), [&](std::size_t piece) {
        if (start[piece] == start[piece + 1])
            return;
        LargeArray<std::uint32_t> queue;
        queue.reserve(pieceNodes[piece]);
        queue.assign(bySeedPiece.begin() + static_cast<std::ptrdiff_t>(start[piece]),
                     bySeedPiece.begin() + static_cast<std::ptrdiff_t>(start[piece + 1]));
        sortByHandle(queue, graph);
        spread(graph, queue, years, familyWalked);
    });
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
                                        LargeArray<std::uint8_t>& marks, LargeArray<std::uint8_t>& familyMarks)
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

// A fresh table of the estimated nodes' years, in node order (which follows the person table)
// rather than in the scattered walk order. The entries are filed in steps, so that the working
// arrays of the filing stay small beside the table.
HandleMap<int> estimatesOf(const BirthYearGraph& graph, const LargeArray<std::int64_t>& years)
{
    const auto size = static_cast<std::uint32_t>(graph.size());
    HandleMap<int> result;
    result.reserve(static_cast<std::size_t>(
        std::count_if(years.begin(), years.begin() + size, [](std::int64_t year) { return year != unknown; })));
    constexpr std::size_t step = std::size_t{1} << 18;
    constexpr std::size_t rangeSize = std::size_t{1} << 15;
    std::vector<std::uint32_t> nodes;
    std::vector<std::uint64_t> hashes;
    for (std::uint32_t next = 0; next < size;) {
        nodes.clear();
        for (; next < size && nodes.size() < step; ++next)
            if (years[next] != unknown)
                nodes.push_back(next);
        hashes.resize(nodes.size());
        Parallel::forEachRange(nodes.size(), rangeSize, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                hashes[i] = result.hashFor(graph.handle(nodes[i]));
        });
        // The handles are distinct, so every element is filed; they are made on several threads.
        result.fileMany(
            hashes,
            [&](std::size_t i, auto* place) {
                std::construct_at(place, graph.handle(nodes[i]), static_cast<int>(years[nodes[i]]));
            },
            [](std::size_t count, const std::function<void(std::size_t, std::size_t)>& work) {
                Parallel::forEachRange(count, rangeSize, work);
            });
    }
    return result;
}

// Walks again the groups linked to the nodes of `from` and writes their estimates.
void estimateGroups(HandleMap<int>& estimates, const HandleMap<GrampsPerson>& people, BirthYearGraph& graph,
                    const std::vector<std::uint32_t>& from)
{
    LargeArray<std::int64_t>& years = graph.years();
    LargeArray<std::uint8_t>& marks = graph.nodeMarks();
    LargeArray<std::uint8_t>& familyMarks = graph.familyMarks();
    const std::vector<std::uint32_t> group = linkedGroups(graph, from, marks, familyMarks);
    LargeArray<std::uint32_t> queue;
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
                if (entry->link() == Link::siblings)
                    visit(familyMarks[entry->target]);
    };
    forEachFamily([](std::uint8_t& mark) { mark = 0; });
    spread(graph, queue, years, familyMarks);
    forEachFamily([](std::uint8_t& mark) { mark = 0; });
    for (std::uint32_t node : group) {
        setEstimate(estimates, graph.handle(node), years[node]);
        years[node] = unknown;
    }
}

// Writes into `estimates` the years of a walk over `graph`, only the entries that differ.
void estimateFrom(HandleMap<int>& estimates, const BirthYearGraph& graph, const LargeArray<std::int64_t>& years)
{
    if (estimates.empty()) {
        estimates = estimatesOf(graph, years);
        return;
    }
    std::size_t estimated = 0;
    for (std::uint32_t n = 0; n < graph.size(); ++n) {
        if (years[n] == unknown)
            continue;
        ++estimated;
        setEstimate(estimates, graph.handle(n), years[n]);
    }
    // Every estimated node now has an entry, so a table of the same size holds no others.
    if (estimates.size() != estimated) {
        std::vector<std::string> gone;
        for (const auto& [key, year] : std::as_const(estimates)) {
            const std::uint32_t node = graph.find(key);
            if (node == noNode || years[node] == unknown)
                gone.push_back(key);
        }
        for (const std::string& key : gone)
            estimates.erase(key);
    }
}

}  // namespace

HandleMap<int> GrampsDatabaseBuilder::propagateBirthYears(const HandleMap<GrampsPerson>& people,
                                                          const HandleMap<GrampsFamily>& families)
{
    const BirthYearGraph graph(people, families);
    return estimatesOf(graph, walk(graph, people));
}

std::shared_ptr<BirthYearGraph> GrampsDatabaseBuilder::linkFamilies(const HandleMap<GrampsPerson>& people,
                                                                    const HandleMap<GrampsFamily>& families)
{
    return std::make_shared<BirthYearGraph>(people, families, true);
}

void GrampsDatabaseBuilder::estimateBirthYears(HandleMap<int>& estimates, const HandleMap<GrampsPerson>& people,
                                               BirthYearGraph& graph)
{
    LargeArray<std::int64_t> years = walkInGroups(graph, people);
    // A graph made for a new tree is not looked up in again until a later version changes it:
    // its look-up makes room for the estimates.
    if (estimates.empty())
        graph.releaseIndex();
    estimateFrom(estimates, graph, years);
    // The graph's scratch space is made only now, from the walk's own array, so that the two
    // are not held at once.
    graph.makeScratch(std::move(years));
}

std::shared_ptr<BirthYearGraph> GrampsDatabaseBuilder::updateBirthYears(HandleMap<int>& estimates,
                                                                        const HandleMap<GrampsPerson>& people,
                                                                        const HandleMap<GrampsFamily>& families)
{
    std::shared_ptr<BirthYearGraph> graph = linkFamilies(people, families);
    estimateBirthYears(estimates, people, *graph);
    return graph;
}

bool GrampsDatabaseBuilder::updateBirthYears(HandleMap<int>& estimates, const HandleMap<GrampsPerson>& people,
                                             BirthYearGraph& graph, const std::vector<std::string>& redated)
{
    // Estimates flow along links only, so outside the groups linked to a redated person every
    // seed and link, and so every estimate, is what it was.
    std::vector<std::uint32_t> from;
    from.reserve(redated.size());
    for (const std::string& handle : redated) {
        const std::uint32_t node = graph.find(handle);
        if (node == noNode)
            return false;
        from.push_back(node);
    }
    estimateGroups(estimates, people, graph, from);
    return true;
}

void GrampsDatabaseBuilder::updateBirthYears(HandleMap<int>& estimates, const HandleMap<GrampsPerson>& people,
                                             const HandleMap<GrampsFamily>& familiesBefore,
                                             const HandleMap<GrampsFamily>& families, BirthYearGraph& graph,
                                             const std::vector<std::string>& changedFamilies,
                                             const std::vector<std::string>& changedPersons)
{
    // A family's old members lose their links first, even where another family took its place
    // in the table, then every family present is linked at its place.
    std::vector<BirthYearGraph::FamilyChange> changes;
    for (const std::string& handle : changedFamilies)
        if (familiesBefore.contains(handle))
            changes.push_back({familiesBefore.positionOf(handle), nullptr});
    for (const std::string& handle : changedFamilies)
        if (const auto found = families.find(handle); found != families.end())
            changes.push_back({families.positionOf(handle), &found->second});
    std::vector<std::uint32_t> from;
    graph.relink(changes, from);
    // Removing links splits a group into parts that each hold a node whose links changed, and
    // adding links joins groups through such nodes: the groups of those nodes are all that may
    // change, besides those of the persons changed.
    for (const std::string& handle : changedPersons)
        from.push_back(graph.addNode(handle));
    estimateGroups(estimates, people, graph, from);
}
