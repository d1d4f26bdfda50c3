#pragma once
// The drawing plan of a tree around one focus person: one card per placed person and one
// connector per parent–child link, in layout coordinates (points, x to the right, y downward).
// A TreeLayoutResult is a plain value; every relayout replaces it whole.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Records.hpp"

struct LayoutPoint {
    double x = 0.0;
    double y = 0.0;

    bool operator==(const LayoutPoint&) const = default;
};

struct LayoutSize {
    double width = 0.0;
    double height = 0.0;

    bool operator==(const LayoutSize&) const = default;
};

struct LayoutRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    double minX() const { return x; }
    double midX() const { return x + width / 2.0; }
    double maxX() const { return x + width; }
    double minY() const { return y; }
    double midY() const { return y + height / 2.0; }
    double maxY() const { return y + height; }
    LayoutPoint origin() const { return {x, y}; }
    LayoutSize size() const { return {width, height}; }
    LayoutPoint center() const { return {midX(), midY()}; }
    bool isEmpty() const { return width <= 0.0 || height <= 0.0; }

    bool operator==(const LayoutRect&) const = default;
};

enum class TreeViewMode { ancestors, descendants, hourglass };

inline constexpr std::array<TreeViewMode, 3> allTreeViewModes{TreeViewMode::ancestors, TreeViewMode::descendants,
                                                              TreeViewMode::hourglass};

// The raw value is also the mode's id and the text of the mode picker.
constexpr const char* toRawValue(TreeViewMode mode)
{
    switch (mode) {
    case TreeViewMode::ancestors:
        return "Ancestors (Pedigree)";
    case TreeViewMode::descendants:
        return "Descendants";
    case TreeViewMode::hourglass:
        return "Hourglass (Both)";
    }
    return "";
}

// Exactly one of the three raw values (letter case included); nothing for any other text.
constexpr std::optional<TreeViewMode> treeViewModeFromRawValue(std::string_view raw)
{
    for (TreeViewMode mode : allTreeViewModes) {
        if (raw == toRawValue(mode))
            return mode;
    }
    return std::nullopt;
}

// Symbol name of the mode picker's icon.
constexpr const char* iconName(TreeViewMode mode)
{
    switch (mode) {
    case TreeViewMode::ancestors:
        return "arrow.turn.right.up";
    case TreeViewMode::descendants:
        return "arrow.turn.right.down";
    case TreeViewMode::hourglass:
        return "hourglass";
    }
    return "";
}

// Help text of the mode picker.
constexpr const char* tooltip(TreeViewMode mode)
{
    switch (mode) {
    case TreeViewMode::ancestors:
        return "Ancestors (Pedigree): Shows direct ancestors branching to the right";
    case TreeViewMode::descendants:
        return "Descendants: Shows children, grandchildren, and further generations";
    case TreeViewMode::hourglass:
        return "Hourglass: Combines both ancestors and descendants around the focus person";
    }
    return "";
}

// One placed card.
struct TreeLayoutNode {
    std::string id;       // unique within one result
    GrampsPerson person;  // a copy, as it was when the layout was made
    LayoutRect rect;      // always cardWidth × cardHeight
    int generation = 0;   // 0 focus, 1 parents or children, …; negative for the descendant half of an hourglass
    bool isFocus = false;

    LayoutPoint centerLeft() const { return {rect.minX(), rect.midY()}; }
    LayoutPoint centerRight() const { return {rect.maxX(), rect.midY()}; }
    LayoutPoint centerTop() const { return {rect.midX(), rect.minY()}; }
    LayoutPoint centerBottom() const { return {rect.midX(), rect.maxY()}; }

    bool operator==(const TreeLayoutNode&) const = default;
};

// One parent–child connector, drawn as a line from start to end.
struct TreeLayoutEdge {
    std::string id;
    std::string fromId;
    std::string toId;
    LayoutPoint start;
    LayoutPoint end;
    std::optional<std::string> label;
    bool isSpouse = false;

    bool operator==(const TreeLayoutEdge&) const = default;
};

struct TreeLayoutResult {
    std::vector<TreeLayoutNode> nodes;
    std::vector<TreeLayoutEdge> edges;
    LayoutRect boundingBox;    // origin (0, 0); the zero rectangle for an empty layout
    bool isTruncated = false;  // some person was left out because the node cap was reached

    // No nodes, no edges, a zero rectangle, not truncated.
    static const TreeLayoutResult& empty()
    {
        static const TreeLayoutResult value;
        return value;
    }

    bool operator==(const TreeLayoutResult&) const = default;
};
