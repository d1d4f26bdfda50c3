// Focus history, view mode and depth, zoom, centring and fitting of a document window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include <QSignalSpy>

#include "ViewModelTestSupport.hpp"
#include "state/Navigation.hpp"

using namespace TestTrees;

namespace {

// Persons A..E whose surnames order them A first; A has parents P (father) and Q (mother),
// and P has a father R.
DatabasePtr lettersTree()
{
    // Each entry gives handle, identifier, first name and surname, then a gender for P, Q and R. A
    // family gives handle, father, mother and children. B to E belong to no family, and f2 has no
    // mother, so R alone stands two generations above A.
    return tree(
        {
            {"a", "IA", "Anna", "Aa"},
            {"b", "IB", "Berta", "Bb"},
            {"c", "IC", "Clara", "Cc"},
            {"d", "ID", "Dora", "Dd"},
            {"e", "IE", "Emma", "Ee"},
            {"p", "IP", "Paul", "Pp", Gender::male},
            {"q", "IQ", "Quirina", "Qq", Gender::female},
            {"r", "IR", "Rolf", "Rr", Gender::male},
        },
        {
            {"f1", "p", "q", {"a"}},
            {"f2", "r", std::nullopt, {"p"}},
        });
}

// temp must stay declared before model: members are built in order of declaration and destroyed in
// reverse, and the model is built from temp.services(). Each test gets a new fixture, so no
// history, zoom or pan carries over.
struct NavigationFixture : ::testing::Test {
    TemporarySettings temp;
    QuillometViewModel model{false, temp.services()};

    // The handle must exist in the tree the model holds at the moment of the call, since the
    // result of the lookup is dereferenced unchecked.
    const GrampsPerson& person(const char* handle) { return *model.database()->person(handle); }
    void focus(const char* handle) { model.setFocusPerson(person(handle), true); }
    // "-" equals no identifier used here, so a missing focus shows up as a failed comparison
    // instead of a null access.
    std::string focusId() const { return model.focusPerson() ? model.focusPerson()->id : "-"; }
};

}  // namespace

TEST_F(NavigationFixture, FocusingCutsTheForwardHistory)
{
    model.setDatabase(lettersTree());  // focuses A
    focus("b");
    focus("c");
    ASSERT_EQ(ids(model.history()), (std::vector<std::string>{"IA", "IB", "IC"}));
    // The index goes from 2 to 0 while all three entries stay, which leaves something ahead for
    // the cut below.
    model.goBack();
    model.goBack();
    EXPECT_EQ(model.historyIndex(), 0);
    EXPECT_EQ(focusId(), "IA");
    EXPECT_TRUE(model.canGoForward());

    // Focusing from the middle drops what lay ahead. The entry handed in is itself one of the
    // dropped entries; it must survive the cut.
    model.setFocusPerson(model.history()[2], true);
    EXPECT_EQ(ids(model.history()), (std::vector<std::string>{"IA", "IC"}));
    EXPECT_EQ(model.historyIndex(), 1);
    EXPECT_FALSE(model.canGoForward());
    EXPECT_TRUE(model.canGoBack());
    EXPECT_EQ(focusId(), "IC");
    ASSERT_TRUE(model.selectedPerson());
    EXPECT_EQ(model.selectedPerson()->id, "IC");

    // The current focus again: a second, equal entry; going back shows the same person.
    focus("c");
    EXPECT_EQ(ids(model.history()), (std::vector<std::string>{"IA", "IC", "IC"}));
    // Both entries show IC, so the index, going from 2 to 1, is what proves that a step was taken.
    model.goBack();
    EXPECT_EQ(model.historyIndex(), 1);
    EXPECT_EQ(focusId(), "IC");
}

TEST_F(NavigationFixture, StepsBeyondTheEndsChangeNothing)
{
    // Without a tree the history is empty and its index is -1; a step either way must not move it.
    model.goBack();
    model.goForward();
    EXPECT_EQ(model.historyIndex(), -1);
    EXPECT_FALSE(model.focusPerson());

    model.setDatabase(lettersTree());
    focus("b");
    model.goForward();  // at the last entry
    EXPECT_EQ(model.historyIndex(), 1);
    model.goBack();
    // The spy starts after the step from B to A, so it counts signals of the refused step alone.
    QSignalSpy focusChanges(&model, &QuillometViewModel::focusPersonChanged);
    model.goBack();  // at the first entry
    EXPECT_EQ(model.historyIndex(), 0);
    EXPECT_EQ(focusChanges.count(), 0);
    // The refused step back must not have cut what lies ahead: B is still reachable.
    model.goForward();
    EXPECT_EQ(focusId(), "IB");
    EXPECT_EQ(ids(model.history()), (std::vector<std::string>{"IA", "IB"}));
}

TEST_F(NavigationFixture, HistoryKeepsTheNewestHundred)
{
    std::vector<PersonSpec> people;
    for (int i = 0; i < 102; ++i) {
        char handle[8];
        // Padding to three digits makes text order equal number order, so h000 comes first by
        // surname and takes the focus. "h101" and its terminator fit the eight bytes.
        std::snprintf(handle, sizeof handle, "h%03d", i);
        people.push_back({handle, handle, "N", handle});
    }
    model.setDatabase(tree(people));  // focuses h000
    for (int i = 1; i <= 100; ++i) {
        char handle[8];
        std::snprintf(handle, sizeof handle, "h%03d", i);
        focus(handle);
    }
    // The tree's own focus plus 100 more make 101 entries, one too many: h000 falls off the front,
    // and the index of the newest entry is 99, not 100.
    ASSERT_EQ(model.history().size(), 100u);
    EXPECT_EQ(model.historyIndex(), 99);
    EXPECT_EQ(model.history().front().id, "h001");
    EXPECT_EQ(model.history().back().id, "h100");
    focus("h101");
    EXPECT_EQ(model.history().size(), 100u);
    EXPECT_EQ(model.history().front().id, "h002");
    EXPECT_EQ(model.historyIndex(), 99);
}

TEST_F(NavigationFixture, HistoryShowsTheCurrentRecordOrTheStoredCopy)
{
    model.setDatabase(lettersTree());
    focus("b");
    focus("c");
    // A rebuilt tree: B is gone, C renamed.
    GrampsDatabaseBuilder rebuilt = model.database()->makeBuilder();
    // The builder is a copy to edit; the tree shown stays as it is until install replaces it.
    rebuilt.peopleByHandle.erase("b");
    rebuilt.peopleByHandle["c"].firstName = "Klara";
    model.install(rebuilt.build());

    // install kept the history and its index of 2, so this step lands on B, whose handle the new
    // tree lacks.
    model.goBack();
    ASSERT_TRUE(model.focusPerson());
    EXPECT_EQ(model.focusPerson()->firstName, "Berta");  // the stored copy
    EXPECT_EQ(model.layoutResult().nodes.size(), 1u);    // laid out around the copy
    // The entry was stored as Clara, but its handle is found in the new tree, so the renamed
    // record is shown.
    model.goForward();
    EXPECT_EQ(model.focusPerson()->firstName, "Klara");
    EXPECT_EQ(model.selectedPerson()->firstName, "Klara");
}

TEST(Navigation, ClampZoom)
{
    // The band is 0.2 to 3.0, both ends included. NaN compares false with either bound and could
    // slip through a plain comparison, so it has its own case and must come out as 0.2.
    const std::vector<std::pair<double, double>> cases = {
        {0.2, 0.2},
        {0.1, 0.2},
        {-1.0, 0.2},
        {0.2000001, 0.2000001},
        {1.5, 1.5},
        {3.0, 3.0},
        {3.01, 3.0},
        {1e9, 3.0},
        {std::numeric_limits<double>::quiet_NaN(), 0.2},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_DOUBLE_EQ(QuillometViewModel::clampZoom(value), expected) << value;
}

TEST_F(NavigationFixture, ZoomStepsStayInTheirBand)
{
    enum class Op { zoomIn, zoomOut, resetZoom, centerTree };
    struct Case {
        double start;
        Op op;
        double expected;
    };
    // A step multiplies or divides by 1.25 and is then clamped: 2.9 × 1.25 = 3.625 gives 3.0, and
    // 0.24 / 1.25 = 0.192 gives 0.2. centerTree keeps a zoom from 0.35 to 2.5, ends included, and
    // otherwise goes back to 1.0.
    const std::vector<Case> cases = {
        {1.0, Op::zoomIn, 1.25},      {2.9, Op::zoomIn, 3.0},     {3.0, Op::zoomIn, 3.0},
        {1.0, Op::zoomOut, 0.8},      {0.24, Op::zoomOut, 0.2},   {0.2, Op::zoomOut, 0.2},
        {2.0, Op::resetZoom, 1.0},    {0.3, Op::centerTree, 1.0}, {2.6, Op::centerTree, 1.0},
        {0.35, Op::centerTree, 0.35}, {1.7, Op::centerTree, 1.7}, {2.5, Op::centerTree, 2.5},
    };
    model.setDatabase(tree({{"solo", "I1", "Solo", "Person"}}));
    for (const Case& c : cases) {
        model.setZoomScale(c.start);
        // A pan other than zero, set anew for each case, tells "left alone" from "reset".
        model.setPanOffset({7.0, 9.0});
        switch (c.op) {
        case Op::zoomIn:
            model.zoomIn();
            break;
        case Op::zoomOut:
            model.zoomOut();
            break;
        case Op::resetZoom:
            model.resetZoom();
            break;
        case Op::centerTree:
            model.centerTree();
            break;
        }
        EXPECT_DOUBLE_EQ(model.zoomScale(), c.expected) << c.start << " op " << static_cast<int>(c.op);
        const LayoutSize pan = model.panOffset();
        switch (c.op) {
        case Op::zoomIn:
        case Op::zoomOut:
            EXPECT_EQ(pan, (LayoutSize{7.0, 9.0}));
            break;
        case Op::resetZoom:
            EXPECT_EQ(pan, (LayoutSize{0.0, 0.0}));
            break;
        // The pan is the box centre minus the card centre, times the zoom: (300, 200) - (160, 86)
        // = (140, 114).
        case Op::centerTree:
            // The single card sits at (50, 50, 220, 72) in a 600 × 400 box.
            EXPECT_DOUBLE_EQ(pan.width, 140.0 * c.expected);
            EXPECT_DOUBLE_EQ(pan.height, 114.0 * c.expected);
            break;
        }
    }
}

TEST(Navigation, CentredPanAndFittedZoom)
{
    TreeLayoutResult layout;
    layout.boundingBox = {0, 0, 1000, 600};
    TreeLayoutNode other;
    other.rect = {0, 0, 220, 72};
    TreeLayoutNode focus;
    focus.rect = {300, 100, 220, 72};
    focus.isFocus = true;
    layout.nodes = {other, focus};
    // Box centre (500, 300) minus focus centre (410, 136) is (90, 164), doubled by the zoom. The
    // focus is the second node, so its flag must be what selects it.
    EXPECT_EQ(Navigation::centeredPan(layout, 2.0), (LayoutSize{180.0, 328.0}));
    EXPECT_EQ(Navigation::centeredPan(TreeLayoutResult::empty(), 2.0), (LayoutSize{0.0, 0.0}));

    struct Case {
        LayoutRect box;
        LayoutSize viewport;
        std::optional<double> zoom;
    };
    // A margin of 60 comes off each side length, and the smaller quotient wins: 800 / 1000 = 0.8
    // against 800 / 500 = 1.6. The result is clamped: -20 / 1000 gives 0.2, and 2940 / 600 = 4.9
    // gives 3.0. A box without area has no fitting zoom.
    const std::vector<Case> cases = {
        {{0, 0, 1000, 500}, {860, 860}, 0.8},
        {{0, 0, 1000, 500}, {40, 40}, 0.2},  // negative quotient
        {{0, 0, 600, 400}, {3000, 3000}, 3.0},
        {{0, 0, 0, 0}, {800, 600}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto zoom = Navigation::fittedZoom(c.box, c.viewport);
        ASSERT_EQ(zoom.has_value(), c.zoom.has_value());
        if (zoom) {
            EXPECT_DOUBLE_EQ(*zoom, *c.zoom);
        }
    }
}

TEST_F(NavigationFixture, ZoomToFitNeedsALayout)
{
    model.setZoomScale(1.7);
    model.setPanOffset({5.0, 6.0});
    model.zoomToFit({800, 600});
    EXPECT_DOUBLE_EQ(model.zoomScale(), 1.7);
    EXPECT_EQ(model.panOffset(), (LayoutSize{5.0, 6.0}));

    model.setDatabase(tree({{"solo", "I1", "Solo", "Person"}}));  // a 600 × 400 box
    model.setPanOffset({5.0, 6.0});
    // Width decides: (360 - 60) / 600 = 0.5, while the height would allow 800 / 400 = 2.
    model.zoomToFit({360, 860});
    EXPECT_DOUBLE_EQ(model.zoomScale(), 0.5);
    EXPECT_EQ(model.panOffset(), (LayoutSize{0.0, 0.0}));
}

TEST_F(NavigationFixture, ViewModeAndDepthRelayoutOnlyOnChange)
{
    model.setDatabase(lettersTree());  // A with parents P and Q, grandfather R
    ASSERT_EQ(focusId(), "IA");
    EXPECT_EQ(model.layoutResult().nodes.size(), 4u);

    model.setPanOffset({11.0, 12.0});
    QSignalSpy layouts(&model, &QuillometViewModel::layoutResultChanged);
    // Ancestors is the mode already in force, and the next line sets the depth to its present
    // value, so neither may lay out again or move the pan.
    model.setViewMode(TreeViewMode::ancestors);
    model.setMaxGenerations(model.maxGenerations());
    EXPECT_EQ(layouts.count(), 0);
    EXPECT_EQ(model.panOffset(), (LayoutSize{11.0, 12.0}));

    model.setMaxGenerations(1);
    EXPECT_EQ(model.layoutResult().nodes.size(), 3u);        // A and its parents
    EXPECT_NE(model.panOffset(), (LayoutSize{11.0, 12.0}));  // recentred
    // A has no children, so only A's own card is left.
    model.setViewMode(TreeViewMode::descendants);
    EXPECT_EQ(model.layoutResult().nodes.size(), 1u);
    EXPECT_EQ(layouts.count(), 2);

    struct Case {
        int generations;
        bool all;
    };
    // Zero, negative depths and depths from 999 up count as all generations; 1 and 998 are the
    // outermost limited ones.
    for (const Case& c :
         std::vector<Case>{{0, true}, {-5, true}, {999, true}, {5000, true}, {1, false}, {998, false}}) {
        model.setMaxGenerations(c.generations);
        EXPECT_EQ(model.isAllGenerations(), c.all) << c.generations;
    }
}

TEST_F(NavigationFixture, RelayoutWithoutATreePublishesTheEmptyLayout)
{
    model.setPanOffset({3.0, 4.0});
    QSignalSpy layouts(&model, &QuillometViewModel::layoutResultChanged);
    model.recalculateLayout(true);
    EXPECT_EQ(layouts.count(), 1);
    EXPECT_EQ(model.layoutResult(), TreeLayoutResult::empty());
    // centeredPan gives (0, 0) for the empty layout, so recentring here would have lost this pan.
    EXPECT_EQ(model.panOffset(), (LayoutSize{3.0, 4.0}));
}
