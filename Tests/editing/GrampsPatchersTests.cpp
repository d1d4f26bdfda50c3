// The patchers of the ten operations, run through the writer's patch run on a small tree:
// golden files (exact output bytes, every output valid against the Gramps XML schema), the
// agreement of the written file with the in-memory replay, and the refusals.
//
// The expected files live in Tests/editing/fixtures/patchers/. After a deliberate change of the
// output, run the tests once with QUILLOMET_UPDATE_GOLDEN=1 to rewrite them, and review the diff.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <pugixml.hpp>

#include "editing/GrampsOperationPreview.hpp"
#include "editing/GrampsWriter.hpp"
#include "editing/PatchContext.hpp"
#include "editing/TreeOperation.hpp"
#include "editing/XMLPatch.hpp"
#include "model/GrampsParser.hpp"

namespace {

const std::string kFixtures = QUILLOMET_SOURCE_DIR "/Tests/editing/fixtures/patchers/";
const std::string kSchema = QUILLOMET_TESTDATA "/gramps/grampsxml.rng";
constexpr std::int64_t kNow = 1700000000;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

const std::string& tree()
{
    static const std::string bytes = readFile(kFixtures + "tree.gramps");
    return bytes;
}

// Handles the writer draws itself are random: each distinct one becomes "_drawn1", "_drawn2",
// ... in order of first appearance. The fixture's own handles are short, so they never match.
std::string withDrawnHandlesNamed(const std::string& xml)
{
    static const std::regex drawn("_[0-9a-f]{28}");
    std::map<std::string, std::string> names;
    std::string result;
    auto last = xml.cbegin();
    for (std::sregex_iterator it(xml.begin(), xml.end(), drawn), end; it != end; ++it) {
        result.append(last, (*it)[0].first);
        auto [entry, added] = names.try_emplace(it->str(), "_drawn" + std::to_string(names.size() + 1));
        result += entry->second;
        last = (*it)[0].second;
    }
    result.append(last, xml.cend());
    return result;
}

// xmllint's verdict on the document against the Gramps XML schema; empty when it validates.
std::string schemaErrors(const std::string& xml)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::string base = "quillomet-patchers-" + std::to_string(::getpid());
    const std::filesystem::path file = folder / (base + ".gramps");
    const std::filesystem::path log = folder / (base + ".log");
    writeFile(file.string(), xml);
    const std::string command =
        "xmllint --nonet --noout --relaxng '" + kSchema + "' '" + file.string() + "' > '" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::string errors = status == 0 ? std::string() : readFile(log.string());
    std::filesystem::remove(file);
    std::filesystem::remove(log);
    return errors;
}

GrampsNewRecord record(std::string handle, std::string id)
{
    return GrampsNewRecord{std::move(handle), std::move(id)};
}

PersonEdit personEdit(std::string handle)
{
    PersonEdit edit;
    edit.personHandle = std::move(handle);
    return edit;
}

struct Case {
    std::string name;  // the expected file is <name>.gramps
    std::vector<TreeOperation> operations;
    // The replay deliberately differs from the file here (see the comment at the case).
    bool replayDiffers = false;
};

std::vector<Case> goldenCases()
{
    std::vector<Case> cases;

    {
        // The married name is edited because the birth name is an alternative one; its two
        // surnames become one without the prefix. A person without a name gets a birth name
        // after the gender; clearing a first name keeps the surname.
        PersonEdit anna = personEdit("_I4");
        anna.firstName = "Anna Maria";
        anna.surname = "  Berg ";
        PersonEdit lone = personEdit("_I5");
        lone.firstName = "Adam";
        lone.gender = Gender::male;
        PersonEdit john = personEdit("_I1");
        john.firstName = "";
        cases.push_back({"names-and-gender", {anna, lone, john}, true /* the replay keeps "  Berg " untrimmed */});
    }
    {
        // Tom's dated "Geburt" is his birth, not the undated "Birth" before it. A death place
        // typed without the stored spaces finds "  Old Town " again; a new birth place becomes
        // a new place.
        // Clearing John's birth date keeps the event and its place.
        PersonEdit tom = personEdit("_I3");
        tom.birthDateText = "about 1931";
        tom.deathPlace = " Old Town";
        tom.deathEventToCreate = record("_E20", "E0020");
        PersonEdit john = personEdit("_I1");
        john.birthDateText = "";
        john.deathDateText = "est 1970";
        PersonEdit eve = personEdit("_I6");
        eve.birthDateText = "between 1920 and 1921";
        eve.birthPlace = "Shelbyville";
        eve.birthEventToCreate = record("_E21", "E0021");
        PersonEdit mary = personEdit("_I2");
        mary.deathDateText = "sometime in May";
        mary.deathEventToCreate = record("_E22", "E0022");
        cases.push_back({"birth-and-death", {tom, john, eve, mary}});
    }
    {
        // Two people name the same new place, once with spaces around it: one place is made.
        PersonEdit adam = personEdit("_I5");
        adam.birthPlace = "Capital City";
        adam.birthEventToCreate = record("_E20", "E0020");
        PersonEdit cain = personEdit("_I7");
        cain.deathPlace = " Capital City ";
        cain.deathEventToCreate = record("_E21", "E0021");
        cases.push_back({"one-new-place-for-two-events", {adam, cain}});
    }
    {
        // Anna lets go of the note she shares with John, so it stays; Cain's own note goes. Eve
        // gets a new note; John's shared note gets new text.
        PersonEdit anna = personEdit("_I4");
        anna.noteText = " ";
        PersonEdit cain = personEdit("_I7");
        cain.noteText = "";
        PersonEdit eve = personEdit("_I6");
        eve.noteText = "  Eve's own note\nwith two lines ";
        eve.noteToCreate = record("_N20", "N0020");
        PersonEdit john = personEdit("_I1");
        john.noteText = "John & Anna <shared>";
        cases.push_back({"notes", {anna, cain, eve, john}});
    }
    {
        FamilyEdit existing;
        existing.familyHandle = "_F1";
        existing.marriageDateText = "1.6.1926";
        existing.marriagePlace = "";
        FamilyEdit created;
        created.familyHandle = "_F3";
        created.marriageDateText = "1950";
        created.marriagePlace = "Springfield";
        created.eventToCreate = record("_E20", "E0020");
        cases.push_back({"marriage", {existing, created}});
    }
    {
        // Cain's family has a mother only: the father goes before her, and Adam's new
        // "parentin" after his existing one.
        cases.push_back({"set-parent", {TreeOps::SetParent{"_I7", "_I5", ParentRole::father, std::nullopt}}});
    }
    {
        // John has no parent family: a new one without "rel". His "childof" goes after his
        // "attribute", where the Gramps XML content order puts it.
        cases.push_back(
            {"set-parent-new-family", {TreeOps::SetParent{"_I1", "_I6", ParentRole::mother, record("_F20", "F0020")}}});
    }
    {
        // Mary leaves the family; it keeps John and Tom.
        cases.push_back({"remove-parent", {TreeOps::RemoveParent{"_I3", "_I2"}}});
    }
    {
        // A new couple of a person of unknown gender and a woman: the woman is the mother.
        cases.push_back(
            {"add-spouse-new-family", {TreeOps::AddSpouse{"_I5", "_I6", record("_F20", "F0020"), std::nullopt}}});
    }
    {
        // The chosen family has a father only: the spouse becomes its mother.
        cases.push_back({"add-spouse-chosen-family", {TreeOps::AddSpouse{"_I5", "_I4", std::nullopt, "_F2"}}});
    }
    {
        // Adam's family keeps nobody else: it goes with his "parentin". John's family keeps
        // Mary and Tom.
        cases.push_back({"remove-spouse", {TreeOps::RemoveSpouse{"_F2", "_I5"}, TreeOps::RemoveSpouse{"_F1", "_I1"}}});
    }
    {
        cases.push_back({"add-child",
                         {TreeOps::AddChild{"_I6", "_I4", "_F3", std::nullopt},
                          TreeOps::AddChild{"_I5", "_I3", std::nullopt, record("_F20", "F0020")}}});
    }
    {
        // Cain was Eve's only child: the family goes, with Eve's "parentin" and its bookmark.
        cases.push_back({"remove-child", {TreeOps::RemoveChild{"_F3", "_I7"}}});
    }
    {
        cases.push_back({"create-person",
                         {TreeOps::CreatePerson{record("_I20", "I0020"), " Zoe", "Quinn  ", Gender::female},
                          TreeOps::CreatePerson{record("_I21", "I0021"), "", "", Gender::unknown}},
                         true /* the replay keeps the names untrimmed */});
    }
    {
        // Cain goes with his birth event, his own note, his family (Eve is left alone in it),
        // Anna's association with him, his bookmark and the home person.
        cases.push_back({"delete-person", {TreeOps::DeletePerson{"_I7", "Cain Black"}}});
    }
    {
        // John's note stays (Anna refers to it), his events go, his family stays with Mary
        // and Tom.
        cases.push_back({"delete-person-with-shared-note", {TreeOps::DeletePerson{"_I1", "John Smith"}}});
    }
    return cases;
}

TEST(GrampsPatchers, GoldenFilesValidAgainstTheSchema)
{
    const XMLPatch::FixedClock clock(kNow);
    const bool update = std::getenv("QUILLOMET_UPDATE_GOLDEN") != nullptr;
    for (const Case& c : goldenCases()) {
        SCOPED_TRACE(c.name);
        std::string output;
        ASSERT_NO_THROW(output = GrampsWriter::patch(tree(), c.operations));
        const std::string named = withDrawnHandlesNamed(output);
        const std::string expectedPath = kFixtures + c.name + ".gramps";
        if (update)
            writeFile(expectedPath, named);
        EXPECT_EQ(named, readFile(expectedPath));
        EXPECT_EQ(schemaErrors(output), "");
    }
}

// The five record tables in a comparable form: places by name (the writer draws a random
// handle and a "P" ID for a new place, the replay a draft handle and no ID).
std::string tables(const GrampsDatabaseBuilder& builder)
{
    const auto placeName = [&](const std::optional<std::string>& handle) -> std::string {
        if (!handle)
            return "-";
        const auto found = builder.placesByHandle.find(*handle);
        return found == builder.placesByHandle.end() ? "dangling " + *handle : "'" + found->second.name + "'";
    };
    const auto list = [](const CompactList<RecordText>& handles) {
        std::string text = "[";
        for (const RecordText& handle : handles)
            text += handle + " ";
        return text + "]";
    };
    std::map<std::string, std::string> lines;
    for (const auto& [handle, p] : builder.peopleByHandle)
        lines["person " + handle] = p.id + " " + toRawValue(p.gender) + " '" + p.firstName + "' '" + p.surname +
                                    "' events" + list(p.eventHandles) + " childof" + list(p.childOfFamilyHandles) +
                                    " parentin" + list(p.parentInFamilyHandles) + " notes" + list(p.noteHandles);
    for (const auto& [handle, f] : builder.familiesByHandle)
        lines["family " + handle] = f.id + " rel " + f.relationship.value_or("-") + " father " +
                                    f.fatherHandle.value_or("-") + " mother " + f.motherHandle.value_or("-") +
                                    " children" + list(f.childHandles) + " events" + list(f.eventHandles);
    for (const auto& [handle, e] : builder.eventsByHandle) {
        std::string date = "-";
        if (e.date)
            date = std::string(e.date->rawValue()) + "|" + std::string(e.date->modifier().value_or("")) + "|" +
                   e.date->displayString();
        lines["event " + handle] = e.id + " " + e.type + " date " + date + " place " + placeName(e.placeHandle);
    }
    for (const auto& [handle, n] : builder.notesByHandle)
        lines["note " + handle] = n.id + " " + n.type.value_or("-") + " '" + n.text + "'";
    std::multiset<std::string> places;
    for (const auto& [handle, place] : builder.placesByHandle)
        places.insert("'" + place.name + "' " + place.type.value_or("-"));
    std::string text;
    for (const auto& [key, line] : lines)
        text += key + ": " + line + "\n";
    for (const std::string& place : places)
        text += "place " + place + "\n";
    return text;
}

TEST(GrampsPatchers, WrittenFileAgreesWithTheReplay)
{
    const XMLPatch::FixedClock clock(kNow);
    for (const Case& c : goldenCases()) {
        if (c.replayDiffers)
            continue;
        SCOPED_TRACE(c.name);
        GrampsDatabaseBuilder replayed = GrampsParser::parseBuilder(tree(), "Family Tree");
        GrampsOperationPreview::apply(c.operations, replayed);
        const GrampsDatabaseBuilder written =
            GrampsParser::parseBuilder(GrampsWriter::patch(tree(), c.operations), "Family Tree");
        EXPECT_EQ(tables(written), tables(replayed));
    }
}

// The operations applied straight to the document, without the safety check of a save.
GrampsDatabaseBuilder appliedWithoutCheck(const std::string& xml, const std::vector<TreeOperation>& operations)
{
    pugi::xml_document document;
    const unsigned options = (pugi::parse_full | pugi::parse_ws_pcdata) & ~pugi::parse_eol;
    EXPECT_TRUE(document.load_buffer(xml.data(), xml.size(), options, pugi::encoding_utf8));
    PatchContext context(document);
    context.index();
    context.reserve(operations);
    for (const TreeOperation& operation : operations)
        GrampsWriter::apply(operation, context);
    std::ostringstream written;
    document.save(written, "", pugi::format_raw);
    return GrampsParser::parseBuilder(written.str(), "Family Tree");
}

TEST(GrampsPatchers, PlacesAreFoundAgainIgnoringLetterCase)
{
    PersonEdit tom = personEdit("_I3");
    tom.deathPlace = "OLD TOWN";
    tom.deathEventToCreate = record("_E20", "E0020");
    PersonEdit adam = personEdit("_I5");
    adam.birthPlace = "Capital City";
    adam.birthEventToCreate = record("_E21", "E0021");
    PersonEdit cain = personEdit("_I7");
    cain.deathPlace = "capital city";
    cain.deathEventToCreate = record("_E22", "E0022");
    const GrampsDatabaseBuilder written = appliedWithoutCheck(tree(), {tom, adam, cain});

    EXPECT_EQ(written.eventsByHandle.at("_E20").placeHandle, "_P2");
    const std::optional<std::string> capital = written.eventsByHandle.at("_E21").placeHandle;
    ASSERT_TRUE(capital);
    EXPECT_EQ(written.eventsByHandle.at("_E22").placeHandle, capital);
    EXPECT_EQ(written.placesByHandle.size(), 3u);
    EXPECT_EQ(written.placesByHandle.at(*capital).name, "Capital City");
    EXPECT_EQ(written.placesByHandle.at(*capital).id, "P0003");
}

TEST(GrampsPatchers, OperationsThatChangeNothingLeaveEveryByte)
{
    PersonEdit blankDeath = personEdit("_I2");  // no death event, nothing to put into one
    blankDeath.deathDateText = "  ";
    blankDeath.deathPlace = "";
    blankDeath.deathEventToCreate = record("_E20", "E0020");
    FamilyEdit noRecord;  // a marriage that would need an event but brings no identity for it
    noRecord.familyHandle = "_F3";
    noRecord.marriageDateText = "1950";
    const std::vector<TreeOperation> operations{
        blankDeath,
        noRecord,
        TreeOps::AddChild{"_I1", "_I3", "_F1", std::nullopt},  // already listed: not even a new stamp
        TreeOps::RemoveChild{"_F9", "_I3"},                    // no such family
        TreeOps::RemoveSpouse{"_F9", "_I1"},
        TreeOps::RemoveParent{"_I3", "_I6"},  // not a parent of Tom
    };
    const XMLPatch::FixedClock clock(kNow);
    EXPECT_EQ(GrampsWriter::patch(tree(), operations), tree());
}

TEST(GrampsPatchers, CrlfFileGainsOnlyCrlfLineBreaks)
{
    std::string crlf;
    for (const char c : tree()) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    PersonEdit eve = personEdit("_I6");
    eve.noteText = "A note";
    eve.noteToCreate = record("_N20", "N0020");
    eve.birthPlace = "Shelbyville";
    eve.birthEventToCreate = record("_E20", "E0020");
    const std::vector<TreeOperation> operations{
        TreeOps::CreatePerson{record("_I20", "I0020"), "Zoe", "Quinn", Gender::female},
        TreeOps::SetParent{"_I1", "_I20", ParentRole::mother, record("_F20", "F0020")},
        eve,
    };
    const std::string output = GrampsWriter::patch(crlf, operations);
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (output[i] == '\n') {
            ASSERT_TRUE(i > 0 && output[i - 1] == '\r') << "bare line feed at byte " << i;
        }
    }
    std::string lf = output;
    std::erase(lf, '\r');
    EXPECT_EQ(schemaErrors(lf), "");
}

TEST(GrampsPatchers, AReplacedNoteTextDropsTheOldFormatting)
{
    const std::string styled = [] {
        std::string xml = tree();
        const std::string text = "<text>Cain's note</text>";
        xml.replace(xml.find(text), text.size(),
                    "<text>Cain's note, long enough for its styles</text>\n"
                    "      <style name=\"bold\">\n        <range start=\"2\" end=\"30\"/>\n      </style>\n"
                    "      <style name=\"link\" value=\"https://example.org\">\n"
                    "        <range start=\"0\" end=\"4\"/>\n      </style>");
        return xml;
    }();
    ASSERT_EQ(schemaErrors(styled), "");
    PersonEdit cain = personEdit("_I7");
    cain.noteText = "Short";
    const XMLPatch::FixedClock clock(kNow);
    const std::vector<TreeOperation> operations{cain};
    const std::string output = GrampsWriter::patch(styled, operations);
    EXPECT_EQ(output.find("<style"), std::string::npos);
    EXPECT_EQ(output.find("<range"), std::string::npos);
    EXPECT_NE(output.find("<text>Short</text>"), std::string::npos);
    EXPECT_EQ(schemaErrors(output), "");
    // The other note keeps its bytes.
    EXPECT_NE(output.find("<text>Shared by John and Anna</text>"), std::string::npos);
}

TEST(GrampsPatchers, RefusalsNameTheirCause)
{
    struct Refusal {
        std::string name;
        std::vector<TreeOperation> operations;
        GrampsWriteErrorCode code;
        std::string detail;
    };
    FamilyEdit lostMarriage;
    lostMarriage.familyHandle = "_F9";
    lostMarriage.marriageDateText = "1950";
    lostMarriage.eventToCreate = record("_E20", "E0020");
    PersonEdit takenEvent = personEdit("_I2");
    takenEvent.deathDateText = "1980";
    takenEvent.deathEventToCreate = record("_E1", "E0020");
    const std::vector<Refusal> refusals{
        {"edit of a missing person", {personEdit("_I9")}, GrampsWriteErrorCode::personNotFound, "_I9"},
        {"delete of a missing person",
         {TreeOps::DeletePerson{"_I9", "Nobody"}},
         GrampsWriteErrorCode::personNotFound,
         "_I9"},
        {"parent for a missing child",
         {TreeOps::SetParent{"_I9", "_I1", ParentRole::father, std::nullopt}},
         GrampsWriteErrorCode::personNotFound,
         "_I9"},
        {"missing parent",
         {TreeOps::SetParent{"_I3", "_I9", ParentRole::father, std::nullopt}},
         GrampsWriteErrorCode::personNotFound,
         "_I9"},
        {"parent for a child deleted earlier in the save",
         {TreeOps::DeletePerson{"_I3", "Tom Smith"},
          TreeOps::SetParent{"_I3", "_I5", ParentRole::father, std::nullopt}},
         GrampsWriteErrorCode::personNotFound,
         "_I3"},
        {"child without family and without a new one",
         {TreeOps::SetParent{"_I1", "_I5", ParentRole::father, std::nullopt}},
         GrampsWriteErrorCode::verificationFailed,
         "no family to put the parent link in"},
        {"missing spouse",
         {TreeOps::AddSpouse{"_I1", "_I9", std::nullopt, "_F1"}},
         GrampsWriteErrorCode::personNotFound,
         "_I9"},
        {"spouse for a family not in the file",
         {TreeOps::AddSpouse{"_I5", "_I4", std::nullopt, "_F9"}},
         GrampsWriteErrorCode::verificationFailed,
         "no family to put the spouse in"},
        {"spouse without any family with a free slot",
         {TreeOps::AddSpouse{"_I1", "_I6", std::nullopt, std::nullopt}},
         GrampsWriteErrorCode::verificationFailed,
         "no family to put the spouse in"},
        {"child for a family not in the file",
         {TreeOps::AddChild{"_I1", "_I5", "_F9", std::nullopt}},
         GrampsWriteErrorCode::verificationFailed,
         "no family to put the child in"},
        {"missing child",
         {TreeOps::AddChild{"_I1", "_I9", "_F1", std::nullopt}},
         GrampsWriteErrorCode::personNotFound,
         "_I9"},
        {"marriage of a family not in the file",
         {lostMarriage},
         GrampsWriteErrorCode::verificationFailed,
         "the family of the edited marriage is no longer in the file"},
        {"new person under a handle the file holds",
         {TreeOps::CreatePerson{record("_I1", "I0020"), "Zoe", "Quinn", Gender::female}},
         GrampsWriteErrorCode::duplicateHandle,
         "_I1"},
        {"new family under a handle the file holds",
         {TreeOps::SetParent{"_I1", "_I5", ParentRole::father, record("_F1", "F0020")}},
         GrampsWriteErrorCode::duplicateHandle,
         "_F1"},
        {"new event under a handle the file holds", {takenEvent}, GrampsWriteErrorCode::duplicateHandle, "_E1"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        try {
            GrampsWriter::patch(tree(), r.operations);
            ADD_FAILURE() << "no refusal";
        } catch (const GrampsWriteError& error) {
            EXPECT_EQ(error.code(), r.code) << error.what();
            EXPECT_EQ(error.detail(), r.detail);
        }
    }
}

}  // namespace
