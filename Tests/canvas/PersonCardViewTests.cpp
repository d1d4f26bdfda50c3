// The person card's laid-out texts and badges: what sits where, what is cut to fit, and which
// tooltip a point on the card shows.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "canvas/PersonCardView.hpp"

namespace {

// Builds a person born 1931-07-02 in Göteborg with no death data, so a card made from it has a
// birth line, while its death line depends on what the test asks for.
GrampsPerson person(std::string first, std::string last)
{
    GrampsPerson result;
    result.handle = "_p";
    result.firstName = std::move(first);
    result.surname = std::move(last);
    result.birthDate = GrampsDate::fromValue("1931-07-02");
    result.birthPlace = "Göteborg";
    return result;
}

// Keeps the order in which the card stores its runs, so comparing the result checks the sequence
// as well as the wording.
std::vector<std::string> texts(const PreparedCard& card)
{
    std::vector<std::string> result;
    for (const PreparedCard::Run& run : card.runs)
        result.push_back(run.text.toStdString());
    return result;
}

TEST(PersonCardLayout, BadgesSitAtTheTrailingEdgeWarningFirstAndAnswerWithTheirTooltips)
{
    const PersonCardPainter painter;
    const PreparedCard card = painter.prepare(
        PersonCardContent::make(person("Ingrid", "Ek"), true, true, std::string("Unknown Death Date"), 2024));

    // Stops the test here if the count is wrong, because the next lines index both badges.
    ASSERT_EQ(card.badges.size(), 2u);
    const PreparedCard::Badge& warning = card.badges[0];
    const PreparedCard::Badge& star = card.badges[1];
    EXPECT_STREQ(warning.symbol, "exclamationmark.triangle.fill");
    EXPECT_STREQ(star.symbol, "star.fill");
    EXPECT_LT(warning.rect.right(), star.rect.left()) << "the star follows the warning";
    // The star ends 8 units inside the card's right edge; the tolerance only absorbs
    // floating-point rounding.
    EXPECT_NEAR(star.rect.right(), CardStyle::width - 8, 1e-9);
    EXPECT_EQ(card.tooltipAt(warning.rect.center()), QStringLiteral("Unknown Death Date"));
    EXPECT_EQ(card.tooltipAt(star.rect.center()), QStringLiteral("Current tree focus person"));
    // This point lies on neither badge. The answer must be no value at all, which differs from an
    // empty tooltip.
    EXPECT_EQ(card.tooltipAt(QPointF(60, 50)), std::nullopt);

    // Name first, then surname; birth with its place; the death marked unknown in red.
    EXPECT_EQ(texts(card),
              (std::vector<std::string>{"Ingrid", "Ek", "*", GrampsDate::fromValue("1931-07-02").displayString(),
                                        "(Göteborg)", "\u271D", "unknown"}));
    // Index 6 is the last of the seven runs listed above, the word "unknown"; index 5 is the cross
    // before it.
    EXPECT_EQ(card.runs[6].color, (ColorSpec{CanvasColor::red, 1.0}));
    // A smaller y is higher on the card. Run 0 is the first name, run 2 the birth sign and run 5
    // the death sign, so the two comparisons check the order name, birth, death.
    EXPECT_LT(card.runs[0].baseline.y(), card.runs[2].baseline.y());
    EXPECT_LT(card.runs[2].baseline.y(), card.runs[5].baseline.y());
    for (const PreparedCard::Run& run : card.runs) {
        // The baseline minus the ascent is the top of the text, which must not rise above the
        // card.
        EXPECT_GE(run.baseline.y() - run.ascent, 0.0) << run.text.toStdString();
        EXPECT_LE(run.baseline.y(), CardStyle::height) << run.text.toStdString();
    }

    const PreparedCard plain = painter.prepare(PersonCardContent::make(person("Ingrid", "Ek"), false, false, {}, 2024));
    EXPECT_TRUE(plain.badges.empty());
    // The x lies 4 units inside the right edge the star has on the first card, so a card without
    // badges must not answer there.
    EXPECT_EQ(plain.tooltipAt(QPointF(CardStyle::width - 12, 15)), std::nullopt);
}

TEST(PersonCardLayout, LongTextsAreCutToStayOnTheCardAndClearOfTheBadges)
{
    const PersonCardPainter painter;
    GrampsPerson someone =
        person("Maximiliane Friederike Wilhelmine Charlotte", "von Hohenzollern-Sigmaringen-Hechingen");
    someone.birthPlace = "Sankt Johann im Pongau, Salzburger Land, Österreich-Ungarn";
    // With only the first of the two flags set the card carries one badge, which the surname has
    // to avoid.
    const PreparedCard card = painter.prepare(PersonCardContent::make(someone, true, false, {}, 2024));

    ASSERT_GE(card.runs.size(), 2u);
    EXPECT_NE(card.runs[0].text.toStdString(), someone.firstName) << "the first name is cut";
    EXPECT_NE(card.runs[1].text.toStdString(), someone.surname) << "the surname is cut";
    // Cutting must leave something to read; an empty surname would satisfy the width checks below.
    EXPECT_FALSE(card.runs[1].text.isEmpty());
    ASSERT_EQ(card.badges.size(), 1u);
    // The run's x plus its width is where the surname ends, and that may touch the badge's left
    // edge but not pass it.
    EXPECT_LE(card.runs[1].baseline.x() + card.runs[1].width, card.badges[0].rect.left());
    // The 8-unit margin holds for the lower lines too, which is why the birth place is long as
    // well; half a unit of slack is allowed.
    for (const PreparedCard::Run& run : card.runs)
        EXPECT_LE(run.baseline.x() + run.width, CardStyle::width - 8 + 0.5) << run.text.toStdString();

    // Short names are left alone.
    const PreparedCard shortName =
        painter.prepare(PersonCardContent::make(person("Ida", "Berg"), false, false, {}, 2024));
    EXPECT_EQ(shortName.runs[0].text, QStringLiteral("Ida"));
    EXPECT_EQ(shortName.runs[1].text, QStringLiteral("Berg"));
}

}  // namespace
