// The rolling-digit progress panel: which digit each drum shows, how many drums count the
// people, the bar's fill, the roll from 9 to 0, and the panel's finished look.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include "publishing/OdometerDisplay.hpp"

// digitsOf returns one digit per place, most significant first. Short numbers are padded with
// zeros (42 gives 0, 4, 2), long ones lose their leading digits (1234 gives 2, 3, 4), and a
// negative value counts as zero.
TEST(OdometerDisplayTest, DrumsShowTheLastPlacesOfTheNumberAndNothingBelowZero)
{
    struct Row {
        int value;
        int places;
        std::vector<int> digits;
    };
    const Row rows[] = {
        {42, 3, {0, 4, 2}},          {1234, 3, {2, 3, 4}}, {-7, 3, {0, 0, 0}},         {100, 3, {1, 0, 0}},
        {25000, 5, {2, 5, 0, 0, 0}}, {0, 3, {0, 0, 0}},    {2147483647, 3, {6, 4, 7}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(OdometerNumberRow::digitsOf(row.value, row.places), row.digits);
    }

    // The drums of the processed count: three at least, one per digit of the total beyond.
    const std::pair<int, int> places[] = {{0, 3}, {12, 3}, {999, 3}, {1000, 4}, {25000, 5}, {100000, 6}, {-4, 3}};
    for (const auto& [total, count] : places)
        EXPECT_EQ(OdometerDisplay::processedPlaces(total), count) << total;

    OdometerNumberRow row(42, 3, QSize(28, 46), QFont(), Qt::white);
    ASSERT_EQ(row.places(), 3);
    // The row keeps its three drums when the value outgrows them, so the thousands digit is
    // dropped. The digits are read without waiting for a roll, because digit() gives the target
    // and not the wheel's current place.
    row.setValue(1234);
    std::vector<int> shown;
    for (const OdometerDigitDrum* drum : row.drums())
        shown.push_back(drum->digit());
    EXPECT_EQ(shown, (std::vector<int>{2, 3, 4}));
}

TEST(OdometerDisplayTest, AWheelRollsFromNineBackThroughEveryDigitToZero)
{
    OdometerDigitDrum drum(9, QSize(28, 46), QFont(), Qt::white);
    EXPECT_EQ(drum.wheelPosition(), 9.0);
    drum.setDigit(10);  // modulo 10
    EXPECT_EQ(drum.digit(), 0);
    std::vector<double> positions;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1500) {
        positions.push_back(drum.wheelPosition());
        // qWait runs the event loop, which a plain sleep would not, so the wheel can move between
        // two samples.
        QTest::qWait(5);
    }
    EXPECT_NEAR(drum.wheelPosition(), 0.0, 1e-9) << "the roll settles on the digit";
    bool passedMiddle = false;
    // A roll from 9 down to 0 leaves samples strictly between 1 and 8. A short step over the edge
    // from 9 to 0 would leave none.
    for (double position : positions)
        passedMiddle = passedMiddle || (position > 1.0 && position < 8.0);
    EXPECT_TRUE(passedMiddle) << "the wheel passes the digits between, it does not wrap";
}

TEST(OdometerDisplayTest, TheBarNeverShrinksBelowItsHeightAndTheFinishedPanelTurnsGreen)
{
    EXPECT_DOUBLE_EQ(OdometerBar::fillWidth(376, 0), 7.0);
    // One percent of 376 is 3.76, less than the minimum of 7, so the bar looks the same as at 0
    // percent. At 80 percent the plain share applies: 376 × 0.8 = 300.8.
    EXPECT_DOUBLE_EQ(OdometerBar::fillWidth(376, 1), 7.0);
    EXPECT_DOUBLE_EQ(OdometerBar::fillWidth(376, 80), 300.8);
    EXPECT_DOUBLE_EQ(OdometerBar::fillWidth(376, 100), 376.0);

    OdometerDisplay panel;
    EXPECT_EQ(panel.width(), 440);
    panel.setState({80, 25000, 25000, QStringLiteral("Writing standalone website..."), false});
    EXPECT_EQ(panel.headline(), QStringLiteral("Exporting Website..."));
    EXPECT_EQ(panel.caption(), QStringLiteral("Please wait while your family tree is compiled."));
    EXPECT_FALSE(panel.showsBadge());
    EXPECT_EQ(panel.processedRow()->places(), 5);
    EXPECT_EQ(panel.totalText(), QStringLiteral("/ 25000"));
    EXPECT_EQ(panel.bar()->percent(), 80);

    // The same panel is reused, so setState must also take things back: a total of 12 needs three
    // drums where 25000 needed five, and the headline, caption and badge must all switch.
    panel.setState({100, 12, 12, QStringLiteral("Export successfully completed!"), true});
    EXPECT_EQ(panel.headline(), QStringLiteral("Export Complete!"));
    EXPECT_EQ(panel.caption(), QStringLiteral("Closing window automatically..."));
    EXPECT_TRUE(panel.showsBadge());
    EXPECT_EQ(panel.processedRow()->places(), 3);
    std::vector<int> percent;
    for (const OdometerDigitDrum* drum : panel.percentRow()->drums())
        percent.push_back(drum->digit());
    EXPECT_EQ(percent, (std::vector<int>{1, 0, 0}));
}
