// The person editor's texts that follow from data: date hints, the delete confirmation's
// message, the footer's save status and the new-relative sheet's Create test.
#include <gtest/gtest.h>

#include "editor/EditorTexts.hpp"

using EditorTexts::DateInterpretation;

// The expected value has three shapes: a hint with true for a date that was understood, a hint
// with false for text kept as typed, and no hint at all for blank input, where line breaks and
// tabs count as blank.
TEST(EditorTexts, DateHintSaysHowTheTypedDateIsStored)
{
    struct Case {
        const char* typed;
        std::optional<DateInterpretation> expected;
    };
    // Dotted dates are read day first: 1.3.1850 is the first of March, not the third of January.
    const std::vector<Case> cases{
        {"1.3.1850", DateInterpretation{"Stored as 1850-03-01", true}},
        {"abt 1850", DateInterpretation{"Stored as about 1850", true}},
        {"between 1850 and 1860", DateInterpretation{"Stored as a range 1850 \u2013 1860", true}},
        {"Christmas 1850", DateInterpretation{"Kept as text \u2014 not usable for sorting or checks", false}},
        {"", std::nullopt},
        {" \n\t", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EditorTexts::dateInterpretation(c.typed), c.expected) << c.typed;
}

TEST(EditorTexts, DeletionMessageListsTheImpactAndThatUndoIsStillPossible)
{
    // No impact and an empty impact are different cases: only the second says that nobody is
    // linked and offers undo.
    EXPECT_EQ(EditorTexts::deletionMessage(std::nullopt), "This cannot be undone once saved.");
    EXPECT_EQ(EditorTexts::deletionMessage(DeletionImpact{}),
              "They are not linked to anybody else.\nYou can still undo this before saving.");

    DeletionImpact impact;
    impact.personName = "Gustaf Smith";
    impact.removedSpouseLinks = 1;
    impact.removedChildLinks = 2;
    const std::vector<std::string> lines = impact.lines();
    // One line for each kind of link, not for each link: one spouse link and two child links make
    // three links but two lines.
    ASSERT_EQ(lines.size(), 2u);
    // Built from lines() itself, so this checks how the lines are joined and leaves their wording
    // free to change.
    EXPECT_EQ(EditorTexts::deletionMessage(impact),
              lines[0] + "\n" + lines[1] + "\nYou can still undo this before saving.");

    GrampsPerson person;
    person.id = "I0007";
    // A person without any name is still told apart by the ID in brackets.
    EXPECT_EQ(EditorTexts::deletionTitle(&person), "Delete Unknown (I0007)?");
    EXPECT_EQ(EditorTexts::deletionTitle(nullptr), "Delete this person?");
}

TEST(EditorTexts, SaveStatusCountsAppliedChanges)
{
    // Zero has a sentence of its own, and one takes the singular.
    EXPECT_EQ(EditorTexts::saveStatus(0), "Everything is saved");
    EXPECT_EQ(EditorTexts::saveStatus(1), "1 change not written to the file");
    EXPECT_EQ(EditorTexts::saveStatus(12), "12 changes not written to the file");
}

TEST(EditorTexts, PickerAndNewRelativeTexts)
{
    EXPECT_EQ(EditorTexts::pickerTitle(RelationshipSlot::father), "Link an existing person as father");
    EXPECT_EQ(EditorTexts::newRelativeTitle(RelationshipSlot::child), "New child");
    // The number is written without a thousands separator.
    EXPECT_EQ(EditorTexts::candidateCount(1250), "1250 possible");
    EXPECT_EQ(EditorTexts::emptyPickerMessage(""), "Nobody in this tree can take that role.");
    // Blanks count as typed.
    EXPECT_EQ(EditorTexts::emptyPickerMessage(" "),
              "No match. People who would make the tree loop back on itself are not listed.");

    struct Case {
        const char* first;
        const char* surname;
        bool canCreate;
    };
    // One name that is not blank is enough. Blank here covers spaces, tabs and the no-break space
    // but not a line break, so "\n" alone allows creation, although the date hint above treats a
    // line break as blank.
    const std::vector<Case> cases{
        {"", "", false}, {" \t", "\u00a0", false}, {"", "Berg", true}, {" Anna ", "", true}, {"\n", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EditorTexts::canCreateRelative(c.first, c.surname), c.canCreate) << c.first << "|" << c.surname;
}

TEST(RelationshipSlot, RawValuesTitlesAndPresets)
{
    // Each slot must survive the trip to its raw value and back, so two slots cannot share a raw
    // value.
    for (RelationshipSlot slot : allRelationshipSlots)
        EXPECT_EQ(relationshipSlotFromRawValue(rawValue(slot)), slot);
    // Raw values are matched by case, and an unknown one gives no slot instead of a default.
    EXPECT_EQ(relationshipSlotFromRawValue("Father"), std::nullopt);
    EXPECT_EQ(relationshipSlotFromRawValue(""), std::nullopt);
    EXPECT_STREQ(title(RelationshipSlot::spouse), "Spouse");
    EXPECT_EQ(genderPreset(RelationshipSlot::father), Gender::male);
    EXPECT_EQ(genderPreset(RelationshipSlot::mother), Gender::female);
    // A child's role says nothing about gender, so the preset stays unknown, unlike for father and
    // mother.
    EXPECT_EQ(genderPreset(RelationshipSlot::child), Gender::unknown);
    EXPECT_EQ(parentRole(RelationshipSlot::mother), ParentRole::mother);
    EXPECT_EQ(parentRole(RelationshipSlot::spouse), std::nullopt);
}
