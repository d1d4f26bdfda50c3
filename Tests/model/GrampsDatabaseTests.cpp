/*
 * Builds databases from hand-filled builders and checks what build() derives: birth and death data
 * taken from events, the set of persons with parents, the name order and the estimated birth
 * years. The small helpers create records; a test puts them into the builder's tables by handle,
 * builds, and reads the result through lookups and derived tables. Two comparison helpers split a
 * database into stored fields and derived data, so round trips, copies and moves can be checked
 * the same way. Later tests use TreeSketch for bigger trees and compare edited versions with
 * builds from scratch, and one large tree with its parts built alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model/GrampsDatabase.hpp"
#include "support/TreeSketch.hpp"
#include "support/VersionChecks.hpp"

namespace {

// Sets the raw text and the year separately, since nothing here parses the text: yearDate(1900)
// holds "1900" as raw value and 1900 as year, marked exact.
GrampsDate yearDate(int year)
{
    GrampsDate date;
    date.setRawValue(std::to_string(year));
    date.setYear(year);
    date.kind = GrampsDate::Kind::exact;
    return date;
}

// The id gets a prefix and so differs from the handle: makePerson("hA") has id "I-hA". A mix-up of
// the two would then show up as a failed lookup. Birth, death and event fields stay at their
// defaults for the caller to fill.
GrampsPerson makePerson(const std::string& handle, const std::string& firstName = "", const std::string& surname = "")
{
    GrampsPerson person;
    person.id = "I-" + handle;
    person.handle = handle;
    person.firstName = firstName;
    person.surname = surname;
    return person;
}

// The place handle is stored as given, without checking that such a place exists; tests rely on
// this to make events that point nowhere.
GrampsEvent makeEvent(const std::string& handle, const std::string& type, std::optional<int> year = std::nullopt,
                      std::optional<std::string> placeHandle = std::nullopt)
{
    GrampsEvent event;
    event.id = "E-" + handle;
    event.handle = handle;
    event.type = type;
    // Without a year the event gets no date here at all, which is how the tests express an undated
    // event.
    if (year)
        event.date = yearDate(*year);
    event.placeHandle = std::move(placeHandle);
    return event;
}

// A parent left as nullopt means the family names none. Handles are not checked against the people
// table, so a family can name parents or children that have no record.
GrampsFamily makeFamily(const std::string& handle, std::optional<std::string> father, std::optional<std::string> mother,
                        std::vector<RecordText> children)
{
    GrampsFamily family;
    family.id = "F-" + handle;
    family.handle = handle;
    family.fatherHandle = std::move(father);
    family.motherHandle = std::move(mother);
    family.childHandles = std::move(children);
    return family;
}

// Changes the caller's builder directly. The table key and the handle field are the same, and a
// second call with the same handle overwrites the first place.
void addPlace(GrampsDatabaseBuilder& builder, const std::string& handle, const std::string& name)
{
    GrampsPlace place;
    place.id = "P-" + handle;
    place.handle = handle;
    place.name = name;
    builder.placesByHandle[handle] = place;
}

// Copies the handles out in list order, so lists from two databases can be compared even though
// their person pointers differ. The pointers must not be null.
std::vector<std::string> handlesOf(const std::vector<const GrampsPerson*>& people)
{
    std::vector<std::string> result;
    for (const GrampsPerson* person : people)
        result.push_back(person->handle);
    return result;
}

// A small tree with every kind of record, metadata and derived data.
GrampsDatabaseBuilder sampleBuilder()
{
    GrampsDatabaseBuilder builder;
    builder.title = "Sample";
    builder.homePersonHandle = "hA";
    builder.fileFormat = "GEDCOM";
    builder.schemaVersion = "5.5.1";
    builder.sourceSoftware = "Tool";
    builder.submitterName = "Sam";
    builder.submitterEmail = "sam@example.org";
    builder.characterEncoding = "ANSEL";
    addPlace(builder, "pl1", "Berlin");
    builder.eventsByHandle["e1"] = makeEvent("e1", "Birth", 1900, "pl1");
    builder.eventsByHandle["e2"] = makeEvent("e2", "Burial", 1970);
    // The father's burial is listed before his death, so the derivation meets death evidence first
    // and must still go on to take the date 1969 from this event.
    builder.eventsByHandle["e3"] = makeEvent("e3", "Death", 1969, "pl1");
    GrampsPerson father = makePerson("hA", "Karl", "Meyer");
    father.eventHandles = {"e1", "e2", "e3"};
    father.parentInFamilyHandles = {"f1"};
    GrampsPerson child = makePerson("hB", "Anna", "Meyer");
    // Only the father and this child refer back to f1; the family's other child, "ghost", has no
    // person record. It still takes part in derived data: with the father born in 1900, both
    // children are estimated at 1928.
    child.childOfFamilyHandles = {"f1"};
    builder.peopleByHandle["hA"] = father;
    builder.peopleByHandle["hB"] = child;
    // Has no events and no family, so there is nothing to estimate a birth year from.
    builder.peopleByHandle["hC"] = makePerson("hC", "Otto", "Abel");
    builder.familiesByHandle["f1"] = makeFamily("f1", "hA", std::nullopt, {"hB", "ghost"});
    GrampsNote note;
    note.id = "N1";
    note.handle = "n1";
    note.text = "A note";
    builder.notesByHandle["n1"] = note;
    return builder;
}

// Compares the tables by value, so two databases with separate records can be equal. The checks
// are EXPECT rather than ASSERT, so one run reports every field that differs.
void expectSameStoredFields(const GrampsDatabase& a, const GrampsDatabase& b)
{
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.homePersonHandle, b.homePersonHandle);
    EXPECT_EQ(a.peopleByHandle, b.peopleByHandle);
    EXPECT_EQ(a.familiesByHandle, b.familiesByHandle);
    EXPECT_EQ(a.eventsByHandle, b.eventsByHandle);
    EXPECT_EQ(a.placesByHandle, b.placesByHandle);
    EXPECT_EQ(a.notesByHandle, b.notesByHandle);
    EXPECT_EQ(a.fileFormat, b.fileFormat);
    EXPECT_EQ(a.schemaVersion, b.schemaVersion);
    EXPECT_EQ(a.sourceSoftware, b.sourceSoftware);
    EXPECT_EQ(a.submitterName, b.submitterName);
    EXPECT_EQ(a.submitterEmail, b.submitterEmail);
    EXPECT_EQ(a.characterEncoding, b.characterEncoding);
}

// The people list is compared by handle because its pointers lead into each database's own table
// and differ between two builds.
void expectSameDerivedData(const GrampsDatabase& a, const GrampsDatabase& b)
{
    EXPECT_EQ(handlesOf(a.allPeople), handlesOf(b.allPeople));
    EXPECT_EQ(a.handlesWithParents, b.handlesWithParents);
    EXPECT_EQ(a.estimatedBirthYearByHandle, b.estimatedBirthYearByHandle);
}

TEST(GrampsDatabase, NewBuilderBuildsTheSharedEmptyDatabase)
{
    const DatabasePtr empty = GrampsDatabase::empty();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->title, "Family Tree");
    EXPECT_EQ(empty->fileFormat, "Gramps XML (.gramps)");
    EXPECT_EQ(empty->characterEncoding, "UTF-8");
    EXPECT_FALSE(empty->homePersonHandle);
    EXPECT_TRUE(empty->peopleByHandle.empty());
    EXPECT_TRUE(empty->allPeople.empty());
    EXPECT_TRUE(empty->handlesWithParents.empty());
    EXPECT_TRUE(empty->estimatedBirthYearByHandle.empty());

    const DatabasePtr built = GrampsDatabaseBuilder().build();
    // Compares the pointers: an explicit build gives a new object even when nothing was filled in,
    // while its contents must match the shared one.
    EXPECT_NE(built, empty);
    expectSameStoredFields(*built, *empty);
    expectSameDerivedData(*built, *empty);

    // Every use, from any thread, gets the one shared object.
    std::vector<DatabasePtr> seen(8);
    // The result vector already has its eight elements and each thread writes only its own, so no
    // lock is needed and nothing is reallocated meanwhile. The index is captured by value because
    // the loop goes on changing it.
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = GrampsDatabase::empty(); });
    // The results may be read only after every thread is joined; a std::thread destroyed while
    // still joinable would also end the program.
    for (std::thread& thread : threads)
        thread.join();
    for (const DatabasePtr& database : seen)
        EXPECT_EQ(database, empty);
}

// Runs a table of event lists through build() and checks the person's derived fields and the
// estimate that follows from them. A case has the input events, optional preset values and the
// expected outcome.
TEST(GrampsDatabase, DerivesBirthAndDeathDataFromEvents)
{
    struct EventSpec {
        std::string type;
        std::optional<int> year;
        std::optional<std::string> placeHandle;
    };
    struct Case {
        const char* name;
        std::vector<EventSpec> events;  // stored as e0, e1, ... and listed by the person in order
        // Preset values are put on the person before the build, as if a reader had already
        // supplied them.
        std::optional<int> presetBirthYear;
        std::optional<std::string> presetBirthPlace;
        std::optional<int> birthYear;  // nullopt: no birth date
        std::optional<std::string> birthPlace;
        std::optional<int> deathYear;
        std::optional<std::string> deathPlace;
        // Death evidence is separate from a death date: a burial sets it without giving either a
        // date or a place of death.
        bool deathEvidence;
    };
    // For births, the search goes on past undated events until one has a date. An undated birth at
    // pl1 followed by one of 1901 at pl2 gives 1901 and Hamburg, but with 1900 at pl1 first, the
    // second birth is ignored. Without a place on the dated birth, the place found earlier stays.
    const std::vector<Case> cases = {
        {"undated birth gives its place, a later dated one its date",
         {{"Birth", std::nullopt, "pl1"}, {"Birth", 1900, std::nullopt}},
         std::nullopt,
         std::nullopt,
         1900,
         "Berlin",
         std::nullopt,
         std::nullopt,
         false},
        {"a later birth with a resolvable place replaces the place",
         {{"Birth", std::nullopt, "pl1"}, {"Birth", 1901, "pl2"}},
         std::nullopt,
         std::nullopt,
         1901,
         "Hamburg",
         std::nullopt,
         std::nullopt,
         false},
        {"the first dated birth wins",
         {{"Birth", 1900, "pl1"}, {"Birth", 1901, "pl2"}},
         std::nullopt,
         std::nullopt,
         1900,
         "Berlin",
         std::nullopt,
         std::nullopt,
         false},
        {"burial alone is evidence only",
         {{"Burial", 1950, "pl1"}},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         true},
        {"cremation then death",
         {{"Cremation", 1951, "pl1"}, {"Death", 1950, "pl2"}},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         1950,
         "Hamburg",
         true},
        {"undated death gives evidence and place",
         {{"Death", std::nullopt, "pl2"}},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "Hamburg",
         true},
        {"type in capitals counts, leading space does not",
         {{" Birth", 1899, "pl2"}, {"BIRTH", 1900, "pl1"}, {" Death", 1950, "pl1"}},
         std::nullopt,
         std::nullopt,
         1900,
         "Berlin",
         std::nullopt,
         std::nullopt,
         false},
        {"German words",
         {{"Geburt", 1900, std::nullopt}, {"TOD", 1950, std::nullopt}},
         std::nullopt,
         std::nullopt,
         1900,
         std::nullopt,
         1950,
         std::nullopt,
         true},
        {"birth place handle that names no place",
         {{"Birth", 1900, "nowhere"}},
         std::nullopt,
         std::nullopt,
         1900,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         false},
        {"preset birth date and place are kept, evidence still derived",
         {{"Birth", 1900, "pl1"}, {"Death", 1950, "pl1"}, {"Burial", 1950, "pl2"}},
         1800,
         "Preset",
         1800,
         "Preset",
         1950,
         "Berlin",
         true},
    };
    // Each case gets a fresh builder, so events and presets cannot carry over from the case
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrampsDatabaseBuilder builder;
        addPlace(builder, "pl1", "Berlin");
        addPlace(builder, "pl2", "Hamburg");
        GrampsPerson person = makePerson("p");
        // Put first in the list, so the derivation has to step over a handle with no event before
        // it reaches the real ones.
        person.eventHandles.push_back("dangling");
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            const std::string handle = "e" + std::to_string(i);
            builder.eventsByHandle[handle] =
                makeEvent(handle, c.events[i].type, c.events[i].year, c.events[i].placeHandle);
            person.eventHandles.push_back(handle);
        }
        if (c.presetBirthYear)
            person.birthDate = yearDate(*c.presetBirthYear);
        // Assigned without a condition, since nullopt simply means no preset place. The date needs
        // the check above because a GrampsDate has to be made from the year.
        person.birthPlace = c.presetBirthPlace;
        builder.peopleByHandle["p"] = person;

        const DatabasePtr database = builder.build();
        const GrampsPerson* built = database->person("p");
        // Must be an ASSERT: the checks below dereference the pointer.
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->eventHandles, person.eventHandles);  // dangling handle kept
        // Presence is compared first and the year only when both sides have one, so a missing date
        // is reported as a failure instead of being dereferenced.
        EXPECT_EQ(built->birthDate.has_value(), c.birthYear.has_value());
        if (built->birthDate && c.birthYear) {
            EXPECT_EQ(built->birthDate->year(), c.birthYear);
        }
        EXPECT_EQ(built->birthPlace, c.birthPlace);
        EXPECT_EQ(built->deathDate.has_value(), c.deathYear.has_value());
        if (built->deathDate && c.deathYear) {
            EXPECT_EQ(built->deathDate->year(), c.deathYear);
        }
        EXPECT_EQ(built->deathPlace, c.deathPlace);
        // Without a birth year the estimate checked next is the death year less 28: the cremation
        // case, with a death in 1950, gives 1922. A burial year does not count, so the case with
        // only a burial in 1950 has no estimate.
        EXPECT_EQ(built->hasDeathEvidence, c.deathEvidence);
        // The derivation reaches the estimates: a birth year seeds itself.
        EXPECT_EQ(database->estimatedBirthYear(*built), c.birthYear   ? c.birthYear
                                                        : c.deathYear ? std::optional<int>(*c.deathYear - 28)
                                                                      : std::nullopt);
    }
}

// What counts is that a family names a father or mother, not that this parent has a record:
// "nobody" is in no table, yet c1 and c2 have parents. The children need no record either, as c2
// and c3 show.
TEST(GrampsDatabase, ChildrenOfFamiliesWithAParentHaveParents)
{
    GrampsDatabaseBuilder builder;
    builder.familiesByHandle["f1"] = makeFamily("f1", std::nullopt, std::nullopt, {"orphan1", "orphan2"});
    builder.familiesByHandle["f2"] = makeFamily("f2", "nobody", std::nullopt, {"c1", "c2"});
    builder.familiesByHandle["f3"] = makeFamily("f3", std::nullopt, "m", {"c3"});
    // Lists c1 again in a family without parents. This must not undo what f2 gave it, whatever
    // order the families are visited in.
    builder.familiesByHandle["f4"] = makeFamily("f4", std::nullopt, std::nullopt, {"c1"});
    builder.peopleByHandle["orphan1"] = makePerson("orphan1");
    builder.peopleByHandle["c1"] = makePerson("c1");
    builder.peopleByHandle["m"] = makePerson("m");
    const DatabasePtr database = builder.build();

    EXPECT_EQ(database->handlesWithParents, (HandleSet{"c1", "c2", "c3"}));
    EXPECT_TRUE(database->hasParents(*database->person("c1")));
    EXPECT_FALSE(database->hasParents(*database->person("orphan1")));
    EXPECT_FALSE(database->hasParents(*database->person("m")));
}

// Checks the name order with empty names, case and accents. An empty surname or first name sorts
// first, case makes no difference, and an accented letter follows the plain one when the names are
// otherwise equal, so Muller comes before Müller and Emil before Émile.
TEST(GrampsDatabase, AllPeopleAreOrderedBySurnameThenFirstName)
{
    struct Name {
        const char* handle;
        const char* firstName;
        const char* surname;
    };
    // Inserted out of order; expected order below. "anna meyer" and "Anna Meyer" compare equal.
    const std::vector<Name> names = {
        {"zorn2", "Émile", "Zorn"},   {"muller2", "Bert", "Müller"}, {"meyer2", "Anna", "Meyer"},
        {"abel", "Zoe", "Abel"},      {"zorn1", "Emil", "Zorn"},     {"meyer1", "anna", "meyer"},
        {"noSurname", "Carl", ""},    {"muller1", "Bert", "Muller"}, {"meyer0", "", "Meyer"},
        {"meyer3", "Berta", "MEYER"},
    };
    GrampsDatabaseBuilder builder;
    for (const Name& name : names)
        builder.peopleByHandle[name.handle] = makePerson(name.handle, name.firstName, name.surname);
    const DatabasePtr database = builder.build();

    std::vector<std::string> order = handlesOf(database->allPeople);
    // Must hold before the positions are examined. It also backs the pointer comparison at the
    // end, where a set would hide a person listed twice.
    ASSERT_EQ(order.size(), names.size());
    // The two equal names are adjacent; their relative order is unspecified.
    const auto tie =
        std::find_if(order.begin(), order.end(), [](const std::string& h) { return h == "meyer1" || h == "meyer2"; });
    ASSERT_NE(tie, order.end());
    // Guards the access to the second name of the pair, which would be past the end if the first
    // one found were the last entry.
    ASSERT_NE(tie + 1, order.end());
    // A set accepts the pair in either order. Both entries are then overwritten with one label, so
    // the full order can be compared exactly without depending on how the tie was resolved.
    EXPECT_EQ((std::set<std::string>{*tie, *(tie + 1)}), (std::set<std::string>{"meyer1", "meyer2"}));
    *tie = "meyer1/2";
    *(tie + 1) = "meyer1/2";
    EXPECT_EQ(order, (std::vector<std::string>{"noSurname", "abel", "meyer0", "meyer1/2", "meyer1/2", "meyer3",
                                               "muller1", "muller2", "zorn1", "zorn2"}));

    // The list points at the table's own records, each exactly once.
    std::set<const GrampsPerson*> inTable;
    // Iterates by reference, because the addresses of the stored records are wanted; a copy would
    // have an address of its own.
    for (const auto& [key, person] : database->peopleByHandle)
        inTable.insert(&person);
    EXPECT_EQ(std::set<const GrampsPerson*>(database->allPeople.begin(), database->allPeople.end()), inTable);
}

// Gives a person a table key that differs from its handle field, and shows that both the lookup
// and the estimates go by the key.
TEST(GrampsDatabase, PersonsAreKeyedByTheBuilderKeyNotTheirHandleField)
{
    GrampsDatabaseBuilder builder;
    GrampsPerson person = makePerson("recordHandle");
    person.birthDate = yearDate(1900);
    builder.peopleByHandle["key"] = person;
    const DatabasePtr database = builder.build();

    EXPECT_NE(database->person("key"), nullptr);
    EXPECT_EQ(database->person("recordHandle"), nullptr);
    EXPECT_EQ(database->estimatedBirthYearByHandle, (HandleMap<int>{{"key", 1900}}));
}

// Finds a record of every kind and checks that the pointer leads into the database's own table,
// not to a copy. The handles tried as missing include the empty one, one that only begins like a
// real handle ("f1x") and one that differs in case ("HA").
TEST(GrampsDatabase, LookupsFindRecordsByHandleAndPassOverMissingOnes)
{
    GrampsDatabaseBuilder builder = sampleBuilder();
    // Canonically equivalent spellings of a handle are the same handle.
    builder.peopleByHandle["Jos\xC3\xA9"] = makePerson("Jos\xC3\xA9");
    const DatabasePtr database = builder.build();

    EXPECT_EQ(database->person("hA"), &database->peopleByHandle.at("hA"));
    EXPECT_EQ(database->family("f1"), &database->familiesByHandle.at("f1"));
    EXPECT_EQ(database->event("e1"), &database->eventsByHandle.at("e1"));
    EXPECT_EQ(database->place("pl1"), &database->placesByHandle.at("pl1"));
    EXPECT_EQ(database->note("n1"), &database->notesByHandle.at("n1"));
    // Stored with a single code point for é and looked up as e followed by a combining accent:
    // different bytes, but canonically equivalent text.
    EXPECT_NE(database->person("Jose\xCC\x81"), nullptr);
    for (const char* missing : {"", "ghost", "f1x", "HA"}) {
        SCOPED_TRACE(missing);
        EXPECT_EQ(database->person(missing), nullptr);
        EXPECT_EQ(database->family(missing), nullptr);
        EXPECT_EQ(database->event(missing), nullptr);
        EXPECT_EQ(database->place(missing), nullptr);
        EXPECT_EQ(database->note(missing), nullptr);
    }
    // A person is looked up by the family ("f1") but not confused with other kinds.
    EXPECT_EQ(database->person("f1"), nullptr);
}

TEST(GrampsDatabase, BuildingLeavesTheBuilderAloneAndGivesSeparateDatabases)
{
    GrampsDatabaseBuilder builder = sampleBuilder();
    // A full copy taken before any build, used both to show that the builder stays unchanged and,
    // further down, as the source for the build from an rvalue.
    const GrampsDatabaseBuilder before = builder;
    const DatabasePtr first = builder.build();
    const DatabasePtr second = builder.build();

    EXPECT_NE(first, second);
    // Compares record addresses: two builds from the same builder each hold their own record for
    // hA.
    EXPECT_NE(first->person("hA"), second->person("hA"));
    expectSameStoredFields(*first, *second);
    expectSameDerivedData(*first, *second);
    EXPECT_EQ(builder.peopleByHandle, before.peopleByHandle);
    // In the built databases this person has a birth date from e1 and death evidence from e2 and
    // e3. In the builder both must remain unset, so the derivation may not write into the records
    // it was given.
    EXPECT_FALSE(builder.peopleByHandle.at("hA").birthDate);
    EXPECT_FALSE(builder.peopleByHandle.at("hA").hasDeathEvidence);

    // Later changes to the builder do not reach a built database.
    builder.peopleByHandle.at("hA").firstName = "Changed";
    builder.peopleByHandle.erase("hC");
    builder.title = "Changed";
    EXPECT_EQ(first->person("hA")->firstName, "Karl");
    EXPECT_NE(first->person("hC"), nullptr);
    EXPECT_EQ(first->title, "Sample");
    // Counts hA, hB and hC. The child "ghost" has an estimate but no record, so it does not appear
    // in the people list.
    EXPECT_EQ(first->allPeople.size(), 3u);

    // Building from an rvalue moves the records but derives the same database.
    const DatabasePtr moved = GrampsDatabaseBuilder(before).build();
    // The builder used here was a temporary copy, so whatever the build moved out of it leaves
    // `before` intact.
    expectSameStoredFields(*moved, *first);
    expectSameDerivedData(*moved, *first);
    // Fixed values, because comparing builds with each other would also succeed if they all
    // derived nothing.
    EXPECT_TRUE(first->person("hA")->hasDeathEvidence);
    EXPECT_EQ(first->person("hA")->birthPlace, "Berlin");
    EXPECT_EQ(first->person("hA")->deathDate->year(), 1969);
}

TEST(GrampsDatabase, MakeBuilderClearsDerivedFieldsAndRebuildsTheSameDatabase)
{
    // Stays unchanged for the whole test, since the remade builder is compared with it field by
    // field after the build.
    const GrampsDatabaseBuilder original = sampleBuilder();
    const DatabasePtr database = original.build();
    const GrampsDatabaseBuilder remade = database->makeBuilder();

    // The stored records come back as the reader gave them: derived fields empty.
    EXPECT_EQ(remade.peopleByHandle, original.peopleByHandle);
    EXPECT_EQ(remade.familiesByHandle, original.familiesByHandle);
    EXPECT_EQ(remade.eventsByHandle, original.eventsByHandle);
    EXPECT_EQ(remade.placesByHandle, original.placesByHandle);
    EXPECT_EQ(remade.notesByHandle, original.notesByHandle);
    EXPECT_EQ(remade.title, original.title);
    EXPECT_EQ(remade.homePersonHandle, original.homePersonHandle);
    EXPECT_EQ(remade.fileFormat, original.fileFormat);
    EXPECT_EQ(remade.schemaVersion, original.schemaVersion);
    EXPECT_EQ(remade.sourceSoftware, original.sourceSoftware);
    EXPECT_EQ(remade.submitterName, original.submitterName);
    EXPECT_EQ(remade.submitterEmail, original.submitterEmail);
    EXPECT_EQ(remade.characterEncoding, original.characterEncoding);

    const DatabasePtr rebuilt = remade.build();
    expectSameStoredFields(*rebuilt, *database);
    expectSameDerivedData(*rebuilt, *database);
    // Both children of f1 get the father's birth year plus 28, so 1900 gives 1928, even for the
    // child without a record. hC has no dates and no relatives, so it has no entry.
    EXPECT_EQ(rebuilt->estimatedBirthYearByHandle, (HandleMap<int>{{"hA", 1900}, {"hB", 1928}, {"ghost", 1928}}));

    // A GEDCOM-style preset date is not carried into the builder: the rebuild derives afresh.
    GrampsDatabaseBuilder preset = sampleBuilder();
    preset.peopleByHandle.at("hC").birthDate = yearDate(1850);
    const DatabasePtr withPreset = preset.build();
    // With the preset in place the person seeds the estimate with its own year. It has no events,
    // so once makeBuilder() has dropped the preset there is nothing left to derive a date or an
    // estimate from.
    EXPECT_EQ(withPreset->estimatedBirthYear(*withPreset->person("hC")), 1850);
    const DatabasePtr afterRoundTrip = withPreset->makeBuilder().build();
    EXPECT_FALSE(afterRoundTrip->person("hC")->birthDate);
    EXPECT_FALSE(afterRoundTrip->estimatedBirthYear(*afterRoundTrip->person("hC")));
}

// A builder made for editing a version shares its records; build() then derives again only
// what the changes touch. Changes that reach persons only through their events, places or
// families must still reach them.
TEST(GrampsDatabase, AnEditedVersionEqualsABuildFromScratch)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas below capture nothing. Each edits
        // the builder in place through its tables.
        void (*change)(GrampsDatabaseBuilder&);
    };
    const Case cases[] = {
        {"shared birth event redated",
         [](GrampsDatabaseBuilder& b) { b.eventsByHandle.at("Eb").date = GrampsDate::fromValue("1911"); }},
        {"birth place renamed", [](GrampsDatabaseBuilder& b) { b.placesByHandle.at("L1").name = "Lund"; }},
        {"birth place removed", [](GrampsDatabaseBuilder& b) { b.placesByHandle.erase("L1"); }},
        {"death event removed", [](GrampsDatabaseBuilder& b) { b.eventsByHandle.erase("Ed"); }},
        {"family loses its parents",
         [](GrampsDatabaseBuilder& b) {
             // Leaves the two children in different positions: "kid" still has a parent through
             // F2, while "twin" was only in this family and ends up without any.
             b.familiesByHandle.at("F1").fatherHandle.reset();
             b.familiesByHandle.at("F1").motherHandle.reset();
         }},
        {"child leaves one of two families",
         [](GrampsDatabaseBuilder& b) { b.familiesByHandle.at("F2").childHandles.clear(); }},
        {"family removed", [](GrampsDatabaseBuilder& b) { b.familiesByHandle.erase("F1"); }},
        {"person with a death date removed, families kept",
         [](GrampsDatabaseBuilder& b) { b.peopleByHandle.erase("dad"); }},
        {"person without dates removed, families kept",
         [](GrampsDatabaseBuilder& b) { b.peopleByHandle.erase("mum"); }},
        {"person with a birth date added",
         [](GrampsDatabaseBuilder& b) {
             // The new person brings no event of its own but lists the shared birth Eb, so its
             // birth date has to come from an event that the edit did not touch.
             GrampsPerson person;
             person.handle = "new";
             person.eventHandles = {"Eb"};
             b.peopleByHandle.try_emplace("new", person);
         }},
        {"person renamed", [](GrampsDatabaseBuilder& b) { b.peopleByHandle.at("kid").surname = "Aalto"; }},
        {"namesakes added",
         [](GrampsDatabaseBuilder& b) {
             // Removes "twin" and adds it again in the same edit, now without its birth event.
             // Together with "kid" this makes four persons named Eva Berg, inserted out of handle
             // order, so the place of equal names in the people list is tested too.
             b.peopleByHandle.erase("twin");
             for (const char* handle : {"n2", "n1", "twin"}) {
                 GrampsPerson person;
                 person.handle = handle;
                 person.firstName = "Eva";
                 person.surname = "Berg";
                 b.peopleByHandle.try_emplace(handle, person);
             }
         }},
        {"nothing changed", [](GrampsDatabaseBuilder&) {}},
    };
    TreeSketch sketch;
    sketch.place("L1", "Malmö")
        .person("dad", "Adam", "Berg", Gender::male)
        .person("mum", "Beda", "Berg", Gender::female)
        .person("kid", "Eva", "Berg")
        .person("twin", "Eva", "Berg")
        .event("kid", "Eb", "Birth", 1910, "L1")
        .event("dad", "Ed", "Death", 1950, "L1")
        .family("F1", "dad", "mum", {"kid", "twin"})
        .family("F2", "dad", std::nullopt, {"kid"});
    sketch.personRecord("twin").eventHandles.push_back("Eb");  // the twins' one birth record
    // Surrounds the small family with 3000 persons who have no events or families and whom the
    // edits leave alone. They share one surname, so first names decide their order, and as only 97
    // of those occur, each is borne by 30 or 31 persons.
    for (int i = 0; i < 3000; ++i)
        sketch.person("p" + std::to_string(i), "Name" + std::to_string(i % 97), "Berg");
    const DatabasePtr original = sketch.build();
    // Checks the starting point first: if the unedited tree already differed from a build from
    // scratch, the results of the edits would mean nothing.
    ASSERT_EQ(VersionChecks::differencesFromScratch(*original), "");
    // Also from a version that let go of its family links (as a tree opened read-only does):
    // the edit walks the families anew.
    const DatabasePtr released = sketch.build();
    // Each change is tried on both versions, and both are used again for the next change, which
    // works only because an edit leaves its base version as it was.
    for (const Case& c : cases) {
        for (const DatabasePtr& version : {original, released}) {
            SCOPED_TRACE(std::string(c.name) + (version == released ? ", links released" : ""));
            if (version == released) {
                // Repeated before each case, so every edit begins without links, whatever the
                // previous edit may have set up. The check after it confirms that none are left.
                released->releaseBirthYearLinks();
                ASSERT_EQ(released->birthYearLinksBytes(), 0U);
            }
            GrampsDatabaseBuilder builder = GrampsDatabaseBuilder::editing(version);
            c.change(builder);
            // The builder is given up as an rvalue. It is made anew for every case, so nothing
            // uses it afterwards.
            const DatabasePtr edited = std::move(builder).build();
            EXPECT_EQ(VersionChecks::differencesFromScratch(*edited), "");
            EXPECT_EQ(VersionChecks::differencesFromScratch(*version), "");  // the version is untouched
        }
    }
}

}  // namespace

namespace {

// One of several unconnected groups of families, its handles beginning with `prefix`: fathers
// with birth and death dates, mothers with only a burial (death evidence), a child born at a
// place and one without dates (estimated), names repeating across persons.
void addFamilyGroup(TreeSketch& sketch, const std::string& prefix, int families)
{
    // Includes pairs that differ only in case (Berg and berg) or in an accent (Öst and Ost), so
    // the name order is exercised on near-equal names.
    const char* surnames[] = {"Berg", "Åberg", "berg", "Öst", "Ekström", "Ost"};
    const char* firstNames[] = {"Eva", "Åsa", "eva", "Olof", "Örjan"};
    sketch.place("L1", "Malmö").place("L2", "Lund");
    for (int f = 0; f < families; ++f) {
        const std::string id = prefix + std::to_string(f);
        // As 7 leaves 1 when divided by 6, the index equals f % 6, the same one the mother uses,
        // so a family shares one surname. For f = 8, 56 % 6 is 2, which gives "berg".
        const std::string surname = surnames[(f * 7) % 6];
        // Years run from 1700 to 1949, and since 13 and 250 have no common factor, 250 families in
        // a row cover each year once. For f = 20 the year is 1710: the father dies in 1770 and the
        // dated child is born in 1735.
        const int year = 1700 + (f * 13) % 250;
        sketch.person(id + "d", firstNames[f % 5], surname, year, year + 60)
            .person(id + "m", firstNames[(f + 2) % 5], surnames[f % 6])
            .addEvent(id + "m", "Burial")
            .person(id + "a", firstNames[(f + 1) % 5], surname)
            .addEvent(id + "a", "Birth", year + 25, f % 3 == 0 ? "L1" : "L2")
            .person(id + "b", firstNames[(f + 3) % 5], surname)
            .family(id + "F", id + "d", id + "m", {id + "a", id + "b"});
    }
}

}  // namespace

// A tree large enough to be derived on several threads equals, person by person, the same
// groups of families built each on its own (small enough for one thread).
TEST(GrampsDatabase, ALargeTreeDerivesAsItsGroupsDoAlone)
{
    // The families of one group never refer to persons of another, which is what makes comparing a
    // group inside the whole tree with the same group on its own meaningful.
    constexpr int groups = 3;
    constexpr int familiesPerGroup = 2500;  // 4 persons each: 30,000 persons in all
    TreeSketch whole;
    for (int g = 0; g < groups; ++g)
        addFamilyGroup(whole, "g" + std::to_string(g) + "_", familiesPerGroup);
    const DatabasePtr large = whole.build();
    // Confirms that no handles collide between groups. It also rules out extra persons in the
    // large tree, which the loop below would miss because it walks only the small ones.
    ASSERT_EQ(large->peopleByHandle.size(), std::size_t{groups * familiesPerGroup * 4});

    for (int g = 0; g < groups; ++g) {
        // The underscore ends the group number, so the prefix test further down could not take a
        // handle of group 10 for one of group 1 if more groups were added.
        const std::string prefix = "g" + std::to_string(g) + "_";
        SCOPED_TRACE(prefix);
        TreeSketch alone;
        addFamilyGroup(alone, prefix, familiesPerGroup);
        const DatabasePtr small = alone.build();
        for (const auto& [handle, expected] : small->peopleByHandle) {
            const GrampsPerson* person = large->person(handle);
            // Stops at a missing person, since the comparisons after it dereference the pointer.
            // The handle is added to each message because SCOPED_TRACE names only the group.
            ASSERT_NE(person, nullptr) << handle;
            EXPECT_EQ(person->birthDate, expected.birthDate) << handle;
            EXPECT_EQ(person->birthPlace, expected.birthPlace) << handle;
            EXPECT_EQ(person->deathDate, expected.deathDate) << handle;
            EXPECT_EQ(person->deathPlace, expected.deathPlace) << handle;
            EXPECT_EQ(person->hasDeathEvidence, expected.hasDeathEvidence) << handle;
            EXPECT_EQ(large->hasParents(*person), small->hasParents(expected)) << handle;
            // Each database is asked about its own record. For the child without dates this
            // compares an estimate that has to come through its relatives, not from a date of its
            // own.
            EXPECT_EQ(large->estimatedBirthYear(*person), small->estimatedBirthYear(expected)) << handle;
        }
        // The group's persons come in the same order within the whole name order.
        std::vector<std::string> inLarge;
        for (const GrampsPerson* person : large->allPeople) {
            // Also checks that the list entry is the very record the lookup finds, so the list
            // cannot point at copies.
            ASSERT_EQ(large->person(person->handle), person);
            if (person->handle.view().starts_with(prefix))
                inLarge.push_back(person->handle);
        }
        std::vector<std::string> inSmall;
        for (const GrampsPerson* person : small->allPeople)
            inSmall.push_back(person->handle);
        // Names repeat often within a group, so this also requires persons with equal names to
        // keep the same relative order whether or not other groups are sorted among them.
        EXPECT_EQ(inLarge, inSmall);
    }
}
