// What a person card says in each situation: the birth line, the death line or the age, and
// the badges with their tooltips.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "canvas/PersonCardContent.hpp"

namespace {

using PersonCardContent::DeathLine;

// A fixed year keeps the ages independent of the clock: a birth in 1979 gives 45 and one in 1913
// gives 111.
constexpr int currentYear = 2024;

// Builds a person with a fixed name and only the dates and places a row needs. An absent place and
// an empty one are passed on as different values, because the tests below check both.
GrampsPerson person(std::optional<std::string> birth, std::optional<std::string> birthPlace,
                    std::optional<std::string> death = std::nullopt,
                    std::optional<std::string> deathPlace = std::nullopt)
{
    GrampsPerson result;
    result.handle = "_p";
    result.id = "I1";
    result.firstName = "Anna Maria";
    result.surname = "Lindqvist";
    // A date is parsed only when given; otherwise the field keeps its default state, which is what
    // the card treats as unknown.
    if (birth)
        result.birthDate = GrampsDate::fromValue(*birth);
    result.birthPlace = std::move(birthPlace);
    if (death)
        result.deathDate = GrampsDate::fromValue(*death);
    result.deathPlace = std::move(deathPlace);
    return result;
}

// The rows fix an order of precedence: a known death date comes first, then a marking whose reason
// concerns the death, then the age of someone presumed living, and otherwise nothing.
TEST(PersonCardContent, TheDeathLineShowsTheDateTheMissingDeathTheAgeOrNothing)
{
    struct Case {
        std::string name;
        GrampsPerson person;
        bool marked;
        std::optional<std::string> reason;
        DeathLine line;
        std::string text;
    };
    // The reason text decides between a missing death and an age. With a birth in 1979, "Unknown
    // Death Date" on a marked person gives a missing death, but the lower-case spelling does not
    // match and leaves "45 years (living)". The same reason without the marking is ignored too. A
    // birth in 2025 would give an age of -1, so no line is shown, just as for 111 years. Expected
    // dates come from displayString, so these rows test which line is chosen and not how a date is
    // formatted.
    const std::vector<Case> cases = {
        {"a death date",
         person("1900", {}, "1970-05-02", "Uppsala"),
         false,
         {},
         DeathLine::date,
         GrampsDate::fromValue("1970-05-02").displayString()},
        {"a death date wins over a death marking", person("1900", {}, "1970"), true, "Unknown Death Place",
         DeathLine::date, GrampsDate::fromValue("1970").displayString()},
        {"marked for the death date", person("1950", {}), true, "Unknown Death Date", DeathLine::missing, ""},
        {"marked for the death place", person("1950", {}), true, "Unknown Death Place", DeathLine::missing, ""},
        {"marked for both dates", person({}, {}), true, "Unknown Birth & Death Dates", DeathLine::missing, ""},
        {"a birth-place marking is about the birth", person("1979", {}), true, "Unknown Birth Place", DeathLine::age,
         "45 years (living)"},
        {"a reason is matched with its letter case", person("1979", {}), true, "unknown death date", DeathLine::age,
         "45 years (living)"},
        {"living, 45 years", person("1979", {}), false, {}, DeathLine::age, "45 years (living)"},
        {"111 years is past the living limit", person("1913", {}), false, {}, DeathLine::none, ""},
        {"born in the future", person("2025", {}), false, {}, DeathLine::none, ""},
        {"no birth year", person({}, {}), false, {}, DeathLine::none, ""},
        {"a reason only counts for a marked person", person("1979", {}), false, "Unknown Death Date", DeathLine::age,
         "45 years (living)"},
    };
    for (const Case& c : cases) {
        // The first flag is the focus, which does not matter here, and the second is the marking.
        // The year is passed in, so the age can be computed without reading the system date.
        const PersonCardContent::Content content =
            PersonCardContent::make(c.person, false, c.marked, c.reason, currentYear);
        EXPECT_EQ(content.deathLine, c.line) << c.name;
        EXPECT_EQ(content.deathText, c.text) << c.name;
    }

    // The brackets are added by make; the person holds the bare place name.
    const auto withPlace =
        PersonCardContent::make(person("1900", {}, "1970", "Uppsala"), false, false, {}, currentYear);
    EXPECT_EQ(withPlace.deathPlace, "(Uppsala)");
    const auto emptyPlace = PersonCardContent::make(person("1900", {}, "1970", ""), false, false, {}, currentYear);
    EXPECT_EQ(emptyPlace.deathPlace, std::nullopt) << "an empty place shows no brackets";
}

// The place depends on the date: "Uppsala" without a birth date disappears, while with one it
// appears in brackets.
TEST(PersonCardContent, TheBirthLineShowsTheDateAndPlaceOrAnUnknownThatIsRedOnlyWhileMarked)
{
    struct Case {
        std::string name;
        GrampsPerson person;
        bool marked;
        std::optional<std::string> reason;
        std::optional<std::string> date;
        std::optional<std::string> place;
        // True only when the birth date is absent and the person is marked. Unlike the death line,
        // this ignores what the reason says: a reason about the death place, or no reason at all,
        // still sets it.
        bool unknownMarked;
    };
    const std::vector<Case> cases = {
        {"date and place",
         person("1950-03-04", "Uppsala"),
         false,
         {},
         GrampsDate::fromValue("1950-03-04").displayString(),
         "(Uppsala)",
         false},
        {"a present but empty place",
         person("1950", ""),
         false,
         {},
         GrampsDate::fromValue("1950").displayString(),
         std::nullopt,
         false},
        {"a place without a date is not shown", person({}, "Uppsala"), false, {}, std::nullopt, std::nullopt, false},
        {"unknown, not marked", person({}, {}), false, {}, std::nullopt, std::nullopt, false},
        {"unknown, marked for the death place", person({}, {}), true, "Unknown Death Place", std::nullopt, std::nullopt,
         true},
        {"unknown, marked without a reason", person({}, {}), true, {}, std::nullopt, std::nullopt, true},
    };
    // The row name is streamed into each check, so a failure tells which situation broke and which
    // of the three fields was wrong.
    for (const Case& c : cases) {
        const PersonCardContent::Content content =
            PersonCardContent::make(c.person, false, c.marked, c.reason, currentYear);
        EXPECT_EQ(content.birthDate, c.date) << c.name;
        EXPECT_EQ(content.birthPlace, c.place) << c.name;
        EXPECT_EQ(content.birthUnknownMarked, c.unknownMarked) << c.name;
    }
}

// The marking and the focus are independent inputs, so they are tried with both off, both on, and
// the marking alone.
TEST(PersonCardContent, BadgesAppearForTheMarkingAndTheFocusWithTheirTooltips)
{
    const GrampsPerson someone = person("1950", {});
    const auto plain = PersonCardContent::make(someone, false, false, std::nullopt, currentYear);
    EXPECT_EQ(plain.warningTooltip, std::nullopt);
    EXPECT_FALSE(plain.showsFocusStar);
    EXPECT_EQ(plain.firstName, "Anna Maria");
    EXPECT_EQ(plain.surname, "Lindqvist");

    // The reason becomes the tooltip unchanged, even though this one concerns neither the birth
    // nor the death.
    const auto everything = PersonCardContent::make(someone, true, true, "Parents Unknown (End of Line)", currentYear);
    EXPECT_EQ(everything.warningTooltip, "Parents Unknown (End of Line)");
    EXPECT_TRUE(everything.showsFocusStar);

    // A marking without a reason still needs a tooltip, so a general sentence takes its place. An
    // absent tooltip is thereby left for unmarked people.
    const auto noReason = PersonCardContent::make(someone, false, true, std::nullopt, currentYear);
    EXPECT_EQ(noReason.warningTooltip, "Missing information in database");

    // Names are shown as stored, with no fallback for an unnamed person.
    GrampsPerson unnamed = someone;
    // A default-constructed text stands for a name that was never recorded, and it comes out as an
    // empty string.
    unnamed.firstName = RecordText();
    // The spaces around the surname must come through untouched, which shows that make does not
    // trim names.
    unnamed.surname = " Berg ";
    const auto shown = PersonCardContent::make(unnamed, false, false, std::nullopt, currentYear);
    EXPECT_EQ(shown.firstName, "");
    EXPECT_EQ(shown.surname, " Berg ");
}

}  // namespace
