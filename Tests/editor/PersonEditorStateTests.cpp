// The person editor's working state on a real tree: what counts as unapplied typing, the order
// in which "Apply" queues operations, the settling question, switching people, creating a
// relative and deleting, all without any widget.
#include <gtest/gtest.h>

#include <variant>

#include "EditorTestSupport.hpp"
#include "editor/PersonEditorState.hpp"

using EditorTest::TreeWindow;

namespace {

// The first person of the tree with at least two marriages to a known partner.
GrampsPerson twiceMarried(const GrampsDatabase& database)
{
    // Returns a copy, so the tests can go on using the person's handle after operations have
    // changed the tree.
    for (const GrampsPerson* person : database.allPeople) {
        if (database.spouses(*person).size() >= 2)
            return *person;
    }
    // ADD_FAILURE marks the test as failed but does not stop it, so the caller goes on with an
    // empty person.
    ADD_FAILURE() << "the sample has nobody married twice";
    return {};
}

// Reduces the queue to one string per operation, its kind and the handle it targets, so that order
// and targets can be compared in a single step. The edited values are not part of the string;
// tests that care about them look at the tree or the drafts.
std::vector<std::string> queuedKinds(const QuillometViewModel& model)
{
    std::vector<std::string> kinds;
    for (const TreeOperation& operation : model.appliedOperations()) {
        if (const auto* edit = std::get_if<PersonEdit>(&operation))
            kinds.push_back("person " + edit->personHandle);
        else if (const auto* family = std::get_if<FamilyEdit>(&operation))
            kinds.push_back("family " + family->familyHandle);
        else
            kinds.push_back("other");
    }
    return kinds;
}

}  // namespace

TEST(PersonEditorState, TypingCountsOnlyWhileItDiffersFromWhatWasLoaded)
{
    TreeWindow window;
    const GrampsPerson person = twiceMarried(*window.model.database());
    window.model.setEditingPerson(person);
    PersonEditorState state(window.model);
    state.loadDraftIfNeeded();
    EXPECT_EQ(state.openedHandle(), person.handle);
    EXPECT_FALSE(state.hasUnappliedChanges());

    state.draft().firstName += " ";
    EXPECT_TRUE(state.hasUnappliedChanges());
    state.draft().firstName.pop_back();
    // The draft is compared by value with what was loaded; a flag set at the first keystroke would
    // still report a change here.
    EXPECT_FALSE(state.hasUnappliedChanges()) << "typing a blank and deleting it again is no change";

    // front() needs at least one marriage, which twiceMarried provides.
    const std::string family = state.marriages().front().first;
    const std::string loaded = state.marriageText(family, PersonEditorState::MarriageField::place);
    state.setMarriageText(family, PersonEditorState::MarriageField::place, "Uppsala");
    EXPECT_TRUE(state.hasUnappliedChanges());
    state.resetFields();
    // Resetting brings back the loaded text, whatever it was, so the test does not depend on the
    // sample having a place for this marriage.
    EXPECT_EQ(state.marriageText(family, PersonEditorState::MarriageField::place), loaded);
    EXPECT_FALSE(state.hasUnappliedChanges());

    // Typing into a family that was not loaded (a spouse linked since) is typing too.
    state.setMarriageText("_not-loaded", PersonEditorState::MarriageField::date, "1900");
    EXPECT_TRUE(state.hasUnappliedChanges());
}

// Three edits typed in the order second marriage, first marriage, person must be queued as person,
// first marriage, second marriage. A second round then shows that fields left alone queue nothing.
TEST(PersonEditorState, ApplyQueuesThePersonThenEachChangedMarriageInSpouseOrder)
{
    TreeWindow window;
    QuillometViewModel& model = window.model;
    const GrampsPerson person = twiceMarried(*model.database());
    model.setEditingPerson(person);
    PersonEditorState state(model);
    state.loadDraft();

    // Typed in the opposite order of the spouses: the queue still follows the spouses.
    const std::vector<GrampsDatabase::Spouse> spouses = model.database()->spouses(person);
    state.setMarriageText(spouses[1].family->handle, PersonEditorState::MarriageField::date, "1.5.1901");
    state.setMarriageText(spouses[0].family->handle, PersonEditorState::MarriageField::place, "Lund");
    state.draft().surname = "Renamed";
    state.applyEverything();

    // Each marriage had just one field typed, yet each gives one family operation, so the queue
    // holds exactly three entries.
    EXPECT_EQ(queuedKinds(model),
              (std::vector<std::string>{"person " + person.handle, "family " + spouses[0].family->handle,
                                        "family " + spouses[1].family->handle}));
    // Applying also renews what the draft is compared with. Otherwise the applied text would still
    // count as typing and be queued again by the next apply.
    EXPECT_FALSE(state.hasUnappliedChanges());
    EXPECT_EQ(state.draft().surname, "Renamed");
    // The drafts show the tree again: the date as the tree now displays it.
    const GrampsFamily& second = *model.database()->family(spouses[1].family->handle);
    // The typed "1.5.1901" need not come back letter for letter, so the expected text is taken
    // from the model's own draft of the family.
    EXPECT_EQ(state.marriageText(second.handle, PersonEditorState::MarriageField::date),
              model.marriageDraft(second).marriageDateText);
    EXPECT_EQ(DraftLookup::marriageEvent(second, model.database()->eventsByHandle)->date->year(), 1901);

    // Only a marriage typed: no person operation.
    state.setMarriageText(spouses[0].family->handle, PersonEditorState::MarriageField::place, "Malm\u00f6");
    state.applyEverything();
    EXPECT_EQ(queuedKinds(model).back(), "family " + spouses[0].family->handle);
    // Three operations from the first round and one from the second. A repeated person or second
    // marriage would push this past four.
    EXPECT_EQ(model.operationIndex(), 4);
}

TEST(PersonEditorState, SettlingAndSwitchingAskOnlyWithTyping)
{
    TreeWindow window;
    QuillometViewModel& model = window.model;
    PrompterScope prompter;
    const GrampsPerson gustaf = window.person("I0024");
    const GrampsPerson anna = window.person("I0000");
    model.setEditingPerson(gustaf);
    PersonEditorState state(model);
    state.loadDraft();

    // With nothing typed the draft is settled at once: the answer is true and no question is
    // asked.
    EXPECT_TRUE(state.resolveDraft());
    state.requestNavigation(gustaf);  // the person already edited: nothing
    EXPECT_TRUE(prompter->alerts.empty());

    struct Step {
        const char* answer;
        bool resolves;
        int operations;
        bool keepsTyping;
    };
    // The steps run in this order on the same draft. Cancel and Discard both leave "Gust" in place
    // and differ only in the result, false or true, so the typing is still there for Apply to turn
    // into the one operation.
    const std::vector<Step> steps{{"Cancel", false, 0, true}, {"Discard", true, 0, true}, {"Apply", true, 1, false}};
    state.draft().firstName = "Gust";
    for (const Step& step : steps) {
        // The answer has to be set before the call, because the question is asked and answered
        // inside it.
        prompter->answers = {QString::fromLatin1(step.answer)};
        EXPECT_EQ(state.resolveDraft(), step.resolves) << step.answer;
        EXPECT_EQ(prompter->alerts.back().message, QString::fromUtf8(PersonEditorState::settleMessage));
        EXPECT_EQ(model.operationIndex(), step.operations) << step.answer;
        EXPECT_EQ(state.hasUnappliedChanges(), step.keepsTyping) << step.answer;
    }

    // Switching with typing asks "Apply your changes first?".
    state.draft().birthPlace = "Hamburg";
    prompter->answers = {QStringLiteral("Stay Here")};
    state.requestNavigation(anna);
    EXPECT_EQ(prompter->alerts.back().message, QString::fromUtf8(PersonEditorState::navigateTitle));
    // Staying leaves three things as they were: the person being edited, the typed birthplace and,
    // below, no switch left waiting that could happen later.
    EXPECT_EQ(model.editingPerson()->handle, gustaf.handle);
    EXPECT_EQ(state.draft().birthPlace, "Hamburg");
    EXPECT_FALSE(state.navigationTarget());

    prompter->answers = {QStringLiteral("Discard Changes")};
    state.requestNavigation(anna);
    EXPECT_EQ(model.editingPerson()->handle, anna.handle);
    EXPECT_EQ(state.openedHandle(), anna.handle);
    EXPECT_FALSE(state.hasUnappliedChanges());
    // The one operation is the "Gust" edit applied in the loop above; the discarded "Hamburg" adds
    // none.
    EXPECT_EQ(model.operationIndex(), 1) << "discarded typing is not applied";

    state.draft().deathPlace = "Kiel";
    prompter->answers = {QStringLiteral("Apply and Continue")};
    state.requestNavigation(gustaf);
    EXPECT_EQ(model.editingPerson()->handle, gustaf.handle);
    // Kiel is the second operation. It must land on Anna, the person being left, so it has to be
    // applied before the editor moves to Gustaf.
    EXPECT_EQ(model.operationIndex(), 2);
    EXPECT_EQ(*model.database()->person(anna.handle)->deathPlace, "Kiel");
}

// A refused link reports through the model's error message and changes neither the queue nor the
// draft, so the user can pick someone else without typing again.
TEST(PersonEditorState, LinkRefusalIsTheDocumentsErrorAndKeepsTheTyping)
{
    TreeWindow window;
    QuillometViewModel& model = window.model;
    const GrampsPerson gustaf = window.person("I0024");
    model.setEditingPerson(gustaf);
    PersonEditorState state(model);
    state.loadDraft();
    state.draft().firstName = "Typed";
    // One of Gustaf's children as his father would loop.
    const GrampsPerson child = *model.database()->children(gustaf).front();
    // The child descends from Gustaf, so as his father he would become his own ancestor.
    state.link(child, RelationshipSlot::father);
    EXPECT_TRUE(model.errorMessage().has_value());
    // Zero also shows that the typed first name was not applied on the way to the refused link.
    EXPECT_EQ(model.operationIndex(), 0);
    EXPECT_EQ(state.draft().firstName, "Typed");
}
