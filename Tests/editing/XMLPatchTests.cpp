#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "editing/GrampsWriteError.hpp"
#include "editing/PatchContext.hpp"
#include "editing/XMLPatch.hpp"

namespace {

constexpr unsigned int kParseOptions = (pugi::parse_full | pugi::parse_ws_pcdata) & ~pugi::parse_eol;

struct Document {
    pugi::xml_document document;

    explicit Document(const std::string& xml)
    {
        const auto result = document.load_buffer(xml.data(), xml.size(), kParseOptions, pugi::encoding_utf8);
        EXPECT_TRUE(result) << result.description();
    }

    pugi::xml_node root() const { return document.document_element(); }

    // The first element of that name anywhere in the document.
    pugi::xml_node find(const char* name) const
    {
        return document.find_node([&](pugi::xml_node node) { return XMLPatch::localName(node) == name; });
    }

    std::string text() const
    {
        struct Writer : pugi::xml_writer {
            std::string bytes;
            void write(const void* data, size_t size) override { bytes.append(static_cast<const char*>(data), size); }
        } writer;
        root().print(writer, "", pugi::format_raw, pugi::encoding_utf8);
        return writer.bytes;
    }
};

TEST(XMLPatch, IndentIsTheTextAfterTheLastLineBreakBeforeTheElement)
{
    struct Case {
        const char* xml;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"<r>\n    <x/></r>", "    "}, {"<r>\n  \n\t<x/></r>", "\t"}, {"<r>\r\n      <x/></r>", "      "},
        {"<r><x/></r>", "  "},          // no text before it
        {"<r>  <x/></r>", "  "},        // text without a line break
        {"<r><!--c-->\n<x/></r>", ""},  // a line break with nothing after it
    };
    for (const Case& c : cases) {
        Document d(c.xml);
        EXPECT_EQ(XMLPatch::indent(d.find("x")), c.expected) << c.xml;
    }
}

// Indented insertion puts the element on a line of its own one step deeper than its parent,
// whatever the indentation of the parent's other children; a CRLF file gets CRLF.
TEST(XMLPatch, InsertElementIndentsOneStepDeeperThanTheParent)
{
    struct Case {
        const char* xml;
        std::size_t position;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"<r>\n    <p>\n        <a/>\n    </p>\n</r>", 0, "<r>\n    <p>\n      <new/>\n        <a/>\n    </p>\n</r>"},
        {"<r>\n    <p>\n        <a/>\n    </p>\n</r>", 2, "<r>\n    <p>\n        <a/>\n      <new/>\n    </p>\n</r>"},
        // Appended: after the whitespace that led to the end tag.
        {"<r>\n    <p>\n        <a/>\n    </p>\n</r>", XMLPatch::endPosition,
         "<r>\n    <p>\n        <a/>\n    \n      <new/></p>\n</r>"},
        {"<r>\r\n  <p>\r\n    <a/>\r\n  </p>\r\n</r>", 2, "<r>\r\n  <p>\r\n    <a/>\r\n    <new/>\r\n  </p>\r\n</r>"},
        {"<r>\n  <p/>\n</r>", 99, "<r>\n  <p>\n    <new/></p>\n</r>"},  // clamped to the child count
    };
    for (const Case& c : cases) {
        Document d(c.xml);
        XMLPatch::insertElement(d.find("p"), "new", c.position);
        EXPECT_EQ(d.text(), c.expected) << c.xml << " at " << c.position;
    }
}

TEST(XMLPatch, SetTextChildTrimsReplacesAndRemoves)
{
    const char* base = "<r>\n  <p>\n    <a>old</a>\n    <b/>\n    <a>second</a>\n  </p>\n</r>";
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases{
        // The first keeps its place and takes the trimmed text; the others go with their line.
        {"a", "  new \n", "<r>\n  <p>\n    <a>new</a>\n    <b/>\n  </p>\n</r>"},
        // Blank text removes every such child together with the whitespace line before it.
        {"a", " \t\n ", "<r>\n  <p>\n    <b/>\n  </p>\n</r>"},
        // Absent: added by indented insertion at the given position (after <b/>).
        {"c", "x", "<r>\n  <p>\n    <a>old</a>\n    <b/>\n    <c>x</c>\n    <a>second</a>\n  </p>\n</r>"},
        {"c", "   ", "<r>\n  <p>\n    <a>old</a>\n    <b/>\n    <a>second</a>\n  </p>\n</r>"},
    };
    for (const Case& c : cases) {
        Document d(base);
        XMLPatch::setTextChild(c.text, c.name, d.find("p"), 4);
        EXPECT_EQ(d.text(), c.expected) << c.name << " <- '" << c.text << "'";
    }
}

TEST(XMLPatch, RemoveTakesOnlyBlankTextBeforeTheElement)
{
    struct Case {
        const char* xml;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"<r>\n  <a/>\n  <x/>\n</r>", "<r>\n  <a/>\n</r>"},
        {"<r><x/>\n  <a/>\n</r>", "<r>\n  <a/>\n</r>"},          // first child: nothing before it
        {"<r>text<x/>\n</r>", "<r>text\n</r>"},                  // text that is not blank stays
        {"<r>\n  <!--c--><x/>\n</r>", "<r>\n  <!--c-->\n</r>"},  // a comment is no whitespace
    };
    for (const Case& c : cases) {
        Document d(c.xml);
        XMLPatch::remove(d.find("x"));
        EXPECT_EQ(d.text(), c.expected) << c.xml;
    }
    Document d("<r/>");
    XMLPatch::remove(d.root());  // the root has no parent element: left alone
    EXPECT_EQ(d.text(), "<r/>");
}

TEST(XMLPatch, TouchMovesTheChangeStampToTheEnd)
{
    const XMLPatch::FixedClock clock(1700000000);
    EXPECT_EQ(XMLPatch::timestamp(), "1700000000");
    Document d(R"(<r><person handle="_a" change="1" id="I1"/><event handle="_e"/></r>)");
    XMLPatch::touch(d.find("person"));
    XMLPatch::touch(d.find("event"));
    EXPECT_EQ(d.text(),
              R"(<r><person handle="_a" id="I1" change="1700000000"/><event handle="_e" change="1700000000"/></r>)");
    {
        const XMLPatch::FixedClock inner(5);
        EXPECT_EQ(XMLPatch::timestamp(), "5");
    }
    EXPECT_EQ(XMLPatch::timestamp(), "1700000000");  // the outer clock is back
}

TEST(XMLPatch, IndexAfterLastFollowsThePriorityList)
{
    Document d("<p>\n  <gender/>\n  <name/>\n  <name/>\n  <eventref/>\n</p>");
    const pugi::xml_node p = d.root();
    EXPECT_EQ(XMLPatch::indexAfterLast({"name", "gender"}, p), 6u);  // after the second name
    EXPECT_EQ(XMLPatch::indexAfterLast({"noteref", "eventref", "name"}, p), 8u);
    EXPECT_EQ(XMLPatch::indexAfterLast({"gender"}, p), 2u);
    EXPECT_EQ(XMLPatch::indexAfterLast({"childof", "parentin"}, p), std::nullopt);
    Document prefixed(R"(<g:p xmlns:g="urn:x"><g:name/></g:p>)");  // compared by local name
    EXPECT_EQ(XMLPatch::indexAfterLast({"name"}, prefixed.root()), 1u);
}

TEST(XMLPatch, ReferenceCountWalksTheElementAndEverythingBelow)
{
    Document d(R"(<r hlink="_a"><x hlink="_a"><y hlink="_a"/><y hlink="_b"/></x><z><w hlink="_a"/></z></r>)");
    EXPECT_EQ(XMLPatch::referenceCount("_a", d.root()), 4u);
    EXPECT_EQ(XMLPatch::referenceCount("_a", d.find("x")), 2u);
    EXPECT_EQ(XMLPatch::referenceCount("_b", d.find("z")), 0u);
    // Handles compare by canonical equivalence: a composed and a decomposed "é".
    Document nfc("<r><x hlink=\"_\xC3\xA9\"/></r>");
    EXPECT_EQ(XMLPatch::referenceCount("_e\xCC\x81", nfc.root()), 1u);
}

TEST(XMLPatch, IsXMLTextRefusesWhatXML10CannotHold)
{
    const std::vector<std::pair<std::string, bool>> cases{
        {"Anna Maria", true},
        {"tab\tline\nreturn\r", true},
        {"M\xC3\xBCller \xE6\x9D\xB1 \xF0\x9F\x98\x80", true},
        {std::string("nul\0x", 5), false},
        {"bell\x07", false},
        {"esc\x1B[0m", false},
        {"\xEF\xBF\xBE", false},  // U+FFFE
        {"\xC3", false},          // cut off
        {"\xC0\xAF", false},      // overlong
        {"\xED\xA0\x80", false},  // surrogate
        {"\xFF", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(XMLPatch::isXMLText(text), expected) << testing::PrintToString(text);
}

// --- The context of a patch run --------------------------------------------------------------

const char* kIndexed = R"(<database xmlns="http://gramps-project.org/xml/1.7.1/">
  <header/>
  <people>
    <person handle="_p1" change="1" id="I0007"/>
    <person handle="_p2" change="1" id="I0012"/>
    <person handle="_p1" change="2" id="I0099"/>
    <person id="I5000"/>
  </people>
  <places>
    <placeobj handle="_pl1" id="P0001"><pname value="  Bremen Mitte "/></placeobj>
    <placeobj handle="_pl2" id="P0002"><pname value="BREMEN MITTE"/></placeobj>
    <placeobj handle="_pl3" id="P0003"><pname value="  "/></placeobj>
  </places>
  <notes>
    <note handle="_n1" id="N0001"/>
  </notes>
  <bookmarks>
    <bookmark target="person" hlink="_p1"/>
  </bookmarks>
</database>)";

TEST(PatchContext, IndexMapsEveryRecordAndTheFirstPlaceOfAName)
{
    Document d(kIndexed);
    PatchContext context(d.document);
    context.index();
    ASSERT_EQ(context.peopleByHandle.size(), 2u);
    EXPECT_STREQ(context.peopleByHandle.at("_p1").attribute("id").value(), "I0099");  // the later one
    EXPECT_EQ(context.placesByHandle.size(), 3u);
    EXPECT_EQ(context.notesByHandle.size(), 1u);
    ASSERT_EQ(context.placeHandlesByName.size(), 1u);
    EXPECT_EQ(context.placeHandlesByName.at("bremen mitte"), "_pl1");
    EXPECT_TRUE(context.usedIDs.contains("I0007"));
    EXPECT_FALSE(context.usedIDs.contains("I5000"));  // an element without handle is passed over
    EXPECT_FALSE(context.usedHandles.contains("_p3"));

    // The maps walk in ascending handle order.
    std::vector<std::string> order;
    for (const auto& [handle, element] : context.placesByHandle)
        order.push_back(handle);
    EXPECT_EQ(order, (std::vector<std::string>{"_pl1", "_pl2", "_pl3"}));
}

TEST(PatchContext, NewIdentitiesAvoidTheFileTheRunAndTheOperations)
{
    Document d(kIndexed);
    PatchContext context(d.document);
    context.index();
    EXPECT_EQ(context.newID("I"), "I0100");
    EXPECT_EQ(context.newID("I"), "I0101");
    EXPECT_EQ(context.newID("P"), "P0004");
    EXPECT_EQ(context.newID("E"), "E0001");

    // Identities that operations bring are never drawn for the writer's own records.
    const std::vector<TreeOperation> operations{
        TreeOps::CreatePerson{{"_cccccccccccccccccccccccccccc", "P0005"}, "A", "B", Gender::male},
        FamilyEdit{"_f", "1900", std::nullopt, GrampsNewRecord{"_dddddddddddddddddddddddddddd", "P0006"}},
    };
    context.reserve(operations);
    EXPECT_EQ(context.newID("P"), "P0007");

    const std::string handle = context.newHandle();
    EXPECT_EQ(handle.size(), 29u);
    EXPECT_EQ(handle.front(), '_');
    EXPECT_EQ(handle.find_first_not_of("0123456789abcdef", 1), std::string::npos);
    EXPECT_TRUE(context.usedHandles.contains(handle));
}

TEST(PatchContext, ClaimRefusesAHandleTheFileAlreadyHolds)
{
    Document d(kIndexed);
    PatchContext context(d.document);
    context.index();
    context.claim({"_new", "I0200"});
    EXPECT_TRUE(context.usedIDs.contains("I0200"));
    for (const char* taken : {"_p2", "_n1", "_new"}) {
        try {
            context.claim({taken, "I0300"});
            ADD_FAILURE() << taken << " was accepted";
        } catch (const GrampsWriteError& error) {
            EXPECT_EQ(error.code(), GrampsWriteErrorCode::duplicateHandle);
            EXPECT_EQ(error.detail(), taken);
        }
    }
}

// The maps and sets are made from the records index() found when they are first used: what the
// run enters or removes before that is there (or gone) as if they had been made at once, and
// changes to the document after index() do not disturb them.
TEST(PatchContext, TheIndexIsTheSameWhenFirstUsedLater)
{
    Document d(kIndexed);
    PatchContext context(d.document);
    context.index();
    const pugi::xml_node newNote = d.root().append_child("note");
    context.notesByHandle.insert_or_assign("_n2", newNote);  // a write is the first use
    EXPECT_EQ(context.notesByHandle.size(), 2u);
    EXPECT_EQ(context.notesByHandle.at("_n1"), d.find("note"));
    EXPECT_EQ(context.notesByHandle.at("_n2"), newNote);

    context.peopleByHandle.erase(context.peopleByHandle.find("_p2"));
    EXPECT_EQ(context.peopleByHandle.size(), 1u);
    EXPECT_EQ(context.peopleByHandle.find("_p2"), context.peopleByHandle.end());

    // The handle and ID values of the document may change or go; the index kept its own.
    d.find("placeobj").attribute("handle").set_value("_changed");
    d.find("placeobj").attribute("id").set_value("P9999");
    EXPECT_TRUE(context.usedIDs.insert("I0300").second);
    EXPECT_TRUE(context.usedIDs.contains("P0001"));
    EXPECT_FALSE(context.usedIDs.contains("P9999"));
    EXPECT_TRUE(context.usedIDs.contains("I0300"));
    EXPECT_FALSE(context.usedHandles.insert("_pl1").second);
    EXPECT_TRUE(context.placesByHandle.at("_pl1"));
    EXPECT_THROW(context.placesByHandle.at("_changed"), std::out_of_range);
    EXPECT_EQ(context.newID("P"), "P0004");
}

TEST(PatchContext, MissingSectionsGoToTheirPlaceInTheContentOrder)
{
    struct Case {
        const char* xml;
        const char* section;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"<database>\n  <header/>\n  <people/>\n  <notes/>\n</database>", "events",
         "<database>\n  <header/>\n  <events/>\n  <people/>\n  <notes/>\n</database>"},
        {"<database>\n  <header/>\n  <people/>\n  <notes/>\n</database>", "families",
         "<database>\n  <header/>\n  <people/>\n  <families/>\n  <notes/>\n</database>"},
        // A later section present: the new one goes right before it.
        {"<database>\n  <people/>\n  <bookmarks/>\n</database>", "notes",
         "<database>\n  <people/>\n  <notes/>\n  <bookmarks/>\n</database>"},
        // None later: after the last section present.
        {"<database>\n  <header/>\n  <people/>\n</database>", "notes",
         "<database>\n  <header/>\n  <people/>\n  <notes/>\n</database>"},
        {"<database>\r\n  <people/>\r\n</database>", "places",
         "<database>\r\n  <people/>\r\n  <places/>\r\n</database>"},
    };
    for (const Case& c : cases) {
        Document d(c.xml);
        PatchContext context(d.document);
        const pugi::xml_node created = context.section(c.section);
        EXPECT_EQ(XMLPatch::localName(created), c.section);
        EXPECT_EQ(context.section(c.section), created);  // found, not created again
        EXPECT_EQ(d.text(), c.expected) << c.xml << " + " << c.section;
    }
}

}  // namespace
