/*
 * Replays tree edits on an in-memory family tree and compares the outcome with a tree changed by
 * hand. Each test but the last hands its cases to run(), which starts from a fresh base tree, adds
 * the case's extra records, copies the result as the expectation, and then applies the operations
 * to two further builders: as one list and one at a time. A case writes down only the changes it
 * expects, so an unwanted side effect shows up as a difference just like a missing change. The
 * last test goes one step further and builds a database again after an edit, to look at values
 * worked out during the build.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ReplayTestTree.hpp"
#include "editing/GrampsDateLiteral.hpp"
#include "editing/GrampsOperationPreview.hpp"

namespace {

using namespace TreeOps;

// Identities handed to operations that may have to create a record. There are two of them so that
// one case can create two records, or can show by an untouched table that an offered identity was
// not used.
const GrampsNewRecord kNewA{"_aaaaaaaaaaaaaaaaaaaaaaaaaaaa", "X0001"};
const GrampsNewRecord kNewB{"_bbbbbbbbbbbbbbbbbbbbbbbbbbbb", "X0002"};
// Handles the replay gives to places it has to invent. The first is occupied on purpose in one
// case, so that the numbering has to move on to the second.
const std::string kDraftPlace1 = "_quillomet-draft-place-1";
const std::string kDraftPlace2 = "_quillomet-draft-place-2";

// The tree every case starts from:
//   _fam:    Hans (father) + Eva (mother), child Karl, marriage event _marr (1915)
//   _single: Lone (mother, no father), child Ida
//   Otto:    no links
// Hans was born 1890 in Bremen; Eva has an undated "birth" event and then a dated one, and a
// note; Otto's birth event is typed "Geburt".
TreeSketch baseTree()
{
    TreeSketch t = EditingTest::tree();
    t.person("_hans", "Hans", "Berg", Gender::male)
        .person("_eva", "Eva", "Berg", Gender::female)
        .person("_karl", "Karl", "Berg", Gender::male)
        .person("_lone", "Lone", "Lind", Gender::female)
        .person("_ida", "Ida", "Lind", Gender::unknown)
        .person("_otto", "Otto", "Ost", Gender::male);
    // The family links are held on both sides: the family names its members, and each member lists
    // the family. Cases that break a link must therefore change both records, in the expectation
    // and in the setup.
    t.family("_fam", "_hans", "_eva", {"_karl"}).family("_single", std::nullopt, "_lone", {"_ida"});
    // The spaces and the line feed around Kiel are deliberate: a lookup for "kiel" succeeds only
    // if the stored name is trimmed as well as the typed one.
    t.place("_bremen", "Bremen").place("_kiel", "  Kiel\n");
    // Eva's undated event comes before her dated one and is spelled in lower case, so code that
    // simply took the first birth event would change _eb0 instead of _eb1 and fail.
    t.event("_hans", "_hb", "Birth", "1890", "_bremen")
        .event("_eva", "_eb0", "birth")
        .event("_eva", "_eb1", "Birth", "1892", "_kiel")
        .event("_otto", "_ob", "Geburt")
        .event("_fam", "_marr", "Marriage", "1915");
    t.note("_eva", "_n1", "Eva's note");
    return t;
}

// Returns a reference into the builder, so a case can edit the record in place. at() throws for an
// unknown handle, where operator[] would quietly add an empty record and hide a mistyped handle in
// a case.
GrampsPerson& person(GrampsDatabaseBuilder& b, const std::string& h)
{
    return b.peopleByHandle.at(h);
}
GrampsFamily& family(GrampsDatabaseBuilder& b, const std::string& h)
{
    return b.familiesByHandle.at(h);
}
GrampsEvent& event(GrampsDatabaseBuilder& b, const std::string& h)
{
    return b.eventsByHandle.at(h);
}

// Date and place stay unset; a case adds just the ones it expects the operation to fill.
GrampsEvent newEvent(const GrampsNewRecord& record, const char* type)
{
    GrampsEvent event;
    event.id = record.id;
    event.handle = record.handle;
    event.type = type;
    return event;
}

// The relationship stays unset, which is what a family made for a parent or a child looks like.
// Only the spouse cases add "Married" themselves.
GrampsFamily newFamily(const GrampsNewRecord& record)
{
    GrampsFamily family;
    family.id = record.id;
    family.handle = record.handle;
    return family;
}

// One scenario: the operations, and the same outcome described as direct edits of the records. The
// expectation must not go through the replay, or it would repeat the replay's mistakes.
struct Case {
    std::string name;
    std::vector<TreeOperation> operations;
    // Runs on a copy that already holds the records from setUp, so it may refer to them and need
    // not add them again.
    std::function<void(GrampsDatabaseBuilder&)> expected;         // turns the base tree into the expected one
    // The default does nothing but is callable. An empty std::function would throw when run()
    // calls it for a case without extra records.
    std::function<void(TreeSketch&)> setUp = [](TreeSketch&) {};  // extra records for this case
};

// Checks a case along two routes that must agree with the same expectation. SCOPED_TRACE puts the
// case name into a failure message, which is needed because many cases share the same two EXPECT
// lines.
void run(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreeSketch tree = baseTree();
        // Must come before the expectation is copied and before the database is built; otherwise
        // the extra records would be missing on one side of the comparison.
        c.setUp(tree);
        GrampsDatabaseBuilder expected = tree.builder();
        c.expected(expected);

        // Both the builder of a built database (the view model's way) and the raw builder.
        GrampsDatabaseBuilder fromDatabase = tree.build()->makeBuilder();
        // The overload for a whole list. Later operations see what earlier ones did, as in the
        // case that creates Anna and then deletes her.
        GrampsOperationPreview::apply(c.operations, fromDatabase);
        EXPECT_EQ(EditingTest::differences(fromDatabase, expected), "");

        // A second, untouched copy, since the first builder has been changed by now. Applying the
        // operations singly has to give the same tree, so the list overload may not depend on
        // knowledge that gets lost between two calls.
        GrampsDatabaseBuilder stepwise = tree.builder();
        for (const TreeOperation& operation : c.operations)
            GrampsOperationPreview::apply(operation, stepwise);
        EXPECT_EQ(EditingTest::differences(stepwise, expected), "");
    }
}

// Builds an edit in which only the fields set by fill take part. A field left alone means "do not
// touch", while an empty text means "clear": setting birthDateText to "" removes the date, leaving
// it out keeps it.
PersonEdit edit(const std::string& handle, const std::function<void(PersonEdit&)>& fill)
{
    PersonEdit e;
    e.personHandle = handle;
    fill(e);
    return e;
}

// With no operations this compares the two starting points themselves: going through a built
// database and back must yield the same tree as the raw builder. If this fails, differences in the
// other tests may not come from the operations.
TEST(GrampsOperationPreview, NoOperationsLeaveTheLoadedTree)
{
    run({{"empty list", {}, [](GrampsDatabaseBuilder&) {}}});
}

// Birth and death edits first look for an event the person already has, then fall back on the
// supplied record, and do nothing if neither exists. A matching event wins even when a record is
// supplied. Places are looked up by trimmed name in any letter case, and one is created only when
// none fits.
TEST(GrampsOperationPreview, EditPerson)
{
    run({
        {"names trimmed as the file stores them, gender, nothing else",
         {edit("_hans",
               [](PersonEdit& e) {
                   // Tabs and line feeds count as blanks to be trimmed, but the space inside the
                   // name stays.
                   e.firstName = "\tHans Peter\n";
                   // Becomes "berg", not "Berg": trimming leaves the letter case as typed, even
                   // where only the case differs from the stored surname.
                   e.surname = " berg ";
                   e.gender = Gender::unknown;
               })},
         [](GrampsDatabaseBuilder& b) {
             person(b, "_hans").firstName = "Hans Peter";
             person(b, "_hans").surname = "berg";
             person(b, "_hans").gender = Gender::unknown;
         }},
        {"the dated one of two birth events; place found by trimmed name in any case",
         {edit("_eva", [](PersonEdit& e) { e.birthPlace = "  KIEL "; })},
         [](GrampsDatabaseBuilder&) {}},  // _eb1 already links to _kiel
        {"birth place moves to an existing place, undated birth event untouched",
         {edit("_eva", [](PersonEdit& e) { e.birthPlace = "bremen"; })},
         [](GrampsDatabaseBuilder& b) { event(b, "_eb1").placeHandle = "_bremen"; }},
        {"several places fit: the first by handle",
         {edit("_eva", [](PersonEdit& e) { e.birthPlace = "Bremen"; })},
         [](GrampsDatabaseBuilder& b) { event(b, "_eb1").placeHandle = "_a-bremen"; },
         [](TreeSketch& t) { t.place("_z-bremen", "bremen").place("_a-bremen", " BREMEN "); }},
        {"German event word: the existing event is changed, the record stays unused",
         {edit("_otto",
               [](PersonEdit& e) {
                   // The day comes first, so 1.2.1900 is 1 February and is stored as 1900-02-01
                   // with the modifier "about".
                   e.birthDateText = "about 1.2.1900";
                   // Offered to prove that it is ignored: Otto's "Geburt" event counts as his
                   // birth, so no second event may appear.
                   e.birthEventToCreate = kNewA;
               })},
         [](GrampsDatabaseBuilder& b) { event(b, "_ob").date = GrampsDate::fromValue("1900-02-01", "about"); }},
        {"an empty date clears the date and keeps the place",
         {edit("_hans", [](PersonEdit& e) { e.birthDateText = ""; })},
         [](GrampsDatabaseBuilder& b) { event(b, "_hb").date.reset(); }},
        {"a blank place removes the link, the place record stays",
         {edit("_hans", [](PersonEdit& e) { e.birthPlace = "  "; })},
         [](GrampsDatabaseBuilder& b) { event(b, "_hb").placeHandle.reset(); }},
        {"free text and ranges are stored as their dates",
         {edit("_hans", [](PersonEdit& e) { e.birthDateText = " Spring 1890 "; }),
          edit("_eva", [](PersonEdit& e) { e.birthDateText = "zwischen 1891 und 1892"; })},
         [](GrampsDatabaseBuilder& b) {
             // Text that is no date is kept as free text, without the blanks around it.
             event(b, "_hb").date = GrampsDate::fromText("Spring 1890");
             // The German wording gives the same range as the two years passed directly, not free
             // text.
             event(b, "_eb1").date = GrampsDateLiteral::range("1891", "1892").grampsDate();
         }},
        {"new places are numbered, skipping a taken number; the typed case is kept",
         {edit("_hans",
               [](PersonEdit& e) {
                   // The setup has taken number 1, so Ulm gets number 2 and Rom, from the same
                   // edit, number 3. Birth is handled before death, which fixes who gets which
                   // number.
                   e.birthPlace = " Ulm ";
                   e.deathDateText = "1950";
                   e.deathPlace = "Rom";
                   e.deathEventToCreate = kNewA;
               })},
         [](GrampsDatabaseBuilder& b) {
             // An invented place has an empty ID and the type "Unknown"; its name is trimmed but
             // keeps the typed capitals.
             b.placesByHandle.emplace(kDraftPlace2, GrampsPlace{"", kDraftPlace2, "Ulm", "Unknown"});
             const std::string third = "_quillomet-draft-place-3";
             b.placesByHandle.emplace(third, GrampsPlace{"", third, "Rom", "Unknown"});
             event(b, "_hb").placeHandle = kDraftPlace2;
             // Hans has a birth event but no death event, so the birth part changes _hb while the
             // death part needs the record. Date and place end up in the same new event.
             GrampsEvent death = newEvent(kNewA, "Death");
             death.date = GrampsDate::fromValue("1950");
             death.placeHandle = third;
             b.eventsByHandle.emplace(kNewA.handle, death);
             // The new event is appended to the person's list. Adding it to the event table alone
             // would leave a record nobody refers to.
             person(b, "_hans").eventHandles.push_back(kNewA.handle);
         },
         [](TreeSketch& t) { t.place(kDraftPlace1, "Somewhere"); }},
        {"no birth event and no record: nothing",
         {edit("_ida",
               [](PersonEdit& e) {
                   // Ida has no events and the edit brings no identity for one, so the values have
                   // nowhere to go and are dropped without an error.
                   e.birthDateText = "1900";
                   e.deathPlace = "Kiel";
               })},
         [](GrampsDatabaseBuilder&) {}},
        {"blank texts create no event, even with a record",
         {edit("_ida",
               [](PersonEdit& e) {
                   // Clearing something that does not exist must not create an empty event, even
                   // though an identity is at hand for both birth and death.
                   e.birthDateText = " ";
                   e.birthEventToCreate = kNewA;
                   e.deathDateText = "";
                   e.deathPlace = " \n";
                   e.deathEventToCreate = kNewB;
               })},
         [](GrampsDatabaseBuilder&) {}},
        {"a place alone creates the event",
         {edit("_ida",
               [](PersonEdit& e) {
                   // The blank date neither prevents the event nor leaves a trace in it: the place
                   // is enough reason to create it, and its date stays unset.
                   e.birthDateText = " ";
                   e.birthPlace = "kiel";
                   e.birthEventToCreate = kNewA;
               })},
         [](GrampsDatabaseBuilder& b) {
             GrampsEvent birth = newEvent(kNewA, "Birth");
             birth.placeHandle = "_kiel";
             b.eventsByHandle.emplace(kNewA.handle, birth);
             person(b, "_ida").eventHandles.push_back(kNewA.handle);
         }},
        {"a missing person: nothing",
         {edit("_nobody", [](PersonEdit& e) { e.firstName = "X"; })},
         [](GrampsDatabaseBuilder&) {}},
    });
}

// A note edit changes the first note in the person's list that resolves to a record, and creates
// one only if there is none. Blank text removes the reference, and the record too unless another
// person still lists it.
TEST(GrampsOperationPreview, EditPersonNote)
{
    run({
        {"the note text is trimmed",
         {edit("_eva", [](PersonEdit& e) { e.noteText = "  New\n"; })},
         [](GrampsDatabaseBuilder& b) { b.notesByHandle.at("_n1").text = "New"; }},
        {"a blank note deletes the note and its reference",
         {edit("_eva", [](PersonEdit& e) { e.noteText = " \n"; })},
         [](GrampsDatabaseBuilder& b) {
             b.notesByHandle.erase("_n1");
             // The reference has to go along with the record, or Eva would list a handle that
             // leads nowhere.
             person(b, "_eva").noteHandles.clear();
         }},
        {"a note another person lists too: only the reference goes",
         {edit("_eva", [](PersonEdit& e) { e.noteText = ""; })},
         [](GrampsDatabaseBuilder& b) { person(b, "_eva").noteHandles.clear(); },
         [](TreeSketch& t) { t.noteReference("_karl", "_n1"); }},
        {"the first note that resolves is changed, also when an earlier handle dangles",
         {edit("_karl",
               [](PersonEdit& e) {
                   // Karl's list reads _gone, _n2, _n3. The first has no record, so _n2 is
                   // changed; _n3 keeps its text and the offered record stays unused.
                   e.noteText = "Changed";
                   e.noteToCreate = kNewA;
               })},
         [](GrampsDatabaseBuilder& b) { b.notesByHandle.at("_n2").text = "Changed"; },
         [](TreeSketch& t) {
             t.noteReference("_karl", "_gone").note("_karl", "_n2", "Two").note("_karl", "_n3", "Three");
         }},
        {"a new note from the record",
         {edit("_karl",
               [](PersonEdit& e) {
                   e.noteText = "Hello";
                   e.noteToCreate = kNewA;
               })},
         [](GrampsDatabaseBuilder& b) {
             b.notesByHandle.emplace(kNewA.handle, GrampsNote{kNewA.id, kNewA.handle, "Person Note", "Hello", false});
             // As with events, the note is reachable only through the person's list, so both the
             // record and the handle are expected.
             person(b, "_karl").noteHandles.push_back(kNewA.handle);
         }},
        {"no note and no record, or a blank text: nothing",
         {edit("_karl", [](PersonEdit& e) { e.noteText = "Hello"; }), edit("_hans",
                                                                           [](PersonEdit& e) {
                                                                               // Hans has no note, so blank text has nothing to
                                                                               // delete and must not use the record to make an
                                                                               // empty note.
                                                                               e.noteText = "  ";
                                                                               e.noteToCreate = kNewA;
                                                                           })},
         [](GrampsDatabaseBuilder&) {}},
    });
}

// The marriage follows the same pattern as birth and death: an existing event is changed first,
// "Heirat" included, and the record is used only if there is none. In the Heirat case the empty
// text clears the year 1900 and leaves kNewA unused.
TEST(GrampsOperationPreview, EditFamily)
{
    run({
        {"the marriage event gets the date and a place",
         {FamilyEdit{"_fam", "1916", "Kiel", std::nullopt}},
         [](GrampsDatabaseBuilder& b) {
             event(b, "_marr").date = GrampsDate::fromValue("1916");
             // "Kiel" finds the place stored with blanks around its name, so no draft place is
             // added.
             event(b, "_marr").placeHandle = "_kiel";
         }},
        {"a Heirat event is the marriage",
         {FamilyEdit{"_single", "", std::nullopt, kNewA}},
         [](GrampsDatabaseBuilder& b) { event(b, "_h").date.reset(); },
         [](TreeSketch& t) { t.event("_single", "_h", "Heirat", "1900"); }},
        {"a new marriage event from the record",
         {FamilyEdit{"_single", "1917", std::nullopt, kNewA}},
         [](GrampsDatabaseBuilder& b) {
             GrampsEvent marriage = newEvent(kNewA, "Marriage");
             marriage.date = GrampsDate::fromValue("1917");
             b.eventsByHandle.emplace(kNewA.handle, marriage);
             // A marriage event hangs on the family, not on the two partners, so only the family's
             // list grows.
             family(b, "_single").eventHandles.push_back(kNewA.handle);
         }},
        {"missing family, nothing set, or no event and no record: nothing",
         {FamilyEdit{"_none", "1900", std::nullopt, kNewA}, FamilyEdit{"_fam", std::nullopt, std::nullopt, kNewA},
          FamilyEdit{"_single", "1900", std::nullopt, std::nullopt}},
         [](GrampsDatabaseBuilder&) {}},
        {"blank texts create no marriage event",
         {FamilyEdit{"_single", " ", "\t", kNewA}},
         [](GrampsDatabaseBuilder&) {}},
    });
}

// Deleting a person also removes the links to them, and those of their events and notes that
// nobody else lists. A family they leave is discarded once it has no child and fewer than two
// parents; one remaining child is enough to keep it.
TEST(GrampsOperationPreview, CreateAndDeletePerson)
{
    run({
        {"a created person",
         {CreatePerson{kNewA, " Anna", "Lind\n", Gender::female}},
         [](GrampsDatabaseBuilder& b) {
             // Anna gets no events, notes or families, and both names are trimmed: " Anna" and
             // "Lind\n" lose their blanks.
             GrampsPerson anna;
             anna.id = kNewA.id;
             anna.handle = kNewA.handle;
             anna.gender = Gender::female;
             anna.firstName = "Anna";
             anna.surname = "Lind";
             b.peopleByHandle.emplace(kNewA.handle, anna);
         }},
        {"created and deleted again leaves no trace",
         {CreatePerson{kNewA, "Anna", "", Gender::female}, DeletePerson{kNewA.handle, "Anna"}},
         [](GrampsDatabaseBuilder&) {}},
        {"deleting a father: the family keeps mother and child, his own events go",
         {DeletePerson{"_hans", "Hans Berg"}},
         [](GrampsDatabaseBuilder& b) {
             b.peopleByHandle.erase("_hans");
             family(b, "_fam").fatherHandle.reset();
             // Only Hans lists his birth event. The marriage event belongs to the family and stays
             // with it.
             b.eventsByHandle.erase("_hb");
         }},
        {"deleting one of a childless couple discards the family, its marriage event stays",
         {DeletePerson{"_hans", "Hans Berg"}},
         [](GrampsDatabaseBuilder& b) {
             b.peopleByHandle.erase("_hans");
             // Without Karl, only Eva would be left, so the family goes. Its marriage event _marr
             // stays in the table although no family lists it any more.
             b.familiesByHandle.erase("_fam");
             // Eva survives the family, so her own link to it has to be removed as well.
             person(b, "_eva").parentInFamilyHandles.clear();
             b.eventsByHandle.erase("_hb");
         },
         [](TreeSketch& t) {
             // Karl is taken out on both sides. Clearing only the family's list would leave him
             // pointing to a family that does not know him.
             t.builder().familiesByHandle.at("_fam").childHandles.clear();
             t.builder().peopleByHandle.at("_karl").childOfFamilyHandles.clear();
         }},
        {"events and notes someone else lists stay",
         {DeletePerson{"_eva", "Eva Berg"}},
         [](GrampsDatabaseBuilder& b) {
             b.peopleByHandle.erase("_eva");
             family(b, "_fam").motherHandle.reset();
             // Of Eva's two birth events only the undated one goes: the setup lets Karl list _eb1,
             // and Ida list the note _n1, so both of those stay.
             b.eventsByHandle.erase("_eb0");
         },
         [](TreeSketch& t) {
             t.builder().peopleByHandle.at("_karl").eventHandles.push_back("_eb1");
             t.builder().familiesByHandle.at("_single").eventHandles.push_back("_hb");  // unrelated
             t.builder().peopleByHandle.at("_ida").noteHandles.push_back("_n1");
         }},
        {"deleting the only child of a one-parent family discards the family",
         {DeletePerson{"_ida", "Ida Lind"}},
         [](GrampsDatabaseBuilder& b) {
             b.peopleByHandle.erase("_ida");
             // Only Lone would be left, a single parent without a child, so the family is
             // discarded.
             b.familiesByHandle.erase("_single");
             person(b, "_lone").parentInFamilyHandles.clear();
         }},
        {"deleting a lone parent keeps the family of the child",
         {DeletePerson{"_lone", "Lone Lind"}},
         [](GrampsDatabaseBuilder& b) {
             b.peopleByHandle.erase("_lone");
             // The counterpart to the case before: Ida is the only member left, but as a child she
             // keeps the family alive.
             family(b, "_single").motherHandle.reset();
         }},
        {"a missing person: nothing", {DeletePerson{"_nobody", "Nobody"}}, [](GrampsDatabaseBuilder&) {}},
    });
}

// A parent goes into the child's first parent family that has a record; a new family is made only
// if there is none and a record is supplied. Removing a parent, by contrast, covers all parent
// families of the child.
TEST(GrampsOperationPreview, SetAndRemoveParent)
{
    run({
        {"a mother for a child without parents, in a new family",
         {SetParent{"_otto", "_lone", ParentRole::mother, kNewA}},
         [](GrampsDatabaseBuilder& b) {
             GrampsFamily created = newFamily(kNewA);
             created.motherHandle = "_lone";
             created.childHandles = {"_otto"};
             b.familiesByHandle.emplace(kNewA.handle, created);
             // Child and parent both get the link, in two different lists: one for the family a
             // person comes from, one for the family they are a parent in.
             person(b, "_otto").childOfFamilyHandles.push_back(kNewA.handle);
             person(b, "_lone").parentInFamilyHandles.push_back(kNewA.handle);
         }},
        {"no parent family and no record: nothing",
         {SetParent{"_otto", "_lone", ParentRole::mother, std::nullopt}},
         [](GrampsDatabaseBuilder&) {}},
        {"the free slot of the first parent family that exists",
         {SetParent{"_ida", "_otto", ParentRole::father, kNewA}},
         [](GrampsDatabaseBuilder& b) {
             // Ida already has a parent family, so kNewA stays unused and Otto fills its empty
             // father slot.
             family(b, "_single").fatherHandle = "_otto";
             person(b, "_otto").parentInFamilyHandles.push_back("_single");
         },
         [](TreeSketch& t) {
             // Put at the front so that the dangling handle is met first. Code that looked only at
             // the first entry would find no family and create one.
             t.builder().peopleByHandle.at("_ida").childOfFamilyHandles.insert(
                 t.builder().peopleByHandle.at("_ida").childOfFamilyHandles.begin(), "_gone");
         }},
        {"an occupied slot is overwritten; the former father keeps the family in his list",
         {SetParent{"_karl", "_otto", ParentRole::father, std::nullopt}},
         [](GrampsDatabaseBuilder& b) {
             // Hans is replaced in the family, but his own list still names _fam; the expectation
             // leaves it so on purpose, as the case name says.
             family(b, "_fam").fatherHandle = "_otto";
             person(b, "_otto").parentInFamilyHandles.push_back("_fam");
         }},
        {"missing child or parent: nothing",
         {SetParent{"_nobody", "_otto", ParentRole::father, kNewA},
          SetParent{"_otto", "_nobody", ParentRole::father, kNewA}},
         [](GrampsDatabaseBuilder&) {}},
        {"removing a father clears him from every parent family of the child",
         {RemoveParent{"_karl", "_hans"}},
         [](GrampsDatabaseBuilder& b) {
             family(b, "_fam").fatherHandle.reset();
             family(b, "_adopt").fatherHandle.reset();
             // His list holds just _fam and _adopt, and he leaves both, so it ends up empty.
             person(b, "_hans").parentInFamilyHandles.clear();
         },
         [](TreeSketch& t) { t.family("_adopt", "_hans", std::nullopt, {"_karl"}); }},
        {"a parent of another family of the child only, or a missing child: nothing",
         {RemoveParent{"_ida", "_hans"}, RemoveParent{"_nobody", "_hans"}},
         [](GrampsDatabaseBuilder&) {}},
    });
}

// Without a record the spouse goes into the chosen family, or else into the first one by handle
// where the person is a parent and the other slot is free. With a record a new family is made.
// Removing a spouse follows the same discard rule as deleting a person.
TEST(GrampsOperationPreview, AddAndRemoveSpouse)
{
    run({
        {"new family: a male person with a spouse of unknown gender is the father",
         {AddSpouse{"_otto", "_ida", kNewA, std::nullopt}},
         [](GrampsDatabaseBuilder& b) {
             GrampsFamily created = newFamily(kNewA);
             // A new couple is marked "Married", unlike families created for a parent or a child,
             // which have no relationship set.
             created.relationship = "Married";
             created.fatherHandle = "_otto";
             created.motherHandle = "_ida";
             b.familiesByHandle.emplace(kNewA.handle, created);
             person(b, "_otto").parentInFamilyHandles.push_back(kNewA.handle);
             person(b, "_ida").parentInFamilyHandles.push_back(kNewA.handle);
         }},
        {"new family: a female spouse of a female person becomes the father",
         {AddSpouse{"_eva", "_lone", kNewA, std::nullopt}},
         [](GrampsDatabaseBuilder& b) {
             GrampsFamily created = newFamily(kNewA);
             created.relationship = "Married";
             // Eva, the person the spouse is added to, is female and takes the mother slot. Lone
             // gets the one left over, although she is female too.
             created.fatherHandle = "_lone";
             created.motherHandle = "_eva";
             b.familiesByHandle.emplace(kNewA.handle, created);
             person(b, "_eva").parentInFamilyHandles.push_back(kNewA.handle);
             person(b, "_lone").parentInFamilyHandles.push_back(kNewA.handle);
         }},
        {"the family the rules chose takes the spouse in its free slot",
         {AddSpouse{"_lone", "_otto", std::nullopt, "_single"}},
         [](GrampsDatabaseBuilder& b) {
             // _a-single sorts before _single and has a free father slot as well, so this passes
             // only if the chosen handle is respected.
             family(b, "_single").fatherHandle = "_otto";
             person(b, "_otto").parentInFamilyHandles.push_back("_single");
         },
         // An earlier family by handle that would also fit is not taken.
         [](TreeSketch& t) { t.family("_a-single", std::nullopt, "_lone"); }},
        {"without a chosen family: the first fitting family by handle",
         {AddSpouse{"_lone", "_otto", std::nullopt, std::nullopt}},
         [](GrampsDatabaseBuilder& b) {
             // Lone is the mother in three families without a father. By handle they sort as
             // _a-single, _single, _z-single, so the first one takes Otto.
             family(b, "_a-single").fatherHandle = "_otto";
             person(b, "_otto").parentInFamilyHandles.push_back("_a-single");
         },
         [](TreeSketch& t) {
             // Added in reverse order, so that picking by insertion order would give _z-single and
             // fail.
             t.family("_z-single", std::nullopt, "_lone").family("_a-single", std::nullopt, "_lone");
         }},
        {"no fitting family, a full chosen family or a missing one: nothing",
         {AddSpouse{"_hans", "_lone", std::nullopt, std::nullopt}, AddSpouse{"_hans", "_lone", std::nullopt, "_fam"},
          AddSpouse{"_hans", "_lone", std::nullopt, "_none"}, AddSpouse{"_hans", "_nobody", kNewA, std::nullopt}},
         [](GrampsDatabaseBuilder&) {}},
        {"removing the father of a family with a child keeps the family",
         {RemoveSpouse{"_fam", "_hans"}},
         [](GrampsDatabaseBuilder& b) {
             family(b, "_fam").fatherHandle.reset();
             person(b, "_hans").parentInFamilyHandles.clear();
         }},
        {"removing a spouse from a childless couple discards the family",
         {RemoveSpouse{"_fam", "_eva"}},
         [](GrampsDatabaseBuilder& b) {
             // With Eva gone and no child, only Hans is left, so the family is discarded and he
             // loses his link as well, although he was not the one removed.
             b.familiesByHandle.erase("_fam");
             person(b, "_hans").parentInFamilyHandles.clear();
             person(b, "_eva").parentInFamilyHandles.clear();
         },
         [](TreeSketch& t) {
             t.builder().familiesByHandle.at("_fam").childHandles.clear();
             t.builder().peopleByHandle.at("_karl").childOfFamilyHandles.clear();
         }},
        {"a spouse who holds neither slot loses the family from their list",
         {RemoveSpouse{"_fam", "_otto"}},
         [](GrampsDatabaseBuilder& b) { person(b, "_otto").parentInFamilyHandles.clear(); },
         [](TreeSketch& t) { t.builder().peopleByHandle.at("_otto").parentInFamilyHandles.push_back("_fam"); }},
    });
}

// A child is linked on both sides, or not at all if the family already lists it. Adding to a new
// family does not take the child out of an earlier one, and removing a child discards the family
// only when fewer than two parents remain.
TEST(GrampsOperationPreview, AddAndRemoveChild)
{
    run({
        {"a child into the family given",
         {AddChild{"_lone", "_otto", "_single", std::nullopt}},
         [](GrampsDatabaseBuilder& b) {
             family(b, "_single").childHandles.push_back("_otto");
             person(b, "_otto").childOfFamilyHandles.push_back("_single");
         }},
        {"a family that lists the child already: nothing, not even the child's link",
         {AddChild{"_lone", "_ida", "_single", std::nullopt}},
         [](GrampsDatabaseBuilder&) {},
         [](TreeSketch& t) { t.builder().peopleByHandle.at("_ida").childOfFamilyHandles.clear(); }},
        {"a new family: a female parent is the mother, any other the father",
         {AddChild{"_eva", "_otto", std::nullopt, kNewA}, AddChild{"_ida", "_karl", std::nullopt, kNewB}},
         [](GrampsDatabaseBuilder& b) {
             GrampsFamily first = newFamily(kNewA);
             first.motherHandle = "_eva";
             first.childHandles = {"_otto"};
             b.familiesByHandle.emplace(kNewA.handle, first);
             GrampsFamily second = newFamily(kNewB);
             // Ida's gender is unknown, and anyone who is not female takes the father slot.
             second.fatherHandle = "_ida";
             second.childHandles = {"_karl"};
             b.familiesByHandle.emplace(kNewB.handle, second);
             person(b, "_eva").parentInFamilyHandles.push_back(kNewA.handle);
             person(b, "_otto").childOfFamilyHandles.push_back(kNewA.handle);
             person(b, "_ida").parentInFamilyHandles.push_back(kNewB.handle);
             // Karl now lists two parent families: _fam, which still has him as a child, and the
             // new one after it.
             person(b, "_karl").childOfFamilyHandles.push_back(kNewB.handle);
         }},
        {"no family given, a missing family or a missing person: nothing",
         {AddChild{"_eva", "_otto", std::nullopt, std::nullopt}, AddChild{"_eva", "_otto", "_none", std::nullopt},
          AddChild{"_eva", "_nobody", std::nullopt, kNewA}},
         [](GrampsDatabaseBuilder&) {}},
        {"removing the only child of a one-parent family discards the family",
         {RemoveChild{"_single", "_ida"}},
         [](GrampsDatabaseBuilder& b) {
             // Lone would be alone in the family, so it goes, and both she and Ida lose their
             // links.
             b.familiesByHandle.erase("_single");
             person(b, "_ida").childOfFamilyHandles.clear();
             person(b, "_lone").parentInFamilyHandles.clear();
         }},
        {"removing the child of a couple keeps the family",
         {RemoveChild{"_fam", "_karl"}},
         [](GrampsDatabaseBuilder& b) {
             // Hans and Eva are still a couple, so the family stays with an empty child list.
             family(b, "_fam").childHandles.clear();
             person(b, "_karl").childOfFamilyHandles.clear();
         }},
    });
}

// A person's birthDate and birthPlace are read here from the person, while the edit changes the
// event. The values must be worked out again when the database is rebuilt; one carried over from
// the first build would still say 1890.
TEST(GrampsOperationPreview, ChangedPeopleLoseTheirDerivedFieldsUntilTheNextBuild)
{
    const DatabasePtr database = baseTree().build();
    // Makes sure the first build filled the field at all, so that the later check really compares
    // an old value with a new one.
    ASSERT_TRUE(database->person("_hans")->birthDate);
    GrampsDatabaseBuilder builder = database->makeBuilder();
    GrampsOperationPreview::apply(edit("_hans", [](PersonEdit& e) { e.birthDateText = "2.3.1891"; }), builder);
    // build() is called on the moved builder, so the builder must not be used after this line.
    const DatabasePtr rebuilt = std::move(builder).build();
    // Day first again: 2.3.1891 is 2 March.
    EXPECT_EQ(rebuilt->person("_hans")->birthDate, GrampsDate::fromValue("1891-03-02"));
    // The edit names no place, so the link to Bremen must survive the change of date and show up
    // again after the rebuild.
    EXPECT_EQ(rebuilt->person("_hans")->birthPlace, "Bremen");
}

}  // namespace
