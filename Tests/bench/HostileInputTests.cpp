// Compression bombs and cut downloads are refused with a clear message, without inflating or
// extracting beyond the bound; a valid file of several gzip members is read whole.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../model/ZipTestSupport.hpp"
#include "HostileInput.hpp"
#include "model/GenealogyImporter.hpp"
#include "model/ZipArchive.hpp"
#include "model/shared/Error.hpp"
#include "model/shared/Gzip.hpp"

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

std::string exampleTree()
{
    std::ifstream in(QUILLOMET_TESTDATA "/gramps/example.gramps", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The message of the error the import throws, or "" when it succeeds.
std::string importMessage(const std::string& bytes, const std::string& name)
{
    try {
        GenealogyImporter::importData(bytes, name);
    } catch (const QuillometError& error) {
        return error.message();
    }
    return "";
}

TEST(HostileInput, BombsStopAtTheBoundWithAClearMessage)
{
    const std::string gzipBomb = HostileInput::gzipBomb(1024 * kMiB);
    ASSERT_LT(gzipBomb.size(), 2 * kMiB);
    const std::size_t limit = Gzip::inflationLimit(gzipBomb.size());
    EXPECT_LT(limit, 200 * kMiB);

    std::size_t largestPlace = 0;
    try {
        Gzip::decompress(gzipBomb, [&](std::size_t size) {
            largestPlace = std::max(largestPlace, size);
            static std::string place;
            place.resize(size);
            return place.data();
        });
        ADD_FAILURE() << "the bomb was inflated";
    } catch (const Gzip::Error& error) {
        EXPECT_EQ(error.code(), Gzip::ErrorCode::tooLarge);
    }
    EXPECT_LE(largestPlace, limit) << "the trailer is believed no further than the bound";

    const std::string tooLarge = "far more than any family tree";
    for (const char* name : {"tree.gramps", "tree.ged", "tree.gz"})
        EXPECT_NE(importMessage(gzipBomb, name).find(tooLarge), std::string::npos) << name;

    // A ZIP bomb is refused by its listing, before anything is extracted; one whose listing
    // lies is stopped while it is extracted. Either way nothing stays behind.
    const ZipTestSupport::PrivateTemporaryDirectory temporary;
    const std::string honest = HostileInput::zipBomb(1024 * kMiB, "tree.gramps");
    ASSERT_LT(honest.size(), 2 * kMiB);
    const auto listed = ZipArchive::listing(honest);
    ASSERT_TRUE(listed);
    EXPECT_EQ(ZipArchive::listedTotal(*listed), 1024 * kMiB);
    const std::string lying = HostileInput::zipBomb(1024 * kMiB, "tree.gramps", 4096);
    for (const std::string* zip : {&honest, &lying}) {
        const auto start = std::chrono::steady_clock::now();
        const std::string message = importMessage(*zip, "tree.zip");
        EXPECT_NE(message.find("Failed to decompress genealogy archive"), std::string::npos) << message;
        EXPECT_NE(message.find(tooLarge), std::string::npos) << message;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_TRUE(temporary.leftoverExtractionFolders().empty());
    }
}

TEST(HostileInput, ACutDownloadEndsUnexpectedly)
{
    // Whatever the last bytes of the cut say as the recorded size, the output never takes
    // more room than the bound.
    const std::string compressed = *Gzip::compress(exampleTree());
    for (std::size_t cut = compressed.size() / 10; cut < compressed.size() - 8; cut += compressed.size() / 7) {
        EXPECT_EQ(importMessage(compressed.substr(0, cut), "tree.gramps"),
                  "The compressed genealogy file ends unexpectedly and is incomplete.")
            << cut;
        std::size_t largestPlace = 0;
        EXPECT_THROW(Gzip::decompress(compressed.substr(0, cut),
                                      [&](std::size_t size) {
                                          largestPlace = std::max(largestPlace, size);
                                          static std::string place;
                                          place.resize(size);
                                          return place.data();
                                      }),
                     Gzip::Error);
        EXPECT_LE(largestPlace, 32 * cut);
    }
}

TEST(HostileInput, ATreeOfSeveralGzipMembersIsReadWhole)
{
    const std::string xml = exampleTree();
    const std::size_t half = xml.size() / 2;
    const std::string members = *Gzip::compress(xml.substr(0, half)) + *Gzip::compress(xml.substr(half));
    const DatabasePtr database = GenealogyImporter::importData(members, "example.gramps");
    EXPECT_EQ(database->peopleByHandle.size(), 2157u);
}

TEST(HostileInput, ListingsOfDamagedArchivesAreCutShortNotOverread)
{
    const std::string archive = ZipTestSupport::makeZip({{"a.ged", "0 HEAD\n"}, {"b.gramps", "<database/>"}});
    const auto entries = ZipArchive::listing(archive);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[1].name, "b.gramps");
    EXPECT_EQ((*entries)[1].size, 11u);
    for (std::size_t cut = 0; cut < archive.size(); ++cut) {
        const auto partial = ZipArchive::listing(archive.substr(0, cut));
        if (partial) {
            EXPECT_LE(partial->size(), 2u);
        }
    }
    EXPECT_FALSE(ZipArchive::listing("not an archive"));
}

}  // namespace
