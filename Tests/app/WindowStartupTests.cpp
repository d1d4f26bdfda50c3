// Where a window opens and where its split dividers go.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>

#include "app/WindowStartup.hpp"

namespace {

TEST(WindowStartup, theWindowOpensLargeAndCentredWithinTheUsableArea)
{
    struct Case {
        QRect visible;
        QMargins margins;
        QRect expected;
    };
    const std::vector<Case> cases{
        // Narrower than the largest size: as wide as the area, at its left edge, centred vertically.
        {{0, 0, 1440, 875}, {}, {0, 25, 1440, 825}},
        // Larger screens cap the size at 1900 × 980 and centre it.
        {{0, 0, 2560, 1415}, {}, {330, 217, 1900, 980}},
        // An area below a top panel; decorations make the frame larger than the content.
        {{0, 32, 1920, 1048}, {2, 30, 2, 2}, {8, 50, 1904, 1012}},
        // A frame larger than the area stays inside its top-left corner.
        {{100, 50, 800, 600}, {5, 40, 5, 5}, {100, 53, 810, 595}},
        // A second screen to the right.
        {{1920, 0, 1280, 1024}, {}, {1920, 25, 1280, 974}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.visible.x() << "," << c.visible.y() << " " << c.visible.width() << "x"
                                        << c.visible.height());
        EXPECT_EQ(WindowStartup::startupFrame(c.visible, c.margins), c.expected);
    }
}

TEST(WindowStartup, dividersNeedRoomForBothSidesAndTheMiddle)
{
    struct Case {
        int width;
        int panes;
        std::optional<std::vector<int>> expected;
    };
    const std::vector<Case> cases{
        {1200, 3, std::vector<int>{300, 900}},
        {1200, 2, std::vector<int>{300}},
        {700, 3, std::nullopt},  // the test is strict: 2 × 300 + 100 must be less than the width
        {701, 3, std::vector<int>{300, 401}},
        {0, 3, std::nullopt},
        {1200, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(WindowStartup::dividerPositions(c.width, 300, c.panes), c.expected);
    }
    EXPECT_EQ(WindowStartup::paneSizes(1200, {300, 900}, 4), (std::vector<int>{300, 596, 296}));
    EXPECT_EQ(WindowStartup::paneSizes(1200, {300}, 4), (std::vector<int>{300, 896}));
}

TEST(WindowStartup, dividersAreSetOnTheFirstSideBySideSplitter)
{
    QWidget window;
    auto* stacked = new QSplitter(Qt::Vertical, &window);  // not side by side: skipped
    auto* inner = new QSplitter(Qt::Horizontal);
    inner->setHandleWidth(0);
    for (int i = 0; i < 3; ++i)
        inner->addWidget(new QWidget);
    stacked->addWidget(inner);
    EXPECT_EQ(WindowStartup::findSideBySideSplitter(&window), inner);

    // Before the window is shown the splitter has no width of its own; the window's stands in.
    window.resize(1200, 800);
    stacked->setGeometry(0, 0, 1200, 800);
    EXPECT_TRUE(WindowStartup::applySplitDividers(&window, 300));
    window.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(inner->width(), 1200);
    ASSERT_TRUE(WindowStartup::applySplitDividers(&window, 300));
    EXPECT_EQ(inner->sizes(), (QList<int>{300, 600, 300}));

    // A hidden side pane leaves two panes: only the first divider is placed.
    inner->widget(2)->hide();
    ASSERT_TRUE(WindowStartup::applySplitDividers(&window, 300));
    EXPECT_EQ(inner->sizes(), (QList<int>{300, 900, 0}));

    // Too narrow: nothing moves.
    inner->widget(2)->show();
    window.resize(650, 400);
    stacked->setGeometry(0, 0, 650, 400);
    QCoreApplication::processEvents();
    const QList<int> before = inner->sizes();
    EXPECT_FALSE(WindowStartup::applySplitDividers(&window, 300));
    EXPECT_EQ(inner->sizes(), before);

    QWidget plain;
    EXPECT_FALSE(WindowStartup::applySplitDividers(&plain, 300));
}

}  // namespace
