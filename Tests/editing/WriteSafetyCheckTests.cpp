/*
 * Exercises three checks on an edited tree: verify takes the output as text, while
 * verifyExpectedChanges and verifyBystanders compare two trees that are already built. Each table
 * case makes a tree before and a tree or text after, passes both with the list of operations, and
 * compares the refusal with an expected text. reasonOf turns the thrown error into that text, so
 * an empty expectation means the check has to pass. Small trees come from a sketch that is copied
 * and altered per case, while consistency problems and the large tree go through XML and the
 * parser.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ReplayTestTree.hpp"
#include "WriterTestSupport.hpp"
#include "editing/WriteSafetyCheck.hpp"
#include "model/GrampsParser.hpp"

namespace {

// The reason of the check's refusal, or "" when it passes.
std::string reasonOf(const std::function<void()>& check)
{
    // Only GrampsWriteError is turned into a reason. An exception of another type leaves this
    // function and fails the test that called it.
    try {
        check();
        return "";
    } catch (const GrampsWriteError& error) {
        // These are EXPECT and not ASSERT because a failing ASSERT returns without a value, which
        // a function returning a string cannot do. The detail is still returned, so the caller's
        // comparison runs too.
        EXPECT_EQ(error.code(), GrampsWriteErrorCode::verificationFailed);
        EXPECT_EQ(error.message(), "Safety check failed, nothing was written: " + error.detail());
        return error.detail();
    }
}

// A Gramps document of people, each with note references (which here never resolve).
struct XMLPerson {
    // Needs at least one character, because document() drops the first one to form the id: "_p07"
    // becomes "Ip07". With an empty handle, substr(1) would throw.
    std::string handle;
    // Each entry yields one consistency problem, since document() writes no notes. An entry given
    // twice yields the same problem twice.
    std::vector<std::string> noteReferences;
};

std::string document(const std::vector<XMLPerson>& people)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<database>\n  <people>\n";
    for (const XMLPerson& person : people) {
        // Handles and note references are pasted in without escaping, so they must not hold
        // characters that mean something in XML, such as a quote or an ampersand.
        xml += "    <person handle=\"" + person.handle + "\" id=\"I" + person.handle.substr(1) + "\">\n";
        xml += "      <name type=\"Birth Name\"><first>" + person.handle + "</first></name>\n";
        for (const std::string& note : person.noteReferences)
            xml += "      <noteref hlink=\"" + note + "\"/>\n";
        xml += "    </person>\n";
    }
    return xml + "  </people>\n</database>\n";
}

// People _p00 ... with one dangling note reference each.
std::vector<XMLPerson> danglingPeople(int count)
{
    std::vector<XMLPerson> people;
    for (int i = 0; i < count; ++i) {
        // Pads to two digits, so 7 gives "07" and 12 gives "12". Up to 100 people the handles
        // therefore sort as text in the same order as their numbers.
        const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
        people.push_back({"_p" + number, {"_m" + number}});
    }
    return people;
}

TEST(WriteSafetyCheck, AnOutputTheReaderRejectsIsReported)
{
    // The person element is still open when the people element is closed, so this is not
    // well-formed XML.
    const std::string broken = "<database><people><person handle=\"_a\"></people>";
    std::string parserMessage;
    try {
        // Parsing the same text directly obtains the parser's own message, so the expectation
        // below does not have to repeat its wording.
        GrampsParser::parse(broken, "Family Tree");
    } catch (const GrampsParser::GrampsParserError& error) {
        parserMessage = error.message();
    }
    // An empty message would mean that the parser accepted the text or gave no reason, and the
    // comparison below would then prove nothing. ASSERT therefore ends the test here.
    ASSERT_FALSE(parserMessage.empty());
    // verify needs a tree from before the edit even though the output fails to parse, so a single
    // person without references is enough.
    const DatabasePtr before = GrampsParser::parse(document({{"_a", {}}}), "Family Tree");
    EXPECT_EQ(reasonOf([&] { GrampsWriter::verify(broken, *before, {}); }),
              "the edited document no longer parses (" + parserMessage + ")");
}

// Problems the file already had are no news; new ones are found however many old ones there
// are, and also when an old problem occurs once more.
TEST(WriteSafetyCheck, OnlyNewConsistencyProblemsRefuseTheSave)
{
    const std::string dash = "the edit would leave the tree inconsistent \u2014 ";
    struct Case {
        const char* name;
        std::vector<XMLPerson> before;
        std::vector<XMLPerson> after;
        std::string expected;
    };
    std::vector<Case> cases;
    {
        // Grows from case to case. push_back stores a copy of the list as it is at that moment, so
        // people added later do not reach the cases already stored.
        auto after = danglingPeople(3);
        cases.push_back({"unchanged", danglingPeople(3), after, ""});
        after.push_back({"_p99", {"_m99"}});
        cases.push_back({"one new", danglingPeople(3), after,
                         dash + "danglingReference: Ip99 refers to note _m99, which does not exist"});
        // With _p99 this makes three new problems. The message names the first one and counts the
        // rest, hence "and 2 more".
        after.push_back({"_pa1", {"_ma1"}});
        after.push_back({"_pa2", {"_ma2"}});
        cases.push_back({"three new", danglingPeople(3), after,
                         dash + "danglingReference: Ip99 refers to note _m99, which does not exist (and 2 more)"});
    }
    {
        // Sixty old problems: a new one after the fiftieth is still seen.
        auto after = danglingPeople(60);
        // Gives 61 problems, 60 of them old. The handle sorts after all the numbered ones and
        // stands last in the document, so a comparison that stopped early would miss it.
        after.push_back({"_pz", {"_mz"}});
        cases.push_back({"past fifty", danglingPeople(60), after,
                         dash + "danglingReference: Ipz refers to note _mz, which does not exist"});
    }
    {
        // The same problem twice where the file had it once.
        std::vector<XMLPerson> after = danglingPeople(2);
        // after[1] is _p01, which already refers to _m01, so the same problem text now occurs
        // twice against once before. The check has to count occurrences: a plain "was it there
        // before" lookup would let this pass.
        after[1].noteReferences.push_back("_m01");
        cases.push_back({"repeated", danglingPeople(2), after,
                         dash + "danglingReference: Ip01 refers to note _m01, which does not exist"});
    }
    for (const Case& c : cases) {
        const DatabasePtr before = GrampsParser::parse(document(c.before), "Family Tree");
        // People created by the output are no bystanders' business here: the check stops before.
        EXPECT_EQ(reasonOf([&] { GrampsWriter::verify(document(c.after), *before, {}); }), c.expected) << c.name;
    }
}

// The tree every expected-change case starts from:
//   _fam: _hans (father) + _eva (mother), child _karl;  _solo: _lone (mother), child _ida
//   _otto: no links. Hans was born in Bremen.
TreeSketch baseTree()
{
    TreeSketch t = EditingTest::tree();
    t.person("_hans", "Hans", "Berg", Gender::male)
        .person("_eva", "Eva", "Berg", Gender::female)
        .person("_karl", "Karl", "Berg", Gender::male)
        .person("_lone", "Lone", "Lind", Gender::female)
        .person("_ida", "Ida", "Lind", Gender::unknown)
        .person("_otto", "Otto", "Ost", Gender::male);
    // A family may lack a father, given as nullopt. Lone's family has one free place, which the
    // cases that set a father or add a spouse use.
    t.family("_fam", "_hans", "_eva", {"_karl"}).family("_solo", std::nullopt, "_lone", {"_ida"});
    // No event uses Kiel at first. It is there to be reused by place edits and to be renamed as a
    // place no operation touched.
    t.place("_bremen", "Bremen").place("_kiel", "Kiel");
    // The first argument owns the event and may be a person or a family: this birth belongs to
    // Hans, the marriage below to _fam. Which events count as touched by an operation depends on
    // that.
    t.event("_hans", "_hb", "Birth", "1890", "_bremen");
    t.event("_fam", "_marr", "Marriage", "1915");
    t.note("_eva", "_n1", "Eva's note");
    return t;
}

// Begins with an edit whose other fields are unset and lets the callback fill in those under test.
// Unset fields must not be checked, or every case would need all of them.
PersonEdit edit(const char* handle, std::function<void(PersonEdit&)> change)
{
    PersonEdit e;
    e.personHandle = handle;
    change(e);
    return e;
}

using namespace TreeOps;

TEST(WriteSafetyCheck, EveryOperationMustShowItsNetEffect)
{
    // Kept as a sketch beside the built tree, because each case starts again from a copy of it.
    const TreeSketch base = baseTree();
    const DatabasePtr before = base.build();
    struct Case {
        const char* name;
        // Works on the sketch's records directly and not through the operations, so the written
        // tree can disagree with them on purpose. An empty change stands for a save that wrote
        // nothing.
        std::function<void(TreeSketch&)> change;  // what the written file holds
        // Taken in order, with later operations overriding earlier ones. After "Ole" and then
        // "Olaf" the tree must hold "Olaf", while adding a child and removing it again asks for no
        // change at all.
        std::vector<TreeOperation> operations;
        // Person edits name the record by its id, which the sketch forms from "I-" and the handle.
        // A deletion uses the name carried by the operation, as in "Otto Ost is still in the
        // file".
        std::string expected;
    };
    // A missing record is judged by what the operation wanted. SetParent on a child that is gone
    // is refused, since the link cannot exist, but RemoveParent on such a child passes because the
    // link is gone too. Place texts are compared without regard to case and outer spaces: " bREMEN
    // " matches Hans's Bremen and passes on an unchanged tree, while "KIEL" is refused there.
    const std::vector<Case> cases{
        {"first name written",
         [](TreeSketch& t) { t.builder().peopleByHandle.at("_otto").firstName = "Ole"; },
         {edit("_otto", [](PersonEdit& e) { e.firstName = "Ole"; })},
         ""},
        {"first name not written",
         [](TreeSketch&) {},
         {edit("_otto", [](PersonEdit& e) { e.firstName = "Ole"; })},
         "first name of I-_otto did not take effect"},
        // The file stores names trimmed.
        {"first name trimmed",
         [](TreeSketch& t) { t.builder().peopleByHandle.at("_otto").firstName = "Ole"; },
         {edit("_otto", [](PersonEdit& e) { e.firstName = " Ole "; })},
         ""},
        {"surname",
         [](TreeSketch&) {},
         {edit("_otto", [](PersonEdit& e) { e.surname = "West"; })},
         "surname of I-_otto did not take effect"},
        {"gender",
         [](TreeSketch&) {},
         {edit("_otto", [](PersonEdit& e) { e.gender = Gender::female; })},
         "gender of I-_otto did not take effect"},
        {"birth place",
         [](TreeSketch&) {},
         {edit("_hans", [](PersonEdit& e) { e.birthPlace = "Kiel"; })},
         "birth place of I-_hans did not take effect"},
        {"birth place with spaces",
         [](TreeSketch&) {},
         {edit("_hans", [](PersonEdit& e) { e.birthPlace = " Bremen  "; })},
         ""},
        {"death place",
         [](TreeSketch&) {},
         {edit("_hans", [](PersonEdit& e) { e.deathPlace = "Kiel"; })},
         "death place of I-_hans did not take effect"},
        // An existing place is reused ignoring letter case and surrounding spaces.
        {"birth place in other letter case",
         [](TreeSketch&) {},
         {edit("_hans", [](PersonEdit& e) { e.birthPlace = " bREMEN "; })},
         ""},
        {"two spellings reuse one place",
         [](TreeSketch& t) {
             // Otto has no events in the base tree, so both are added, without a date and pointing
             // at the one existing Kiel record. "KIEL" and "kiel " must each be accepted as that
             // place, although the stored name is spelled differently from both.
             t.event("_otto", "_ob", "Birth", std::nullopt, "_kiel");
             t.event("_otto", "_od", "Death", std::nullopt, "_kiel");
         },
         {edit("_otto", [](PersonEdit& e) { e.birthPlace = "KIEL"; }),
          edit("_otto", [](PersonEdit& e) { e.deathPlace = "kiel "; })},
         ""},
        {"other letter case of another place",
         [](TreeSketch&) {},
         {edit("_hans", [](PersonEdit& e) { e.birthPlace = "KIEL"; })},
         "birth place of I-_hans did not take effect"},
        {"edited person gone",
         [](TreeSketch& t) { t.builder().peopleByHandle.erase("_otto"); },
         {edit("_otto", [](PersonEdit& e) { e.firstName = "Ole"; })},
         "edited person I-_otto is missing"},
        {"new person",
         [](TreeSketch&) {},
         {CreatePerson{{"_new", "I0001"}, "A", "B", Gender::male}},
         "the new person was not written"},
        {"deleted person", [](TreeSketch&) {}, {DeletePerson{"_otto", "Otto Ost"}}, "Otto Ost is still in the file"},
        {"set father",
         [](TreeSketch&) {},
         {SetParent{"_ida", "_otto", ParentRole::father, std::nullopt}},
         "the father link was not written"},
        {"set parent child gone",
         [](TreeSketch& t) { t.builder().peopleByHandle.erase("_ida"); },
         {SetParent{"_ida", "_otto", ParentRole::mother, std::nullopt}},
         "the child is missing"},
        {"remove parent", [](TreeSketch&) {}, {RemoveParent{"_karl", "_hans"}}, "the parent link is still there"},
        {"remove parent of a child gone",
         [](TreeSketch& t) { t.builder().peopleByHandle.erase("_karl"); },
         {RemoveParent{"_karl", "_hans"}},
         ""},
        {"add spouse",
         [](TreeSketch&) {},
         {AddSpouse{"_otto", "_lone", std::nullopt, "_solo"}},
         "the spouse link was not written"},
        {"add spouse person gone",
         [](TreeSketch& t) { t.builder().peopleByHandle.erase("_otto"); },
         {AddSpouse{"_otto", "_lone", std::nullopt, "_solo"}},
         "the person gained no spouse"},
        {"remove spouse",
         [](TreeSketch&) {},
         {RemoveSpouse{"_fam", "_eva"}},
         "the spouse is still in the family record"},
        {"remove spouse of a family gone",
         [](TreeSketch& t) { t.builder().familiesByHandle.erase("_solo"); },
         {RemoveSpouse{"_solo", "_lone"}},
         ""},
        {"add child",
         [](TreeSketch&) {},
         {AddChild{"_lone", "_otto", "_solo", std::nullopt}},
         "the child link was not written"},
        {"add child parent gone",
         [](TreeSketch& t) { t.builder().peopleByHandle.erase("_lone"); },
         {AddChild{"_lone", "_otto", "_solo", std::nullopt}},
         "the parent is missing"},
        {"remove child", [](TreeSketch&) {}, {RemoveChild{"_fam", "_karl"}}, "the child is still listed in the family"},
        {"marriage edit is not tested", [](TreeSketch&) {}, {FamilyEdit{"_fam", "1920", "Kiel", std::nullopt}}, ""},

        // Only the net effect of the save counts.
        {"first name changed twice",
         [](TreeSketch& t) { t.builder().peopleByHandle.at("_otto").firstName = "Olaf"; },
         {edit("_otto", [](PersonEdit& e) { e.firstName = "Ole"; }),
          edit("_otto", [](PersonEdit& e) { e.firstName = "Olaf"; })},
         ""},
        {"second change missing",
         [](TreeSketch& t) { t.builder().peopleByHandle.at("_otto").firstName = "Ole"; },
         {edit("_otto", [](PersonEdit& e) { e.firstName = "Ole"; }),
          edit("_otto", [](PersonEdit& e) { e.firstName = "Olaf"; })},
         "first name of I-_otto did not take effect"},
        {"child added and removed",
         [](TreeSketch&) {},
         {AddChild{"_lone", "_otto", "_solo", std::nullopt}, RemoveChild{"_solo", "_otto"}},
         ""},
        {"person created and deleted",
         [](TreeSketch&) {},
         {CreatePerson{{"_new", "I0001"}, "A", "B", Gender::male}, DeletePerson{"_new", "A B"}},
         ""},
        {"person edited and deleted",
         [](TreeSketch& t) { t.builder().peopleByHandle.erase("_otto"); },
         {edit("_otto", [](PersonEdit& e) { e.firstName = "Ole"; }), DeletePerson{"_otto", "Otto Ost"}},
         ""},
        {"parent removed and set again",
         [](TreeSketch&) {},
         {RemoveParent{"_karl", "_hans"}, SetParent{"_karl", "_hans", ParentRole::father, std::nullopt}},
         ""},
    };
    for (const Case& c : cases) {
        // A fresh copy per case, so that a person erased in one is present again in the next.
        TreeSketch written = base;
        c.change(written);
        const DatabasePtr after = written.build();
        // Calls this check alone, so a tree left with loose ends, such as a family whose child was
        // erased, is judged only by whether the operations took effect.
        EXPECT_EQ(reasonOf([&] { GrampsWriter::verifyExpectedChanges(*before, *after, c.operations); }), c.expected)
            << c.name;
    }
}

TEST(WriteSafetyCheck, RecordsNoOperationTouchedMustStayAsTheyWere)
{
    const TreeSketch base = baseTree();
    const DatabasePtr before = base.build();
    // Otto belongs to no family and has no events, so this edit touches his record and nothing
    // else. Several cases do not write "Ole" at all and still expect no refusal on that account:
    // whether an edit took effect is not this check's concern.
    const std::vector<TreeOperation> editOtto{edit("_otto", [](PersonEdit& e) { e.firstName = "Ole"; })};
    struct Case {
        const char* name;
        std::function<void(TreeSketch&)> change;
        std::vector<TreeOperation> operations;
        std::string expected;
    };
    // A record that is gone and one that has changed give different reasons for people, events and
    // notes, while places share one and are named by place name. Family links are part of the
    // comparison: clearing Lone's parentInFamilyHandles alone counts as altering her. Notes are
    // compared without outer white space, so "\n Eva's note  " equals "Eva's note".
    const std::vector<Case> cases{
        {"nothing else changed", [](TreeSketch& t) { t.builder().peopleByHandle.at("_otto").firstName = "Ole"; },
         editOtto, ""},
        {"person altered", [](TreeSketch& t) { t.builder().peopleByHandle.at("_ida").surname = "X"; }, editOtto,
         "unrelated person I-_ida was altered"},
        {"person gone", [](TreeSketch& t) { t.builder().peopleByHandle.erase("_ida"); }, editOtto,
         "person I-_ida disappeared"},
        {"parent list altered",
         [](TreeSketch& t) { t.builder().peopleByHandle.at("_lone").parentInFamilyHandles.clear(); }, editOtto,
         "unrelated person I-_lone was altered"},
        {"event altered",
         [](TreeSketch& t) { t.builder().eventsByHandle.at("_marr").date = GrampsDate::fromValue("1916"); }, editOtto,
         "unrelated event E-_marr was altered"},
        {"event gone", [](TreeSketch& t) { t.builder().eventsByHandle.erase("_marr"); }, editOtto,
         "event E-_marr disappeared"},
        {"note altered", [](TreeSketch& t) { t.builder().notesByHandle.at("_n1").text = "other"; }, editOtto,
         "unrelated note N-_n1 was altered"},
        {"note only re-spaced", [](TreeSketch& t) { t.builder().notesByHandle.at("_n1").text = "\n Eva's note  "; },
         editOtto, ""},
        {"note gone", [](TreeSketch& t) { t.builder().notesByHandle.erase("_n1"); }, editOtto,
         "note N-_n1 disappeared"},
        {"place renamed", [](TreeSketch& t) { t.builder().placesByHandle.at("_kiel").name = "Kiel-Nord"; }, editOtto,
         "place Kiel was altered or removed"},
        // The marriage edit's family events count as touched.
        {"marriage edited",
         [](TreeSketch& t) { t.builder().eventsByHandle.at("_marr").date = GrampsDate::fromValue("1920"); },
         {FamilyEdit{"_fam", "1920", std::nullopt, std::nullopt}},
         ""},
        // Deleting Karl's father: the family members are touched through the family.
        {"family widening",
         [](TreeSketch& t) {
             // Erasing Hans and clearing the father link below leaves what a deletion would. His
             // tie to _fam then exists only in the tree from before, so the touched family has to
             // be found there.
             t.builder().peopleByHandle.erase("_hans");
             t.builder().familiesByHandle.at("_fam").fatherHandle.reset();
             // No operation names Eva. Her change is accepted only because she shares _fam with
             // the deleted Hans.
             t.builder().peopleByHandle.at("_eva").firstName = "Eve";  // a member: touched
         },
         {DeletePerson{"_hans", "Hans Berg"}},
         ""},
        // Events of an edited person are touched; privacy is not compared.
        {"own event and privacy",
         [](TreeSketch& t) {
             // The edit names Hans and not the event, so _hb counts as touched only because it is
             // his.
             t.builder().eventsByHandle.at("_hb").date = GrampsDate::fromValue("1891");
             // Ida is not touched by the edit, so this passes only because the privacy flag is
             // left out of the comparison.
             t.builder().peopleByHandle.at("_ida").isPrivate = true;
         },
         {edit("_hans", [](PersonEdit& e) { e.birthDateText = "1891"; })},
         ""},
    };
    for (const Case& c : cases) {
        TreeSketch written = base;
        c.change(written);
        const DatabasePtr after = written.build();
        EXPECT_EQ(reasonOf([&] { GrampsWriter::verifyBystanders(*before, *after, c.operations); }), c.expected)
            << c.name;
    }
}

// In a large tree the records are compared in parts side by side; the record named is still the
// one with the lowest handle among those that fail, of the first kind that fails.
TEST(WriteSafetyCheck, ALargeTreeNamesTheSameBystanderAsOneWalk)
{
    const std::string xml = WriterTest::longTree(4000);
    const DatabasePtr before = GrampsParser::parse(xml, "Family Tree");
    // Touches _p0 alone, so a change to another person has to be reported.
    const std::vector<TreeOperation> editFirst{edit("_p0", [](PersonEdit& e) { e.firstName = "Ole"; })};
    const auto altered = [&](const std::vector<std::pair<std::string, std::string>>& replacements) {
        // Writes the announced edit first, so each case holds it and differs only in its extra
        // replacements.
        std::string changed = WriterTest::replaceOnce(xml, "<first>First0</first>", "<first>Ole</first>");
        // Each replacement works on the text left by the one before, so none may remove what a
        // later one looks for.
        for (const auto& [from, to] : replacements)
            changed = WriterTest::replaceOnce(changed, from, to);
        return GrampsParser::parse(changed, "Family Tree");
    };
    struct Case {
        const char* name;
        // Listed in an order other than that of the handles, so the expected record cannot simply
        // be the first one replaced.
        std::vector<std::pair<std::string, std::string>> replacements;
        std::string expected;
    };
    // Among the three altered people the lowest number is 3001, but text order compares the first
    // digits, so 11000 comes first. In the last case the event itself has changed as well, yet the
    // person is named, because people are compared ahead of events.
    const std::vector<Case> cases{
        {"nothing else changed", {}, ""},
        // "_p11000" < "_p3001" < "_p9000" as text.
        {"three people altered",
         {{"<first>First9000</first>", "<first>X</first>"},
          {"<first>First3001</first>", "<first>X</first>"},
          {"<first>First11000</first>", "<first>X</first>"}},
         "unrelated person I11000 was altered"},
        // The birth date of I7 changes with it; "_p7" < "_p8000".
        {"an event and a person",
         {{"<dateval val=\"1807\"/>\n    </event>", "<dateval val=\"1700\"/>\n    </event>"},
          {"<first>First8000</first>", "<first>X</first>"}},
         "unrelated person I7 was altered"},
    };
    for (const Case& c : cases) {
        // Set before the tree is made, so a failure reported while replacing or parsing also
        // carries the case name.
        SCOPED_TRACE(c.name);
        const DatabasePtr after = altered(c.replacements);
        EXPECT_EQ(reasonOf([&] { GrampsWriter::verifyBystanders(*before, *after, editFirst); }), c.expected);
    }
}

}  // namespace
