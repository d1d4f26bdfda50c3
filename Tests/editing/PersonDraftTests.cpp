/*
 * Checks the drafts that hold the editable texts of a person or a family, in both directions:
 * filled from a database, and compared with a baseline draft to give an edit that carries only
 * what changed. The loading tests are tables of cases, where each case adds records to a fresh
 * small tree, builds it and compares the whole draft. The edit tests need no tree, since an edit
 * follows from two drafts and a handle. Throughout, an unset field in an edit means unchanged,
 * while an empty text means cleared.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ReplayTestTree.hpp"
#include "editing/PersonDraft.hpp"

namespace {

// Expected dates go through the same formatting as the draft's, so the cases check which date is
// shown and not how dates are written.
std::string display(const std::string& value)
{
    return GrampsDate::fromValue(value).displayString();
}

// The expected values are positional: first name, surname, gender, birth date and place, death
// date and place, note. Nearly all are strings, so a swapped pair would still compile. A missing
// record leaves its text empty, and a note handle without a record is passed over in favour of the
// next one that resolves.
TEST(PersonDraft, LoadsNamesDatesPlacesAndTheFirstNoteThatResolves)
{
    struct Case {
        std::string name;
        std::function<void(TreeSketch&)> fill;  // adds to person "_p"
        PersonDraft expected;
    };
    const std::vector<Case> cases{
        {"nothing but names", [](TreeSketch&) {}, PersonDraft{"Anna", "Berg", Gender::female, "", "", "", "", ""}},
        {"dated events with places, German death word",
         [](TreeSketch& t) {
             t.place("_pb", "Bremen").place("_pd", "Kiel");
             t.event("_p", "_b", "Birth", "1900-05-01", "_pb").event("_p", "_d", "Tod", "1950", "_pd");
         },
         PersonDraft{"Anna", "Berg", Gender::female, display("1900-05-01"), "Bremen", display("1950"), "Kiel", ""}},
        {"first note handle dangles: the second note is shown, the third is not joined",
         [](TreeSketch& t) { t.noteReference("_p", "_gone").note("_p", "_n1", "First").note("_p", "_n2", "Second"); },
         PersonDraft{"Anna", "Berg", Gender::female, "", "", "", "", "First"}},
        {"all note handles dangle", [](TreeSketch& t) { t.noteReference("_p", "_x").noteReference("_p", "_y"); },
         PersonDraft{"Anna", "Berg", Gender::female, "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreeSketch tree = EditingTest::tree();
        // Added before the case runs, because the case hangs its events and notes on this person.
        tree.person("_p", "Anna", "Berg", Gender::female);
        c.fill(tree);
        const DatabasePtr database = tree.build();
        EXPECT_EQ(PersonDraft::fromPerson(*database->person("_p"), *database), c.expected);
    }
    EXPECT_EQ(PersonDraft(), (PersonDraft{"", "", Gender::unknown, "", "", "", "", ""}));
}

// Letter case in the event type does not matter and German words count, but the whole type must
// match, so "Civil Marriage" gives an empty draft. Among several marriages the first dated one
// wins, and the first of all if none has a date.
TEST(FamilyDraft, TakesTheMarriageEventByTheReaderWordsAndTheEditRule)
{
    struct Case {
        std::string name;
        std::function<void(TreeSketch&)> fill;  // adds events to family "_f"
        FamilyDraft expected;
    };
    const std::vector<Case> cases{
        {"no events", [](TreeSketch&) {}, FamilyDraft{"", ""}},
        {"residence, then two marriages in any letter case: the first marriage",
         [](TreeSketch& t) {
             t.place("_kiel", "Kiel").place("_ulm", "Ulm");
             t.event("_f", "_e0", "Residence", "1890", "_ulm")
                 .event("_f", "_e1", "MARRIAGE", "1900", "_kiel")
                 .event("_f", "_e2", "marriage", "1910", "_ulm");
         },
         FamilyDraft{display("1900"), "Kiel"}},
        {"a civil marriage is not a marriage here",
         [](TreeSketch& t) { t.event("_f", "_e", "Civil Marriage", "1900"); }, FamilyDraft{"", ""}},
        {"German word, place handle that does not resolve",
         [](TreeSketch& t) { t.event("_f", "_e", "Heirat", "1901", "_nowhere"); }, FamilyDraft{display("1901"), ""}},
        {"Eheschließung counts too", [](TreeSketch& t) { t.event("_f", "_e", "Eheschließung", "1902"); },
         FamilyDraft{display("1902"), ""}},
        {"dangling event handles are skipped",
         [](TreeSketch& t) {
             // Written straight into the builder to get a handle that has no event record behind
             // it. It goes in ahead of the real marriage, so the search has to pass over it to
             // reach 1903.
             t.builder().familiesByHandle.at("_f").eventHandles.push_back("_gone");
             t.event("_f", "_e", "Marriage", "1903");
         },
         FamilyDraft{display("1903"), ""}},
        // The draft shows the event that an edit of the marriage would change; otherwise a
        // typed date would land on the dated event while the form kept showing the undated one.
        {"undated marriage before a dated one: the dated one",
         [](TreeSketch& t) {
             // The place belongs to the undated event, and the expected place is empty: date and
             // place both come from the one chosen event and are never mixed.
             t.place("_kiel", "Kiel");
             t.event("_f", "_e1", "Marriage", std::nullopt, "_kiel").event("_f", "_e2", "Marriage", "1904");
         },
         FamilyDraft{display("1904"), ""}},
        {"only undated marriages: the first",
         [](TreeSketch& t) {
             t.place("_kiel", "Kiel");
             t.event("_f", "_e1", "Marriage", std::nullopt, "_kiel").event("_f", "_e2", "Marriage");
         },
         FamilyDraft{"", "Kiel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreeSketch tree = EditingTest::tree();
        tree.person("_a").person("_b").family("_f", "_a", "_b");
        c.fill(tree);
        const DatabasePtr database = tree.build();
        EXPECT_EQ(FamilyDraft::fromFamily(*database->family("_f"), *database), c.expected);
    }
}

// Comparison is exact as to letter case and spaces. Each case changes a copy of the baseline and
// states the fields the edit should then hold, along with their display names.
TEST(PersonDraft, EditHoldsExactlyTheChangedFields)
{
    const PersonDraft baseline{"Anna", "Berg", Gender::female, "1900", "Bremen", "", "", "Note"};
    struct Case {
        std::string name;
        std::function<void(PersonDraft&)> change;
        std::function<void(PersonEdit&)> expected;  // fields set on an edit holding only the handle
        std::vector<std::string> fieldNames;
    };
    const std::vector<Case> cases{
        {"unchanged", [](PersonDraft&) {}, [](PersonEdit&) {}, {}},
        {"letter case is a change",
         [](PersonDraft& d) { d.surname = "berg"; },
         [](PersonEdit& e) { e.surname = "berg"; },
         {"Surname"}},
        {"a trailing space is a change",
         [](PersonDraft& d) { d.surname = "Berg "; },
         [](PersonEdit& e) { e.surname = "Berg "; },
         {"Surname"}},
        {"clearing a field sets it empty",
         [](PersonDraft& d) { d.birthPlace = ""; },
         [](PersonEdit& e) { e.birthPlace = ""; },
         {"Birth Place"}},
        {"gender",
         [](PersonDraft& d) { d.gender = Gender::unknown; },
         [](PersonEdit& e) { e.gender = Gender::unknown; },
         {"Gender"}},
        {"names listed in field order",
         [](PersonDraft& d) {
             // Changed out of order on purpose: the names must come back in field order, whatever
             // was changed first.
             d.deathPlace = "Kiel";
             d.firstName = "Anne";
             d.noteText = "";
             d.deathDateText = "1950";
         },
         [](PersonEdit& e) {
             e.firstName = "Anne";
             e.deathDateText = "1950";
             e.deathPlace = "Kiel";
             e.noteText = "";
         },
         {"First Name", "Death Date", "Death Place", "Note"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PersonDraft draft = baseline;
        c.change(draft);
        PersonEdit expected;
        expected.personHandle = "_p";
        c.expected(expected);
        const PersonEdit edit = draft.edit(baseline, "_p");
        // Comparing whole edits also shows that no other field was set and that no record to
        // create was added.
        EXPECT_EQ(edit, expected);
        EXPECT_EQ(edit.changedFieldNames(), c.fieldNames);
        // Emptiness, the list of names and equality of the drafts must agree on whether anything
        // changed.
        EXPECT_EQ(edit.isEmpty(), c.fieldNames.empty());
        EXPECT_EQ(draft == baseline, c.fieldNames.empty());
    }
}

TEST(PersonDraft, CanonicallyEquivalentTextsAreNoChange)
{
    PersonDraft composed;
    composed.surname = "M\u00fcller";
    PersonDraft decomposed;
    decomposed.surname = "Mu\u0308ller";
    EXPECT_EQ(composed, decomposed);
    EXPECT_TRUE(decomposed.edit(composed, "_p").isEmpty());

    FamilyDraft a{"", "K\u00f6ln"};
    FamilyDraft b{"", "Ko\u0308ln"};
    EXPECT_EQ(a, b);
    EXPECT_TRUE(b.edit(a, "_f").isEmpty());
}

// The identities for new records travel with an edit in case a note or event has to be made. By
// themselves they change nothing, so isEmpty and changedFieldNames pass over them.
TEST(PersonDraft, RecordsToCreateDoNotMakeAnEditNonEmpty)
{
    PersonEdit edit;
    edit.personHandle = "_p";
    edit.noteToCreate = GrampsNewRecord{"_n", "N0001"};
    edit.birthEventToCreate = GrampsNewRecord{"_e", "E0001"};
    EXPECT_TRUE(edit.isEmpty());
    EXPECT_TRUE(edit.changedFieldNames().empty());
    PersonEdit bare;
    bare.personHandle = "_p";
    EXPECT_NE(edit, bare);  // the records still take part in equality

    FamilyEdit family{"_f", std::nullopt, std::nullopt, GrampsNewRecord{"_e", "E0001"}};
    EXPECT_TRUE(family.isEmpty());
    // An empty text is a set value that clears the place, unlike std::nullopt, so the edit is no
    // longer empty.
    family.marriagePlace = "";
    EXPECT_FALSE(family.isEmpty());
}

TEST(FamilyDraft, EditHoldsTheChangedTexts)
{
    const FamilyDraft baseline{"1900", "Kiel"};
    // The parentheses around the braces are needed: the macro would otherwise split its arguments
    // at the commas inside them.
    EXPECT_EQ(FamilyDraft({"1900", "kiel"}).edit(baseline, "_f"),
              (FamilyEdit{"_f", std::nullopt, "kiel", std::nullopt}));
    // The cleared date arrives as an empty text, while the untouched place stays unset.
    EXPECT_EQ(FamilyDraft({"", "Kiel"}).edit(baseline, "_f"), (FamilyEdit{"_f", "", std::nullopt, std::nullopt}));
    EXPECT_TRUE(baseline.edit(baseline, "_f").isEmpty());
    EXPECT_EQ(FamilyDraft(), (FamilyDraft{"", ""}));
}

}  // namespace
