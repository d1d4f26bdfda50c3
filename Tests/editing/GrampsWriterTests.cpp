#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "WriterTestSupport.hpp"
#include "editing/GrampsWriter.hpp"
#include "editing/XMLPatch.hpp"
#include "model/GrampsParser.hpp"
#include "model/shared/Gzip.hpp"
#include "model/shared/Text.hpp"

namespace {

using namespace WriterTest;

// A small tree written the way Gramps writes files, with a comment before and after the root
// and text that Gramps escapes more than strictly needed (&quot;).
const std::string kTree = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE database PUBLIC "-//Gramps//DTD Gramps XML 1.7.1//EN"
"http://gramps-project.org/xml/1.7.1/grampsxml.dtd">
<!-- kept as it is -->
<database xmlns="http://gramps-project.org/xml/1.7.1/">
  <header>
    <created date="2024-01-01" version="5.1.0"/>
    <researcher>
      <resname>Test</resname>
    </researcher>
  </header>
  <events>
    <event handle="_e1" change="100" id="E0001">
      <type>Birth</type>
      <dateval val="1900"/>
      <description>Birth of &quot;Hans&quot; &amp; more</description>
    </event>
  </events>
  <people>
    <person handle="_p1" change="100" id="I0001">
      <gender>M</gender>
      <name type="Birth Name">
        <first>Hans</first>
        <surname>Berg</surname>
      </name>
      <eventref hlink="_e1" role="Primary"/>
      <parentin hlink="_f1"/>
    </person>
    <person handle="_p2" change="100" id="I0002">
      <gender>F</gender>
      <name type="Birth Name">
        <first>Eva</first>
        <surname>Berg</surname>
      </name>
      <parentin hlink="_f1"/>
    </person>
  </people>
  <families>
    <family handle="_f1" change="100" id="F0001">
      <rel type="Married"/>
      <father hlink="_p1"/>
      <mother hlink="_p2"/>
    </family>
  </families>
</database>
<!-- trailing -->
)";

constexpr std::int64_t kNow = 1700000000;

PersonEdit genderEdit(const char* handle, Gender gender)
{
    PersonEdit edit;
    edit.personHandle = handle;
    edit.gender = gender;
    return edit;
}

// kTree with Hans made female: only his gender and his change stamp differ.
std::string genderEditedTree()
{
    std::string expected = replaceOnce(kTree, R"(<person handle="_p1" change="100" id="I0001">)",
                                       R"(<person handle="_p1" id="I0001" change="1700000000">)");
    return replaceOnce(expected, "<gender>M</gender>", "<gender>F</gender>");
}

std::string toCRLF(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string toUTF16LE(const std::string& ascii)
{
    std::string out = "\xFF\xFE";
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

GrampsWriter::SaveEnvironment environment(const TempFolder& folder, GrampsWriter::FileSystem* fileSystem = nullptr)
{
    return WriterTest::environment(folder.path(), fileSystem);
}

// The bytes are written back exactly as the file had them outside the one change: declaration,
// document type, comments, escaping, line ends, compression and encoding.
TEST(GrampsWriter, SaveChangesOnlyTheEditedBytesInEveryFileForm)
{
    const XMLPatch::FixedClock clock(kNow);
    struct Form {
        const char* name;
        std::string (*encode)(const std::string&);
    };
    const std::vector<Form> forms{
        {"plain", [](const std::string& s) { return s; }},
        {"crlf", [](const std::string& s) { return toCRLF(s); }},
        {"bom", [](const std::string& s) { return "\xEF\xBB\xBF" + s; }},
        {"gzip", [](const std::string& s) { return *Gzip::compress(s); }},
        {"utf16",
         [](const std::string& s) { return toUTF16LE(replaceOnce(s, R"(encoding="UTF-8")", R"(encoding="UTF-16")")); }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        TempFolder folder;
        const fs::path file = folder / "tree.gramps";
        const std::string original = form.encode(kTree);
        writeBytes(file, original);

        const std::vector<TreeOperation> operations{genderEdit("_p1", Gender::female)};
        const GrampsWriter::SaveOutcome outcome = GrampsWriter::save(operations, file, environment(folder));

        EXPECT_EQ(outcome.appliedOperations, 1);
        const std::string written = readBytes(file);
        if (std::string(form.name) == "gzip") {
            ASSERT_TRUE(Gzip::isGzip(written));
            EXPECT_EQ(Gzip::decompress(written), genderEditedTree());
        } else {
            EXPECT_EQ(written, form.encode(genderEditedTree()));
        }
        ASSERT_TRUE(outcome.backupPath.has_value());
        EXPECT_EQ(*outcome.backupPath, folder / "tree.gramps.backup-20240102-030405");
        EXPECT_EQ(readBytes(*outcome.backupPath), original);  // still compressed if it was
        EXPECT_TRUE(validatesAgainstSchema(file));
        EXPECT_EQ(listFolder(folder.path()),
                  (std::vector<std::string>{"tree.gramps", "tree.gramps.backup-20240102-030405"}));
    }
}

// A long file is worked through in pieces side by side; still only the edited records change,
// wherever in a section they are, and a compressed one is compressed again as a whole.
TEST(GrampsWriter, ALongFileChangesOnlyInTheEditedRecords)
{
    const XMLPatch::FixedClock clock(kNow);
    const int couples = 4000;
    const std::string original = longTree(couples);
    std::vector<TreeOperation> operations;
    std::string expected = original;
    for (const int n : {0, 1023, 1024, 2047, 5000, 3 * couples - 1}) {
        const std::string number = std::to_string(n);
        PersonEdit edit;
        edit.personHandle = "_p" + number;
        edit.firstName = "Renamed" + number;
        operations.push_back(edit);
        expected = replaceOnce(expected, "<person handle=\"_p" + number + "\" change=\"100\" id=\"I" + number + "\">",
                               "<person handle=\"_p" + number + "\" id=\"I" + number + "\" change=\"1700000000\">");
        expected = replaceOnce(expected, "<first>First" + number + "</first>", "<first>Renamed" + number + "</first>");
    }
    EXPECT_EQ(GrampsWriter::patch(original, operations), expected);

    TempFolder folder;
    const fs::path file = folder / "tree.gramps";
    const std::string compressed = *Gzip::compress(original);
    writeBytes(file, compressed);
    const GrampsWriter::SaveOutcome outcome = GrampsWriter::save(operations, file, environment(folder));
    EXPECT_EQ(Gzip::decompress(readBytes(file)), expected);
    ASSERT_TRUE(outcome.backupPath.has_value());
    EXPECT_EQ(readBytes(*outcome.backupPath), compressed);
    EXPECT_EQ(listFolder(folder.path()),
              (std::vector<std::string>{"tree.gramps", "tree.gramps.backup-20240102-030405"}));
}

// A Latin-1 file stays Latin-1; a character beyond it is written as a character reference.
TEST(GrampsWriter, ALatin1FileIsWrittenBackInLatin1)
{
    const XMLPatch::FixedClock clock(kNow);
    TempFolder folder;
    const fs::path file = folder / "tree.gramps";
    const std::string latin1 = replaceOnce(replaceOnce(kTree, R"(encoding="UTF-8")", R"(encoding="ISO-8859-1")"),
                                           "<first>Eva</first>", "<first>\xC9va</first>");
    writeBytes(file, latin1);
    PersonEdit edit;
    edit.personHandle = "_p1";
    edit.firstName = "J\xC3\xB6rg \xC5\x81";  // "Jörg Ł"
    const std::vector<TreeOperation> operations{edit};
    GrampsWriter::save(operations, file, environment(folder));

    const std::string written = readBytes(file);
    EXPECT_NE(written.find("<first>J\xF6rg &#321;</first>"), std::string::npos) << written;
    EXPECT_NE(written.find("<first>\xC9va</first>"), std::string::npos);
    const DatabasePtr reread = GrampsParser::parse(written, "Family Tree");
    EXPECT_EQ(reread->person("_p1")->firstName, "J\xC3\xB6rg \xC5\x81");
    EXPECT_EQ(reread->person("_p2")->firstName, "\xC3\x89va");
    EXPECT_TRUE(validatesAgainstSchema(file));
}

// UTF-8 text in a Unicode encoding of `unitBytes`-byte code units (2: UTF-16, surrogate pairs
// beyond U+FFFF; 4: UTF-32), little- or big-endian, without a byte-order mark.
std::string inUnicode(std::string_view utf8, int unitBytes, bool little)
{
    std::string out;
    const auto put = [&](char32_t unit) {
        for (int k = 0; k < unitBytes; ++k)
            out += static_cast<char>((unit >> (8 * (little ? k : unitBytes - 1 - k))) & 0xFF);
    };
    for (std::size_t at = 0; at < utf8.size();) {
        const char32_t c = Text::nextCodePoint(utf8, at);
        if (unitBytes == 2 && c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

// UTF-8 text in Latin-1, a character beyond it as a decimal character reference.
std::string inLatin1(std::string_view utf8)
{
    std::string out;
    for (std::size_t at = 0; at < utf8.size();) {
        const char32_t c = Text::nextCodePoint(utf8, at);
        out += c <= 0xFF ? std::string(1, static_cast<char>(c))
                         : "&#" + std::to_string(static_cast<std::uint32_t>(c)) + ";";
    }
    return out;
}

// Every encoding a Gramps file can come in is written back in that encoding, byte-order mark
// and all, only the edited bytes changed: characters beyond U+FFFF as surrogate pairs in UTF-16,
// and characters Latin-1 lacks as character references. The unchanged record holds such
// characters too, and keeps its bytes.
TEST(GrampsWriter, EveryEncodingIsWrittenBackAsItWas)
{
    const XMLPatch::FixedClock clock(kNow);
    struct Form {
        const char* name;
        const char* declared;  // the declaration's encoding name
        std::string (*encode)(std::string_view utf8);
    };
    const std::vector<Form> forms{
        {"UTF-16LE with a mark", "UTF-16", [](std::string_view s) { return "\xFF\xFE" + inUnicode(s, 2, true); }},
        {"UTF-16BE with a mark", "UTF-16", [](std::string_view s) { return "\xFE\xFF" + inUnicode(s, 2, false); }},
        // Without a mark, the layout of "<?" in the first bytes tells the byte order.
        {"UTF-16LE without a mark", "UTF-16", [](std::string_view s) { return inUnicode(s, 2, true); }},
        {"UTF-16BE without a mark", "UTF-16", [](std::string_view s) { return inUnicode(s, 2, false); }},
        {"UTF-32LE with a mark", "UTF-32",
         [](std::string_view s) { return std::string("\xFF\xFE\0\0", 4) + inUnicode(s, 4, true); }},
        {"UTF-32BE with a mark", "UTF-32",
         [](std::string_view s) { return std::string("\0\0\xFE\xFF", 4) + inUnicode(s, 4, false); }},
        {"Latin-1", "ISO-8859-1", [](std::string_view s) { return inLatin1(s); }},
    };
    // "Jörg Ł 😀", a zero-width joiner after the Ł.
    const std::string edited = "J\xC3\xB6rg \xC5\x81\xE2\x80\x8D \xF0\x9F\x98\x80";
    const std::string untouched = "\xC3\x89va \xF0\x9F\x8C\xB3";  // "Éva 🌳"
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const std::string tree =
            replaceOnce(replaceOnce(kTree, R"(encoding="UTF-8")", std::string("encoding=\"") + form.declared + "\""),
                        "<first>Eva</first>", "<first>" + untouched + "</first>");
        std::string expected = replaceOnce(tree, R"(<person handle="_p1" change="100" id="I0001">)",
                                           R"(<person handle="_p1" id="I0001" change="1700000000">)");
        expected = replaceOnce(expected, "<first>Hans</first>", "<first>" + edited + "</first>");
        TempFolder folder;
        const fs::path file = folder / "tree.gramps";
        writeBytes(file, form.encode(tree));
        PersonEdit edit;
        edit.personHandle = "_p1";
        edit.firstName = edited;
        const std::vector<TreeOperation> operations{edit};
        GrampsWriter::save(operations, file, environment(folder));

        const std::string written = readBytes(file);
        EXPECT_EQ(written, form.encode(expected));
        const DatabasePtr reread = GrampsParser::parse(written, "Family Tree");
        EXPECT_EQ(reread->person("_p1")->firstName, edited);
        EXPECT_EQ(reread->person("_p2")->firstName, untouched);
    }
}

TEST(GrampsWriter, AnEmptySaveReadsAndWritesNothing)
{
    TempFolder folder;
    const fs::path missing = folder / "absent.gramps";
    const GrampsWriter::SaveOutcome outcome = GrampsWriter::save({}, missing, environment(folder));
    EXPECT_EQ(outcome.appliedOperations, 0);
    EXPECT_FALSE(outcome.backupPath.has_value());
    EXPECT_TRUE(listFolder(folder.path()).empty());
}

// Attribute values and text written by the writer are escaped; untouched escaping stays.
TEST(GrampsWriter, WrittenTextIsEscapedAndReadsBackTheSame)
{
    const XMLPatch::FixedClock clock(kNow);
    TempFolder folder;
    const fs::path file = folder / "tree.gramps";
    writeBytes(file, kTree);
    PersonEdit edit;
    edit.personHandle = "_p2";
    edit.firstName = "Eva <\"Evi\"> & 'Co'";
    const std::vector<TreeOperation> operations{edit};
    GrampsWriter::save(operations, file, environment(folder));

    const std::string written = readBytes(file);
    EXPECT_NE(written.find("<first>Eva &lt;\"Evi\"&gt; &amp; 'Co'</first>"), std::string::npos) << written;
    EXPECT_NE(written.find("Birth of &quot;Hans&quot; &amp; more"), std::string::npos);
    const DatabasePtr reread = GrampsParser::parse(written, "Family Tree");
    EXPECT_EQ(reread->person("_p2")->firstName, "Eva <\"Evi\"> & 'Co'");
    EXPECT_TRUE(validatesAgainstSchema(file));
}

// A save that is refused leaves the file as it was and writes no backup anywhere.
TEST(GrampsWriter, RefusedSavesWriteNothing)
{
    const XMLPatch::FixedClock clock(kNow);
    PersonEdit controlCharacter = genderEdit("_p1", Gender::female);
    controlCharacter.noteText = "line\x01";
    struct Case {
        const char* name;
        std::string content;
        std::vector<TreeOperation> operations;
        std::string expectedMessage;
    };
    const std::vector<Case> cases{
        {"unknown person",
         kTree,
         {genderEdit("_gone", Gender::female)},
         "The person _gone is no longer present in the file on disk. Reload the file and try again."},
        {"control character",
         kTree,
         {controlCharacter},
         "The note contains control characters that a Gramps file cannot hold. Remove them and try again. "
         "Nothing was written."},
        {"handle taken",
         kTree,
         {TreeOps::CreatePerson{{"_p2", "I0100"}, "New", "Person", Gender::male}},
         "A new record cannot be added because the file on disk already holds a record with the handle _p2. "
         "Reload the file and try again. Nothing was written."},
        {"other root",
         "<?xml version=\"1.0\"?>\n<tree><people/></tree>\n",
         {genderEdit("_p1", Gender::female)},
         "Only Gramps XML files (.gramps) can be edited in place. GEDCOM files are read-only in Quillomet."},
        {"GEDCOM",
         "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Hans /Berg/\n0 TRLR\n",
         {genderEdit("_p1", Gender::female)},
         "The Gramps file could not be re-read for editing; its XML structure is invalid."},
        {"damaged gzip", Gzip::compress(kTree)->substr(0, 40), {genderEdit("_p1", Gender::female)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const fs::path file = folder / "tree.gramps";
        writeBytes(file, c.content);
        try {
            GrampsWriter::save(c.operations, file, environment(folder));
            ADD_FAILURE() << "saved";
        } catch (const QuillometError& error) {
            if (!c.expectedMessage.empty()) {
                EXPECT_EQ(error.message(), c.expectedMessage);
            }
        }
        EXPECT_EQ(readBytes(file), c.content);
        EXPECT_EQ(listFolder(folder.path()), std::vector<std::string>{"tree.gramps"});
    }
}

// A refusal by the safety check comes after the patched text was made (and, for a gzip file,
// while it is being compressed again): the file and the backup folder stay as they were.
TEST(GrampsWriter, ASaveTheSafetyCheckRefusesWritesNothingInEveryFileForm)
{
    const XMLPatch::FixedClock clock(kNow);
    // A carriage return inside a name does not read back as typed, which only the read-back of
    // the patched text shows.
    PersonEdit edit;
    edit.personHandle = "_p1";
    edit.firstName = "Ole\rOlsen";
    const std::vector<TreeOperation> operations{edit};
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "gzip" : "plain");
        const std::string content = compressed ? *Gzip::compress(kTree) : kTree;
        TempFolder folder;
        const fs::path file = folder / "tree.gramps";
        writeBytes(file, content);
        try {
            GrampsWriter::save(operations, file, environment(folder));
            ADD_FAILURE() << "saved";
        } catch (const GrampsWriteError& error) {
            EXPECT_EQ(error.message(),
                      "Safety check failed, nothing was written: first name of I0001 did not take effect");
        }
        EXPECT_EQ(readBytes(file), content);
        EXPECT_EQ(listFolder(folder.path()), std::vector<std::string>{"tree.gramps"});
    }
}

TEST(GrampsWriter, BackupsNeverReplaceEachOther)
{
    const XMLPatch::FixedClock clock(kNow);
    TempFolder folder;
    const fs::path file = folder / "tree.gramps";
    writeBytes(file, kTree);
    std::vector<std::string> contents{kTree};
    const Gender genders[] = {Gender::female, Gender::male, Gender::female};
    for (const Gender gender : genders) {
        const std::vector<TreeOperation> operations{genderEdit("_p1", gender)};
        GrampsWriter::save(operations, file, environment(folder));
        contents.push_back(readBytes(file));
    }
    const std::string name = "tree.gramps.backup-20240102-030405";
    EXPECT_EQ(readBytes(folder / name), contents[0]);
    EXPECT_EQ(readBytes(folder / (name + "-2")), contents[1]);
    EXPECT_EQ(readBytes(folder / (name + "-3")), contents[2]);
    EXPECT_EQ(listFolder(folder.path()).size(), 4u);
}

// The file-system layer with one step failing. Temporary files are told apart by name: the
// backup's carry ".backup-", the file's replacement does not.
class FaultyFileSystem : public GrampsWriter::FileSystem {
public:
    enum class Step {
        none,
        temporary,
        permissions,
        write,
        sync,
        close,
        rename,
        // The folder takes no new files: the file is written in place, where these fail.
        folderRefuses,
        reserve,
        writeInPlace,
        writeInPlaceAndRestore,
    };

    Step failing = Step::none;
    bool backupsFail = false;       // every backup write fails, in both folders
    bool ownFolderRefuses = false;  // the file's folder takes no backup
    fs::path ownFolder;
    int inPlaceOpens = 0;

    std::error_code createTemporary(const fs::path& folder, std::string_view prefix, int& descriptor,
                                    fs::path& created) override
    {
        const bool backup = std::string_view(prefix).find(".backup-") != std::string_view::npos;
        const bool folderRefuses = failing >= Step::folderRefuses;
        if (backup && (backupsFail || ((ownFolderRefuses || folderRefuses) && folder == ownFolder)))
            return std::make_error_code(std::errc::permission_denied);
        if (!backup && failing == Step::temporary)
            return std::make_error_code(std::errc::no_space_on_device);
        if (!backup && folderRefuses)
            return std::make_error_code(std::errc::permission_denied);
        const std::error_code error = FileSystem::createTemporary(folder, prefix, descriptor, created);
        if (!error && !backup)
            replacement = descriptor;
        return error;
    }
    std::error_code setPermissions(int descriptor, unsigned mode) override
    {
        if (descriptor == replacement && failing == Step::permissions)
            return std::make_error_code(std::errc::operation_not_permitted);
        return FileSystem::setPermissions(descriptor, mode);
    }
    std::error_code writeAll(int descriptor, std::string_view bytes) override
    {
        const bool tornInPlace = descriptor == direct && (failing == Step::writeInPlaceAndRestore ||
                                                          (failing == Step::writeInPlace && ++directWrites == 1));
        if ((descriptor == replacement && failing == Step::write) || tornInPlace) {
            // A torn write: half of the new bytes reach the file.
            FileSystem::writeAll(descriptor, bytes.substr(0, bytes.size() / 2));
            return std::make_error_code(std::errc::io_error);
        }
        return FileSystem::writeAll(descriptor, bytes);
    }
    std::error_code sync(int descriptor) override
    {
        if (descriptor == replacement && failing == Step::sync)
            return std::make_error_code(std::errc::io_error);
        return FileSystem::sync(descriptor);
    }
    std::error_code close(int descriptor) override
    {
        const bool fail = descriptor == replacement && failing == Step::close;
        const std::error_code error = FileSystem::close(descriptor);
        if (descriptor == replacement)
            replacement = -1;
        if (descriptor == direct)
            direct = -1;
        return fail ? std::make_error_code(std::errc::io_error) : error;
    }
    std::error_code rename(const fs::path& from, const fs::path& to) override
    {
        if (failing == Step::rename)
            return std::make_error_code(std::errc::device_or_resource_busy);
        return FileSystem::rename(from, to);
    }
    std::error_code openForUpdate(const fs::path& file, int& descriptor, RegularFile::Status& status) override
    {
        ++inPlaceOpens;
        const std::error_code error = FileSystem::openForUpdate(file, descriptor, status);
        if (!error)
            direct = descriptor;
        return error;
    }
    std::error_code reserve(int descriptor, std::int64_t size) override
    {
        if (failing == Step::reserve)
            return std::make_error_code(std::errc::no_space_on_device);
        return FileSystem::reserve(descriptor, size);
    }

private:
    int replacement = -1;
    int direct = -1;
    int directWrites = 0;
};

// Whatever step of the write fails, the file is afterwards either exactly the old or exactly the
// new content, never anything in between; the message says which, no temporary file is left
// behind, and a backup stays only where the file was written or is damaged. The file is written
// in place only when its folder takes no new file, and then only with a backup.
TEST(GrampsWriter, AFailingWriteStepLeavesTheOldOrTheNewFile)
{
    using Step = FaultyFileSystem::Step;
    const XMLPatch::FixedClock clock(kNow);
    enum class Left { unchanged, written, damaged };
    struct Case {
        Step step;
        bool backupsFail;
        Left left;
        bool inPlace;  // the file itself was opened for writing
    };
    const std::vector<Case> cases{
        // No new file beside the old one: nothing else is tried.
        {Step::temporary, false, Left::unchanged, false},
        {Step::permissions, false, Left::unchanged, false},
        {Step::write, false, Left::unchanged, false},
        {Step::sync, false, Left::unchanged, false},
        {Step::close, false, Left::unchanged, false},
        {Step::rename, false, Left::unchanged, false},
        // A folder that takes no new files: written in place behind a backup.
        {Step::folderRefuses, false, Left::written, true},
        {Step::folderRefuses, true, Left::unchanged, false},
        {Step::reserve, false, Left::unchanged, true},
        // The in-place write fails: the old bytes are put back, or the backup is named.
        {Step::writeInPlace, false, Left::unchanged, true},
        {Step::writeInPlaceAndRestore, false, Left::damaged, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(c.step) << " backups fail " << c.backupsFail);
        TempFolder folder;
        const fs::path file = folder / "tree.gramps";
        writeBytes(file, kTree);
        FaultyFileSystem fileSystem;
        fileSystem.failing = c.step;
        fileSystem.backupsFail = c.backupsFail;
        fileSystem.ownFolder = folder.path();
        const std::vector<TreeOperation> operations{genderEdit("_p1", Gender::female)};
        std::optional<fs::path> backup;
        try {
            backup = GrampsWriter::save(operations, file, environment(folder, &fileSystem)).backupPath;
            EXPECT_EQ(c.left, Left::written);
            EXPECT_TRUE(backup.has_value());
        } catch (const GrampsWriteError& error) {
            EXPECT_EQ(error.code(), GrampsWriteErrorCode::writeFailed);
            const std::string fallback =
                (folder / "support/Quillomet/Backups/tree.gramps.backup-20240102-030405").string();
            if (c.left == Left::damaged) {
                EXPECT_NE(error.message().find("The file is damaged; its previous content is kept in the backup " +
                                               fallback + "."),
                          std::string::npos)
                    << error.message();
                backup = fallback;
            } else {
                EXPECT_EQ(c.left, Left::unchanged) << error.message();
                EXPECT_TRUE(error.message().ends_with(" The file is unchanged.")) << error.message();
            }
        }
        if (c.left != Left::damaged) {
            EXPECT_EQ(readBytes(file), c.left == Left::written ? genderEditedTree() : kTree);
        }
        EXPECT_EQ(fileSystem.inPlaceOpens > 0, c.inPlace);
        // Only the file, the backup that a written or damaged file needs, and the fallback
        // folder where it was made.
        std::vector<std::string> names = listFolder(folder.path());
        std::erase(names, "support");
        EXPECT_EQ(names, std::vector<std::string>{"tree.gramps"});
        const fs::path fallback = folder / "support/Quillomet/Backups";
        EXPECT_EQ(listFolder(fallback).size(), c.left == Left::unchanged ? 0u : 1u);
        if (backup) {
            EXPECT_EQ(readBytes(*backup), kTree);
        }
    }
}

TEST(GrampsWriter, ABackupTheFoldersRefuseGoesToTheFallbackFolder)
{
    const XMLPatch::FixedClock clock(kNow);
    TempFolder folder;
    const fs::path file = folder / "tree.gramps";
    writeBytes(file, kTree);
    FaultyFileSystem fileSystem;
    fileSystem.ownFolderRefuses = true;
    fileSystem.ownFolder = folder.path();
    const std::vector<TreeOperation> operations{genderEdit("_p1", Gender::female)};
    const auto outcome = GrampsWriter::save(operations, file, environment(folder, &fileSystem));
    const fs::path expected = folder / "support/Quillomet/Backups/tree.gramps.backup-20240102-030405";
    ASSERT_TRUE(outcome.backupPath.has_value());
    EXPECT_EQ(*outcome.backupPath, expected);
    EXPECT_EQ(readBytes(expected), kTree);
    EXPECT_EQ(readBytes(file), genderEditedTree());

    // Neither folder takes it: the save still goes through, without a backup.
    writeBytes(file, kTree);
    fileSystem.backupsFail = true;
    const auto unbacked = GrampsWriter::save(operations, file, environment(folder, &fileSystem));
    EXPECT_FALSE(unbacked.backupPath.has_value());
    EXPECT_EQ(readBytes(file), genderEditedTree());
}

// The same with a folder that is really read-only (not for the superuser, who may write anyway).
TEST(GrampsWriter, AReadOnlyFolderSendsTheBackupToTheFallbackFolder)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into read-only folders";
    const XMLPatch::FixedClock clock(kNow);
    TempFolder folder;
    const fs::path shared = folder / "shared";
    fs::create_directory(shared);
    const fs::path file = shared / "tree.gramps";
    writeBytes(file, kTree);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_exec);
    const std::vector<TreeOperation> operations{genderEdit("_p1", Gender::female)};
    const auto outcome = GrampsWriter::save(operations, file, environment(folder));
    ASSERT_TRUE(outcome.backupPath.has_value());
    EXPECT_EQ(outcome.backupPath->parent_path(), folder / "support/Quillomet/Backups");
    EXPECT_EQ(readBytes(*outcome.backupPath), kTree);
    EXPECT_EQ(readBytes(file), genderEditedTree());  // written in place, the folder takes no new file
}

// A linked file is replaced at its target, keeps its permissions, and the link stays a link.
TEST(GrampsWriter, ALinkedFileIsWrittenAtItsTargetWithItsPermissions)
{
    const XMLPatch::FixedClock clock(kNow);
    TempFolder folder;
    fs::create_directory(folder / "real");
    const fs::path target = folder / "real/tree.gramps";
    const fs::path link = folder / "tree.gramps";
    writeBytes(target, kTree);
    ::chmod(target.c_str(), 0640);
    fs::create_symlink(target, link);

    const std::vector<TreeOperation> operations{genderEdit("_p1", Gender::female)};
    GrampsWriter::save(operations, link, environment(folder));

    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readBytes(target), genderEditedTree());
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(listFolder(folder / "real"), std::vector<std::string>{"tree.gramps"});
}

TEST(GrampsWriter, AFileThatCannotBeReadIsReported)
{
    TempFolder folder;
    const std::vector<TreeOperation> operations{genderEdit("_p1", Gender::female)};
    try {
        GrampsWriter::save(operations, folder / "absent.gramps", environment(folder));
        ADD_FAILURE() << "saved";
    } catch (const GrampsWriteError& error) {
        EXPECT_EQ(error.code(), GrampsWriteErrorCode::readFailed);
        EXPECT_NE(error.message().find("absent.gramps"), std::string::npos);
    }
    EXPECT_TRUE(listFolder(folder.path()).empty());
}

// The untouched parts of the document are copied byte for byte even where a re-serialisation
// would write them differently (single quotes, spaces in tags, long empty elements).
TEST(GrampsWriter, PatchKeepsTheBytesOfEverythingUntouched)
{
    const XMLPatch::FixedClock clock(kNow);
    const std::string odd =
        replaceOnce(replaceOnce(kTree, R"(<rel type="Married"/>)", R"(<rel  type='Married' ></rel>)"),
                    R"(<eventref hlink="_e1" role="Primary"/>)", R"(<eventref hlink='_e1' role="Primary" />)");
    const std::vector<TreeOperation> operations{genderEdit("_p2", Gender::male)};
    std::string expected = replaceOnce(odd, R"(<person handle="_p2" change="100" id="I0002">)",
                                       R"(<person handle="_p2" id="I0002" change="1700000000">)");
    expected = replaceOnce(expected, "<gender>F</gender>\n      <name type=\"Birth Name\">\n        <first>Eva",
                           "<gender>M</gender>\n      <name type=\"Birth Name\">\n        <first>Eva");
    EXPECT_EQ(GrampsWriter::patch(odd, operations), expected);
}

}  // namespace
