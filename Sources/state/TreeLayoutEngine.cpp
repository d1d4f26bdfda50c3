/*
 * Turns a family tree into placed cards and connectors. A Builder walks recursively from the focus
 * person, placing relatives before the card they belong to, so that each card can be centred on
 * them. These raw positions may be negative, and the edges only name their two cards. An hourglass
 * joins two such runs at the focus card. Finalising then gives the edges their end points, moves
 * everything into positive coordinates and sizes the bounding box, so it has to come last.
 */
#include "state/TreeLayoutEngine.hpp"
#include "model/shared/Format.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace TreeLayoutEngine {
namespace {

constexpr double columnPitch = cardWidth + horizontalGap;  // 300
constexpr double rowPitch = cardHeight + verticalGap;      // 92
constexpr double halfCardHeight = cardHeight / 2.0;        // 36
constexpr double margin = 50.0;
constexpr double minimumBoxWidth = 600.0;
constexpr double minimumBoxHeight = 400.0;

// Where one subtree's root card went: its node id and its vertical centre before finalisation.
struct Placement {
    std::string id;
    double yCenter = 0.0;
};

// The working state of one placement run; made fresh for every run.
class Builder {
public:
    Builder(const GrampsDatabase& database, std::string_view idPrefix, int generationLimit)
        : database_(database), idPrefix_(idPrefix), generationLimit_(generationLimit)
    {}

    // The father is placed first and so gets the upper rows. A missing parent leaves no gap.
    std::optional<Placement> placeAncestors(const GrampsPerson& person)
    {
        return place(person, 0, +1, [this](const GrampsPerson& p, std::vector<const GrampsPerson*>& out) {
            const auto parents = database_.parents(p);
            if (parents.father)
                out.push_back(parents.father);
            if (parents.mother)
                out.push_back(parents.mother);
        });
    }

    // Direction -1 sends each generation one column further left: children at x = -300,
    // grandchildren at -600. Finalising brings them back into view.
    std::optional<Placement> placeDescendants(const GrampsPerson& person)
    {
        return place(person, 0, -1, [this](const GrampsPerson& p, std::vector<const GrampsPerson*>& out) {
            out = database_.children(p);
        });
    }

    // Cards are stored after those of their relatives, so the root of a run is the last node.
    std::vector<TreeLayoutNode> nodes;
    std::vector<TreeLayoutEdge> edges;
    bool isTruncated = false;

private:
    // The general step: places `person` at generation g, its relatives (as `relatives` gives
    // them) recursively at g + 1, and the person's card after those of its relatives.
    template <class Relatives>
    std::optional<Placement> place(const GrampsPerson& person, int generation, int direction,
                                   const Relatives& relatives)
    {
        // A person already on the path being placed is his own ancestor (or descendant):
        // the data holds a cycle, and this line ends here without a mark.
        if (path_.contains(person.handle))
            return std::nullopt;
        if (static_cast<int>(nodes.size()) >= maximumNodes) {
            isTruncated = true;
            return std::nullopt;
        }

        // The path holds views of the handles, not copies, so the records must stay in place until
        // the matching erase below.
        path_.insert(person.handle);
        // The same person can be reached by several lines, even in the same generation, so handle
        // and generation alone would not make the id unique. The counter does.
        ++counter_;
        std::string id;
        id.reserve(idPrefix_.size() + person.handle.size() + 16);
        id.append(idPrefix_).append("-").append(person.handle).append("-g");
        Format::appendDecimal(id, generation);
        id.append("-");
        Format::appendDecimal(id, counter_);

        std::vector<Placement> placed;
        // A limit of 2 gives generations 0, 1 and 2, so three columns. Stopping here does not set
        // isTruncated; only the node cap does.
        if (generation < generationLimit_) {
            std::vector<const GrampsPerson*> next;
            relatives(person, next);
            placed.reserve(next.size());
            for (const GrampsPerson* relative : next) {
                // A relative turned away by the cycle check or the node cap yields no placement,
                // and so neither a card nor an edge.
                if (auto placement = place(*relative, generation + 1, direction, relatives))
                    placed.push_back(std::move(*placement));
            }
        }

        // A card with relatives sits midway between the first and the last of them; one without
        // takes the next free row. Two parents with no parents of their own get centres 36 and
        // 128, which puts their child at 82.
        double yCenter;
        if (!placed.empty()) {
            yCenter = (placed.front().yCenter + placed.back().yCenter) / 2.0;
        } else {
            // This also serves a person whose relatives were all refused.
            yCenter = nextRowY_ + halfCardHeight;
            nextRowY_ += rowPitch;
        }

        TreeLayoutNode node;
        node.id = id;
        node.person = person;
        node.rect = LayoutRect{static_cast<double>(generation * direction) * columnPitch, yCenter - halfCardHeight,
                               cardWidth, cardHeight};
        node.generation = generation;
        node.isFocus = generation == 0;
        nodes.push_back(std::move(node));

        // Edges lead from the card nearer the focus to the one further out, in descendant runs
        // too. Their end points stay unset until finalising.
        for (const Placement& relative : placed) {
            TreeLayoutEdge edge;
            edge.id = id + "->" + relative.id;
            edge.fromId = id;
            edge.toId = relative.id;
            edges.push_back(std::move(edge));
        }

        // Only the current line counts as a cycle. Taking the person off again lets the same
        // ancestor appear once more through another branch.
        path_.erase(person.handle);
        return Placement{std::move(id), yCenter};
    }

    const GrampsDatabase& database_;
    std::string idPrefix_;
    int generationLimit_;
    // Handles of the people on the line being placed. Every relative is a record of the
    // database, whose handles are unique, so comparing their bytes finds every cycle.
    std::unordered_set<std::string_view> path_;
    // Shared by the whole run, so that each card without placed relatives gets a row of its own,
    // from top to bottom.
    double nextRowY_ = 0.0;
    long long counter_ = 0;
};

// Anchors the edges, moves everything so the content starts 50 points from the top left and
// sizes the bounding box.
TreeLayoutResult finalize(std::vector<TreeLayoutNode> nodes, std::vector<TreeLayoutEdge> edges, bool isTruncated)
{
    if (nodes.empty())
        return TreeLayoutResult::empty();

    // The keys are views into the node ids and the values point at the nodes, so the vector must
    // not be resized or moved while the map is in use.
    std::unordered_map<std::string_view, const TreeLayoutNode*> byId;
    byId.reserve(nodes.size());
    for (const TreeLayoutNode& node : nodes)
        byId.emplace(node.id, &node);

    // Starts from a real card, not from zero, because the content need not touch the origin.
    double minX = nodes.front().rect.minX();
    double minY = nodes.front().rect.minY();
    double maxX = nodes.front().rect.maxX();
    double maxY = nodes.front().rect.maxY();
    auto include = [&](double x0, double y0, double x1, double y1) {
        minX = std::min(minX, x0);
        minY = std::min(minY, y0);
        maxX = std::max(maxX, x1);
        maxY = std::max(maxY, y1);
    };
    for (const TreeLayoutNode& node : nodes)
        include(node.rect.minX(), node.rect.minY(), node.rect.maxX(), node.rect.maxY());

    std::vector<TreeLayoutEdge> anchored;
    anchored.reserve(edges.size());
    for (TreeLayoutEdge& edge : edges) {
        const auto from = byId.find(edge.fromId);
        const auto to = byId.find(edge.toId);
        if (from == byId.end() || to == byId.end())
            continue;
        const TreeLayoutNode& a = *from->second;
        const TreeLayoutNode& b = *to->second;
        // The side is chosen by position: a relative to the right is joined from the right edge of
        // the card to its left edge, one to the left the other way round.
        if (b.rect.midX() >= a.rect.midX()) {
            edge.start = a.centerRight();
            edge.end = b.centerLeft();
        } else {
            edge.start = a.centerLeft();
            edge.end = b.centerRight();
        }
        include(edge.start.x, edge.start.y, edge.start.x, edge.start.y);
        include(edge.end.x, edge.end.y, edge.end.x, edge.end.y);
        anchored.push_back(std::move(edge));
    }

    // With the leftmost card at x = -600, dx is 650 and that card ends at 50. Nodes and edges must
    // move by the same amounts, since the edges were anchored before the shift.
    const double dx = margin - minX;
    const double dy = margin - minY;
    for (TreeLayoutNode& node : nodes) {
        node.rect.x += dx;
        node.rect.y += dy;
    }
    for (TreeLayoutEdge& edge : anchored) {
        edge.start.x += dx;
        edge.start.y += dy;
        edge.end.x += dx;
        edge.end.y += dy;
    }

    TreeLayoutResult result;
    result.nodes = std::move(nodes);
    result.edges = std::move(anchored);
    // A single card is 72 high, and with both margins 172, so the minimum of 400 applies. The
    // extra room falls to the right and below, as the content keeps its place.
    result.boundingBox = LayoutRect{0.0, 0.0, std::max(maxX - minX + 2 * margin, minimumBoxWidth),
                                    std::max(maxY - minY + 2 * margin, minimumBoxHeight)};
    result.isTruncated = isTruncated;
    return result;
}

// Ancestors to the right and descendants to the left, sharing one focus card and the focus
// person's centre line. Each half has its own node cap.
TreeLayoutResult layoutHourglass(const GrampsDatabase& database, const GrampsPerson& root, int generationLimit)
{
    // Both counters start at 1, so the focus card would get the same id in each half. The
    // differing prefixes keep the ids apart.
    Builder ancestors(database, "node", generationLimit);
    Builder descendants(database, "desc", generationLimit);
    const std::optional<Placement> a = ancestors.placeAncestors(root);
    const std::optional<Placement> b = descendants.placeDescendants(root);
    // The focus person starts both runs on an empty path and an empty builder, so both
    // placements always succeed.
    if (!a || !b)
        return finalize(std::move(ancestors.nodes), std::move(ancestors.edges),
                        ancestors.isTruncated || descendants.isTruncated);

    // If the focus centre is 82 among the ancestors and 36 among the descendants, the descendant
    // half moves down by 46. Sideways nothing is needed, as both runs put the focus in column 0.
    const double shift = a->yCenter - b->yCenter;
    std::vector<TreeLayoutNode> nodes = std::move(ancestors.nodes);
    nodes.reserve(nodes.size() + descendants.nodes.size());
    for (TreeLayoutNode& node : descendants.nodes) {
        // The ancestor run's focus card stands for both halves, so its double is left out.
        if (node.id == b->id)
            continue;
        node.rect.y += shift;
        node.generation = -node.generation;
        node.isFocus = false;
        nodes.push_back(std::move(node));
    }

    std::vector<TreeLayoutEdge> edges = std::move(ancestors.edges);
    edges.reserve(edges.size() + descendants.edges.size());
    for (TreeLayoutEdge& edge : descendants.edges) {
        // Edges from the omitted focus card are tied to the kept one; otherwise finalising would
        // find no such node and drop them.
        if (edge.fromId == b->id)
            edge.fromId = a->id;
        if (edge.toId == b->id)
            edge.toId = a->id;
        edges.push_back(std::move(edge));
    }

    return finalize(std::move(nodes), std::move(edges), ancestors.isTruncated || descendants.isTruncated);
}

}  // namespace

// Values outside 1 to 998 are replaced, not clamped: 0, -5 and 999 all give 100.
int effectiveGenerationLimit(int maxGenerations)
{
    return maxGenerations >= 1 && maxGenerations <= 998 ? maxGenerations : 100;
}

// Each call starts with fresh builders, so rows, counters and caps do not carry over from one
// layout to the next.
TreeLayoutResult computeLayout(const GrampsDatabase& database, const GrampsPerson& focusPerson, TreeViewMode mode,
                               int maxGenerations)
{
    const int limit = effectiveGenerationLimit(maxGenerations);
    switch (mode) {
    case TreeViewMode::ancestors: {
        Builder builder(database, "node", limit);
        builder.placeAncestors(focusPerson);
        return finalize(std::move(builder.nodes), std::move(builder.edges), builder.isTruncated);
    }
    case TreeViewMode::descendants: {
        Builder builder(database, "node", limit);
        builder.placeDescendants(focusPerson);
        return finalize(std::move(builder.nodes), std::move(builder.edges), builder.isTruncated);
    }
    case TreeViewMode::hourglass:
        return layoutHourglass(database, focusPerson, limit);
    }
    // Reached only with a value that is none of the three modes.
    return TreeLayoutResult::empty();
}

}  // namespace TreeLayoutEngine
