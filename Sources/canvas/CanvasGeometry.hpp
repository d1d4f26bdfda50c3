#pragma once
// The arithmetic of the tree canvas, its minimap and its person cards, free of any drawing
// machinery so that it can be checked on its own.
//
// Coordinates. The tree layer is the layout's bounding box: origin (0, 0), size bw × bh, y
// downwards. On a canvas of W × H at scale s and pan p, a tree point t is shown at
// (W/2, H/2) + s × (t − (bw/2, bh/2)) + p. A zero pan therefore centres the box in the canvas,
// and the pan is measured in canvas points after scaling.
#include <optional>

#include "model/Records.hpp"
#include "state/TreeLayout.hpp"

// The named colours the canvas paints with; the widgets turn them into real colours for the
// current palette.
enum class CanvasColor { red, orange, green, blue, pink, purple, gray, primary, secondary, accent, black };

struct ColorSpec {
    CanvasColor color = CanvasColor::primary;
    double opacity = 1.0;

    bool operator==(const ColorSpec&) const = default;
};

namespace CanvasGeometry {

inline constexpr double minimumZoom = 0.2;
inline constexpr double maximumZoom = 3.0;
inline constexpr double buttonZoomStep = 1.25;
// One notch of a mouse wheel with the zoom modifier: up and down are deliberately not
// reciprocal (one of each leaves 0.9968 of the zoom).
inline constexpr double wheelZoomInFactor = 1.12;
inline constexpr double wheelZoomOutFactor = 0.89;
// Base of the zoom factor for precise (trackpad) deltas: 1.002^(3 × delta).
inline constexpr double preciseZoomBase = 1.002;
// A wheel delta counts this many canvas points of pan per scrolled line.
inline constexpr double pointsPerWheelLine = 10.0;
inline constexpr double gridSpacing = 24.0;
inline constexpr double gridDotDiameter = 2.0;
inline constexpr double dragThreshold = 2.0;

// What the canvas shows: the canvas size, the tree layer's size, the scale and the pan.
struct Viewport {
    LayoutSize canvasSize;
    LayoutSize treeSize;
    double scale = 1.0;
    LayoutSize pan;
};

LayoutPoint toCanvas(const Viewport& viewport, LayoutPoint treePoint);
LayoutPoint toTree(const Viewport& viewport, LayoutPoint canvasPoint);
LayoutRect toCanvasRect(const Viewport& viewport, const LayoutRect& treeRect);
// The part of tree space that the canvas covers; empty when the canvas or the scale is not
// positive.
LayoutRect visibleTreeRect(const Viewport& viewport);

// Zoom within 0.2 … 3.0 (NaN gives the minimum).
double clampZoom(double zoom);
double zoomedIn(double zoom);
double zoomedOut(double zoom);
// The zoom after a pinch of `magnification` ends.
double pinchEnded(double zoom, double magnification);
// The zoom bar's percentage: the integer part of zoom × magnification × 100.
int zoomPercent(double zoom, double magnification);

// One scroll-wheel event as the canvas sees it. Precise deltas (trackpads) are in canvas
// points; wheel deltas are in lines.
struct ScrollInput {
    bool zoomModifier = false;
    bool hasPreciseDeltas = false;
    double deltaX = 0.0;
    double deltaY = 0.0;
};

struct ZoomAndPan {
    double zoom = 1.0;
    LayoutSize pan;

    bool operator==(const ZoomAndPan&) const = default;
};

// The zoom factor of a scroll with the zoom modifier; none when it would change nothing.
std::optional<double> scrollZoomFactor(const ScrollInput& input);
// Applies one scroll event: without the zoom modifier it pans; with it, it zooms about the
// pointer so that the tree point under the pointer stays where it is (unless the zoom is
// clamped). No pan correction happens on a canvas without area.
ZoomAndPan applyScroll(const ZoomAndPan& current, const ScrollInput& input, LayoutPoint pointer, LayoutSize canvasSize);

// The two control points of an edge's cubic curve: (m, y0) and (m, y1), m the middle x.
struct EdgeControls {
    LayoutPoint first;
    LayoutPoint second;
};
EdgeControls edgeControls(LayoutPoint start, LayoutPoint end);
// The rectangle that holds the whole curve of an edge.
LayoutRect edgeBounds(LayoutPoint start, LayoutPoint end);

struct Cubic {
    LayoutPoint start;
    LayoutPoint first;
    LayoutPoint second;
    LayoutPoint end;
};
LayoutPoint pointOn(const Cubic& curve, double t);

// The part of an edge's curve inside `area`: the curve between the parameters `from` and
// `to`, as a curve of its own. An edge's curve runs monotonically in x and in y, so what lies
// inside a rectangle is one piece. Edges between distant cards can be far longer than the
// screen; drawing only their visible piece keeps a repaint cheap.
struct CurvePiece {
    double from = 0.0;
    double to = 1.0;
    Cubic curve;
};
std::optional<CurvePiece> visiblePart(LayoutPoint start, LayoutPoint end, const LayoutRect& area);

bool intersects(const LayoutRect& a, const LayoutRect& b);
bool contains(const LayoutRect& rect, LayoutPoint point);

}  // namespace CanvasGeometry

// The minimap: the whole layout fitted into at most 208 × 168 points, never smaller than
// 96 × 64, letterboxed, with the canvas's visible part framed.
namespace MinimapGeometry {

inline constexpr double fitWidth = 208.0;
inline constexpr double fitHeight = 168.0;
inline constexpr double minimumWidth = 96.0;
inline constexpr double minimumHeight = 64.0;
// Zooms at or below this are taken as this when the visible part is computed.
inline constexpr double smallestZoom = 0.01;

struct Map {
    double scale = 1.0;
    LayoutSize size;
    LayoutPoint origin;      // where tree point (0, 0) lies in the map
    LayoutPoint treeCenter;  // the middle of the tree layer, in tree space
};

Map make(LayoutSize treeSize);
LayoutPoint toMap(const Map& map, LayoutPoint treePoint);
LayoutPoint toTree(const Map& map, LayoutPoint mapPoint);
// The tree-space rectangle the canvas shows (gesture state left out).
LayoutRect visibleRegion(const Map& map, LayoutSize canvasSize, double zoom, LayoutSize pan);
// `visibleRegion` in map coordinates, cut to the map; empty when they do not meet.
LayoutRect viewportInMap(const Map& map, const LayoutRect& visibleRegion);
// Whether the outside is dimmed and the viewport framed: not when the canvas shows nothing of
// the map or shows all of it.
bool showsViewport(const Map& map, const LayoutRect& viewportInMap);
// The pan that brings a tree point to the middle of the canvas.
LayoutSize panCentering(const Map& map, LayoutPoint treePoint, double zoom);
// A node's mark: its rectangle in the map, at least 1.5 × 1.2.
LayoutRect markRect(const Map& map, const LayoutRect& nodeRect);
double markCornerRadius(const LayoutRect& markRect);
ColorSpec markColor(bool isFocus, bool isMarkedMissing, bool isSelected, Gender gender);

}  // namespace MinimapGeometry

// How a person card looks in each state.
namespace CardStyle {

inline constexpr double width = 220.0;
inline constexpr double height = 72.0;
inline constexpr double cornerRadius = 10.0;

struct State {
    bool isMarkedMissing = false;
    bool isFocus = false;
    bool isSelected = false;
    bool isHovered = false;

    bool operator==(const State&) const = default;
};

struct Frame {
    ColorSpec color;
    double lineWidth = 1.0;

    bool operator==(const Frame&) const = default;
};

struct Shadow {
    ColorSpec color;
    double radius = 0.0;
    double offsetY = 0.0;

    bool operator==(const Shadow&) const = default;
};

Frame frame(const State& state);
Shadow shadow(const State& state);
// Blue, pink or the secondary colour, opaque.
ColorSpec genderColor(Gender gender);
// The bar down the card's left side.
ColorSpec genderBarColor(Gender gender, bool isMarkedMissing);

}  // namespace CardStyle
