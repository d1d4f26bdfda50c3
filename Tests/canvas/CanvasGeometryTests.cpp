// The arithmetic of the canvas: scrolling and zooming, the minimap's fit and viewport, and
// the looks of a card in each state.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "canvas/CanvasGeometry.hpp"

namespace {

using CanvasGeometry::ScrollInput;
using CanvasGeometry::ZoomAndPan;

constexpr double tolerance = 1e-9;

ScrollInput wheel(double dx, double dy, bool zoom = false)
{
    return {zoom, false, dx, dy};
}

ScrollInput trackpad(double dx, double dy, bool zoom = false)
{
    return {zoom, true, dx, dy};
}

void expectSize(LayoutSize actual, LayoutSize expected, const std::string& context)
{
    EXPECT_NEAR(actual.width, expected.width, 1e-6) << context;
    EXPECT_NEAR(actual.height, expected.height, 1e-6) << context;
}

TEST(CanvasScroll, WithoutTheZoomModifierAScrollPansByTenPointsPerLineOrByThePreciseDelta)
{
    struct Case {
        std::string name;
        ScrollInput input;
        LayoutSize expectedShift;
    };
    const std::vector<Case> cases = {
        {"one line down", wheel(0, 1), {0, 10}},
        {"lines both ways", wheel(-2, 0.5), {-20, 5}},
        {"precise deltas are taken as they are", trackpad(3.5, -7), {3.5, -7}},
        {"nothing scrolled", wheel(0, 0), {0, 0}},
    };
    const ZoomAndPan start{1.7, {5, -3}};
    for (const Case& c : cases) {
        const ZoomAndPan result = CanvasGeometry::applyScroll(start, c.input, {100, 100}, {800, 600});
        EXPECT_EQ(result.zoom, start.zoom) << c.name;
        expectSize(result.pan, {start.pan.width + c.expectedShift.width, start.pan.height + c.expectedShift.height},
                   c.name);
    }
}

TEST(CanvasScroll, WithTheZoomModifierAScrollZoomsByFixedWheelStepsOrByThePreciseDelta)
{
    struct Case {
        std::string name;
        double startZoom;
        ScrollInput input;
        double expectedZoom;
    };
    const std::vector<Case> cases = {
        {"wheel up", 1.0, wheel(0, 1, true), 1.12},
        {"wheel down", 1.0, wheel(0, -1, true), 0.89},
        {"a larger wheel delta is still one step", 1.0, wheel(0, 4, true), 1.12},
        {"a sideways wheel changes nothing", 1.0, wheel(3, 0, true), 1.0},
        {"trackpad without vertical movement", 1.0, trackpad(5, 0, true), 1.0},
        {"trackpad ten points up", 1.0, trackpad(0, 10, true), std::pow(1.002, 30.0)},
        {"trackpad ten points down", 2.0, trackpad(0, -10, true), 2.0 * std::pow(1.002, -30.0)},
        {"up at the maximum", 3.0, wheel(0, 1, true), 3.0},
        {"down at the minimum", 0.2, wheel(0, -1, true), 0.2},
        {"up near the maximum is clamped", 2.9, wheel(0, 1, true), 3.0},
    };
    for (const Case& c : cases) {
        const ZoomAndPan start{c.startZoom, {40, -25}};
        const ZoomAndPan result = CanvasGeometry::applyScroll(start, c.input, {310, 120}, {800, 600});
        EXPECT_NEAR(result.zoom, c.expectedZoom, tolerance) << c.name;
        if (c.expectedZoom == c.startZoom) {
            EXPECT_EQ(result.pan, start.pan) << c.name << ": an unchanged zoom moves nothing";
        }
    }
    EXPECT_NEAR(std::pow(1.002, 30.0), 1.0618, 1e-4);

    // One notch up and one down are not reciprocal.
    ZoomAndPan state{1.0, {}};
    state = CanvasGeometry::applyScroll(state, wheel(0, 1, true), {0, 0}, {800, 600});
    state = CanvasGeometry::applyScroll(state, wheel(0, -1, true), {0, 0}, {800, 600});
    EXPECT_NEAR(state.zoom, 0.9968, tolerance);
}

TEST(CanvasScroll, ZoomingKeepsTheTreePointUnderThePointerInPlace)
{
    struct Case {
        LayoutSize canvas;
        LayoutSize tree;
        ZoomAndPan start;
        LayoutPoint pointer;
        ScrollInput input;
    };
    const std::vector<Case> cases = {
        {{800, 600}, {2000, 1200}, {1.0, {0, 0}}, {600, 150}, wheel(0, 1, true)},
        {{800, 600}, {2000, 1200}, {0.7, {-120, 45}}, {10, 590}, wheel(0, -2, true)},
        {{1280, 720}, {600, 400}, {2.3, {300, -80}}, {640, 360}, trackpad(0, 17, true)},
        {{1280, 720}, {9000, 400}, {0.35, {-2000, 10}}, {1279, 0}, trackpad(0, -40, true)},
    };
    for (const Case& c : cases) {
        const CanvasGeometry::Viewport before{c.canvas, c.tree, c.start.zoom, c.start.pan};
        const LayoutPoint underPointer = CanvasGeometry::toTree(before, c.pointer);
        const ZoomAndPan result = CanvasGeometry::applyScroll(c.start, c.input, c.pointer, c.canvas);
        ASSERT_NE(result.zoom, c.start.zoom);
        const CanvasGeometry::Viewport after{c.canvas, c.tree, result.zoom, result.pan};
        const LayoutPoint shown = CanvasGeometry::toCanvas(after, underPointer);
        EXPECT_NEAR(shown.x, c.pointer.x, 1e-6);
        EXPECT_NEAR(shown.y, c.pointer.y, 1e-6);
    }

    // A canvas without area zooms but moves nothing.
    const ZoomAndPan flat = CanvasGeometry::applyScroll({1.0, {7, 8}}, wheel(0, 1, true), {50, 50}, {0, 300});
    EXPECT_NEAR(flat.zoom, 1.12, tolerance);
    EXPECT_EQ(flat.pan, (LayoutSize{7, 8}));
}

TEST(CanvasScroll, RepeatedZoomingStopsAtTheLimits)
{
    double zoom = 1.0;
    for (int i = 0; i < 4; ++i)
        zoom = CanvasGeometry::zoomedIn(zoom);
    EXPECT_NEAR(zoom, std::pow(1.25, 4.0), tolerance);
    zoom = CanvasGeometry::zoomedIn(zoom);
    EXPECT_EQ(zoom, 3.0) << "1.25^5 is above the maximum";
    EXPECT_EQ(CanvasGeometry::zoomedIn(zoom), 3.0);

    zoom = 1.0;
    for (int i = 0; i < 7; ++i)
        zoom = CanvasGeometry::zoomedOut(zoom);
    EXPECT_GT(zoom, 0.2);
    zoom = CanvasGeometry::zoomedOut(zoom);
    EXPECT_EQ(zoom, 0.2);
    EXPECT_EQ(CanvasGeometry::zoomedOut(zoom), 0.2);

    // Scrolling: once the limit is reached neither zoom nor pan move any more.
    ZoomAndPan state{1.0, {0, 0}};
    for (int i = 0; i < 30; ++i)
        state = CanvasGeometry::applyScroll(state, wheel(0, 1, true), {700, 500}, {800, 600});
    EXPECT_EQ(state.zoom, 3.0);
    const ZoomAndPan atMaximum = state;
    state = CanvasGeometry::applyScroll(state, wheel(0, 1, true), {700, 500}, {800, 600});
    EXPECT_EQ(state, atMaximum);
    for (int i = 0; i < 60; ++i)
        state = CanvasGeometry::applyScroll(state, trackpad(0, -25, true), {20, 30}, {800, 600});
    EXPECT_EQ(state.zoom, 0.2);

    EXPECT_EQ(CanvasGeometry::pinchEnded(2.5, 1.5), 3.0);
    EXPECT_EQ(CanvasGeometry::pinchEnded(0.3, 0.5), 0.2);
    EXPECT_NEAR(CanvasGeometry::pinchEnded(1.0, 1.3), 1.3, tolerance);
    EXPECT_EQ(CanvasGeometry::clampZoom(std::nan("")), 0.2);
}

TEST(CanvasScroll, ThePercentLabelShowsTheIntegerPartOfTheShownScale)
{
    EXPECT_EQ(CanvasGeometry::zoomPercent(1.0, 1.0), 100);
    EXPECT_EQ(CanvasGeometry::zoomPercent(1.12, 1.0), 112);
    EXPECT_EQ(CanvasGeometry::zoomPercent(3.0, 1.0), 300);
    EXPECT_EQ(CanvasGeometry::zoomPercent(1.0, 1.5), 150) << "a pinch in progress counts";
    EXPECT_EQ(CanvasGeometry::zoomPercent(0.999, 1.0), 99);
}

TEST(CanvasMapping, TheMinimapsVisibleRegionIsWhatTheCanvasShows)
{
    struct Case {
        LayoutSize canvas;
        LayoutSize tree;
        double zoom;
        LayoutSize pan;
    };
    const std::vector<Case> cases = {
        {{800, 600}, {600, 400}, 1.0, {0, 0}},
        {{1024, 768}, {5000, 900}, 0.45, {-310, 22}},
        {{300, 900}, {700, 3000}, 2.6, {140, -600}},
    };
    for (const Case& c : cases) {
        const CanvasGeometry::Viewport viewport{c.canvas, c.tree, c.zoom, c.pan};
        const LayoutRect shown = CanvasGeometry::visibleTreeRect(viewport);
        const MinimapGeometry::Map map = MinimapGeometry::make(c.tree);
        const LayoutRect region = MinimapGeometry::visibleRegion(map, c.canvas, c.zoom, c.pan);
        EXPECT_NEAR(shown.x, region.x, 1e-9);
        EXPECT_NEAR(shown.y, region.y, 1e-9);
        EXPECT_NEAR(shown.width, region.width, 1e-9);
        EXPECT_NEAR(shown.height, region.height, 1e-9);

        // The canvas's top-left and bottom-right corners show the region's corners.
        const LayoutPoint topLeft = CanvasGeometry::toCanvas(viewport, region.origin());
        const LayoutPoint bottomRight = CanvasGeometry::toCanvas(viewport, LayoutPoint{region.maxX(), region.maxY()});
        EXPECT_NEAR(topLeft.x, 0, 1e-6);
        EXPECT_NEAR(topLeft.y, 0, 1e-6);
        EXPECT_NEAR(bottomRight.x, c.canvas.width, 1e-6);
        EXPECT_NEAR(bottomRight.y, c.canvas.height, 1e-6);
    }

    // A zero pan puts the middle of the tree in the middle of the canvas.
    const CanvasGeometry::Viewport centred{{800, 600}, {1000, 500}, 0.6, {0, 0}};
    EXPECT_EQ(CanvasGeometry::toCanvas(centred, LayoutPoint{500, 250}), (LayoutPoint{400, 300}));
}

TEST(Minimap, FitsTheTreeIntoAtMost208By168AndNeverBelow96By64)
{
    struct Case {
        LayoutSize box;
        double scale;
        LayoutSize size;
        LayoutPoint origin;
    };
    const std::vector<Case> cases = {
        {{2000, 400}, 0.104, {208, 64}, {0, 11.2}},
        {{600, 2000}, 0.084, {96, 168}, {22.8, 0}},
        {{600, 400}, 208.0 / 600.0, {208, 400 * 208.0 / 600.0}, {0, 0}},
        {{100, 100}, 1.68, {168, 168}, {0, 0}},
        {{0, 400}, 1.0, {96, 64}, {0, 0}},
        {{600, -1}, 1.0, {96, 64}, {0, 0}},
    };
    for (const Case& c : cases) {
        const std::string context = std::to_string(c.box.width) + " x " + std::to_string(c.box.height);
        const MinimapGeometry::Map map = MinimapGeometry::make(c.box);
        EXPECT_NEAR(map.scale, c.scale, 1e-9) << context;
        expectSize(map.size, c.size, context);
        EXPECT_NEAR(map.origin.x, c.origin.x, 1e-9) << context;
        EXPECT_NEAR(map.origin.y, c.origin.y, 1e-9) << context;
    }
    EXPECT_NEAR(MinimapGeometry::make({600, 400}).size.height, 138.67, 0.005);
}

TEST(Minimap, DimsAndFramesOnlyAPartialView)
{
    const LayoutSize box{600, 400};
    const MinimapGeometry::Map map = MinimapGeometry::make(box);
    struct Case {
        std::string name;
        LayoutSize canvas;
        double zoom;
        LayoutSize pan;
        bool framed;
    };
    const std::vector<Case> cases = {
        {"the canvas shows the whole tree", {900, 700}, 1.0, {0, 0}, false},
        {"the canvas is exactly the tree", {600, 400}, 1.0, {0, 0}, false},
        {"zoomed in", {900, 700}, 2.0, {0, 0}, true},
        {"panned partly away", {900, 700}, 1.0, {500, 0}, true},
        {"panned far off the tree", {900, 700}, 1.0, {5000, 5000}, false},
        {"a zoom of zero is taken as 0.01", {900, 700}, 0.0, {0, 0}, false},
    };
    for (const Case& c : cases) {
        const LayoutRect viewport =
            MinimapGeometry::viewportInMap(map, MinimapGeometry::visibleRegion(map, c.canvas, c.zoom, c.pan));
        EXPECT_EQ(MinimapGeometry::showsViewport(map, viewport), c.framed) << c.name;
        EXPECT_GE(viewport.x, 0.0) << c.name;
        EXPECT_LE(viewport.maxX(), map.size.width + 1e-9) << c.name;
    }

    // Zoomed to 2 and centred: the frame covers the middle half of the map.
    const LayoutRect half =
        MinimapGeometry::viewportInMap(map, MinimapGeometry::visibleRegion(map, {600, 400}, 2.0, {0, 0}));
    EXPECT_NEAR(half.x, map.size.width / 4, 1e-9);
    EXPECT_NEAR(half.width, map.size.width / 2, 1e-9);
    EXPECT_NEAR(half.y, map.size.height / 4, 1e-9);
}

TEST(Minimap, AClickBringsTheTreePointUnderItToTheMiddleOfTheCanvas)
{
    // The map's centre at zoom 2: no pan.
    const MinimapGeometry::Map map = MinimapGeometry::make({2000, 400});
    const LayoutPoint centre{map.size.width / 2, map.size.height / 2};
    expectSize(MinimapGeometry::panCentering(map, MinimapGeometry::toTree(map, centre), 2.0), {0, 0}, "centre");

    // Ten map points right of the tree's centre at map scale 0.2 and zoom 2.
    const MinimapGeometry::Map fifth = MinimapGeometry::make({1040, 600});
    ASSERT_NEAR(fifth.scale, 0.2, 1e-12);
    const LayoutPoint treeCentre = MinimapGeometry::toMap(fifth, fifth.treeCenter);
    const LayoutPoint clicked = MinimapGeometry::toTree(fifth, {treeCentre.x + 10, treeCentre.y});
    expectSize(MinimapGeometry::panCentering(fifth, clicked, 2.0), {-100, 0}, "10 points right");

    // Even a point in the letterbox margin is centred; the pan then shows it in the middle.
    const LayoutPoint margin = MinimapGeometry::toTree(map, {5, 1});
    const LayoutSize pan = MinimapGeometry::panCentering(map, margin, 1.5);
    const CanvasGeometry::Viewport viewport{{800, 600}, {2000, 400}, 1.5, pan};
    const LayoutPoint shown = CanvasGeometry::toCanvas(viewport, margin);
    EXPECT_NEAR(shown.x, 400, 1e-9);
    EXPECT_NEAR(shown.y, 300, 1e-9);
}

TEST(Minimap, MarksAreColouredByTheFirstRuleThatApplies)
{
    struct Case {
        std::string name;
        bool focus;
        bool missing;
        bool selected;
        Gender gender;
        ColorSpec expected;
    };
    const std::vector<Case> cases = {
        {"focus beats missing and selected", true, true, true, Gender::female, {CanvasColor::accent, 1.0}},
        {"missing beats selected", false, true, true, Gender::male, {CanvasColor::red, 0.8}},
        {"selected", false, false, true, Gender::female, {CanvasColor::blue, 1.0}},
        {"male", false, false, false, Gender::male, {CanvasColor::blue, 0.45}},
        {"female", false, false, false, Gender::female, {CanvasColor::pink, 0.45}},
        {"unknown", false, false, false, Gender::unknown, {CanvasColor::secondary, 0.45}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MinimapGeometry::markColor(c.focus, c.missing, c.selected, c.gender), c.expected) << c.name;

    // A card is 220 × 72; at a tiny scale its mark keeps a visible minimum.
    const MinimapGeometry::Map map = MinimapGeometry::make({40000, 2000});
    const LayoutRect mark = MinimapGeometry::markRect(map, {1000, 500, 220, 72});
    EXPECT_NEAR(mark.x, map.origin.x + 1000 * map.scale, 1e-9);
    EXPECT_EQ(mark.width, 1.5);
    EXPECT_EQ(mark.height, 1.2);
    EXPECT_EQ(MinimapGeometry::markCornerRadius(mark), 0.6);
    EXPECT_EQ(MinimapGeometry::markCornerRadius({0, 0, 20, 8}), 1.5);
}

TEST(PersonCardStyle, FrameAndShadowFollowTheCardsState)
{
    using CardStyle::State;
    struct Case {
        std::string name;
        State state;
        CardStyle::Frame frame;
        CardStyle::Shadow shadow;
    };
    const ColorSpec red{CanvasColor::red, 1.0};
    const std::vector<Case> cases = {
        {"missing, focus and selected", {true, true, true, false}, {red, 2.5}, {{CanvasColor::red, 0.25}, 6, 1}},
        {"missing while hovered", {true, false, false, true}, {red, 2.5}, {{CanvasColor::red, 0.25}, 6, 3}},
        {"selected focus",
         {false, true, true, false},
         {{CanvasColor::accent, 1.0}, 2.5},
         {{CanvasColor::accent, 0.2}, 6, 1}},
        {"selected", {false, false, true, false}, {{CanvasColor::blue, 0.85}, 2.0}, {{CanvasColor::black, 0.04}, 2, 1}},
        {"selected and hovered: only the shadow changes",
         {false, false, true, true},
         {{CanvasColor::blue, 0.85}, 2.0},
         {{CanvasColor::black, 0.1}, 5, 3}},
        {"plain", {false, false, false, false}, {{CanvasColor::primary, 0.1}, 1.0}, {{CanvasColor::black, 0.04}, 2, 1}},
        {"hovered",
         {false, false, false, true},
         {{CanvasColor::primary, 0.25}, 1.0},
         {{CanvasColor::black, 0.1}, 5, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CardStyle::frame(c.state), c.frame) << c.name;
        EXPECT_EQ(CardStyle::shadow(c.state), c.shadow) << c.name;
    }

    EXPECT_EQ(CardStyle::genderBarColor(Gender::male, false), (ColorSpec{CanvasColor::blue, 0.85}));
    EXPECT_EQ(CardStyle::genderBarColor(Gender::female, false), (ColorSpec{CanvasColor::pink, 0.85}));
    EXPECT_EQ(CardStyle::genderBarColor(Gender::unknown, false), (ColorSpec{CanvasColor::secondary, 0.85}));
    EXPECT_EQ(CardStyle::genderBarColor(Gender::female, true), (ColorSpec{CanvasColor::red, 0.9}));
}

TEST(CanvasEdges, CurvesBendHalfwayAndTheirBoundsHoldTheWholeCurve)
{
    const CanvasGeometry::EdgeControls controls = CanvasGeometry::edgeControls({300, 100}, {80, 400});
    EXPECT_EQ(controls.first, (LayoutPoint{190, 100}));
    EXPECT_EQ(controls.second, (LayoutPoint{190, 400}));

    // Sample the cubic curve: every point lies in the bounds used for culling.
    const LayoutPoint p0{300, 100};
    const LayoutPoint p3{80, 400};
    const LayoutRect bounds = CanvasGeometry::edgeBounds(p0, p3);
    for (int i = 0; i <= 20; ++i) {
        const double t = i / 20.0;
        const double u = 1 - t;
        const double x =
            u * u * u * p0.x + 3 * u * u * t * controls.first.x + 3 * u * t * t * controls.second.x + t * t * t * p3.x;
        const double y =
            u * u * u * p0.y + 3 * u * u * t * controls.first.y + 3 * u * t * t * controls.second.y + t * t * t * p3.y;
        EXPECT_GE(x, bounds.minX() - 1e-9);
        EXPECT_LE(x, bounds.maxX() + 1e-9);
        EXPECT_GE(y, bounds.minY() - 1e-9);
        EXPECT_LE(y, bounds.maxY() + 1e-9);
    }
}

TEST(CanvasEdges, OnlyThePieceOfACurveInsideTheVisibleAreaIsKept)
{
    struct Case {
        std::string name;
        LayoutPoint start;
        LayoutPoint end;
        LayoutRect area;
        bool visible;
    };
    const std::vector<Case> cases = {
        {"wholly inside", {100, 100}, {300, 200}, {0, 0, 1000, 1000}, true},
        {"a long edge crossing a small view", {0, 0}, {300, 90000}, {-50, 40000, 500, 1000}, true},
        {"leaving through the top, drawn right to left", {900, 5000}, {600, -3000}, {500, 0, 600, 800}, true},
        {"starting inside, ending far below", {10, 10}, {400, 20000}, {0, 0, 800, 600}, true},
        {"a horizontal edge", {0, 50}, {5000, 50}, {1000, 0, 200, 100}, true},
        {"passing beside the area", {0, 0}, {300, 90000}, {400, 0, 100, 100000}, false},
        {"wholly above the area", {0, 0}, {300, 100}, {0, 200, 500, 500}, false},
    };
    for (const Case& c : cases) {
        const auto piece = CanvasGeometry::visiblePart(c.start, c.end, c.area);
        ASSERT_EQ(piece.has_value(), c.visible) << c.name;
        if (!piece)
            continue;
        const CanvasGeometry::EdgeControls controls = CanvasGeometry::edgeControls(c.start, c.end);
        const CanvasGeometry::Cubic whole{c.start, controls.first, controls.second, c.end};
        const LayoutRect slack{c.area.x - 1e-6, c.area.y - 1e-6, c.area.width + 2e-6, c.area.height + 2e-6};
        for (int i = 0; i <= 50; ++i) {
            const double u = i / 50.0;
            // The piece is the same curve over its parameter range, and lies in the area.
            const LayoutPoint onPiece = CanvasGeometry::pointOn(piece->curve, u);
            const LayoutPoint onWhole = CanvasGeometry::pointOn(whole, piece->from + u * (piece->to - piece->from));
            EXPECT_NEAR(onPiece.x, onWhole.x, 1e-6) << c.name;
            EXPECT_NEAR(onPiece.y, onWhole.y, 1e-6) << c.name;
            EXPECT_TRUE(CanvasGeometry::contains(slack, onPiece)) << c.name << " at " << u;
            // Nothing of the curve outside the piece enters the area.
            const double t = i / 50.0;
            if (t < piece->from - 1e-6 || t > piece->to + 1e-6) {
                const LayoutPoint outside = CanvasGeometry::pointOn(whole, t);
                const LayoutRect inner{c.area.x + 1e-6, c.area.y + 1e-6, c.area.width - 2e-6, c.area.height - 2e-6};
                EXPECT_FALSE(CanvasGeometry::contains(inner, outside)) << c.name << " at t = " << t;
            }
        }
    }
}

}  // namespace
