/*
 * Feeds small genealogy files built in memory to the importer and compares the outcome with exact
 * expected values. Builder functions make the GEDCOM, Gramps XML, UTF-16, gzip and ZIP bytes;
 * importOutcome turns an import or its error into four plain strings, and checkRoutes runs a table
 * of cases through it. The tests cover the choice of reader, the title, the error texts, the
 * search inside archives, the nesting limit and links. Archive tests share a fixture whose private
 * temporary folder is inspected after each test body, so leftovers of any import in that test
 * count against it.
 */
#include "model/GenealogyImporter.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ZipTestSupport.hpp"
#include "model/shared/Gzip.hpp"
#include "model/shared/Text.hpp"

namespace {

namespace fs = std::filesystem;
using GenealogyImporter::ImportErrorCode;
using ZipTestSupport::Entry;
using ZipTestSupport::makeZip;

// Both format names are compared with the database's fileFormat for equality, so they show which
// reader handled the bytes, whatever the file was called.
const std::string gedcomFormat = "GEDCOM (.ged)";
const std::string grampsFormat = "Gramps XML (.gramps)";
// This text stands alone, without extractionPrefix: it is expected when an archive yields no
// candidate, or only candidates that read well but hold no people.
const std::string emptyArchiveText =
    "The archive did not contain any recognized genealogy data (.ged, .gramps, or .xml).";
// Put in front of the inner error's text when reading an archive's candidates ends in a failure.
// The tests join the two to get the full message.
const std::string extractionPrefix = "Failed to decompress genealogy archive: ";
const std::string invalidXMLText = "The XML structure of the Gramps file is invalid or damaged.";

// The smallest file with one person. The given name is the only variable part, so finding it again
// in an outcome tells which of several inputs was read.
std::string gedcom(std::string_view first)
{
    return "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n2 FORM LINEAGE-LINKED\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME " +
           std::string(first) + " /Test/\n0 TRLR\n";
}

// Well-formed GEDCOM with a header but no person. Inside an archive it counts as passed over
// rather than failed, which is why a search that finds nothing else ends in emptyArchiveText
// without a prefix.
const std::string gedcomWithoutPeople = "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n1 CHAR UTF-8\n0 TRLR\n";

// Without the declaration the text opens directly with the database element. That leaves the
// element itself as the sign of XML, and it lets two documents be joined into one with two roots
// and no second declaration in the middle.
std::string gramps(std::string_view first, bool declaration = true)
{
    return std::string(declaration ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" : "") +
           "<database xmlns=\"http://gramps-project.org/xml/1.7.1/\"><people><person handle=\"h1\" id=\"I1\">"
           "<name><first>" +
           std::string(first) + "</first></name></person></people></database>\n";
}

// Correct for ASCII only: each character becomes its own byte followed by a zero byte, so "0 "
// turns into 30 00 20 00 after the byte-order mark FF FE. A multi-byte UTF-8 character would be
// split into wrong units.
std::string utf16LittleEndian(std::string_view ascii)
{
    std::string out("\xFF\xFE", 2);
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string gzip(std::string_view data)
{
    // value() throws if there is no compressed result, so a test cannot go on with empty data by
    // mistake.
    return Gzip::compress(data).value();
}

// What an import gave: the reader (by file format), the one person's first name and the title;
// or the error's text.
struct Outcome {
    std::string format;
    std::string firstName;
    std::string title;
    std::string error;
};

// Only QuillometError becomes an outcome; any other exception leaves this function and fails the
// test. When bytes are taken over, the importer receives a fresh copy, so the caller's data stays
// intact for the next run.
Outcome importOutcome(std::string_view data, std::string_view filename, bool takingBytes = false)
{
    try {
        const DatabasePtr database = takingBytes ? GenealogyImporter::importTakingBytes(std::string(data), filename)
                                                 : GenealogyImporter::importData(data, filename);
        // The first name stays empty when the database has no people, so a successful import
        // without people differs from an error by its non-empty format and empty error text.
        Outcome outcome{database->fileFormat, "", database->title, ""};
        if (!database->allPeople.empty())
            outcome.firstName = database->allPeople.front()->firstName;
        return outcome;
    } catch (const QuillometError& error) {
        return Outcome{"", "", "", error.message()};
    }
}

// One row of a table. A row expects either a format and first name with an empty error, or an
// error with both of those empty, because importOutcome fills only one side.
struct RouteCase {
    const char* name;
    std::string filename;
    std::string data;
    std::string format;  // empty when an error is expected
    std::string firstName;
    std::string error;
};

// Each case runs twice, first with borrowed and then with handed-over bytes, and must give the
// same result. The checks do not abort, so one failing case does not hide the ones after it; the
// two traces name the case and the mode.
void checkRoutes(const std::vector<RouteCase>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool takingBytes : {false, true}) {
            SCOPED_TRACE(takingBytes ? "bytes taken over" : "bytes borrowed");
            const Outcome outcome = importOutcome(c.data, c.filename, takingBytes);
            EXPECT_EQ(outcome.error, c.error);
            EXPECT_EQ(outcome.format, c.format);
            EXPECT_EQ(outcome.firstName, c.firstName);
        }
    }
}

TEST(GenealogyImporter, RoutesInputByMagicBytesExtensionAndContent)
{
    std::string bomGedcom = "\xEF\xBB\xBF" + gedcom("Bom");
    // Enough leading lines that no GEDCOM marker lies in the first 256 bytes.
    std::string lateGedcom;
    // Each line is 31 bytes long, so the padding takes 620 bytes and the first person record
    // starts well beyond byte 256.
    for (int i = 0; i < 20; ++i)
        lateGedcom += "0 _PAD padding line number ten\n";
    lateGedcom += "0 @I7@ INDI\n1 NAME Late /Marker/\n";
    const std::string compressedGramps = gzip(gramps("Zipped"));

    // Names and contents disagree on purpose in several rows. For plain input an extension such as
    // xml decides even against the content, while for gzip input the unpacked bytes decide: GEDCOM
    // compressed as tree.gramps is still read as GEDCOM.
    checkRoutes({
        {"GEDCOM by extension", "tree.GED", gedcom("Ext"), gedcomFormat, "Ext", ""},
        {"GEDCOM without extension", "tree", gedcom("Sniffed"), gedcomFormat, "Sniffed", ""},
        {"GEDCOM with byte-order mark, found by 1 GEDC", "export", bomGedcom, gedcomFormat, "Bom", ""},
        {"Gramps XML by extension", "family.gramps", gramps("Ann"), grampsFormat, "Ann", ""},
        {"Gramps XML by <database without declaration", "family", gramps("Bea", false), grampsFormat, "Bea", ""},
        {"XML content wins over an unknown extension", "family.txt", gramps("Cy"), grampsFormat, "Cy", ""},
        {"extension xml sends GEDCOM to the XML reader", "tree.xml", gedcom("X"), "", "", invalidXMLText},
        {"compressed GEDCOM whatever the name", "tree.gramps", gzip(gedcom("Gz")), gedcomFormat, "Gz", ""},
        {"compressed XML named .ged.gz", "tree.ged.gz", compressedGramps, grampsFormat, "Zipped", ""},
        {"compressed UTF-16 GEDCOM", "tree.ged.gz", gzip(utf16LittleEndian(gedcom("Wide"))), gedcomFormat, "Wide", ""},
        {"unrecognised content read by the fallback", "tree.dat", lateGedcom, gedcomFormat, "Late", ""},
    });
}

// Only the last extension goes: tree.ged.gz keeps its .ged, and a name without a dot is used
// whole.
TEST(GenealogyImporter, GrampsTitleIsTheFileNameWithoutExtension)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Family 2024.gramps", "Family 2024"},
        {"archive.tar.xml", "archive.tar"},
        {"noextension", "noextension"},
        {"tree.ged.gz", "tree.ged"},
    };
    for (const auto& [filename, title] : cases) {
        SCOPED_TRACE(filename);
        const std::string data = filename.ends_with(".gz") ? gzip(gramps("A")) : gramps("A");
        // A failed import has an empty title, so it cannot pass for any of these rows.
        EXPECT_EQ(importOutcome(data, filename).title, title);
    }
}

const std::string emptyFileText = "The file is empty.";
const std::string notGEDCOMText =
    "GEDCOM parsing failed: the file does not begin with a GEDCOM record (a line such as \"0 HEAD\"), so it is not "
    "a GEDCOM file.";

// The fixed seed gives the same bytes on every run. Unsigned arithmetic wraps modulo 2^32 by
// definition, and the top byte is taken because the low bits of such a generator repeat quickly.
// The first state is 87628868, whose top byte is 5. The count must be at least 1, since the first
// byte is overwritten at the end.
std::string randomBytes(std::size_t count)
{
    std::string bytes;
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes += static_cast<char>(state >> 24);
    }
    bytes[0] = 'Q';  // not a digit: a level-0 line by chance is not what this case is about
    return bytes;
}

TEST(GenealogyImporter, FailuresCarryTheirExactTexts)
{
    const std::string compressed = gzip(gedcom("Cut"));
    // The corrupt gzip row passes its length, 10 header bytes plus 8 of garbage, because the
    // header's zero bytes would otherwise end the string early. The unsupported-format texts show
    // the extension in lower case, and "unknown" where the name has none.
    checkRoutes({
        {"empty GEDCOM file", "tree.ged", "", "", "", emptyFileText},
        {"empty Gramps file", "tree.gramps", "", "", "", emptyFileText},
        {"empty archive file", "tree.zip", "", "", "", emptyFileText},
        {"empty file without name", "", "", "", "", emptyFileText},
        // Input read as GEDCOM must open with a level-0 line.
        {"random bytes named .ged", "tree.ged", randomBytes(4096), "", "", notGEDCOMText},
        {"one long line named .ged", "tree.ged", std::string(3'000'000, 'x'), "", "", notGEDCOMText},
        {"a level-1 line first", "tree.ged", "1 NAME Ann /Smith/\n0 TRLR\n", "", "", notGEDCOMText},
        {"text with a GEDCOM extension", "tree.gedcom", "\n\n  Dear reader,\n0 HEAD\n", "", "", notGEDCOMText},
        {"unknown extension", "notes.TXT", "hello world\n", "", "",
         "Unsupported genealogy format: .txt. Please provide a GEDCOM (.ged), Gramps (.gramps), or XML file."},
        {"no extension", "README", "hello world\n", "", "",
         "Unsupported genealogy format: .unknown. Please provide a GEDCOM (.ged), Gramps (.gramps), or XML file."},
        {"GEDCOM without people and an unknown extension", "x.dat", "1 NOTE only a note\n", "", "",
         "Unsupported genealogy format: .dat. Please provide a GEDCOM (.ged), Gramps (.gramps), or XML file."},
        {"corrupt gzip", "tree.ged", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03garbage!", 18), "", "",
         "The compressed genealogy data is damaged and cannot be read."},
        {"truncated gzip", "tree.ged", compressed.substr(0, compressed.size() / 2), "", "",
         "The compressed genealogy file ends unexpectedly and is incomplete."},
        {"malformed Gramps XML", "tree.gramps", "<database><people>", "", "", invalidXMLText},
        {"Gramps XML with two roots", "tree.gramps", gramps("A", false) + gramps("B", false), "", "", invalidXMLText},
        {"Gramps XML without people", "tree.gramps", "<database/>", "", "",
         "The document does not contain any genealogy data."},
    });
}

// Archive imports run with a private TMPDIR, so that every test can check that no extraction
// folder is left behind, whatever the outcome.
class ArchiveImport : public ::testing::Test {
protected:
    // Runs after the test body even when an ASSERT has ended it early, and while the folder still
    // exists, because the member is destroyed only with the fixture.
    void TearDown() override { EXPECT_EQ(temporary.leftoverExtractionFolders(), std::vector<std::string>{}); }
    ZipTestSupport::PrivateTemporaryDirectory temporary;
};

TEST_F(ArchiveImport, PicksTheBestCandidateThatHasPeople)
{
    // The kind of file sets the order of the search, not its position in the archive: in the first
    // row c.ged is the last entry and still wins. In the last row both candidates fail, and the
    // text comes from b.gramps, the one tried later, instead of the empty-file text of a.ged.
    checkRoutes({
        {"ged before gramps before xml", "tree.zip",
         makeZip({{"a.xml", gramps("Xml")}, {"b.gramps", gramps("Gramps")}, {"c.ged", gedcom("Ged")}}), gedcomFormat,
         "Ged", ""},
        {"ged without people is passed over", "tree.zip",
         makeZip({{"a.xml", gramps("Xml")}, {"c.ged", gedcomWithoutPeople}, {"b.gramps", gramps("Gramps")}}),
         grampsFormat, "Gramps", ""},
        {"a failing candidate does not stop the search", "tree.gpkg",
         makeZip({{"broken.ged", ""}, {"good.xml", gramps("Xml")}}), grampsFormat, "Xml", ""},
        {"folders inside the archive", "tree.gedz", makeZip({{"deep/er/tree.gedcom", gedcom("Deep")}}), gedcomFormat,
         "Deep", ""},
        {"hidden file", "tree.gdz", makeZip({{".hidden.ged", gedcom("Hidden")}}), gedcomFormat, "Hidden", ""},
        {"compressed candidate", "tree.zip", makeZip({{"tree.gramps", gzip(gramps("Packed"))}}), grampsFormat, "Packed",
         ""},
        {"an archive is only a candidate under a genealogy name", "outer.zip",
         makeZip({{"inner.zip", makeZip({{"t.ged", gedcom("Inner")}})}}), "", "", emptyArchiveText},
        {"ZIP magic wins over the extension ged", "tree.ged", makeZip({{"t.gramps", gramps("Magic")}}), grampsFormat,
         "Magic", ""},
        {"candidate named ged holding an archive", "tree.zip",
         makeZip({{"t.ged", makeZip({{"t.xml", gramps("Nested")}})}}), grampsFormat, "Nested", ""},
        {"no candidates", "tree.zip", makeZip({{"readme.txt", gedcom("Text")}}), "", "", emptyArchiveText},
        {"empty archive", "tree.zip", makeZip({}), "", "", emptyArchiveText},
        {"only candidates without people", "tree.zip", makeZip({{"a.ged", gedcomWithoutPeople}}), "", "",
         emptyArchiveText},
        {"the only candidate fails", "tree.zip", makeZip({{"broken.gramps", "<database><people>"}}), "", "",
         extractionPrefix + invalidXMLText},
        {"the last failure is reported", "tree.zip", makeZip({{"a.ged", ""}, {"b.gramps", "<database/>"}}), "", "",
         extractionPrefix + "The document does not contain any genealogy data."},
    });
}

TEST_F(ArchiveImport, InputThatUnzipRejectsFailsWithUnzipsMessage)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain GEDCOM named zip", gedcom("NotAZip")},
        {"ZIP magic followed by garbage", std::string("PK\x03\x04", 4) + std::string(200, 'x')},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        const Outcome outcome = importOutcome(data, "tree.zip");
        // Stops here on a mismatch, because the substr below throws if the error is shorter than
        // the prefix. The rest of the message is unzip's own wording, so only its form is checked.
        ASSERT_TRUE(outcome.error.starts_with(extractionPrefix)) << outcome.error;
        const std::string message = outcome.error.substr(extractionPrefix.size());
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message, Text::trim(message)) << "unzip's message is trimmed";
    }
}

TEST_F(ArchiveImport, ArchivesNestMostThreeLevelsDeep)
{
    // Wraps the core file once per level. For 3 levels, core.ged lies in level0.ged, that in
    // level1.ged, and that in the returned archive; the name made in the last round is not used.
    const auto nested = [](int levels) {
        std::string data = gedcom("Core");
        std::string name = "core.ged";
        for (int i = 0; i < levels; ++i) {
            data = makeZip({{name, data}});
            name = "level" + std::to_string(i) + ".ged";  // a candidate that holds an archive
        }
        return data;
    };
    EXPECT_EQ(importOutcome(nested(3), "three.zip").firstName, "Core");
    // One level more than the limit. Only the start and the end of the error are compared, leaving
    // open what the levels in between add.
    const Outcome tooDeep = importOutcome(nested(4), "four.zip");
    EXPECT_EQ(tooDeep.firstName, "");
    EXPECT_TRUE(tooDeep.error.starts_with(extractionPrefix)) << tooDeep.error;
    EXPECT_TRUE(tooDeep.error.ends_with("archives nested more than 3 levels deep are not read.")) << tooDeep.error;
}

TEST_F(ArchiveImport, LinksInAnArchiveAreNeverFollowed)
{
    // A readable GEDCOM file outside the extraction folder, and archive entries that link to it.
    const fs::path outside = temporary.path() / "outside.ged";
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before any import could reach it.
    std::ofstream(outside) << gedcom("Outside");
    // The third field makes the entry a link, with the path as its target instead of file
    // contents.
    const std::string onlyLink = makeZip({{"tree.ged", outside.string(), true}});
    // The link is named .ged, a kind preferred to .gramps, so following it would give the name
    // Outside instead of Inside.
    const std::string linkAndFile = makeZip({{"tree.ged", outside.string(), true}, {"real.gramps", gramps("Inside")}});

    // The premise: unzip really creates the link, so the importer is what has to refuse it.
    const fs::path probe = temporary.path() / "probe";
    fs::create_directory(probe);
    const fs::path probeArchive = temporary.path() / "probe.zip";
    std::ofstream(probeArchive, std::ios::binary) << onlyLink;
    // The test ends here if unzip cannot run or reports an error, since the cases below would then
    // prove nothing about links.
    ASSERT_EQ(std::system(("/usr/bin/unzip -q -o -j '" + probeArchive.string() + "' -d '" + probe.string() +
                           "' >/dev/null 2>&1")
                              .c_str()),
              0);
    // is_symlink looks at the entry itself and not at its target, so a plain copy of the outside
    // file would not pass.
    ASSERT_TRUE(fs::is_symlink(probe / "tree.ged"));

    checkRoutes({
        {"a link is no candidate", "tree.zip", onlyLink, "", "", emptyArchiveText},
        {"a link does not shadow a real file", "tree.zip", linkAndFile, grampsFormat, "Inside", ""},
    });
}

}  // namespace
