#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/GEDCOMParser.hpp"
#include "model/GEDCOMRecords.hpp"
#include "support/SameReading.hpp"
#include "support/TestData.hpp"

namespace {

using GEDCOMParser::GEDCOMErrorCode;

// The separator follows each line, the last one too: {"a", "b"} gives "a\nb\n". A caller that
// wants the text to end without a terminator has to cut separator.size() bytes from the end.
std::string joinLines(const std::vector<std::string>& lines, const std::string& separator = "\n")
{
    std::string text;
    for (const auto& line : lines)
        text += line + separator;
    return text;
}

// Keep the result in a local variable for the whole test: the lookup helpers below return
// references into the database, and these dangle once it is gone.
DatabasePtr parseLines(const std::vector<std::string>& lines)
{
    return GEDCOMParser::parse(joinLines(lines));
}

// Goes through the person's handles and skips those that lead to no event. A second match is
// recorded as a failure but does not stop the search, so the last match is returned; with no match
// the caller gets an empty event. Use it just for types that may occur once, as a repeated type
// fails the test.
const GrampsEvent& onlyEventOfType(const GrampsDatabase& database, const GrampsPerson& person, const std::string& type)
{
    const GrampsEvent* found = nullptr;
    for (const auto& handle : person.eventHandles) {
        const GrampsEvent* event = database.event(handle);
        if (event && event->type == type) {
            EXPECT_EQ(found, nullptr) << "more than one " << type;
            found = event;
        }
    }
    // Static because the function returns a reference: a local object would be gone before the
    // caller could read it.
    static const GrampsEvent none;
    if (!found)
        ADD_FAILURE() << "no " << type;
    return found ? *found : none;
}

// The person of a handle; a missing person is a test failure, and an empty record stands in.
const GrampsPerson& personOf(const GrampsDatabase& database, const std::string& handle)
{
    static const GrampsPerson none;
    const GrampsPerson* person = database.person(handle);
    if (!person)
        ADD_FAILURE() << "no person " << handle;
    return person ? *person : none;
}

// The name of the place an event refers to; "(none)" without a place or for a dangling handle.
std::string placeName(const GrampsDatabase& database, const std::optional<std::string>& handle)
{
    const GrampsPlace* place = handle ? database.place(*handle) : nullptr;
    return place ? place->name : "(none)";
}

// Keeps the order of the person's handles, so tests can check order and content in one comparison.
// A handle without a record becomes a "(missing note ...)" text, which makes the comparison fail
// with the handle in view instead of dereferencing null.
std::vector<std::string> noteTexts(const GrampsDatabase& database, const GrampsPerson& person)
{
    std::vector<std::string> texts;
    for (const auto& handle : person.noteHandles) {
        const GrampsNote* note = database.note(handle);
        texts.push_back(note ? note->text.str() : "(missing note " + handle + ")");
    }
    return texts;
}

// Runs the parser for its error alone. The message is written just when an error was thrown and
// the caller passed a string. Exceptions of other types are not caught here and go on to the test
// framework.
GEDCOMErrorCode errorCodeOf(const std::string& data, std::string* message = nullptr)
{
    try {
        GEDCOMParser::parse(data);
    } catch (const GEDCOMParser::GEDCOMError& error) {
        if (message)
            *message = error.what();
        return error.code();
    }
    // The value returned after this could equal the one a test expects, so the recorded failure,
    // not the code, is what shows that nothing was thrown.
    ADD_FAILURE() << "no error";
    return GEDCOMErrorCode::parsingFailed;
}

}  // namespace

// Checks one line at a time, without any record around it. An empty optional as the expected value
// means that the text is not a GEDCOM line.
TEST(GEDCOMParser, parseLineSplitsLevelCrossReferenceTagAndValue)
{
    struct Case {
        std::string line;
        std::optional<GEDCOMParser::GEDLine> expected;
    };
    using L = GEDCOMParser::GEDLine;
    // The tag comes back in upper case and needs no space after the level. One separator after the
    // tag is dropped and further ones belong to the value, so "CONC  two leading" gives " two
    // leading"; space at the end of the value is lost. A cross-reference may contain a space. A
    // level too large for an int is held at 2147483647, and a sign counts only directly before the
    // digits, so "- 1 NAME" is no line.
    const std::vector<Case> cases = {
        {"0 @I1@ INDI", L{0, "@I1@", "INDI", std::nullopt}},
        {"1 NAME John /Smith/", L{1, std::nullopt, "NAME", "John /Smith/"}},
        {"1 name John", L{1, std::nullopt, "NAME", "John"}},
        {"2 CONC  two leading", L{2, std::nullopt, "CONC", " two leading"}},
        {"0  _PUBLISH", L{0, std::nullopt, "_PUBLISH", std::nullopt}},
        {"  3\t@N 1@\tNOTE  text  ", L{3, "@N 1@", "NOTE", " text"}},
        {"12 TAG", L{12, std::nullopt, "TAG", std::nullopt}},
        {"+1 SEX F", L{1, std::nullopt, "SEX", "F"}},
        {"-1 SEX F", L{-1, std::nullopt, "SEX", "F"}},
        {"1NAME x", L{1, std::nullopt, "NAME", "x"}},
        {"99999999999999 X", L{2147483647, std::nullopt, "X", std::nullopt}},
        {"1 PLAC Zürich", L{1, std::nullopt, "PLAC", "Zürich"}},
        // Not lines: no level, a level alone, an unclosed cross-reference, a reference alone.
        {"NAME John", std::nullopt},
        {"1", std::nullopt},
        {"- 1 NAME", std::nullopt},
        {"0 @I1 INDI", std::nullopt},
        {"0 @I1@", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GEDCOMParser::parseLine(c.line), c.expected) << c.line;
}

TEST(GEDCOMParser, readsAnIndividualWithNameSexAndIdentifiers)
{
    // The identifier is the handle without its @ signs. GIVN replaces the given name taken from
    // NAME, while a SURN without a value leaves the surname alone. The record "0 INDI" has to end
    // @I3@ even though it makes no person; otherwise "1 NAME Nobody" would overwrite the name
    // Chérie.
    const auto database = parseLines({
        "0 HEAD",
        "0 @N9@ NOTE not a person",
        "0 @I1@ INDI",
        "1 NAME John /Smith/",
        "2 GIVN Johnny",
        "1 SEX M",
        "0 @I2@ INDI",
        "1 name Mary Ann /Jones/",  // lower-case tag
        "2 SURN",                   // no value: the surname stays
        "1 SEX  f",
        "0 @I3@ INDI",
        "1 NAME Cher",
        "1 NAME Chérie /Sarkisian/",  // the last NAME wins
        "1 SEX X",
        "this line has no level",
        "1",
        "0 @I4 INDI",
        "0 INDI",  // no cross-reference: not a person
        "1 NAME Nobody",
        "0 TRLR",
    });
    EXPECT_EQ(database->peopleByHandle.size(), 3u);
    // The home person is the first individual, not the first record: @N9@ comes earlier in the
    // text but is a note.
    EXPECT_EQ(database->homePersonHandle, "@I1@");

    struct Expected {
        std::string handle, id, first, last;
        Gender gender;
    };
    for (const Expected& e : std::vector<Expected>{
             {"@I1@", "I1", "Johnny", "Smith", Gender::male},
             {"@I2@", "I2", "Mary Ann", "Jones", Gender::female},
             {"@I3@", "I3", "Chérie", "Sarkisian", Gender::unknown},
         }) {
        const GrampsPerson* person = database->person(e.handle);
        // ASSERT rather than EXPECT, because the lines below dereference the pointer. It leaves
        // the test at once, so the remaining rows are not checked after a missing person.
        ASSERT_NE(person, nullptr) << e.handle;
        EXPECT_EQ(person->id, e.id);
        EXPECT_EQ(person->firstName, e.first) << e.handle;
        EXPECT_EQ(person->surname, e.last) << e.handle;
        EXPECT_EQ(person->gender, e.gender) << e.handle;
        EXPECT_FALSE(person->isPrivate);
    }
}

TEST(GEDCOMParser, laterRecordOfTheSameCrossReferenceWinsButTheHomePersonStays)
{
    // Both @I1@ and @F1@ occur twice, and the later record replaces the earlier one as a whole.
    // Nothing is merged: the husband given in the first @F1@ is gone, although the second one does
    // not mention a husband.
    const auto database = parseLines({
        "0 @I1@ INDI",
        "1 NAME First /Version/",
        "1 BIRT",
        "2 PLAC Lost Town",
        "0 @I2@ INDI",
        "1 NAME Other /Person/",
        "0 @I1@ INDI",
        "1 NAME Second /Version/",
        "1 DEAT",
        "2 PLAC Kept Town",
        "0 @F1@ FAM",
        "1 HUSB @I1@",
        "1 MARR",
        "2 PLAC Lost Church",
        "0 @F1@ FAM",
        "1 WIFE @I2@",
    });
    ASSERT_EQ(database->peopleByHandle.size(), 2u);
    // Only the winners' events and places are numbered: no gaps, nothing of a lost record.
    ASSERT_EQ(database->eventsByHandle.size(), 1u);
    // The death in the second @I1@ gets number 1. Had the lost birth or the lost marriage used up
    // a number, the handle would be a later one or the map would hold more entries.
    EXPECT_EQ(database->event("E1") ? database->event("E1")->handle : "", "E1");
    EXPECT_EQ(personOf(*database, "@I1@").eventHandles, std::vector<RecordText>{"E1"});
    ASSERT_EQ(database->placesByHandle.size(), 1u);
    EXPECT_EQ(placeName(*database, database->event("E1") ? database->event("E1")->placeHandle : std::nullopt),
              "Kept Town");
    // @I1@ is seen first, and its later replacement does not hand the role to @I2@, which stands
    // before the winning record.
    EXPECT_EQ(database->homePersonHandle, "@I1@");
    EXPECT_EQ(personOf(*database, "@I1@").firstName, "Second");
    ASSERT_EQ(database->familiesByHandle.size(), 1u);
    const GrampsFamily* family = database->family("@F1@");
    ASSERT_NE(family, nullptr);
    EXPECT_EQ(family->fatherHandle, std::nullopt);
    EXPECT_EQ(family->motherHandle, "@I2@");
}

TEST(GEDCOMParser, headerFieldsAndTheirDefaults)
{
    // One header and the fields expected from it. An empty optional means that the header gives no
    // value, whereas title and encoding have a default text instead.
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        std::string title;
        std::optional<std::string> schema;
        std::optional<std::string> software;
        std::optional<std::string> submitter;
        std::string encoding;
    };
    // A NOTE is preferred as the title, then the SOUR name, then the default. The software is the
    // SOUR name and its version, "XYZ" and "2.1" giving "XYZ 2.1"; a version below a SOUR without
    // a name is dropped. VERS counts for the level-1 line it stands under, so the one below CHAR
    // changes neither version, nor does the level-3 one below FORM. A submitter given as a pointer
    // yields no name, even after a line that had one.
    const std::vector<Case> cases = {
        {"no header", {"0 @I1@ INDI"}, "GEDCOM Family Tree", "GEDCOM 5.5.1", std::nullopt, std::nullopt, "UTF-8"},
        {"source, versions",
         {"0 HEAD", "1 SOUR XYZ", "2 VERS 2.1", "1 GEDC", "2 VERS 5.5", "2 FORM LINEAGE-LINKED", "3 VERS 9"},
         "XYZ",
         "GEDCOM 5.5",
         "XYZ 2.1",
         std::nullopt,
         "UTF-8"},
        {"note makes the title",
         {"0 HEAD", "1 SOUR XYZ", "2 VERS 2.1", "1 GEDC", "2 VERS 5.5", "1 NOTE Our family"},
         "Our family",
         "GEDCOM 5.5",
         "XYZ 2.1",
         std::nullopt,
         "UTF-8"},
        {"submitter pointer and encoding",
         {"0 HEAD", "1 SUBM Jane Doe", "1 SUBM @U1@", "1 CHAR ANSEL", "2 VERS 1.0"},
         "GEDCOM Family Tree",
         "GEDCOM 5.5.1",
         std::nullopt,
         std::nullopt,
         "ANSEL"},
        {"submitter name",
         {"0 HEAD", "1 SUBM Jane Doe"},
         "GEDCOM Family Tree",
         "GEDCOM 5.5.1",
         std::nullopt,
         "Jane Doe",
         "UTF-8"},
        {"version without a source",
         {"0 HEAD", "1 SOUR", "2 VERS 8.0"},
         "GEDCOM Family Tree",
         "GEDCOM 5.5.1",
         std::nullopt,
         std::nullopt,
         "UTF-8"},
        {"header ends at level 0",
         {"0 HEAD", "0 @X@ SUBM", "1 NOTE not the title", "1 CHAR ASCII"},
         "GEDCOM Family Tree",
         "GEDCOM 5.5.1",
         std::nullopt,
         std::nullopt,
         "UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto database = parseLines(c.lines);
        EXPECT_EQ(database->title, c.title);
        EXPECT_EQ(database->schemaVersion, c.schema);
        EXPECT_EQ(database->sourceSoftware, c.software);
        EXPECT_EQ(database->submitterName, c.submitter);
        EXPECT_EQ(database->submitterEmail, std::nullopt);
        EXPECT_EQ(database->characterEncoding, c.encoding);
        EXPECT_EQ(database->fileFormat, "GEDCOM (.ged)");
    }
}

TEST(GEDCOMParser, eventsGiveDatesPlacesAndTheDerivedBirthAndDeath)
{
    // The second birth of @I2@ is the one with a date, and the deaths differ by year, so the
    // checks can tell which event supplied each derived field.
    const auto database = parseLines({
        "0 @I1@ INDI",
        "1 BIRT",
        "2 DATE 1 JAN 1900",
        "2 PLAC Springfield",
        "1 DEAT",
        "1 BURI",
        "2 PLAC   Springfield  ",
        "2 CAUS ignored",
        "2 NOTE Family plot",  // the last description line wins
        "1 CHR",
        "2 PLAC springfield",
        "1 BAPM",
        "2 PLAC",  // present without a value: no place
        "1 RESI",
        "2 DATE 1950",  // not one of the events read
        "0 @I2@ INDI",
        "1 BIRT",
        "2 PLAC Nowhere",
        "1 BIRT",
        "2 DATE ABT 1800",
        "2 PLAC Elsewhere",
        "1 DEAT",
        "2 DATE 1870",
        "1 DEAT",
        "2 DATE 1871",
    });
    const GrampsPerson& first = personOf(*database, "@I1@");
    // BIRT, DEAT, BURI, CHR and BAPM make five. RESI is not read, and its date must not reach the
    // BAPM event before it or make an event of its own.
    ASSERT_EQ(first.eventHandles.size(), 5u);
    const GrampsEvent& birth = onlyEventOfType(*database, first, "Birth");
    ASSERT_TRUE(birth.date.has_value());
    EXPECT_EQ(birth.date->rawValue(), "1900-01-01");
    ASSERT_TRUE(birth.placeHandle.has_value());
    EXPECT_EQ(placeName(*database, birth.placeHandle), "Springfield");
    EXPECT_EQ(birth.description, std::nullopt);
    EXPECT_FALSE(birth.isPrivate);

    const GrampsEvent& death = onlyEventOfType(*database, first, "Death");
    EXPECT_EQ(death.date, std::nullopt);
    EXPECT_EQ(death.placeHandle, std::nullopt);

    const GrampsEvent& burial = onlyEventOfType(*database, first, "Burial");
    EXPECT_EQ(burial.placeHandle, birth.placeHandle);  // trimmed name shared
    EXPECT_EQ(burial.description, "Family plot");
    // CHR and BAPM both become "Baptism", so onlyEventOfType would report a duplicate here; the
    // events are counted instead.
    const auto baptisms =
        std::count_if(first.eventHandles.begin(), first.eventHandles.end(), [&](const std::string& h) {
            const GrampsEvent* event = database->event(h);
            return event && event->type == "Baptism";
        });
    EXPECT_EQ(baptisms, 2);
    // Places are shared by exact name after trimming. "  Springfield  " finds the existing place,
    // while "springfield" differs in case and gets its own. The PLAC without a value adds none.
    EXPECT_EQ(database->placesByHandle.size(), 4u);  // Springfield, springfield, Nowhere, Elsewhere

    ASSERT_TRUE(first.birthDate.has_value());
    EXPECT_EQ(first.birthDate->year(), 1900);
    EXPECT_EQ(first.birthPlace, "Springfield");
    // @I1@ has a death event, but without a date or a place there is nothing to derive, so both
    // fields stay empty.
    EXPECT_EQ(first.deathDate, std::nullopt);
    EXPECT_EQ(first.deathPlace, std::nullopt);

    // A birth event without a date leaves the field to the next one; the first dated death wins.
    const GrampsPerson& second = personOf(*database, "@I2@");
    ASSERT_TRUE(second.birthDate.has_value());
    // "ABT 1800" is split: the raw value holds just the year, and the word for the approximation
    // is kept as the modifier.
    EXPECT_EQ(second.birthDate->rawValue(), "1800");
    EXPECT_EQ(second.birthDate->modifier(), "about");
    // The place follows the date: it comes from the dated second birth, although the first birth
    // also had a place, "Nowhere".
    EXPECT_EQ(second.birthPlace, "Elsewhere");
    ASSERT_TRUE(second.deathDate.has_value());
    EXPECT_EQ(second.deathDate->year(), 1870);
}

// A source citation below an event carries the date its source was written; that date must
// not replace the date of the event itself.
TEST(GEDCOMParser, eventFieldsComeOnlyFromTheEventsOwnLines)
{
    // The citation lines use the same tags as the event, DATE, PLAC and NOTE, but one or two
    // levels deeper. Fields of an event stand at level 2, so a parser that went by the tag alone
    // would give the birth the year 1950 and the place "Archive". The death has no date of its
    // own, which shows that the citation's 1960 does not fill the gap either.
    const auto database = parseLines({
        "0 @I1@ INDI",
        "1 BIRT",
        "2 DATE 1 JAN 1900",
        "2 PLAC Springfield",
        "2 SOUR @S1@",
        "3 DATA",
        "4 DATE 5 MAY 1950",
        "3 NOTE transcribed later",
        "3 PLAC Archive",
        "2 NOTE born at home",
        "1 DEAT",
        "2 SOUR @S1@",
        "3 DATA",
        "4 DATE 1960",
        "1 NAME After /Event/",  // the event's deeper lines end at the next level-1 line
        "0 @F1@ FAM",
        "1 MARR",
        "2 DATE 1925",
        "2 NOTE not a description",
        "2 SOUR @S1@",
        "3 DATE 1990",
        "3 PLAC Record office",
    });
    const GrampsPerson& person = personOf(*database, "@I1@");
    // The NAME line stands after the events at level 1. It must be read as a field of the person
    // again, not as part of the death.
    EXPECT_EQ(person.firstName, "After");
    ASSERT_TRUE(person.birthDate.has_value());
    EXPECT_EQ(person.birthDate.value_or(GrampsDate()).rawValue(), "1900-01-01");
    EXPECT_EQ(person.birthPlace, "Springfield");
    const GrampsEvent& birth = onlyEventOfType(*database, person, "Birth");
    EXPECT_EQ(birth.description, "born at home");
    ASSERT_TRUE(birth.placeHandle.has_value());
    EXPECT_EQ(placeName(*database, birth.placeHandle), "Springfield");
    EXPECT_EQ(onlyEventOfType(*database, person, "Death").date, std::nullopt);
    EXPECT_EQ(person.deathDate, std::nullopt);

    ASSERT_NE(database->family("@F1@"), nullptr);
    const GrampsFamily& family = *database->family("@F1@");
    ASSERT_EQ(family.eventHandles.size(), 1u);
    ASSERT_NE(database->event(family.eventHandles[0]), nullptr);
    const GrampsEvent& marriage = *database->event(family.eventHandles[0]);
    EXPECT_EQ(marriage.type, "Marriage");
    ASSERT_TRUE(marriage.date.has_value());
    EXPECT_EQ(marriage.date->rawValue(), "1925");
    EXPECT_EQ(marriage.placeHandle, std::nullopt);
    // A level-2 NOTE describes a person's event, as with "born at home" above, but not a marriage.
    EXPECT_EQ(marriage.description, std::nullopt);
    // "Archive" and "Record office" must not even be stored as places that no event refers to.
    EXPECT_EQ(database->placesByHandle.size(), 1u);
}

TEST(GEDCOMParser, familiesKeepReferencesAsWrittenAndAreAlwaysMarried)
{
    // The input mixes references to existing records, references to missing ones and tags without
    // a value. FAMS without a value adds no family and CHIL without one adds no child, but a later
    // HUSB without one removes the father set before it.
    const auto database = parseLines({
        "0 @I1@ INDI",   "1 FAMS @F1@",   "1 FAMS",
        "1 FAMC @F9@",  // no such family
        "0 @I2@ INDI",   "1 FAMS  @F1@ ", "0 @I3@ INDI",
        "1 FAMC @F1@",   "0 @F1@ FAM",    "1 HUSB @I1@",
        "1 WIFE @I2@",   "1 CHIL @I3@",
        "1 CHIL @I404@",  // a child that does not exist
        "1 CHIL",        "1 MARR",        "2 DATE 1 JUN 1920",
        "2 PLAC Chapel", "0 @F2@ FAM",    "1 HUSB @I1@",
        "1 HUSB",  // no value clears it
    });
    ASSERT_NE(database->family("@F1@"), nullptr);
    const GrampsFamily& family = *database->family("@F1@");
    EXPECT_EQ(family.id, "F1");
    EXPECT_EQ(family.relationship, "Married");
    EXPECT_EQ(family.fatherHandle, "@I1@");
    EXPECT_EQ(family.motherHandle, "@I2@");
    // Children keep the order of the file. "@I404@" stays in the list although no such person
    // exists, so code that follows these handles must expect a lookup to give null.
    EXPECT_EQ(family.childHandles, (std::vector<RecordText>{"@I3@", "@I404@"}));
    ASSERT_EQ(family.eventHandles.size(), 1u);
    ASSERT_NE(database->event(family.eventHandles[0]), nullptr);
    const GrampsEvent& marriage = *database->event(family.eventHandles[0]);
    ASSERT_TRUE(marriage.date.has_value());
    ASSERT_TRUE(marriage.placeHandle.has_value());
    EXPECT_EQ(marriage.date->rawValue(), "1920-06-01");
    EXPECT_EQ(placeName(*database, marriage.placeHandle), "Chapel");

    ASSERT_NE(database->family("@F2@"), nullptr);
    const GrampsFamily& empty = *database->family("@F2@");
    // @F2@ has no MARR line and no events, yet the relationship is the same.
    EXPECT_EQ(empty.relationship, "Married");
    EXPECT_EQ(empty.fatherHandle, std::nullopt);
    EXPECT_TRUE(empty.eventHandles.empty());

    // The links of a person come from that person's own FAMS and FAMC lines. "  @F1@ " is trimmed
    // to the handle, and "@F9@" is kept although there is no such family.
    EXPECT_EQ(personOf(*database, "@I1@").parentInFamilyHandles, std::vector<RecordText>{"@F1@"});
    EXPECT_EQ(personOf(*database, "@I1@").childOfFamilyHandles, std::vector<RecordText>{"@F9@"});
    EXPECT_EQ(personOf(*database, "@I2@").parentInFamilyHandles, std::vector<RecordText>{"@F1@"});
    EXPECT_EQ(personOf(*database, "@I3@").childOfFamilyHandles, std::vector<RecordText>{"@F1@"});
}

TEST(GEDCOMParser, notesJoinContinuationsAndResolveNoteRecords)
{
    // CONT starts a new line and CONC joins directly. The first note grows from "First line" to
    // "First line\nsecond", then CONC adds "  half" (one of its three leading spaces is the
    // separator, the trailing ones are lost), an empty CONT adds "\n", and "end" follows. In a
    // NOTE record the continuations stand at level 1, below an inline NOTE at level 2. @N1@ comes
    // after the person who refers to it, so references can be resolved only once the records have
    // been read.
    const auto database = parseLines({
        "0 @I1@ INDI",
        "1 NOTE First line",
        "2 CONT second",
        "2 CONC   half   ",
        "2 CONT",
        "2 SOUR ignored",
        "2 CONC end",
        "1 NOTE @N1@",
        "1 NOTE @N2@",  // no such record: kept as written
        "1 NOTE",       // empty: no note
        "1 NOTE",
        "2 CONC Only continued",
        "0 @N1@ NOTE Shared",
        "1 CONC  text",
        "1 CONT",
        "1 CONT next",
    });
    const GrampsPerson& person = personOf(*database, "@I1@");
    EXPECT_EQ(
        noteTexts(*database, person),
        (std::vector<std::string>{"First line\nsecond  half\nend", "Shared text\n\nnext", "@N2@", "Only continued"}));
    // One note for each handle of the person. The empty NOTE adds none.
    EXPECT_EQ(database->notesByHandle.size(), 4u);
    for (const auto& handle : person.noteHandles) {
        ASSERT_NE(database->note(handle), nullptr);
        const GrampsNote& note = *database->note(handle);
        EXPECT_EQ(note.type, std::nullopt);
        EXPECT_FALSE(note.isPrivate);
    }
}

// Puts the same RESN value on a person, an event, an inline note, a note record and a citation,
// and checks that each restricts just what it stands under. Case and surrounding space of the
// value do not matter; "locked" and an empty value do not make a record private.
TEST(GEDCOMParser, restrictionsMakeRecordsPrivate)
{
    struct Case {
        const char* value;
        bool isPrivate;
    };
    for (const Case& c : std::vector<Case>{{"privacy", true},
                                           {"confidential", true},
                                           {"  PRIVACY ", true},
                                           {"Confidential", true},
                                           {"locked", false},
                                           {"", false}}) {
        SCOPED_TRACE(c.value);
        const std::string resn = std::string("RESN ") + c.value;
        const auto database = parseLines({
            "0 HEAD",
            "0 @I1@ INDI",
            "1 NAME Ann /Smith/",
            "1 " + resn,
            "1 BIRT",
            "2 DATE 1900",
            "2 " + resn,
            "1 DEAT",
            "2 DATE 1950",
            "1 NOTE Inline",
            "2 " + resn,
            "1 NOTE @N1@",
            "0 @I2@ INDI",
            "1 NAME Bo /Smith/",
            "1 BIRT",
            "2 SOUR @S1@",
            "3 " + resn,  // restricts the citation, not the event
            "1 NOTE @N2@",
            "0 @N1@ NOTE Shared",
            "1 " + resn,
            "0 @N2@ NOTE Open",
        });
        const GrampsPerson& ann = personOf(*database, "@I1@");
        const GrampsPerson& bo = personOf(*database, "@I2@");
        EXPECT_EQ(ann.isPrivate, c.isPrivate);
        EXPECT_FALSE(bo.isPrivate);
        EXPECT_EQ(onlyEventOfType(*database, ann, "Birth").isPrivate, c.isPrivate);
        // Ann herself is private in four of the cases, and her death still is not: the restriction
        // of a person is not passed on to the events.
        EXPECT_FALSE(onlyEventOfType(*database, ann, "Death").isPrivate);
        EXPECT_FALSE(onlyEventOfType(*database, bo, "Birth").isPrivate);
        // The notes come in the order of their lines, so index 0 is the inline note and index 1
        // the shared record @N1@. The size is checked first because both are read by index.
        ASSERT_EQ(ann.noteHandles.size(), 2u);
        EXPECT_EQ(database->note(ann.noteHandles[0])->isPrivate, c.isPrivate);
        EXPECT_EQ(database->note(ann.noteHandles[1])->isPrivate, c.isPrivate);
        ASSERT_EQ(bo.noteHandles.size(), 1u);
        EXPECT_FALSE(database->note(bo.noteHandles[0])->isPrivate);
        // The RESN line below the note sets the flag and must not end up in the text.
        EXPECT_EQ(database->note(ann.noteHandles[0])->text, "Inline");
    }
}

TEST(GEDCOMParser, numberedRecordsHaveUniqueHandlesAndPaddedIdentifiers)
{
    // 6000 births and 5000 marriages give 11000 events, enough to pass 9999, where the four padded
    // digits run out. The births share ten towns through i % 10, and the first three people have a
    // note each.
    std::vector<std::string> lines;
    for (int i = 0; i < 6000; ++i) {
        lines.push_back("0 @I" + std::to_string(i) + "@ INDI");
        lines.push_back("1 BIRT");
        lines.push_back("2 PLAC Town " + std::to_string(i % 10));
        if (i < 3)
            lines.push_back("1 NOTE n" + std::to_string(i));
    }
    for (int i = 0; i < 5000; ++i) {
        lines.push_back("0 @F" + std::to_string(i) + "@ FAM");
        lines.push_back("1 MARR");
    }
    const auto database = parseLines(lines);
    ASSERT_EQ(database->eventsByHandle.size(), 11000u);
    // A set drops duplicates, so finding 11000 entries at the end proves that no identifier was
    // given twice.
    std::set<std::string> ids;
    for (const auto& [handle, event] : database->eventsByHandle) {
        // "E12" goes with "E0012"; beyond 9999 the number simply grows.
        const std::string number = std::string(handle.view().substr(1));
        ASSERT_EQ(handle[0], 'E');
        // Pads to four digits, "12" to "0012". The size test must come first: for "11000" the
        // unsigned subtraction 4 - 5 would wrap round to a huge length.
        const std::string padded = number.size() < 4 ? std::string(4 - number.size(), '0') + number : number;
        EXPECT_EQ(event.id, "E" + padded);
        ids.insert(event.id);
    }
    EXPECT_EQ(ids.size(), 11000u);
    EXPECT_TRUE(ids.count("E11000"));
    EXPECT_TRUE(ids.count("E0001"));

    ASSERT_EQ(database->placesByHandle.size(), 10u);
    // Handle and identifier are joined into one string so that a set comparison checks the pairs
    // whatever order the map yields them in. The town names repeat, so numbering stops at P10.
    std::set<std::string> placeIds;
    for (const auto& [handle, place] : database->placesByHandle)
        placeIds.insert(handle + "=" + place.id);
    EXPECT_EQ(placeIds, (std::set<std::string>{"P1=P0001", "P2=P0002", "P3=P0003", "P4=P0004", "P5=P0005", "P6=P0006",
                                               "P7=P0007", "P8=P0008", "P9=P0009", "P10=P0010"}));
    std::set<std::string> noteIds;
    for (const auto& [handle, note] : database->notesByHandle)
        noteIds.insert(handle + "=" + note.id);
    EXPECT_EQ(noteIds, (std::set<std::string>{"N1=N0001", "N2=N0002", "N3=N0003"}));
}

TEST(GEDCOMParser, everyLineTerminatorSeparatesLines)
{
    // The lines cover a header field, a name and a continued note, three places where a terminator
    // that was not recognised, or a part left over from one, would show in a value.
    const std::vector<std::string> lines = {"0 HEAD",     "1 SOUR Tool", "0 @I1@ INDI", "1 NAME Ann /Lee/",
                                            "1 NOTE one", "2 CONT two",  "0 TRLR"};
    struct Case {
        std::string name;
        std::string separator;
    };
    for (const Case& c : std::vector<Case>{{"LF", "\n"},
                                           {"CR LF", "\r\n"},
                                           {"CR", "\r"},
                                           {"NEL", "\xC2\x85"},
                                           {"LINE SEPARATOR", "\xE2\x80\xA8"},
                                           {"PARAGRAPH SEPARATOR", "\xE2\x80\xA9"},
                                           {"blank lines between", "\r\n \t\r\n\n"}}) {
        SCOPED_TRACE(c.name);
        std::string text = joinLines(lines, c.separator);
        // Each separator is several bytes in some cases, so its full length is cut. This checks
        // that the final line is read without a terminator after it.
        text.erase(text.size() - c.separator.size());  // last line without terminator
        const auto database = GEDCOMParser::parse(text);
        EXPECT_EQ(database->title, "Tool");
        const GrampsPerson* person = database->person("@I1@");
        ASSERT_NE(person, nullptr);
        EXPECT_EQ(person->firstName, "Ann");
        EXPECT_EQ(person->surname, "Lee");
        // The line break inside a note is "\n" for each terminator, as it comes from CONT and not
        // from the file.
        EXPECT_EQ(noteTexts(*database, *person), std::vector<std::string>{"one\ntwo"});
    }
}

TEST(GEDCOMParser, decodesByByteOrderMarkThenUtf8ThenWindows1252)
{
    // The accented letters are spelled out as UTF-8 bytes: C3 A9 is é and C3 BC is ü. The same
    // name is then given in the other encodings, so nearly all cases expect the same person.
    const std::string body = "0 @I1@ INDI\n1 NAME Ren\xC3\xA9 /M\xC3\xBCller/\n";
    struct Case {
        std::string name;
        std::string bytes;
        std::string first;
        std::string last;
    };
    // Writes the byte-order mark and then two bytes for each character, one of them zero: after
    // the character in little-endian, before it in big-endian. This is right for ASCII input
    // alone.
    auto utf16 = [](const std::string& ascii, bool bigEndian) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char c : ascii) {
            if (bigEndian)
                out += '\0';
            out += c;
            if (!bigEndian)
                out += '\0';
        }
        return out;
    };
    std::string utf16le = utf16("0 @I1@ INDI\n1 NAME Ren? /M?ller/\n", false);
    // é is U+00E9 and ü is U+00FC, so their high byte is zero as well, and replacing the low byte
    // that held "?" is enough. The order matters: the second search finds the second "?" because
    // the first has just been overwritten.
    utf16le[utf16le.find('?')] = '\xE9';
    utf16le[utf16le.find('?')] = '\xFC';
    std::string utf16be = utf16("0 @I1@ INDI\n1 NAME Ren? /M?ller/\n", true);
    utf16be[utf16be.find('?')] = '\xE9';
    utf16be[utf16be.find('?')] = '\xFC';
    // substr(2) takes off the two bytes of the mark. In the quotes case the literal is split after
    // \x93 because a hex escape takes in all hex digits that follow, and the B of "Bob" is one.
    // The byte \x80 stands after the closing slash, and what follows that slash goes into neither
    // name.
    const std::vector<Case> cases = {
        {"UTF-8", body, "René", "Müller"},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + body, "René", "Müller"},
        {"UTF-16 LE with BOM", utf16le, "René", "Müller"},
        {"UTF-16 BE with BOM", utf16be, "René", "Müller"},
        // Without a mark, the NUL beside the first character tells UTF-16 and its byte order.
        {"UTF-16 LE without BOM", utf16le.substr(2), "René", "Müller"},
        {"UTF-16 BE without BOM", utf16be.substr(2), "René", "Müller"},
        {"Windows-1252", "0 @I1@ INDI\n1 NAME Ren\xE9 /M\xFCller/ \x80\n", "René", "Müller"},
        {"Windows-1252 quotes",
         "0 @I1@ INDI\n1 NAME \x93"
         "Bob\x94 /O\x92Neil/\n",
         "\u201CBob\u201D", "O\u2019Neil"},
        // A BOM followed by bytes that are not UTF-8 falls through to the single-byte reading.
        {"broken UTF-8 after BOM", "\xEF\xBB\xBF\n0 @I1@ INDI\n1 NAME Ren\xE9 /M\xFCller/\n", "René", "Müller"},
        // An odd number of bytes is no UTF-16; the bytes are read as text instead.
        {"truncated UTF-16", "\xFF\xFE\n0 @I1@ INDI\n1 NAME Ann /Lee/", "Ann", "Lee"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto database = GEDCOMParser::parse(c.bytes);
        const GrampsPerson* person = database->person("@I1@");
        ASSERT_NE(person, nullptr);
        EXPECT_EQ(person->firstName, c.first);
        EXPECT_EQ(person->surname, c.last);
    }
    EXPECT_EQ(GEDCOMParser::decodeString("caf\xE9 \x80"), "café €");
    EXPECT_EQ(GEDCOMParser::decodeString("\xEF\xBB\xBF"
                                         "abc"),
              "abc");
    // ED A0 80 would be U+D800, which UTF-8 does not allow. The three bytes are therefore read one
    // by one as Windows-1252: í, a no-break space and €.
    EXPECT_EQ(GEDCOMParser::decodeString("\xED\xA0\x80"), "\u00ED\u00A0\u20AC");  // an encoded surrogate is no UTF-8
}

TEST(GEDCOMParser, readsTheCharacterSetSampleFiles)
{
    // The last character lies beyond U+FFFF, so it takes four bytes in UTF-8 and a surrogate pair
    // in UTF-16. This checks that both forms are joined into the same character.
    const std::string symbols = "\u00B6 \u263A \U00012345";
    struct Case {
        std::string file;
        std::string title;
        std::string encoding;
    };
    // The encoding is reported as the header declares it and does not decide how the bytes are
    // read: the second file says "UNICODE" but holds UTF-8, and its title still comes out right.
    const std::vector<Case> cases = {
        {"conformance-5/char_utf8-1.ged", "UTF-8 without BOM: " + symbols, "UTF-8"},
        {"conformance-5/char_utf8-2.ged", "UTF-8 without BOM mislabeled as UNICODE: " + symbols, "UNICODE"},
        {"conformance-5/char_utf8-3.ged", "UTF-8 with BOM: " + symbols, "UTF-8"},
        {"conformance-5/char_utf16le-2.ged", "UTF-16LE with BOM: " + symbols, "UNICODE"},
        {"conformance-5/char_utf16be-2.ged", "UTF-16BE with BOM: " + symbols, "UNICODE"},
        {"conformance-5/char_utf16le-1.ged", "UTF-16LE without BOM: " + symbols, "UNICODE"},
        {"conformance-5/char_utf16be-1.ged", "UTF-16BE without BOM: " + symbols, "UNICODE"},
        {"conformance-5/char_ascii_1.ged", "conversion test", "ASCII"},
        {"conformance-5/char_ascii_2.ged", "conversion test", "LATIN1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto database = GEDCOMParser::parse(readTestFile("gedcom/" + c.file));
        EXPECT_EQ(database->title, c.title);
        EXPECT_EQ(database->characterEncoding, c.encoding);
        EXPECT_EQ(database->sourceSoftware, "conversion test");
        EXPECT_EQ(database->submitterName, std::nullopt);
        EXPECT_EQ(database->schemaVersion, "GEDCOM 5.5.1");
    }
}

TEST(GEDCOMParser, utf16SamplesReadLikeTheirUtf8Original)
{
    // The UTF-8 file is checked against fixed values first, so that the comparison below has a
    // known base and cannot pass with two results that are wrong in the same way.
    const auto original = GEDCOMParser::parse(readTestFile("gedcom/555SAMPLE.GED"));
    EXPECT_EQ(original->title, "GS");
    EXPECT_EQ(original->sourceSoftware, "GS 5.5.5");
    EXPECT_EQ(original->schemaVersion, "GEDCOM 5.5.5");
    EXPECT_EQ(original->submitterName, std::nullopt);
    ASSERT_EQ(original->peopleByHandle.size(), 3u);
    const GrampsPerson& robert = personOf(*original, "@I1@");
    EXPECT_EQ(robert.firstName, "Robert Eugene");
    EXPECT_EQ(robert.surname, "Williams");
    ASSERT_TRUE(robert.birthDate.has_value());
    EXPECT_EQ(robert.birthDate->rawValue(), "1822-10-02");
    EXPECT_EQ(robert.deathPlace, "Stamford, Fairfield, Connecticut, United States of America");
    EXPECT_EQ(personOf(*original, "@I2@").birthDate.value_or(GrampsDate()).modifier(), "before");
    EXPECT_EQ(personOf(*original, "@I3@").childOfFamilyHandles, (std::vector<RecordText>{"@F1@", "@F2@"}));

    for (const std::string file : {"gedcom/555SAMPLE16LE.GED", "gedcom/555SAMPLE16BE.GED"}) {
        SCOPED_TRACE(file);
        const auto copy = GEDCOMParser::parse(readTestFile(file));
        EXPECT_EQ(copy->characterEncoding, "UNICODE");
        // Equal sizes together with a match for each handle of the original show that the copy has
        // the same people and none besides.
        ASSERT_EQ(copy->peopleByHandle.size(), original->peopleByHandle.size());
        for (const auto& [handle, person] : original->peopleByHandle) {
            const GrampsPerson* other = copy->person(handle);
            ASSERT_NE(other, nullptr) << handle;
            EXPECT_EQ(other->fullName(), person.fullName());
            EXPECT_EQ(other->birthDate, person.birthDate);
            EXPECT_EQ(other->birthPlace, person.birthPlace);
            EXPECT_EQ(other->deathDate, person.deathDate);
            EXPECT_EQ(other->childOfFamilyHandles, person.childOfFamilyHandles);
            EXPECT_EQ(other->parentInFamilyHandles, person.parentInFamilyHandles);
        }
        EXPECT_EQ(copy->familiesByHandle.size(), original->familiesByHandle.size());
        EXPECT_EQ(copy->placesByHandle.size(), original->placesByHandle.size());
    }
}

TEST(GEDCOMParser, readsRealFilesWithTheirQuirks)
{
    // CRLF, declares ANSEL but holds plain ASCII, no GEDC header.
    const auto royal = GEDCOMParser::parse(readTestFile("gedcom/royal92.ged"));
    EXPECT_EQ(royal->peopleByHandle.size(), 3010u);
    EXPECT_EQ(royal->characterEncoding, "ANSEL");
    EXPECT_EQ(royal->sourceSoftware, "PAF 2.2");
    EXPECT_EQ(royal->schemaVersion, "GEDCOM 5.5.1");
    EXPECT_EQ(royal->homePersonHandle, "@I1@");
    // Each line of this file ends in CR LF; a split at LF alone would leave a carriage return at
    // the end of names. ASSERT stops at the first such name instead of reporting thousands.
    for (const auto& [handle, person] : royal->peopleByHandle) {
        ASSERT_EQ(person.firstName.view().find('\r'), std::string::npos) << handle;
        ASSERT_EQ(person.surname.view().find('\r'), std::string::npos) << handle;
    }

    // UTF-8 with BOM, a "0  _PUBLISH" line, children and families that do not exist.
    const auto queen = GEDCOMParser::parse(readTestFile("gedcom/Queen.ged"));
    EXPECT_EQ(queen->peopleByHandle.size(), 4683u);
    EXPECT_EQ(queen->title, "GEDCOM Family Tree");
    EXPECT_EQ(queen->sourceSoftware, std::nullopt);
    EXPECT_EQ(queen->submitterName, std::nullopt);
    // Adds one for each reference to a missing person, so a child listed in two families counts
    // twice. The missing families below are collected in a set and count once each.
    std::size_t missingChildren = 0;
    for (const auto& [handle, family] : queen->familiesByHandle) {
        for (const auto& child : family.childHandles)
            missingChildren += queen->person(child) == nullptr;
    }
    EXPECT_EQ(missingChildren, 497u);
    std::set<std::string> missingFamilies;
    for (const auto& [handle, person] : queen->peopleByHandle) {
        for (const auto& family : person.parentInFamilyHandles) {
            if (!queen->family(family))
                missingFamilies.insert(family);
        }
    }
    EXPECT_EQ(missingFamilies.size(), 119u);

    const auto gramps = GEDCOMParser::parse(readTestFile("gedcom/gramps-sample.ged"));
    EXPECT_EQ(gramps->peopleByHandle.size(), 42u);
    // Looks for one place with letters outside ASCII, to show that decoding holds for place names
    // of a whole file and not just for people.
    bool swedishPlace = false;
    for (const auto& [handle, place] : gramps->placesByHandle) {
        swedishPlace = swedishPlace || place.name == "Löderup, Malmöhus Län, Sweden";
    }
    EXPECT_TRUE(swedishPlace);
}

TEST(GEDCOMParser, reportsEmptyAndUnreadableInput)
{
    // The data is a std::string so that it can hold NUL bytes. The binary case passes its length,
    // 7, since building the string from the literal alone would stop at the first NUL, after three
    // bytes.
    struct Case {
        std::string name;
        std::string data;
    };
    for (const Case& c : std::vector<Case>{
             {"no bytes", ""},
             {"blank lines", "\n\r\n   \n\t\n"},
         }) {
        std::string message;
        // Blank lines count as no content, so they give the same error as no bytes at all. Lines
        // that have content but cannot be parsed belong to the other error, checked below.
        EXPECT_EQ(errorCodeOf(c.data, &message), GEDCOMErrorCode::emptyData) << c.name;
        EXPECT_EQ(message, "The GEDCOM file is empty.") << c.name;
    }
    // Text whose first line that is not blank is no level-0 line is no GEDCOM file.
    for (const Case& c : std::vector<Case>{
             {"XML", "<?xml version=\"1.0\"?>\n<database>\n</database>\n"},
             {"only unparseable lines", "HEAD\n@I1@ INDI\n0 @I1 INDI\n"},
             {"binary", std::string("\x1F\x8B\x08\x00\xFF\xFE\x00", 7)},
             {"a deeper line first", "\n  1 NAME Ann\n0 @I1@ INDI\n"},
             {"a record of level 2 first", "2 @I1@ INDI\n"},
         }) {
        // A good record further down does not help: "  1 NAME Ann" is rejected although "0 @I1@
        // INDI" follows it. Having a cross-reference is not enough either if the level is 2.
        std::string message;
        EXPECT_EQ(errorCodeOf(c.data, &message), GEDCOMErrorCode::parsingFailed) << c.name;
        EXPECT_EQ(message,
                  "GEDCOM parsing failed: the file does not begin with a GEDCOM record (a line such as \"0 HEAD\"), "
                  "so it is not a GEDCOM file.")
            << c.name;
    }
    // A header alone, after blank lines and a byte-order mark, is an empty tree.
    for (const std::string data : {"\n\n0 HEAD\n1 GEDC\n2 VERS 5.5.5\n0 TRLR\n",
                                   "\xEF\xBB\xBF"
                                   "0 HEAD\n0 TRLR\n",
                                   "\xEF\xBB\xBF\n\xEF\xBB\xBF"
                                   "0 HEAD\n"}) {
        // The last text has a mark on an otherwise blank first line and another before the header,
        // and both must be skipped. A parse error would surface here as an exception and fail the
        // test.
        EXPECT_TRUE(GEDCOMParser::parse(data)->peopleByHandle.empty());
    }
    // The builder entry point reports empty input itself, so callers that skip parse() get the
    // same kind of error.
    EXPECT_THROW(GEDCOMParser::parseBuilder(""), GEDCOMParser::GEDCOMError);

    // No byte sequence defeats every encoding, so the remaining texts are checked directly.
    EXPECT_STREQ(GEDCOMParser::invalidEncoding().what(), "Unable to decode text from GEDCOM file.");
    EXPECT_EQ(GEDCOMParser::invalidEncoding().code(), GEDCOMErrorCode::invalidEncoding);
    EXPECT_STREQ(GEDCOMParser::parsingFailed("bad line").what(), "GEDCOM parsing failed: bad line");
    EXPECT_EQ(GEDCOMParser::parsingFailed("x").code(), GEDCOMErrorCode::parsingFailed);
    // Read through the QuillometError type, message() gives the same sentence that what() gave for
    // empty input above, so code that handles just the general error can show it.
    const QuillometError& base = GEDCOMParser::emptyData();
    EXPECT_EQ(base.message(), "The GEDCOM file is empty.");
}

TEST(GEDCOMParser, parseBuilderGivesTheRecordsToBuild)
{
    const std::string data =
        joinLines({"0 @I1@ INDI", "1 NAME A /B/", "1 BIRT", "2 DATE 1900", "0 @F1@ FAM", "1 CHIL @I1@"});
    // The builder can be inspected, and its public fields read, before the database exists. These
    // checks have to stay above the call to build().
    GrampsDatabaseBuilder builder = GEDCOMParser::parseBuilder(data);
    EXPECT_EQ(builder.peopleByHandle.size(), 1u);
    EXPECT_EQ(builder.fileFormat, "GEDCOM (.ged)");
    // build() is called on a moved builder, which may give up its records to the database, so the
    // builder must not be read after this line.
    const auto database = std::move(builder).build();
    EXPECT_EQ(personOf(*database, "@I1@").birthYear(), 1900);
}
