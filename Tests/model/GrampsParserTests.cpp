/*
 * Runs Gramps XML documents, built as strings or read from sample files, through the reader and
 * checks the error, the records or the finished database that comes out. parse and
 * parseConcurrently yield a complete database, while parseBuilder and parseBuilderConcurrently
 * stop one step earlier, so the tests can separate what reading gives from what build() derives.
 * The sequential reader is checked against written expectations; the concurrent one is then held
 * to the sequential result on the same bytes. Input may be plain or gzip compressed. The tests
 * share only constant documents and small builders, so they can run in any order.
 */
#include "model/GrampsParser.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "model/shared/Gzip.hpp"
#include "support/SameReading.hpp"

namespace {

using GrampsParser::GrampsParserError;
using GrampsParser::GrampsParserErrorCode;

// These three texts are compared character for character with what() below, so a change of wording
// in the reader has to be made here as well.
const char* const invalidXMLText = "The XML structure of the Gramps file is invalid or damaged.";
const char* const emptyDocumentText = "The document does not contain any genealogy data.";
const char* const decompressionText = "The .gramps file could not be decompressed (invalid gzip data).";

std::string gzip(std::string_view data)
{
    // compress returns an optional; value() throws when it is empty, so a failed compression ends
    // the test instead of passing an empty document on.
    return Gzip::compress(data).value();
}

// The smallest document that is accepted: one person with a handle. The extra markup goes after
// the people section but still inside the root, so a case can add a section or a comment without
// touching the person.
std::string onePerson(std::string_view inside = "")
{
    return "<database><people><person handle=\"h1\" id=\"I1\"><name><first>Ann</first></name></person>"
           "</people>" +
           std::string(inside) + "</database>";
}

// Covers the three error codes in turn: gzip magic with a body that cannot be inflated, text that
// is not one well-formed XML document, and well-formed XML that yields no person. Places, events
// or notes alone do not count as genealogy data, and neither does a person without a handle or
// outside a people section.
TEST(GrampsParser, UnreadableInputFailsWithTheMatchingError)
{
    struct Case {
        const char* name;
        std::string data;
        GrampsParserErrorCode code;
        const char* message;
    };
    const std::string valid = onePerson();
    const std::string compressed = gzip(valid);
    // The first case needs the explicit length of 16, four header bytes and twelve of text,
    // because the fourth byte is a NUL and would otherwise end the string there. The case with an
    // ampersand in a comment and another in a note makes sure that the legal first one does not
    // hide the illegal second one.
    const std::vector<Case> cases = {
        {"gzip magic followed by garbage", std::string("\x1f\x8b\x08\x00garbage here", 16),
         GrampsParserErrorCode::decompressionFailed, decompressionText},
        {"gzip cut in the middle", compressed.substr(0, compressed.size() / 2),
         GrampsParserErrorCode::decompressionFailed, decompressionText},
        {"empty input", "", GrampsParserErrorCode::invalidXML, invalidXMLText},
        {"white space only", " \n\t ", GrampsParserErrorCode::invalidXML, invalidXMLText},
        {"declaration only", "<?xml version=\"1.0\"?>", GrampsParserErrorCode::invalidXML, invalidXMLText},
        {"unclosed tag", "<database><people><person handle=\"h\">", GrampsParserErrorCode::invalidXML, invalidXMLText},
        {"mismatched end tag", "<database><people></database>", GrampsParserErrorCode::invalidXML, invalidXMLText},
        {"two root elements", valid + valid, GrampsParserErrorCode::invalidXML, invalidXMLText},
        {"text before the root", "junk" + valid, GrampsParserErrorCode::invalidXML, invalidXMLText},
        {"text after the root", valid + "junk", GrampsParserErrorCode::invalidXML, invalidXMLText},
        {"bare ampersand", onePerson("<notes><note handle=\"n\"><text>AT&T</text></note></notes>"),
         GrampsParserErrorCode::invalidXML, invalidXMLText},
        {"bare ampersand after a comment that holds one",
         onePerson("<!-- a & b --><notes><note handle=\"n\"><text>x & y</text></note></notes>"),
         GrampsParserErrorCode::invalidXML, invalidXMLText},
        {"ampersand in an attribute", "<database a=\"x & y\"/>", GrampsParserErrorCode::invalidXML, invalidXMLText},
        {"GEDCOM text", "0 HEAD\n1 GEDC\n0 @I1@ INDI\n", GrampsParserErrorCode::invalidXML, invalidXMLText},
        {"malformed inside gzip", gzip("<database><people>"), GrampsParserErrorCode::invalidXML, invalidXMLText},
        {"no sections", "<database/>", GrampsParserErrorCode::emptyDocument, emptyDocumentText},
        {"places and events only",
         "<database><places><placeobj handle=\"p\"/></places><events><event handle=\"e\"/></events></database>",
         GrampsParserErrorCode::emptyDocument, emptyDocumentText},
        {"persons without handles",
         "<database><people><person id=\"I1\"/><person handle=\"\" id=\"I2\"/></people></database>",
         GrampsParserErrorCode::emptyDocument, emptyDocumentText},
        {"persons outside a people section", "<database><person handle=\"h\"/></database>",
         GrampsParserErrorCode::emptyDocument, emptyDocumentText},
        {"compressed document without persons", gzip("<database><notes/></database>"),
         GrampsParserErrorCode::emptyDocument, emptyDocumentText},
    };
    // Both readers refuse alike.
    for (const auto read : {&GrampsParser::parse, &GrampsParser::parseConcurrently}) {
        for (const auto& c : cases) {
            // The trace names the case and the reader, since both loops report failures from the
            // same lines.
            SCOPED_TRACE(std::string(c.name) + (read == &GrampsParser::parse ? "" : " (concurrently)"));
            try {
                read(c.data, "title");
                // Reached only when the reader returns normally. The failure is not fatal, so the
                // remaining cases still run; an exception of another type is not caught here and
                // fails the whole test.
                ADD_FAILURE() << "no error";
            } catch (const GrampsParserError& error) {
                EXPECT_EQ(error.code(), c.code);
                // Compares the characters; EXPECT_EQ on two C strings would compare their
                // addresses.
                EXPECT_STREQ(error.what(), c.message);
            }
        }
    }
}

// The counterpart of the refusals above: ampersands are legal in comments, CDATA sections and
// processing instructions, and as the start of a reference, and comments may stand before and
// after the root.
TEST(GrampsParser, WellFormedMarkupOutsideTheRecordsIsAccepted)
{
    // Things a strict reader accepts must not trip the extra well-formedness checks.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"declaration, doctype and comments",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE database PUBLIC \"-//Gramps//DTD Gramps XML "
         "1.7.1//EN\" \"http://gramps-project.org/xml/1.7.1/grampsxml.dtd\">\n<!-- a & b -->\n" +
             onePerson() + "\n<!-- after -->\n"},
        {"ampersands in CDATA, comments and references",
         onePerson("<notes><note handle=\"n\"><text><![CDATA[a & b]]> &amp; &#38; &#x26;<!-- & --></text></note>"
                   "</notes>")},
        {"processing instruction with an ampersand", "<?tool a&b?>" + onePerson()},
    };
    for (const auto& [name, xml] : cases) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(GrampsParser::parse(xml, "t"));
    }
    // Reads the second case again for its content, so the order of the list matters here. The
    // CDATA part gives "a & b", the named, decimal and hexadecimal references give one ampersand
    // each, and the comment adds nothing.
    const auto database = GrampsParser::parse(cases[1].second, "t");
    EXPECT_EQ(database->note("n")->text, "a & b & & &");
}

// A document that exercises the reading rules; the expectations below say what each part must give.
const char* const richDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<tree xmlns:x="urn:example">
  <header>
    <created date="2024-01-01" version="1.7.1"/>
    <researcher><resname>Ada &amp; <i>Co</i></resname><resemail>ada@example.org</resemail></researcher>
  </header>
  <x:places>
    <x:placeobj handle="P1" id="P0001" type="City"><x:pname value="Old Name"/></x:placeobj>
    <x:placeobj handle="P1" id="P0002" type="Town"><x:pname>Bergen <i>by</i> Sea</x:pname><x:pname value="second"/></x:placeobj>
    <x:placeobj handle="P2" id="P0003"/>
    <x:placeobj id="P0004"><x:pname value="no handle"/></x:placeobj>
  </x:places>
  <notes>
    <note handle="N1" id="N0001" type="General" priv="1"><text>First &lt;line&gt;<![CDATA[ & more]]></text></note>
    <note handle="N2" priv="true"/>
  </notes>
  <events>
    <event handle="E1" id="E0001"><type>Birth</type><dateval val="1900-05-01" type="about" quality="estimated"/><datestr val="sometime"/><place hlink="P1"/><description>Born</description></event>
    <event handle="E2" id="E0002" priv="1"><type>Death</type><datestr val="in the war"/><dateval val="1944"/><place hlink="P2"/><place/></event>
    <event handle="E3"><type>Burial</type><daterange/><daterange start="1950"/></event>
    <event handle="E4"><type>Census</type><dateval val="1800" quality="calculated"/><daterange/></event>
    <event handle="E5"><type>Residence</type><type>Occupation</type><datespan start="1901" stop="1910" quality="estimated" type="after"/></event>
    <event handle="E6"><type>Other</type><dateval val=""/><datestr val="later"/></event>
    <event handle="E7"><datestr val=""/><datestr val="  free text  "/></event>
  </events>
  <people home="I1">
    <person handle="I1" id="I0001">
      <gender>
 f </gender>
      <name type="Also Known As"><first> Ann </first><surname prefix=" van ">der Berg</surname><surname>Smith</surname><surname prefix="">  </surname></name>
      <eventref hlink="E1"/><eventref hlink="E2"/><eventref hlink="E1"/><eventref/>
      <childof hlink="F1"/><parentin hlink="F2"/><noteref hlink="N1"/>
    </person>
    <person handle="I2" id="I0002" priv="1">
      <gender>male</gender>
      <name type="Married Name"><first>Bea</first><surname>Jones</surname></name>
      <name alt="1" type="Birth Name"><first>Bea</first><surname>Brown</surname></name>
    </person>
  </people>
  <x:people>
    <x:person handle="I3" priv="true">
      <x:gender>M</x:gender><x:gender>F</x:gender>
      <x:name alt="1" type="Also Known As"><x:first>Xan</x:first></x:name>
      <x:name alt="1" type="BIRTH NAME"><x:first>Cy</x:first><x:first>Cyd</x:first><x:surname>Born</x:surname></x:name>
    </x:person>
    <person handle="I4">
      <name type="Unknown"/>
      <name type="Also Known As"><first>Dee</first></name>
      <name type="Nickname"><first>Later</first></name>
    </person>
    <person handle="I5"><gender>U</gender></person>
    <person handle="I6"><name><first>Old</first></name></person>
    <person handle="I6"><name><first>New</first></name></person>
    <person id="I9"><name><first>No handle</first></name></person>
  </x:people>
  <families>
    <family handle="F1" id="F0001" priv="1"><rel type="Married"/><father hlink="I1"/><mother hlink="I2"/><childref hlink="I5"/><childref hlink="I5"/><childref/><eventref hlink="E4"/></family>
    <family handle="F2"><rel type="Married"/><rel/><father hlink="I3"/><father/><mother hlink="nobody"/></family>
  </families>
  <citations><citation handle="C1"/></citations>
</tree>
)";

// Checks the rich document record by record. Its repeated, empty and incomplete elements are there
// on purpose, and each expectation settles which of them counts.
TEST(GrampsParser, ReadsTheRecordsOfTheUnderstoodSubset)
{
    // The default title must not show up in the result, because the header names a researcher.
    const DatabasePtr database = GrampsParser::parse(richDocument, "ignored default");

    // The name comes from text that contains a reference and a nested element: "Ada &amp; " and
    // the "Co" inside it are joined to "Ada & Co", which is then set into the title.
    EXPECT_EQ(database->title, "Family Tree (Ada & Co)");
    EXPECT_EQ(database->submitterName, "Ada & Co");
    EXPECT_EQ(database->submitterEmail, "ada@example.org");
    // The version attribute of the header's created element feeds both this text and the schema
    // version.
    EXPECT_EQ(database->sourceSoftware, "Gramps 1.7.1");
    EXPECT_EQ(database->schemaVersion, "Gramps XML 1.7.1");
    EXPECT_EQ(database->fileFormat, "Gramps XML (.gramps)");
    EXPECT_EQ(database->homePersonHandle, std::nullopt) << "the second people section has no home";

    struct PersonCase {
        const char* handle;
        const char* id;
        const char* first;
        const char* surname;
        Gender gender;
        bool isPrivate;
    };
    // I1 joins its surnames with their trimmed prefix, "van" + "der Berg" + "Smith", and the blank
    // third surname adds nothing. Gender is trimmed and "f" is accepted, but the word "male" stays
    // unknown; of I3's two genders the last one counts. Only priv="1" makes a record private, so
    // I3 with priv="true" is not. The birth name of I3 is found although its type is in capitals.
    const std::vector<PersonCase> people = {
        {"I1", "I0001", "Ann", "van der Berg Smith", Gender::female, false},
        {"I2", "I0002", "Bea", "Jones", Gender::unknown, true},  // non-alternative name wins
        {"I3", "", "Cyd", "Born", Gender::female, false},        // all alternative: the birth name
        {"I4", "", "Dee", "", Gender::unknown, false},           // first name with content
        {"I5", "", "", "", Gender::unknown, false},
        {"I6", "", "New", "", Gender::unknown, false},  // later record replaces
    };
    // The loop below looks up only the expected handles, so this size is what shows that the
    // person without a handle was left out and that I6 was stored once.
    ASSERT_EQ(database->peopleByHandle.size(), people.size());
    for (const auto& expected : people) {
        SCOPED_TRACE(expected.handle);
        const GrampsPerson* person = database->person(expected.handle);
        // Fatal on purpose, since the lines after it dereference the pointer.
        ASSERT_NE(person, nullptr);
        EXPECT_EQ(person->handle, expected.handle);
        EXPECT_EQ(person->id, expected.id);
        EXPECT_EQ(person->firstName, expected.first);
        EXPECT_EQ(person->surname, expected.surname);
        EXPECT_EQ(person->gender, expected.gender);
        EXPECT_EQ(person->isPrivate, expected.isPrivate);
    }
    // The reference points into the database and stays usable down to the end of the test because
    // database is held until then.
    const GrampsPerson& ann = *database->person("I1");
    // Order and repetition are kept: E1 is referred to twice and appears twice. The eventref
    // without a hlink adds no entry.
    EXPECT_EQ(ann.eventHandles, (std::vector<RecordText>{"E1", "E2", "E1"}));
    EXPECT_EQ(ann.childOfFamilyHandles, std::vector<RecordText>{"F1"});
    EXPECT_EQ(ann.parentInFamilyHandles, std::vector<RecordText>{"F2"});
    EXPECT_EQ(ann.noteHandles, std::vector<RecordText>{"N1"});

    struct EventCase {
        const char* handle;
        const char* type;
        std::optional<GrampsDate> date;
        std::optional<std::string> place;
        std::optional<std::string> description;
        bool isPrivate;
    };
    // A dateval beats a datestr whichever comes first, as E1 and E2 show, even when its value is
    // empty as in E6. A daterange without start or stop is passed over, so E3 takes the second one
    // and E4 keeps its dateval. The quality serves as modifier where a dateval has no type, and E5
    // takes it although the datespan has a type. The last type element wins in E5, and the second
    // place of E2, which has no hlink, clears the first.
    const std::vector<EventCase> events = {
        {"E1", "Birth", GrampsDate::fromValue("1900-05-01", "about"), "P1", "Born", false},
        {"E2", "Death", GrampsDate::fromValue("1944"), std::nullopt, std::nullopt, true},
        {"E3", "Burial", GrampsDate::fromRange("1950", "", false), std::nullopt, std::nullopt, false},
        {"E4", "Census", GrampsDate::fromValue("1800", "calculated"), std::nullopt, std::nullopt, false},
        {"E5", "Occupation", GrampsDate::fromRange("1901", "1910", true, "estimated"), std::nullopt, std::nullopt,
         false},
        {"E6", "Other", GrampsDate::fromValue(""), std::nullopt, std::nullopt, false},
        {"E7", "", GrampsDate::fromText("  free text  "), std::nullopt, std::nullopt, false},
    };
    // As with the persons, the size catches events that should not be there; the loop would not
    // notice them.
    ASSERT_EQ(database->eventsByHandle.size(), events.size());
    for (const auto& expected : events) {
        SCOPED_TRACE(expected.handle);
        const GrampsEvent* event = database->event(expected.handle);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->type, expected.type);
        EXPECT_EQ(event->date, expected.date);
        EXPECT_EQ(event->placeHandle, expected.place);
        EXPECT_EQ(event->description, expected.description);
        EXPECT_EQ(event->isPrivate, expected.isPrivate);
    }
    EXPECT_EQ(database->event("E1")->id, "E0001");
    EXPECT_EQ(database->event("E1")->date->modifier(), "about") << "type wins over quality";

    ASSERT_EQ(database->placesByHandle.size(), 2u);
    // The second record with handle P1 replaces the first one whole, so "Old Name" is gone. Within
    // the record the first pname wins, here through its text and not a value attribute, with the
    // nested element's text included.
    EXPECT_EQ(*database->place("P1"), (GrampsPlace{"P0002", "P1", "Bergen by Sea", "Town"}));
    // A missing name becomes an empty string, whereas a missing type stays without a value. The
    // place without a handle is not stored, which is why the size above is 2.
    EXPECT_EQ(*database->place("P2"), (GrampsPlace{"P0003", "P2", "", std::nullopt}));

    ASSERT_EQ(database->notesByHandle.size(), 2u);
    // Text with references and the CDATA section after it are joined without a gap, and the space
    // at the start of the CDATA section is kept.
    EXPECT_EQ(*database->note("N1"), (GrampsNote{"N0001", "N1", "General", "First <line> & more", true}));
    // An empty note is still a record. Its priv="true" does not make it private, as only "1" does.
    EXPECT_EQ(*database->note("N2"), (GrampsNote{"", "N2", std::nullopt, "", false}));

    ASSERT_EQ(database->familiesByHandle.size(), 2u);
    // The child I5 is listed twice in the document and stays listed twice, while the childref
    // without a hlink is dropped.
    EXPECT_EQ(*database->family("F1"), (GrampsFamily{"F0001", "F1", "Married", "I1", "I2", {"I5", "I5"}, {"E4"}}));
    // A later rel or father without its attribute clears the earlier value, so neither "Married"
    // nor I3 survives. The mother is kept although no person has that handle: references are not
    // checked against the records.
    EXPECT_EQ(*database->family("F2"), (GrampsFamily{"", "F2", std::nullopt, std::nullopt, "nobody", {}, {}}));

    // The reader leaves the derived fields to build(), which fills them from the events.
    EXPECT_EQ(ann.birthDate, GrampsDate::fromValue("1900-05-01", "about"));
    // The place is reached in two steps, from the birth event E1 to its handle P1 and from there
    // to the name of the record that replaced the first P1.
    EXPECT_EQ(ann.birthPlace, "Bergen by Sea");
}

TEST(GrampsParser, TitleAndHomePersonFollowTheHeaderAndTheLastPeopleSection)
{
    struct Case {
        const char* name;
        std::string xml;
        std::string expectedTitle;
        std::optional<std::string> expectedHome;
    };
    // Every case needs one person, or the document would be refused as empty before title and home
    // could be looked at.
    const std::string person = "<person handle=\"h\"/>";
    // A researcher name that is present but empty still builds a title, "Family Tree ()"; only a
    // missing name keeps the default. In the same way home="" gives an empty handle and a missing
    // attribute gives no value. The last case shows that a people section without any person can
    // still set the home person.
    const std::vector<Case> cases = {
        {"no header keeps the default title", "<database><people home=\"h\">" + person + "</people></database>",
         "my-tree", "h"},
        {"empty researcher name",
         "<database><header><researcher><resname/></researcher></header><people>" + person + "</people></database>",
         "Family Tree ()", std::nullopt},
        {"researcher without name keeps the default",
         "<database><header><researcher><resemail>a@b</resemail></researcher></header><people>" + person +
             "</people></database>",
         "my-tree", std::nullopt},
        {"header after the people still counts",
         "<database><people home=\"\">" + person +
             "</people><header><researcher><resname>Bo</resname></researcher></header></database>",
         "Family Tree (Bo)", ""},
        {"a later people section with a home replaces none",
         "<database><people>" + person + "</people><people home=\"x\"/></database>", "my-tree", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DatabasePtr database = GrampsParser::parse(c.xml, "my-tree");
        EXPECT_EQ(database->title, c.expectedTitle);
        EXPECT_EQ(database->homePersonHandle, c.expectedHome);
    }
}

TEST(GrampsParser, CompressedAndPlainDocumentsReadTheSame)
{
    const DatabasePtr plain = GrampsParser::parse(richDocument, "t");
    // Nothing tells the reader that these bytes are compressed; it has to find that out from the
    // data.
    const DatabasePtr compressed = GrampsParser::parse(gzip(richDocument), "t");
    EXPECT_EQ(compressed->title, plain->title);
    EXPECT_EQ(compressed->peopleByHandle, plain->peopleByHandle);
    EXPECT_EQ(compressed->eventsByHandle, plain->eventsByHandle);
    EXPECT_EQ(compressed->familiesByHandle, plain->familiesByHandle);
    EXPECT_EQ(compressed->placesByHandle, plain->placesByHandle);
    EXPECT_EQ(compressed->notesByHandle, plain->notesByHandle);

    // parseBuilder stops before build(): same records, derived fields still empty.
    const GrampsDatabaseBuilder builder = GrampsParser::parseBuilder(richDocument, "t");
    EXPECT_EQ(builder.title, plain->title);
    EXPECT_EQ(builder.eventsByHandle, plain->eventsByHandle);
    ASSERT_EQ(builder.peopleByHandle.size(), plain->peopleByHandle.size());
    // Ann has a birth date in the finished database, taken from event E1. It is still missing here
    // because the builder only holds what her own record says.
    EXPECT_FALSE(builder.peopleByHandle.at("I1").birthDate.has_value());
    EXPECT_EQ(builder.peopleByHandle.at("I1").firstName, "Ann");
}

// A document with sections long enough to be read in many runs: handles repeated across runs
// and sections (the later record replaces the earlier one in its place), a second people section,
// prefixed names, records without a handle and elements that are no records among them.
std::string longDocument()
{
    std::string xml = "<?xml version=\"1.0\"?>\n<database xmlns:g=\"urn:g\">\n"
                      "  <header><researcher><resname>R &amp; D</resname></researcher></header>\n  <g:events>\n";
    // One index in 997 reuses the handle of the event five before it: 5 repeats _e0 and 1002
    // repeats _e997. That happens 16 times, so 15000 records leave 14984 handles, and a handle
    // such as _e5 is never defined.
    for (int i = 0; i < 15000; ++i) {
        const std::string handle = "_e" + std::to_string(i % 997 == 5 ? i - 5 : i);
        xml += "    <g:event handle=\"" + handle + "\" id=\"E" + std::to_string(i) + "\"><g:type>Birth</g:type>";
        if (i % 3 == 0)
            xml += "<dateval val=\"" + std::to_string(1700 + i % 300) + "-02\" quality=\"estimated\"/>";
        // Multiples of 15 carry a dateval and a datestr, so the rule that picks between them is
        // exercised in bulk as well: event 15 has 1715-02 and the text, event 5 only the text.
        if (i % 5 == 0)
            xml += "<datestr val=\"about then\"/>";
        xml += "<place hlink=\"_pl" + std::to_string(i % 300) + "\"/>";
        if (i % 7 == 0)
            xml += "<description>a &lt;b&gt; <![CDATA[c & d]]></description>";
        xml += "</g:event>\n";
        // Four times, at 0, 4000, 8000 and 12000, an event without a handle and an unknown element
        // are put among the records.
        if (i % 4000 == 0)
            xml += "    <g:event id=\"no handle\"/>\n    <bookmark/>\n";
    }
    xml += "  </g:events>\n  <people home=\"_p5\">\n";
    // Appends to xml through the reference capture, so it has to be called while the people
    // section it belongs to is open. The index alone decides the record apart from the first name,
    // which lets the second section repeat a person with only that name changed.
    const auto person = [&](int i, const char* first) {
        xml += "    <person handle=\"_p" + std::to_string(i) + "\" id=\"I" + std::to_string(i) + "\"" +
               (i % 10 == 0 ? " priv=\"1\"" : "") + "><gender>" + (i % 2 ? "M" : "F") +
               "</gender><name type=\"Birth Name\"><first>" + first + "</first><surname prefix=\"van\">S" +
               std::to_string(i % 50) + "</surname></name>";
        // The alternative name follows the main one and must not replace it.
        if (i % 9 == 0)
            xml += "<name alt=\"1\"><first>Alt</first></name>";
        // The moduli match the 4000 families and 5000 notes written further down, so these
        // references find a record. The references point forward, as both sections come after this
        // one.
        xml += "<eventref hlink=\"_e" + std::to_string(i) + "\"/><childof hlink=\"_f" + std::to_string(i % 4000) +
               "\"/><noteref hlink=\"_n" + std::to_string(i % 5000) + "\"/></person>\n";
    };
    // Each eleventh first name has outer spaces to be trimmed and a letter made of "o" and a
    // combining mark, which takes several bytes in UTF-8.
    for (int i = 0; i < 10000; ++i)
        person(i, i % 11 == 0 ? " Zo\u0308e " : "Ann");
    xml += "  </people>\n  <places>\n";
    for (int i = 0; i < 300; ++i)
        xml += "    <placeobj handle=\"_pl" + std::to_string(i) + "\" type=\"City\"><pname value=\"Town " +
               std::to_string(i) + "\"/></placeobj>\n";
    xml += "  </places>\n  <notes>\n";
    for (int i = 0; i < 5000; ++i)
        xml += "    <note handle=\"_n" + std::to_string(i) +
               "\" type=\"General\"><text>line<b>bold</b>\n  end</text></note>\n";
    xml += "  </notes>\n  <families>\n";
    for (int i = 0; i < 4000; ++i)
        xml += "    <family handle=\"_f" + std::to_string(i) + "\"><rel type=\"Married\"/><father hlink=\"_p" +
               std::to_string(i) + "\"/><childref hlink=\"_p" + std::to_string(i + 4000) + "\"/></family>\n";
    // This section overlaps the first in 9000 to 9999. Those 1000 persons are replaced, so 10000 +
    // 5000 records leave 14000 persons, and the home person changes from _p5 to _p7.
    xml += "  </families>\n  <g:people home=\"_p7\">\n";
    for (int i = 9000; i < 14000; ++i)
        person(i, "Later");
    return xml + "  </g:people>\n</database>\n";
}

// Any difference between the two readers counts as an error of the concurrent one. The small
// inputs cover the odd cases, the generated one covers sections long enough to be split.
TEST(GrampsParser, TheConcurrentReaderReadsWhatTheReaderReads)
{
    struct Input {
        std::string name;
        std::string bytes;
    };
    std::vector<Input> inputs{{"rich document", richDocument}, {"long document", longDocument()}};
    // The argument is finished before push_back changes the vector, so back() is still the plain
    // long document.
    inputs.push_back({"long document, compressed", gzip(inputs.back().bytes)});
    for (const char* file : {"example.gramps", "data.gramps"}) {
        // Binary mode keeps the bytes as they are in the file; a translation of line ends would
        // damage compressed data.
        std::ifstream in(std::string(QUILLOMET_TESTDATA "/gramps/") + file, std::ios::binary);
        inputs.push_back({file, std::string(std::istreambuf_iterator<char>(in), {})});
    }
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        const GrampsDatabaseBuilder expected = GrampsParser::parseBuilder(input.bytes, "t");
        expectSameReading(expected, GrampsParser::parseBuilderConcurrently(input.bytes, "t"));
    }
    // Equality with the sequential reader would not reveal a mistake that both make, so the
    // outcome of the overlapping sections is also checked against known numbers. Index 1 is the
    // uncompressed long document.
    const GrampsDatabaseBuilder longOne = GrampsParser::parseBuilderConcurrently(inputs[1].bytes, "t");
    EXPECT_EQ(longOne.peopleByHandle.size(), 14000u);
    EXPECT_EQ(longOne.peopleByHandle.at("_p9500").firstName, "Later");
    EXPECT_EQ(longOne.homePersonHandle, "_p7");
    // The same count once more after build(), which parseBuilderConcurrently leaves out.
    EXPECT_EQ(GrampsParser::parseConcurrently(inputs[1].bytes, "t")->peopleByHandle.size(), 14000u);
}

TEST(GrampsParser, BirthAndDeathComeOnlyFromThePersonsOwnEvents)
{
    // One birth and one death event, each referred to with the role of the case; an own burial
    // follows so that a death taken from the wrong event shows.
    struct Case {
        const char* role;  // nullptr: no role attribute
        bool own;
    };
    // An event is the person's own when the role is Primary, empty or absent. Each other role in
    // the list, "Unknown" among them, makes the person a mere participant.
    const std::vector<Case> cases = {
        {"Primary", true}, {nullptr, true},      {"", true},         {"Witness", false},
        {"Clergy", false}, {"Informant", false}, {"Unknown", false}, {"Aide", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role ? c.role : "(none)");
        // A null role leaves the attribute out entirely, while an empty one writes role="", so the
        // two are tested as different documents.
        const std::string role = c.role ? std::string(" role=\"") + c.role + "\"" : std::string();
        // Person p refers to birth and death with the role of the case. Person q refers to the
        // same death with that role and to a burial that is always its own, so q has evidence of
        // death in each case but a death year only in some.
        const std::string xml = "<database><events>"
                                "<event handle=\"b\"><type>Birth</type><dateval val=\"1900\"/></event>"
                                "<event handle=\"d\"><type>Death</type><dateval val=\"1950\"/></event>"
                                "<event handle=\"u\"><type>Burial</type><dateval val=\"1960\"/></event>"
                                "</events><people><person handle=\"p\">"
                                "<eventref hlink=\"b\"" +
                                role + "/><eventref hlink=\"d\"" + role +
                                "/>"
                                "</person><person handle=\"q\"><eventref hlink=\"d\"" +
                                role +
                                "/>"
                                "<eventref hlink=\"u\" role=\"Primary\"/></person></people></database>";
        const DatabasePtr database = GrampsParser::parse(xml, "t");
        const GrampsPerson& p = *database->person("p");
        const GrampsPerson& q = *database->person("q");
        // The role does not filter the list: both events stay referred to, and only the derived
        // fields below depend on it.
        EXPECT_EQ(p.eventHandles, (std::vector<RecordText>{"b", "d"}));
        EXPECT_EQ(p.birthYear(), c.own ? std::optional<int>(1900) : std::nullopt);
        EXPECT_EQ(p.deathYear(), c.own ? std::optional<int>(1950) : std::nullopt);
        EXPECT_EQ(p.hasDeathEvidence, c.own);
        // Without a death of its own q has no death year at all. The result must not be 1950 from
        // the other person's event, nor 1960 from the burial, which proves the death but does not
        // date it.
        EXPECT_EQ(q.deathYear(), c.own ? std::optional<int>(1950) : std::nullopt);
        EXPECT_TRUE(q.hasDeathEvidence) << "the own burial";
        EXPECT_EQ(p.isPrincipalIn("d"), c.own);
        // For a role that is not the person's own, the original word must remain readable. What
        // roleIn gives for the other cases is left open here.
        if (!c.own) {
            ASSERT_NE(p.roleIn("d"), nullptr);
            EXPECT_EQ(*p.roleIn("d"), c.role);
        }
    }
}

// A reader that calls itself once per nested element would need 200000 frames and crash the test
// program, so there is no softer failure to expect here.
TEST(GrampsParser, DeeplyNestedElementsDoNotExhaustTheStack)
{
    // Builds 200000 opening tags, the inner text and as many closing tags, about 1.4 million
    // characters, so the document stays well formed.
    const auto nest = [](std::string_view inner) {
        const int depth = 200000;
        std::string xml;
        for (int i = 0; i < depth; ++i)
            xml += "<a>";
        xml += inner;
        for (int i = 0; i < depth; ++i)
            xml += "</a>";
        return xml;
    };
    const std::string person = "<people><person handle=\"h\"/></people>";
    // The nesting is placed at four levels, in a text element, among records, in a record and
    // among sections, because the reader has to skip or collect content at each of them.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"inside a text element", "<database><events><event handle=\"e\"><type>" + nest("Birth") +
                                      "</type></event></events>" + person + "</database>"},
        {"as an unknown record", "<database><events>" + nest("x") + "</events>" + person + "</database>"},
        {"inside a record",
         "<database>" + person + "<families><family handle=\"f\">" + nest("") + "</family></families></database>"},
        {"as an unknown section", "<database>" + nest("") + person + "</database>"},
    };
    for (const auto read : {&GrampsParser::parse, &GrampsParser::parseConcurrently}) {
        for (const auto& [name, xml] : cases) {
            SCOPED_TRACE(name);
            const DatabasePtr database = read(xml, "t");
            // The one person stands after the deep part in three of the cases and before it in the
            // third, so reading must carry on correctly once the nesting has closed.
            EXPECT_EQ(database->peopleByHandle.size(), 1u);
        }
        // Not crashing is not enough: the text at the very bottom of the nested elements must
        // still reach the type of the event.
        EXPECT_EQ(read(cases[0].second, "t")->event("e")->type, "Birth");
    }
}

}  // namespace
