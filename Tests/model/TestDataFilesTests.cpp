// Every real family-tree file of the shared test data loads through the import front door, plain,
// gzip-compressed and inside a ZIP archive, with the number of people the file holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ZipTestSupport.hpp"
#include "model/GenealogyImporter.hpp"
#include "model/shared/Gzip.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path testData = QUILLOMET_TESTDATA;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The number of "0 @X@ INDI" lines. UTF-16 files are counted on their bytes without the NULs,
// which leaves their ASCII record lines intact.
std::size_t countIndividualRecords(std::string text)
{
    if (text.find('\0') != std::string::npos)
        std::erase(text, '\0');
    std::size_t count = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.starts_with("0 @")) {
            const std::size_t close = line.find('@', 3);
            if (close != std::string_view::npos && line.substr(close + 1).starts_with(" INDI"))
                ++count;
        }
        start = end + 1;
    }
    return count;
}

struct DataFile {
    fs::path path;
    std::size_t people;
};

std::vector<DataFile> allDataFiles()
{
    std::vector<DataFile> files = {
        {testData / "gramps/example.gramps", 2157},  {testData / "gramps/data.gramps", 60},
        {testData / "gedcom/gramps-sample.ged", 42}, {testData / "gedcom/royal92.ged", 3010},
        {testData / "gedcom/Queen.ged", 4683},       {testData / "gedcom/555SAMPLE.GED", 3},
        {testData / "gedcom/555SAMPLE16LE.GED", 3},  {testData / "gedcom/555SAMPLE16BE.GED", 3},
        {testData / "gedcom/MINIMAL555.GED", 0},     {testData / "gedcom/REMARR.GED", 3},
        {testData / "gedcom/SSMARR.GED", 2},
    };
    std::vector<fs::path> conformance;
    for (const auto& entry : fs::directory_iterator(testData / "gedcom/conformance-5"))
        if (entry.path().extension() == ".ged")
            conformance.push_back(entry.path());
    std::sort(conformance.begin(), conformance.end());
    for (const auto& path : conformance)
        files.push_back({path, countIndividualRecords(readFile(path))});
    return files;
}

class TestDataFiles : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(temporary.leftoverExtractionFolders(), std::vector<std::string>{}); }
    ZipTestSupport::PrivateTemporaryDirectory temporary;
};

TEST_F(TestDataFiles, EveryFileLoadsPlainCompressedAndArchivedWithItsPeople)
{
    const std::vector<DataFile> files = allDataFiles();
    ASSERT_GT(files.size(), 30u) << "test data not found at " << testData;
    for (const DataFile& file : files) {
        const std::string name = file.path.filename().string();
        SCOPED_TRACE(name);
        const std::string bytes = readFile(file.path);
        ASSERT_FALSE(bytes.empty());
        // Each failure is reported and the next file is tried, so one run names every bad file.
        const auto load = [&](std::string_view data, std::string_view filename, const char* variant) {
            try {
                return GenealogyImporter::importData(data, filename);
            } catch (const QuillometError& error) {
                ADD_FAILURE() << variant << ": " << error.what();
                return DatabasePtr();
            }
        };

        const DatabasePtr plain = load(bytes, name, "plain");
        if (!plain)
            continue;
        EXPECT_EQ(plain->peopleByHandle.size(), file.people);
        EXPECT_EQ(plain->allPeople.size(), file.people);

        // Taking the bytes over frees them before the tree is built: nothing read may point into them.
        try {
            const DatabasePtr taken = GenealogyImporter::importTakingBytes(std::string(bytes), name);
            EXPECT_EQ(taken->peopleByHandle, plain->peopleByHandle);
            EXPECT_EQ(taken->familiesByHandle, plain->familiesByHandle);
            EXPECT_EQ(taken->eventsByHandle, plain->eventsByHandle);
            EXPECT_EQ(taken->placesByHandle, plain->placesByHandle);
            EXPECT_EQ(taken->notesByHandle, plain->notesByHandle);
            EXPECT_EQ(taken->title, plain->title);
        } catch (const QuillometError& error) {
            ADD_FAILURE() << "taken: " << error.what();
        }

        if (const DatabasePtr compressed = load(Gzip::compress(bytes).value(), name, "gzip")) {
            EXPECT_EQ(compressed->peopleByHandle, plain->peopleByHandle);
            EXPECT_EQ(compressed->title, plain->title);
        }

        const std::string archive = ZipTestSupport::makeZip({{name, bytes}});
        const std::string archiveName = file.path.stem().string() + ".zip";
        if (file.people > 0) {
            if (const DatabasePtr archived = load(archive, archiveName, "zip")) {
                EXPECT_EQ(archived->peopleByHandle, plain->peopleByHandle);
                EXPECT_EQ(archived->title, plain->title);
            }
        } else {
            // An archive only yields a tree with people in it.
            try {
                GenealogyImporter::importData(archive, archiveName);
                ADD_FAILURE() << "zip: no error";
            } catch (const GenealogyImporter::ImportError& error) {
                EXPECT_EQ(error.code(), GenealogyImporter::ImportErrorCode::emptyArchive);
            }
        }
    }
}

TEST_F(TestDataFiles, KnownCountsOfTheConformanceFiles)
{
    // Guards the line counter above against counting nothing: these files are known to hold people.
    EXPECT_EQ(countIndividualRecords(readFile(testData / "gedcom/conformance-5/date-all.ged")), 9u);
    EXPECT_EQ(countIndividualRecords(readFile(testData / "gedcom/555SAMPLE16BE.GED")), 3u);
    EXPECT_EQ(countIndividualRecords(readFile(testData / "gedcom/Queen.ged")), 4683u);
}

}  // namespace
