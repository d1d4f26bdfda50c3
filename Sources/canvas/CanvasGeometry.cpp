/*
 * Computes positions, zooms, curves and colours from plain values and keeps no state between
 * calls. A Viewport converts between tree and canvas space, and the zoom functions return new
 * values held to one range by a shared clamp. An edge becomes a cubic that is cut to an area by
 * intersecting the parameter intervals of its x and y. For the minimap, make comes first because
 * the conversions need its Map; the visible region is then moved into the map, cut to it and
 * tested for display. Colour choices take the first state that applies.
 */
#include "canvas/CanvasGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace CanvasGeometry {

LayoutPoint toCanvas(const Viewport& viewport, LayoutPoint treePoint)
{
    // The pan is added after scaling. With canvas width 800, tree width 400, scale 2 and pan 10,
    // tree x 300 lands at 400 + 2 × (300 − 200) + 10 = 610.
    return {viewport.canvasSize.width / 2.0 + viewport.scale * (treePoint.x - viewport.treeSize.width / 2.0) +
                viewport.pan.width,
            viewport.canvasSize.height / 2.0 + viewport.scale * (treePoint.y - viewport.treeSize.height / 2.0) +
                viewport.pan.height};
}

LayoutPoint toTree(const Viewport& viewport, LayoutPoint canvasPoint)
{
    // Written as a negation so that a NaN scale is caught along with zero and negative ones; the
    // tree's centre stands in for a division that has no useful result.
    if (!(viewport.scale > 0.0))
        return {viewport.treeSize.width / 2.0, viewport.treeSize.height / 2.0};
    // Undoes toCanvas step by step, so the two must change together: canvas x 610 in the example
    // there gives 200 + (610 − 400 − 10) / 2 = 300.
    return {viewport.treeSize.width / 2.0 +
                (canvasPoint.x - viewport.canvasSize.width / 2.0 - viewport.pan.width) / viewport.scale,
            viewport.treeSize.height / 2.0 +
                (canvasPoint.y - viewport.canvasSize.height / 2.0 - viewport.pan.height) / viewport.scale};
}

LayoutRect toCanvasRect(const Viewport& viewport, const LayoutRect& treeRect)
{
    const LayoutPoint origin = toCanvas(viewport, treeRect.origin());
    return {origin.x, origin.y, treeRect.width * viewport.scale, treeRect.height * viewport.scale};
}

LayoutRect visibleTreeRect(const Viewport& viewport)
{
    if (!(viewport.scale > 0.0) || viewport.canvasSize.width <= 0.0 || viewport.canvasSize.height <= 0.0)
        return {};
    const LayoutPoint origin = toTree(viewport, {0.0, 0.0});
    return {origin.x, origin.y, viewport.canvasSize.width / viewport.scale,
            viewport.canvasSize.height / viewport.scale};
}

double clampZoom(double zoom)
{
    // A NaN fails this comparison too and gets the minimum; passed on to std::min it would come
    // back as NaN.
    if (!(zoom > minimumZoom))
        return minimumZoom;
    return std::min(zoom, maximumZoom);
}

double zoomedIn(double zoom)
{
    return clampZoom(zoom * buttonZoomStep);
}

double zoomedOut(double zoom)
{
    return clampZoom(zoom / buttonZoomStep);
}

double pinchEnded(double zoom, double magnification)
{
    return clampZoom(magnification * zoom);
}

int zoomPercent(double zoom, double magnification)
{
    // The product is not clamped, so during a pinch the figure can leave the range that clampZoom
    // keeps.
    const double percent = zoom * magnification * 100.0;
    // Converting NaN or infinity to int is undefined behaviour, hence the early 0. Finite values
    // lose their fraction: zoom 1.25 with magnification 1.25 gives 156.25, shown as 156.
    if (!std::isfinite(percent))
        return 0;
    return static_cast<int>(percent);
}

std::optional<double> scrollZoomFactor(const ScrollInput& input)
{
    if (!input.zoomModifier)
        return std::nullopt;
    if (input.hasPreciseDeltas) {
        // The exponent makes deltas add up: two scrolls of 5 zoom as much as one of 10 (1.002^30,
        // about 1.062), and −10 undoes +10. A zero delta gives exactly 1 and an overflow gives
        // infinity; both count as no zoom.
        const double factor = std::pow(preciseZoomBase, 3.0 * input.deltaY);
        if (factor == 1.0 || !std::isfinite(factor))
            return std::nullopt;
        return factor;
    }
    if (input.deltaY > 0.0)
        return wheelZoomInFactor;
    if (input.deltaY < 0.0)
        return wheelZoomOutFactor;
    return std::nullopt;
}

ZoomAndPan applyScroll(const ZoomAndPan& current, const ScrollInput& input, LayoutPoint pointer, LayoutSize canvasSize)
{
    ZoomAndPan result = current;
    if (!input.zoomModifier) {
        // Wheel lines are converted to canvas points, so 3 lines pan by 30. The current zoom plays
        // no part, because the pan is applied after scaling.
        const double dx = input.hasPreciseDeltas ? input.deltaX : input.deltaX * pointsPerWheelLine;
        const double dy = input.hasPreciseDeltas ? input.deltaY : input.deltaY * pointsPerWheelLine;
        result.pan.width += dx;
        result.pan.height += dy;
        return result;
    }
    const std::optional<double> factor = scrollZoomFactor(input);
    if (!factor)
        return result;
    const double oldZoom = current.zoom;
    const double newZoom = clampZoom(oldZoom * *factor);
    if (canvasSize.width > 0.0 && canvasSize.height > 0.0 && oldZoom > 0.0) {
        // The ratio uses the clamped zoom, so a zoom already at its limit gives 1 and leaves the
        // pan alone. Otherwise the pan takes back what the pointer's offset from the tree centre
        // gains: with canvas width 800, pan 0, pointer x 600 and ratio 1.12, the offset 200 would
        // grow to 224, so the pan becomes −24.
        const double ratio = newZoom / oldZoom;
        result.pan.width -= (ratio - 1.0) * (pointer.x - canvasSize.width / 2.0 - current.pan.width);
        result.pan.height -= (ratio - 1.0) * (pointer.y - canvasSize.height / 2.0 - current.pan.height);
    }
    result.zoom = newZoom;
    return result;
}

EdgeControls edgeControls(LayoutPoint start, LayoutPoint end)
{
    // Both controls share the middle x and each keeps the y of its own end, so the curve leaves
    // and arrives horizontally and never turns back in x or y. visiblePart relies on this.
    const double middle = (start.x + end.x) / 2.0;
    return {{middle, start.y}, {middle, end.y}};
}

LayoutRect edgeBounds(LayoutPoint start, LayoutPoint end)
{
    // The end points suffice because the control points lie within their rectangle, and a cubic
    // stays inside the hull of its four points. A straight horizontal or vertical edge gives a
    // rectangle of zero height or width.
    const double minX = std::min(start.x, end.x);
    const double minY = std::min(start.y, end.y);
    return {minX, minY, std::max(start.x, end.x) - minX, std::max(start.y, end.y) - minY};
}

LayoutPoint pointOn(const Cubic& curve, double t)
{
    // Bernstein weights, which sum to 1 for every t; t = 0 gives the start and t = 1 the end.
    const double u = 1.0 - t;
    const double a = u * u * u;
    const double b = 3.0 * u * u * t;
    const double c = 3.0 * u * t * t;
    const double d = t * t * t;
    return {a * curve.start.x + b * curve.first.x + c * curve.second.x + d * curve.end.x,
            a * curve.start.y + b * curve.first.y + c * curve.second.y + d * curve.end.y};
}

namespace {

// The parameter interval in which a monotonic cubic coordinate (control values p0…p3) lies
// within [low, high]; none when it never does.
std::optional<std::pair<double, double>> parameterRange(double p0, double p1, double p2, double p3, double low,
                                                        double high)
{
    auto value = [&](double t) {
        const double u = 1.0 - t;
        return u * u * u * p0 + 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t * p3;
    };
    // With equal ends a monotonic coordinate is constant, so the whole curve is within the bounds
    // or none of it is. The search below needs a direction of travel and could not handle this
    // case.
    if (p0 == p3) {
        if (p0 < low || p0 > high)
            return std::nullopt;
        return std::pair{0.0, 1.0};
    }
    const bool rising = p3 > p0;
    // The first parameter at which the coordinate reaches `target` in the direction of travel.
    auto reach = [&](double target) {
        double lo = 0.0;
        double hi = 1.0;
        // Bisection works because the coordinate is monotonic; 48 halvings shrink the interval to
        // 2^-48, close to the precision of a double.
        for (int i = 0; i < 48; ++i) {
            const double mid = (lo + hi) / 2.0;
            // True while the target is still ahead: the value is below it on a rising curve, or
            // not below it on a falling one. The lower bound then moves up.
            if ((value(mid) < target) == rising)
                lo = mid;
            else
                hi = mid;
        }
        return (lo + hi) / 2.0;
    };
    // A rising coordinate enters at the low bound and leaves at the high one; a falling one does
    // the reverse.
    const double first = rising ? low : high;
    const double last = rising ? high : low;
    if ((rising && (p3 < low || p0 > high)) || (!rising && (p0 < low || p3 > high)))
        return std::nullopt;
    // Ends already inside keep exactly 0 or 1, which lets visiblePart skip needless cuts. For
    // values 0, 50, 50, 100 and bounds 50 to 200, the start is outside and reach finds about 0.5,
    // while the end stays at 1.
    const double from = (rising ? p0 >= first : p0 <= first) ? 0.0 : reach(first);
    const double to = (rising ? p3 <= last : p3 >= last) ? 1.0 : reach(last);
    return std::pair{from, to};
}

LayoutPoint lerp(LayoutPoint a, LayoutPoint b, double t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

// The curve from parameter 0 to t (de Casteljau).
Cubic head(const Cubic& c, double t)
{
    const LayoutPoint ab = lerp(c.start, c.first, t);
    const LayoutPoint bc = lerp(c.first, c.second, t);
    const LayoutPoint cd = lerp(c.second, c.end, t);
    const LayoutPoint abc = lerp(ab, bc, t);
    const LayoutPoint bcd = lerp(bc, cd, t);
    return {c.start, ab, abc, lerp(abc, bcd, t)};
}

// The curve from parameter t to 1.
Cubic tail(const Cubic& c, double t)
{
    const LayoutPoint ab = lerp(c.start, c.first, t);
    const LayoutPoint bc = lerp(c.first, c.second, t);
    const LayoutPoint cd = lerp(c.second, c.end, t);
    const LayoutPoint abc = lerp(ab, bc, t);
    const LayoutPoint bcd = lerp(bc, cd, t);
    return {lerp(abc, bcd, t), bcd, cd, c.end};
}

}  // namespace

std::optional<CurvePiece> visiblePart(LayoutPoint start, LayoutPoint end, const LayoutRect& area)
{
    const EdgeControls controls = edgeControls(start, end);
    const Cubic curve{start, controls.first, controls.second, end};
    const auto xs = parameterRange(start.x, controls.first.x, controls.second.x, end.x, area.minX(), area.maxX());
    const auto ys = parameterRange(start.y, controls.first.y, controls.second.y, end.y, area.minY(), area.maxY());
    if (!xs || !ys)
        return std::nullopt;
    // The curve is inside the area only where both intervals overlap. They can be disjoint when it
    // passes a corner, meeting the x range and the y range at different times.
    const double from = std::max(xs->first, ys->first);
    const double to = std::min(xs->second, ys->second);
    if (from > to)
        return std::nullopt;
    CurvePiece piece{from, to, curve};
    if (to < 1.0)
        piece.curve = head(piece.curve, to);
    // Cutting the head first rescales the parameter, since the old `to` is now 1. A piece from
    // 0.25 to 0.5 must therefore have its tail cut at 0.25 / 0.5 = 0.5.
    if (from > 0.0)
        piece.curve = tail(piece.curve, to > 0.0 ? from / to : 0.0);
    return piece;
}

bool intersects(const LayoutRect& a, const LayoutRect& b)
{
    // Touching borders count as meeting, so the flat bounds of a straight edge can still intersect
    // an area.
    return a.minX() <= b.maxX() && b.minX() <= a.maxX() && a.minY() <= b.maxY() && b.minY() <= a.maxY();
}

bool contains(const LayoutRect& rect, LayoutPoint point)
{
    // The right and bottom borders are excluded, so a point on the border shared by two adjoining
    // rectangles belongs to just one, and an empty rectangle contains nothing.
    return point.x >= rect.minX() && point.x < rect.maxX() && point.y >= rect.minY() && point.y < rect.maxY();
}

}  // namespace CanvasGeometry

namespace MinimapGeometry {

Map make(LayoutSize treeSize)
{
    Map map;
    map.treeCenter = {treeSize.width / 2.0, treeSize.height / 2.0};
    // A tree without area, or with NaN sizes, gets scale 1, which keeps the division in toTree
    // defined.
    if (!(treeSize.width > 0.0) || !(treeSize.height > 0.0)) {
        map.scale = 1.0;
        map.size = {minimumWidth, minimumHeight};
        map.origin = {0.0, 0.0};
        return map;
    }
    // The tighter direction sets the scale, and small trees are enlarged because nothing caps it
    // at 1. A 2080 × 420 tree gets min(0.1, 0.4) = 0.1 and measures 208 × 42; the height is raised
    // to 64 and the origin moves down 11 to centre the tree.
    map.scale = std::min(fitWidth / treeSize.width, fitHeight / treeSize.height);
    const double scaledWidth = treeSize.width * map.scale;
    const double scaledHeight = treeSize.height * map.scale;
    map.size = {std::max(scaledWidth, minimumWidth), std::max(scaledHeight, minimumHeight)};
    map.origin = {(map.size.width - scaledWidth) / 2.0, (map.size.height - scaledHeight) / 2.0};
    return map;
}

LayoutPoint toMap(const Map& map, LayoutPoint treePoint)
{
    return {map.origin.x + treePoint.x * map.scale, map.origin.y + treePoint.y * map.scale};
}

LayoutPoint toTree(const Map& map, LayoutPoint mapPoint)
{
    return {(mapPoint.x - map.origin.x) / map.scale, (mapPoint.y - map.origin.y) / map.scale};
}

LayoutRect visibleRegion(const Map& map, LayoutSize canvasSize, double zoom, LayoutSize pan)
{
    // NaN needs its own test because it fails the comparison; the floor keeps the divisions below
    // finite for ordinary sizes.
    const double z = zoom <= smallestZoom || std::isnan(zoom) ? smallestZoom : zoom;
    // This is the canvas's top-left corner taken back to tree space, so a positive pan moves the
    // region left and up. With centre 500, canvas width 800, pan 100 and zoom 2, it starts at 500
    // − 500 / 2 = 250 and is 400 wide.
    return {map.treeCenter.x - (canvasSize.width / 2.0 + pan.width) / z,
            map.treeCenter.y - (canvasSize.height / 2.0 + pan.height) / z, canvasSize.width / z, canvasSize.height / z};
}

LayoutRect viewportInMap(const Map& map, const LayoutRect& region)
{
    const LayoutPoint origin = toMap(map, region.origin());
    const double minX = std::max(origin.x, 0.0);
    const double minY = std::max(origin.y, 0.0);
    const double maxX = std::min(origin.x + region.width * map.scale, map.size.width);
    const double maxY = std::min(origin.y + region.height * map.scale, map.size.height);
    // Regions that miss the map or only touch its border leave no positive extent and become the
    // empty rectangle that showsViewport tests for.
    if (!(maxX > minX) || !(maxY > minY))
        return {};
    return {minX, minY, maxX - minX, maxY - minY};
}

bool showsViewport(const Map& map, const LayoutRect& viewport)
{
    if (viewport.isEmpty())
        return false;
    // Covering the whole map (up to rounding) means the canvas shows everything.
    constexpr double slack = 1e-6;
    const bool coversMap = viewport.minX() <= slack && viewport.minY() <= slack &&
                           viewport.maxX() >= map.size.width - slack && viewport.maxY() >= map.size.height - slack;
    return !coversMap;
}

LayoutSize panCentering(const Map& map, LayoutPoint treePoint, double zoom)
{
    // Solves the canvas mapping for the pan that puts the point at the canvas centre: 100 right of
    // the tree centre at zoom 2 needs a pan of −200.
    return {-(treePoint.x - map.treeCenter.x) * zoom, -(treePoint.y - map.treeCenter.y) * zoom};
}

LayoutRect markRect(const Map& map, const LayoutRect& nodeRect)
{
    const LayoutPoint origin = toMap(map, nodeRect.origin());
    // The minimum sizes keep tiny nodes visible. The origin is not adjusted, so an enlarged mark
    // grows to the right and down.
    return {origin.x, origin.y, std::max(nodeRect.width * map.scale, 1.5), std::max(nodeRect.height * map.scale, 1.2)};
}

double markCornerRadius(const LayoutRect& rect)
{
    // Half the height is the limit for a rounded end; a mark 1.2 high gets radius 0.6.
    return std::min(rect.height / 2.0, 1.5);
}

ColorSpec markColor(bool isFocus, bool isMarkedMissing, bool isSelected, Gender gender)
{
    // The order is the priority: here focus outranks a missing mark, whereas the card frame and
    // shadow put missing first.
    if (isFocus)
        return {CanvasColor::accent, 1.0};
    if (isMarkedMissing)
        return {CanvasColor::red, 0.8};
    if (isSelected)
        return {CanvasColor::blue, 1.0};
    switch (gender) {
    case Gender::male:
        return {CanvasColor::blue, 0.45};
    case Gender::female:
        return {CanvasColor::pink, 0.45};
    case Gender::unknown:
        break;
    }
    return {CanvasColor::secondary, 0.45};
}

}  // namespace MinimapGeometry

namespace CardStyle {

Frame frame(const State& state)
{
    // Only the first matching state shows, so a missing card that is also focused or selected
    // keeps its red frame.
    if (state.isMarkedMissing)
        return {{CanvasColor::red, 1.0}, 2.5};
    if (state.isFocus)
        return {{CanvasColor::accent, 1.0}, 2.5};
    if (state.isSelected)
        return {{CanvasColor::blue, 0.85}, 2.0};
    if (state.isHovered)
        return {{CanvasColor::primary, 0.25}, 1.0};
    return {{CanvasColor::primary, 0.1}, 1.0};
}

Shadow shadow(const State& state)
{
    // Hovering lowers the shadow whichever colour is chosen below, so missing and focused cards
    // respond to it as well. Selection has no shadow of its own.
    const double offsetY = state.isHovered ? 3.0 : 1.0;
    if (state.isMarkedMissing)
        return {{CanvasColor::red, 0.25}, 6.0, offsetY};
    if (state.isFocus)
        return {{CanvasColor::accent, 0.2}, 6.0, offsetY};
    if (state.isHovered)
        return {{CanvasColor::black, 0.1}, 5.0, offsetY};
    return {{CanvasColor::black, 0.04}, 2.0, offsetY};
}

ColorSpec genderColor(Gender gender)
{
    switch (gender) {
    case Gender::male:
        return {CanvasColor::blue, 1.0};
    case Gender::female:
        return {CanvasColor::pink, 1.0};
    case Gender::unknown:
        break;
    }
    return {CanvasColor::secondary, 1.0};
}

ColorSpec genderBarColor(Gender gender, bool isMarkedMissing)
{
    if (isMarkedMissing)
        return {CanvasColor::red, 0.9};
    ColorSpec color = genderColor(gender);
    color.opacity = 0.85;
    return color;
}

}  // namespace CardStyle
