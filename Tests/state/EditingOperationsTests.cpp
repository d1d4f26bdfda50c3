// The editing operations of a window: links checked by the edit rules, unlinks, deleting a
// person with the focus and history that follow, and drafts turned into edits with exactly the
// records they need.
#include <gtest/gtest.h>

#include <functional>

#include "EditingTestSupport.hpp"

using namespace EditingTest;

namespace {

// Grandparents gpa and gma with son dad; dad and mum with child kid; a stranger; a lone
// woman; a father alone in his family with child solo; a person without parents.
DatabasePtr familyTree()
{
    // The families cover the states the link rules tell apart: famG and famD have both parents,
    // while famW has a free mother slot. The stranger, lone and orphan belong to no family, so
    // linking two of them needs a new one. The names are part of the tests as well, since the
    // refusal messages quote them.
    return TreeSketch()
        .person("gpa", "Gustav", "Alt", Gender::male)
        .person("gma", "Greta", "Alt", Gender::female)
        .person("dad", "Dieter", "Alt", Gender::male)
        .person("mum", "Maria", "Alt", Gender::female)
        .person("kid", "Karl", "Alt", Gender::male)
        .person("stranger", "Stefan", "Fremd", Gender::male)
        .person("lone", "Lena", "Solo", Gender::female)
        .person("widower", "Walter", "Solo", Gender::male)
        .person("solo", "Sven", "Solo", Gender::male)
        .person("orphan", "Otto", "Waise", Gender::male)
        .family("famG", "gpa", "gma", {"dad"})
        .family("famD", "dad", "mum", {"kid"})
        .family("famW", "widower", std::nullopt, {"solo"})
        .build();
}

// Needs a log that is not empty, so callers first assert its size or that an edit was made. It
// gives the newest entry whether or not that entry is applied, and no caller undoes anything
// before asking.
const TreeOperation& lastOperation(const QuillometViewModel& model)
{
    return model.operations().back();
}

}  // namespace

// Each case tries one forbidden link on top of an accepted edit, then checks that the reason is
// shown while the log, the cursor, the allocator and the shown tree stay as they were.
TEST(EditingOperations, RefusedLinksShowTheReasonAndAllocateNothing)
{
    struct Case {
        const char* name;
        std::function<void(Window&)> link;
        QString message;
    };
    // The new relative is the first argument of each call and the person being edited the last.
    // Karl's father is Dieter, whose father is Gustav, so making Karl the father of Gustav would
    // close a loop. The last case asks for the same loop from the other side, by adding Gustav as
    // Karl's child, and expects the same message.
    const std::vector<Case> cases = {
        {"parent of themselves",
         [](Window& w) { w.model.setParent(w.person("kid"), ParentRole::father, w.person("kid")); },
         QStringLiteral("A person cannot be related to themselves.")},
        {"grandchild as parent",
         [](Window& w) { w.model.setParent(w.person("kid"), ParentRole::father, w.person("gpa")); },
         QStringLiteral(
             "Karl Alt already descends from Gustav Alt. Linking them would make the tree loop back on itself.")},
        {"father slot taken",
         [](Window& w) { w.model.setParent(w.person("stranger"), ParentRole::father, w.person("kid")); },
         QStringLiteral("Dieter Alt is already recorded as the father. Remove them first.")},
        {"already the mother",
         [](Window& w) { w.model.setParent(w.person("mum"), ParentRole::mother, w.person("kid")); },
         QStringLiteral("They are already recorded as the mother.")},
        {"already a couple", [](Window& w) { w.model.addSpouse(w.person("mum"), w.person("dad")); },
         QStringLiteral("They are already recorded as a couple.")},
        {"ancestor as spouse", [](Window& w) { w.model.addSpouse(w.person("gma"), w.person("kid")); },
         QStringLiteral("Karl Alt and Greta Alt are already ancestor and descendant of one another.")},
        {"already a child", [](Window& w) { w.model.addChild(w.person("kid"), w.person("mum")); },
         QStringLiteral("They are already recorded as a child of this family.")},
        {"own ancestor as child", [](Window& w) { w.model.addChild(w.person("gpa"), w.person("kid")); },
         QStringLiteral(
             "Karl Alt already descends from Gustav Alt. Linking them would make the tree loop back on itself.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        window.load(familyTree());
        QuillometViewModel& model = window.model;
        // With one operation already applied, a refusal that appended to the log, cut it or moved
        // the cursor would show up below.
        model.createPerson("Earlier", "Edit", Gender::unknown);
        // Taken after the earlier edit, which uses an identity of its own, so that a difference
        // can come only from the refused link.
        const GrampsIdentityAllocator allocatorBefore = model.allocator();
        const DatabasePtr shownBefore = model.database();

        c.link(window);
        EXPECT_EQ(model.errorMessage(), c.message);
        EXPECT_EQ(model.operations().size(), 1u);
        EXPECT_EQ(model.operationIndex(), 1);
        EXPECT_TRUE(model.allocator() == allocatorBefore);
        // The same pointer is expected, so a refused link must not rebuild the shown tree.
        EXPECT_EQ(model.database(), shownBefore);
    }
}

// Each case makes one allowed link and checks two things: that the operation names an existing
// family or carries a new one, as the case expects, and that the shown tree then holds the link.
TEST(EditingOperations, AcceptedLinksUseTheChosenFamilyOrANewOne)
{
    struct Case {
        const char* name;
        std::function<void(Window&)> link;
        std::optional<std::string> existingFamily;  // none: a new family is created
        std::function<bool(const GrampsDatabase&)> linked;
    };
    // The child is dereferenced without a check, so the handle must exist in the tree. The two
    // helpers below ask the same of the person they start from.
    const auto parentsOf = [](const GrampsDatabase& db, const char* child) { return db.parents(*db.person(child)); };
    const auto isSpouse = [](const GrampsDatabase& db, const char* person, const char* spouse) {
        for (const GrampsDatabase::Spouse& s : db.spouses(*db.person(person))) {
            // An entry can come without a person, so the pointer is tested before its handle is
            // read.
            if (s.spouse && s.spouse->handle == spouse)
                return true;
        }
        return false;
    };
    const auto isChild = [](const GrampsDatabase& db, const char* parent, const char* child) {
        for (const GrampsPerson* c : db.children(*db.person(parent))) {
            if (c->handle == child)
                return true;
        }
        return false;
    };
    // The widower's family has no mother, so Lena goes into famW both as Sven's mother and as
    // Walter's spouse. A child added to Maria joins famD and so becomes Dieter's child too. Where
    // neither person belongs to a family, a new one must be created.
    const std::vector<Case> cases = {
        {"father of a child without parents",
         [](Window& w) { w.model.setParent(w.person("stranger"), ParentRole::father, w.person("orphan")); },
         std::nullopt,
         [&](const GrampsDatabase& db) { return parentsOf(db, "orphan").father == db.person("stranger"); }},
        {"mother into the free slot",
         [](Window& w) { w.model.setParent(w.person("lone"), ParentRole::mother, w.person("solo")); }, "famW",
         [&](const GrampsDatabase& db) {
             // Checking famW itself shows that its free slot was filled and that Sven did not get
             // his mother through another family.
             return parentsOf(db, "solo").mother == db.person("lone") && db.family("famW")->motherHandle == "lone";
         }},
        {"spouse of a single person", [](Window& w) { w.model.addSpouse(w.person("lone"), w.person("stranger")); },
         std::nullopt, [&](const GrampsDatabase& db) { return isSpouse(db, "stranger", "lone"); }},
        {"spouse into the family the rules chose",
         [](Window& w) { w.model.addSpouse(w.person("lone"), w.person("widower")); }, "famW",
         [&](const GrampsDatabase& db) {
             // A single spouse entry means that no second family was created beside famW.
             return db.family("famW")->motherHandle == "lone" && db.spouses(*db.person("widower")).size() == 1;
         }},
        {"child into the parent's family", [](Window& w) { w.model.addChild(w.person("orphan"), w.person("mum")); },
         "famD",
         [&](const GrampsDatabase& db) { return isChild(db, "mum", "orphan") && isChild(db, "dad", "orphan"); }},
        {"child of a single person", [](Window& w) { w.model.addChild(w.person("orphan"), w.person("lone")); },
         std::nullopt, [&](const GrampsDatabase& db) { return isChild(db, "lone", "orphan"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        window.load(familyTree());
        QuillometViewModel& model = window.model;
        c.link(window);
        EXPECT_FALSE(model.errorMessage());
        ASSERT_EQ(model.operations().size(), 1u);

        std::optional<GrampsNewRecord> created;
        std::optional<std::string> named;
        // The operation is a variant whose alternatives have different members, so each type is
        // read in its own compile-time branch. Any other type in the log fails the test.
        std::visit(
            [&](const auto& op) {
                using T = std::decay_t<decltype(op)>;
                if constexpr (std::is_same_v<T, TreeOps::SetParent>) {
                    // Only the family to create is read for this type, so named stays empty and
                    // the comparison below leaves SetParent out.
                    created = op.familyToCreate;
                } else if constexpr (std::is_same_v<T, TreeOps::AddSpouse>) {
                    created = op.familyToCreate;
                    named = op.familyHandle;
                } else if constexpr (std::is_same_v<T, TreeOps::AddChild>) {
                    created = op.familyToCreate;
                    named = op.familyHandle;
                } else {
                    ADD_FAILURE() << "unexpected operation " << TreeOps::summary(op);
                }
            },
            lastOperation(model));
        // A new family is expected exactly when the case names no existing one.
        EXPECT_EQ(created.has_value(), !c.existingFamily.has_value());
        if (!std::holds_alternative<TreeOps::SetParent>(lastOperation(model))) {
            EXPECT_EQ(named, c.existingFamily);
        }
        // A created family must be found in the shown tree under the handle and the ID that the
        // operation carries, so that replaying the log gives the same record each time.
        if (created) {
            EXPECT_EQ(created->id.substr(0, 1), "F");
            ASSERT_NE(model.database()->family(created->handle), nullptr);
            EXPECT_EQ(model.database()->family(created->handle)->id, created->id);
        }
        EXPECT_TRUE(c.linked(*model.database()));
    }
}

// Each unlink is applied and then undone, and the same predicate is used for both: it must hold
// after the edit and fail again after the undo.
TEST(EditingOperations, UnlinksApplyWithoutChecks)
{
    struct Case {
        const char* name;
        std::function<void(Window&)> unlink;
        std::function<bool(const GrampsDatabase&)> unlinked;
    };
    const std::vector<Case> cases = {
        {"parent", [](Window& w) { w.model.removeParent(w.person("dad"), w.person("kid")); },
         [](const GrampsDatabase& db) {
             // Only the named parent goes. The child stays in the family with the mother, so both
             // sides are checked.
             const auto parents = db.parents(*db.person("kid"));
             return parents.father == nullptr && parents.mother == db.person("mum");
         }},
        {"spouse", [](Window& w) { w.model.removeSpouse(w.person("mum"), w.family("famD")); },
         [](const GrampsDatabase& db) { return db.spouses(*db.person("dad")).empty(); }},
        {"child", [](Window& w) { w.model.removeChild(w.person("kid"), w.family("famD")); },
         [](const GrampsDatabase& db) { return db.children(*db.person("dad")).empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        window.load(familyTree());
        c.unlink(window);
        // The cursor at 1 shows that the unlink was accepted and applied.
        EXPECT_EQ(window.model.operationIndex(), 1);
        EXPECT_TRUE(c.unlinked(*window.model.database()));
        window.model.undo();
        EXPECT_FALSE(c.unlinked(*window.model.database()));
    }
}

// Each case loads a tree, moves about in it, deletes one person, and then compares the focus,
// selection, editor and history with what the table lists.
TEST(EditingOperations, DeletingMovesTheFocusAndPrunesTheHistory)
{
    // Name order: Amy Adams, Bob Baker, Cid Clark, Dee Dunn. Loading focuses Amy.
    const auto fourPeople = [] {
        // Built anew for each case, so no case shares a tree with another.
        return TreeSketch()
            .person("amy", "Amy", "Adams")
            .person("bob", "Bob", "Baker")
            .person("cid", "Cid", "Clark")
            .person("dee", "Dee", "Dunn")
            .build();
    };
    struct Case {
        const char* name;
        DatabasePtr tree;
        std::vector<std::string> visits;  // focused after the load, in order
        // How often to go back after the visits, so that a case can put the current history entry
        // before the end.
        int stepsBack = 0;
        std::optional<std::string> editing;
        std::optional<std::string> selected;  // selected afterwards, when not the focus
        std::string deleted;
        std::string focus;  // IDs afterwards
        std::string selection;
        // Who the editor shows afterwards; empty when nobody is being edited.
        std::optional<std::string> editor;
        std::vector<std::string> history;
        // The position of the current entry in the history, or -1 when the history is empty.
        int historyIndex;
    };
    // In the first case the history is Amy, Cid, Bob. Deleting Bob moves the focus to Amy, the
    // first person by name, and not to Cid, the entry before. With an entry before the current
    // one, going back once from Dee leaves Bob current at index 2; deleting Cid shifts him to
    // index 1. Deleting a person who is only selected leaves the selection on them. Once the last
    // person is gone, the focus still names Amy, the editor closes and the history is empty.
    const std::vector<Case> cases = {
        {"the focus", fourPeople(), {"cid", "bob"}, 0, {}, {}, "bob", "amy", "amy", {}, {"amy", "cid"}, 1},
        {"the first person while focused", fourPeople(), {}, 0, {}, {}, "amy", "bob", "bob", {}, {}, -1},
        {"somebody else", fourPeople(), {"bob"}, 0, {"cid"}, {}, "dee", "bob", "bob", "cid", {"amy", "bob"}, 1},
        {"the person in the editor",
         fourPeople(),
         {"cid", "bob"},
         0,
         {"cid"},
         {},
         "cid",
         "bob",
         "bob",
         "amy",
         {"amy", "bob"},
         1},
        {"an entry before the current one",
         fourPeople(),
         {"cid", "bob", "dee"},
         1,
         {},
         {},
         "cid",
         "bob",
         "bob",
         {},
         {"amy", "bob", "dee"},
         1},
        {"the selection only", fourPeople(), {"bob"}, 0, {}, {"dee"}, "dee", "bob", "dee", {}, {"amy", "bob"}, 1},
        {"the last person",
         TreeSketch().person("amy", "Amy", "Adams").build(),
         {},
         0,
         {"amy"},
         {},
         "amy",
         "amy",
         "amy",
         std::nullopt,
         {},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        window.load(c.tree);
        QuillometViewModel& model = window.model;
        for (const std::string& handle : c.visits)
            model.setFocusPerson(window.person(handle), true);
        for (int i = 0; i < c.stepsBack; ++i)
            model.goBack();
        // Set after the visits, so the editor holds this person at the moment of the deletion.
        if (c.editing)
            model.setEditingPerson(window.person(*c.editing));
        if (c.selected)
            model.setSelectedPerson(window.person(*c.selected));

        model.deletePerson(window.person(c.deleted));
        EXPECT_EQ(model.database()->person(c.deleted), nullptr);
        // Even an emptied tree must leave a focus, and the next line dereferences it.
        ASSERT_TRUE(model.focusPerson());
        EXPECT_EQ(model.focusPerson()->handle, c.focus);
        ASSERT_TRUE(model.selectedPerson());
        EXPECT_EQ(model.selectedPerson()->handle, c.selection);
        EXPECT_EQ(model.editingPerson() ? std::optional(model.editingPerson()->handle) : std::nullopt, c.editor);
        std::vector<std::string> history;
        for (const GrampsPerson& entry : model.history())
            history.push_back(entry.handle);
        EXPECT_EQ(history, c.history);
        EXPECT_EQ(model.historyIndex(), c.historyIndex);
        // The layout is drawn around the focus that remains in the tree.
        if (model.database()->person(c.focus)) {
            // Skipped after the last person is deleted, because the focus then names somebody the
            // tree no longer holds.
            EXPECT_FALSE(model.layoutResult().nodes.empty());
        }
    }
}

// Each case changes a person's draft and applies it. It then checks whether an edit was queued,
// which new records it carries, how many IDs were used, and what the shown tree says afterwards.
TEST(EditingOperations, DraftsQueueOnlyTheRecordsTheEditNeeds)
{
    // Every person covers one state of the records: a birth with a date but no place, events typed
    // in German with the death undated, a reference to a note the tree lacks, and a note that
    // exists.
    const auto tree = [] {
        return TreeSketch()
            .person("dated", "Anna", "Datum")
            .event("dated", "eBirth", "Birth", 1900)
            .person("german", "Berta", "Deutsch")
            .event("german", "eGeburt", "Geburt", 1880)
            .event("german", "eTod", "Tod")
            .person("bare", "Carl", "Leer")
            .noteReference("bare", "missingNote")
            .person("noted", "Dora", "Notiz")
            .note("noted", "nOld", "Old note")
            .build();
    };
    struct Case {
        const char* name;
        std::string person;
        std::function<void(PersonDraft&)> change;
        // False only where the draft comes back unchanged; the log must then stay empty.
        bool queued;
        bool birthEvent, deathEvent, note;  // records to create
        std::function<bool(const QuillometViewModel&, const GrampsPerson&)> shows;
    };
    // The events typed Geburt and Tod must be recognised as birth and death, so changing their
    // dates creates nothing. Carl has no events and his note reference leads nowhere, so his draft
    // needs all three records.
    const std::vector<Case> cases = {
        {"note for a person without notes", "dated", [](PersonDraft& d) { d.noteText = "Hello"; }, true, false, false,
         true, [](const QuillometViewModel& m, const GrampsPerson& p) { return m.draft(p).noteText == "Hello"; }},
        {"birth place beside a birth date", "dated", [](PersonDraft& d) { d.birthPlace = "Berlin"; }, true, false,
         false, false, [](const QuillometViewModel&, const GrampsPerson& p) { return p.birthPlace == "Berlin"; }},
        {"birth date of a Geburt event", "german", [](PersonDraft& d) { d.birthDateText = "1881"; }, true, false, false,
         false,
         [](const QuillometViewModel&, const GrampsPerson& p) {
             // Still two events, so the date went into the Geburt event and no third one was
             // added.
             return p.birthYear() == 1881 && p.eventHandles.size() == 2;
         }},
        {"death date of an undated Tod event", "german", [](PersonDraft& d) { d.deathDateText = "1950"; }, true, false,
         false, false,
         [](const QuillometViewModel&, const GrampsPerson& p) {
             return p.deathYear() == 1950 && p.eventHandles.size() == 2;
         }},
        {"everything for a person without records", "bare",
         [](PersonDraft& d) {
             // The birth gets only a date and the death only a place; either one is enough to need
             // an event.
             d.birthDateText = "1901";
             d.deathPlace = "Rom";
             d.noteText = "Fresh";
         },
         true, true, true, true,
         [](const QuillometViewModel& m, const GrampsPerson& p) {
             return p.birthYear() == 1901 && p.deathPlace == "Rom" && m.draft(p).noteText == "Fresh";
         }},
        {"changed note text", "noted", [](PersonDraft& d) { d.noteText = "New note"; }, true, false, false, false,
         [](const QuillometViewModel& m, const GrampsPerson& p) {
             // One note handle as before: the text of the existing note was replaced and no second
             // note was attached.
             return m.draft(p).noteText == "New note" && p.noteHandles.size() == 1;
         }},
        {"names and gender only", "noted",
         [](PersonDraft& d) {
             d.firstName = " Dorothea";
             d.gender = Gender::female;
         },
         true, false, false, false,
         [](const QuillometViewModel& m, const GrampsPerson& p) {
             // Read from the operation itself, because this is where the typed name must survive
             // with its leading space.
             const auto* edit = std::get_if<PersonEdit>(&m.operations().back());
             return p.gender == Gender::female && edit && edit->firstName == " Dorothea";  // as typed
         }},
        {"nothing changed", "dated", [](PersonDraft&) {}, false, false, false, false,
         [](const QuillometViewModel&, const GrampsPerson&) { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        window.load(tree());
        QuillometViewModel& model = window.model;
        const GrampsIdentityAllocator before = model.allocator();
        // The draft starts from what the shown tree holds, so the case's change is the only
        // difference that applying it can find.
        PersonDraft draft = model.draft(window.person(c.person));
        c.change(draft);
        model.applyDraft(draft, window.person(c.person));

        ASSERT_EQ(model.operations().size(), c.queued ? 1u : 0u);
        // Nothing was queued, so there is no last operation to look at. The unchanged allocator
        // shows that no identity was taken in advance.
        if (!c.queued) {
            EXPECT_TRUE(model.allocator() == before);
            continue;
        }
        const auto* edit = std::get_if<PersonEdit>(&lastOperation(model));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->birthEventToCreate.has_value(), c.birthEvent);
        EXPECT_EQ(edit->deathEventToCreate.has_value(), c.deathEvent);
        EXPECT_EQ(edit->noteToCreate.has_value(), c.note);
        // Each flag counts as 0 or 1. Carl's draft gives 1 + 1 + 1 = 3, while a changed note text
        // gives 0.
        const std::size_t allocated = std::size_t(c.birthEvent) + std::size_t(c.deathEvent) + std::size_t(c.note);
        // The exact growth is checked, so an ID taken for a record that the edit does not carry
        // would fail here.
        EXPECT_EQ(model.allocator().usedIDs().size(), before.usedIDs().size() + allocated);
        if (edit->noteToCreate) {
            EXPECT_EQ(edit->noteToCreate->id.substr(0, 1), "N");
        }
        EXPECT_TRUE(c.shows(model, window.person(c.person)));
        // Only the start of the title is compared, since the rest differs from case to case. A
        // missing title becomes an empty string and fails the comparison.
        EXPECT_EQ(model.undoTitle().value_or(QString()).left(5), QStringLiteral("Edit "));
    }
}

// Changes the marriage draft of a family and checks that an event is created only where no
// marriage exists yet, then reads the draft back from the shown tree.
TEST(EditingOperations, MarriageDraftsCreateAnEventOnlyWithoutAMarriage)
{
    // The first family's marriage is typed Heirat, which must count as a marriage. The second has
    // an event as well, but a divorce, which must not be taken for one.
    const auto tree = [] {
        return TreeSketch()
            .person("h1", "Hans", "Ehe", Gender::male)
            .person("w1", "Wilma", "Ehe", Gender::female)
            .person("h2", "Hugo", "Neu", Gender::male)
            .person("w2", "Wanda", "Neu", Gender::female)
            .family("famHeirat", "h1", "w1")
            .event("famHeirat", "eHeirat", "Heirat", 1920)
            .family("famBare", "h2", "w2")
            .event("famBare", "eDivorce", "Divorce", 1930)
            .build();
    };
    struct Case {
        std::string family;
        std::function<void(FamilyDraft&)> change;
        bool queued;
        bool eventToCreate;
        // The marriage date followed by the place, as the editor should show them after the edit.
        FamilyDraft shown;
    };
    // Hans and Wilma's date moves from 1920 to 1921 in the existing event, so none is created.
    // Hugo and Wanda get a place and need a new event for it. The untouched draft still reads 1920
    // and queues nothing.
    const std::vector<Case> cases = {
        {"famHeirat", [](FamilyDraft& d) { d.marriageDateText = "1921"; }, true, false, {"1921", ""}},
        {"famBare", [](FamilyDraft& d) { d.marriagePlace = "Rom"; }, true, true, {"", "Rom"}},
        {"famHeirat", [](FamilyDraft&) {}, false, false, {"1920", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        Window window;
        window.load(tree());
        QuillometViewModel& model = window.model;
        FamilyDraft draft = model.marriageDraft(window.family(c.family));
        c.change(draft);
        model.applyMarriageDraft(draft, window.family(c.family));
        ASSERT_EQ(model.operations().size(), c.queued ? 1u : 0u);
        if (c.queued) {
            const auto* edit = std::get_if<FamilyEdit>(&lastOperation(model));
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->eventToCreate.has_value(), c.eventToCreate);
            EXPECT_EQ(model.undoTitle(), QStringLiteral("Edit marriage"));
        }
        // Runs for the unchanged case too, where the draft must still show the loaded values.
        EXPECT_EQ(model.marriageDraft(window.family(c.family)), c.shown);
    }
}

// Puts the same questions to a window without a tree, to one whose tree lacks the person, and to
// one that holds them. The first two must give empty answers and must not fail.
TEST(EditingOperations, EditorQueriesReadTheShownTree)
{
    Window window;
    QuillometViewModel& model = window.model;
    // This person is never part of a tree. The first family handle leads nowhere in the loaded
    // tree and the second is a real family, which is what the lookup below depends on.
    GrampsPerson stray;
    stray.handle = "stray";
    stray.childOfFamilyHandles = {"gone", "famD"};
    stray.firstName = "Stray";

    // Without a tree.
    EXPECT_TRUE(model.draft(stray) == PersonDraft());
    EXPECT_FALSE(model.childFamily(stray));
    EXPECT_FALSE(model.deletionImpact(stray));
    // With a tree loaded, this link to oneself would be refused with a message. Without one it
    // must do nothing at all, so no error is expected.
    model.setParent(stray, ParentRole::father, stray);
    EXPECT_FALSE(model.errorMessage());

    window.load(familyTree());
    // A person the tree does not hold.
    EXPECT_TRUE(model.draft(stray) == PersonDraft());
    EXPECT_FALSE(model.deletionImpact(stray));
    // Deleting somebody the tree does not hold must be ignored and must not end up in the log as
    // an operation.
    model.deletePerson(stray);
    EXPECT_TRUE(model.operations().empty());
    // The first parent family that resolves.
    ASSERT_TRUE(model.childFamily(stray));
    // The handle "gone" is skipped. The lookup goes by the person's own family handles, so it
    // works although the tree does not hold this person.
    EXPECT_EQ(model.childFamily(stray)->handle, "famD");
    EXPECT_FALSE(model.childFamily(window.person("orphan")));

    const std::optional<DeletionImpact> impact = model.deletionImpact(window.person("dad"));
    ASSERT_TRUE(impact);
    EXPECT_EQ(impact->personName, "Dieter Alt");
    // Dieter is a child in famG and a parent in famD, which gives one link of each kind. The two
    // parents in famG do not make it two.
    EXPECT_EQ(impact->removedParentLinks, 1);
    EXPECT_EQ(impact->removedChildLinks, 1);
    EXPECT_EQ(model.draft(window.person("kid")).firstName, "Karl");

    // The operation carries the names exactly as typed, empty ones included.
    const std::optional<std::string> created = model.createPerson(" Anna ", "", Gender::female);
    ASSERT_TRUE(created);
    const auto* create = std::get_if<TreeOps::CreatePerson>(&lastOperation(model));
    ASSERT_NE(create, nullptr);
    // The handle returned to the caller is the one stored in the operation, so a replay creates
    // the person under the same handle.
    EXPECT_EQ(create->record.handle, *created);
    EXPECT_EQ(create->firstName, " Anna ");
    EXPECT_EQ(create->surname, "");
    EXPECT_EQ(window.person(*created).gender, Gender::female);
}

// Applies drafts with typed dates that the calendar does not have, and one that it does. A refused
// date must show its reason and leave both the log and the allocator untouched.
TEST(EditingOperations, ImpossibleDatesAreRefusedAndNothingIsQueued)
{
    const auto tree = [] {
        return TreeSketch()
            .person("h", "Hans", "Ehe", Gender::male)
            .person("w", "Wilma", "Ehe", Gender::female)
            .family("fam", "h", "w")
            .build();
    };
    struct Case {
        const char* name;
        std::function<void(Window&)> apply;
        // Empty when the date is valid and the edit must go through.
        std::optional<QString> error;
    };
    // Types the date into Hans's editor field, or into the marriage's.
    const auto typed = [](std::string PersonDraft::*field, std::string text) {
        // The field and the text are captured by value, because the returned function runs later,
        // when the arguments are gone. The member pointer lets birth and death share this code.
        return [field, text](Window& w) {
            PersonDraft draft = w.model.draft(w.person("h"));
            draft.*field = text;
            w.model.applyDraft(draft, w.person("h"));
        };
    };
    const auto marriage = [](std::string text) {
        return [text](Window& w) {
            FamilyDraft draft = w.model.marriageDraft(w.family("fam"));
            draft.marriageDateText = text;
            w.model.applyMarriageDraft(draft, w.family("fam"));
        };
    };
    // The year 1900 is divisible by 100 but not by 400, so its February has 28 days, while 2000 is
    // divisible by 400 and has a 29th. A qualifier such as "abt" does not excuse the date, and the
    // message quotes the text just as it was typed.
    const std::vector<Case> cases = {
        {"birth on 31 February", typed(&PersonDraft::birthDateText, "31.2.1900"),
         QStringLiteral("\u201C31.2.1900\u201D is not a date: February 1900 has 28 days.")},
        {"death on 29 February of a common year", typed(&PersonDraft::deathDateText, "abt 29.2.1900"),
         QStringLiteral("\u201Cabt 29.2.1900\u201D is not a date: February 1900 has 28 days.")},
        {"marriage on 31 April", marriage("1920-04-31"),
         QStringLiteral("\u201C1920-04-31\u201D is not a date: April 1920 has 30 days.")},
        {"29 February of a leap year", typed(&PersonDraft::birthDateText, "29.2.2000"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        window.load(tree());
        // Taken before the draft is applied, to show that a refused date uses up no event
        // identity.
        const GrampsIdentityAllocator before = window.model.allocator();
        c.apply(window);
        EXPECT_EQ(window.model.errorMessage(), c.error);
        // A valid date must queue exactly one edit, so a check that refused every date would fail
        // on the last case.
        EXPECT_EQ(window.model.operations().size(), c.error ? 0u : 1u);
        if (c.error) {
            EXPECT_TRUE(window.model.allocator() == before);
        }
    }
}

// Deletes first another person and then the home person, and follows the tree's home handle
// through both deletions and one undo.
TEST(EditingOperations, DeletingTheHomePersonClearsItAtOnce)
{
    Window window;
    window.load(TreeSketch().person("amy", "Amy", "Adams").person("bob", "Bob", "Baker").home("amy").build());
    QuillometViewModel& model = window.model;
    model.deletePerson(window.person("bob"));
    // Deleting somebody else must leave the home person alone.
    EXPECT_EQ(model.database()->homePersonHandle, "amy");
    model.deletePerson(window.person("amy"));
    // The handle is cleared with the deletion itself, so the shown tree never names a home person
    // it does not hold.
    EXPECT_EQ(model.database()->homePersonHandle, std::nullopt);
    // Takes back only Amy's deletion. Her record and the home handle belong to one operation, so
    // they return together, while Bob stays deleted.
    model.undo();
    EXPECT_EQ(model.database()->homePersonHandle, "amy");
}
