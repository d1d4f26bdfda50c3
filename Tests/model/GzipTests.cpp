#include "model/shared/Gzip.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that do not compress, so that the compressed form spans several inflate chunks.
std::string noise(std::size_t size)
{
    std::mt19937 random(42);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    return bytes;
}

std::optional<Gzip::ErrorCode> decompressError(std::string_view data, std::string* message = nullptr)
{
    try {
        (void)Gzip::decompress(data);
        return std::nullopt;
    } catch (const Gzip::Error& error) {
        if (message)
            *message = error.message();
        return error.code();
    }
}

TEST(Gzip, EmptyBuffersStayEmpty)
{
    const std::optional<std::string> compressed = Gzip::compress("");
    ASSERT_TRUE(compressed);
    EXPECT_EQ(*compressed, "");
    EXPECT_EQ(Gzip::decompress(""), "");
}

TEST(Gzip, RoundTripAtDefaultLevel)
{
    const std::string gramps = readFile(QUILLOMET_TESTDATA "/gramps/example.gramps");
    ASSERT_GT(gramps.size(), 100000u);
    const std::vector<std::string> inputs = {
        "x",
        std::string("a\0b\0c", 5),
        std::string(1'000'000, 'A'),  // inflates to far more than one chunk per call
        noise(400'000),
        gramps,
    };
    for (const std::string& input : inputs) {
        const std::optional<std::string> compressed = Gzip::compress(input, -1);
        ASSERT_TRUE(compressed) << input.size();
        EXPECT_TRUE(Gzip::isGzip(*compressed));
        EXPECT_EQ(Gzip::decompress(*compressed), input) << input.size();
    }
    for (int level : {0, 1, 9}) {
        const std::optional<std::string> compressed = Gzip::compress(gramps, level);
        ASSERT_TRUE(compressed) << level;
        EXPECT_EQ(Gzip::decompress(*compressed), gramps) << level;
    }
    EXPECT_EQ(Gzip::compress("data", 42), std::nullopt);  // zlib refuses the level
}

TEST(Gzip, DamagedInputIsReportedWithItsCase)
{
    const std::string compressedNoise = *Gzip::compress(noise(300'000));
    const std::string compressedText = *Gzip::compress(std::string(200'000, 'z') + "end");
    const std::string header("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10);

    struct Case {
        const char* what;
        std::string data;
        Gzip::ErrorCode code;
    };
    const std::vector<Case> cases = {
        {"cut in the middle", compressedNoise.substr(0, compressedNoise.size() / 2), Gzip::ErrorCode::truncatedStream},
        {"cut before the trailer", compressedText.substr(0, compressedText.size() - 8),
         Gzip::ErrorCode::truncatedStream},
        {"header only", header, Gzip::ErrorCode::truncatedStream},
        {"magic bytes only", std::string("\x1F\x8B", 2), Gzip::ErrorCode::truncatedStream},
        {"header then garbage", header + std::string(64, '\xFF'), Gzip::ErrorCode::corruptData},
        {"unknown method", std::string("\x1F\x8B\x07\x00\x00\x00\x00\x00\x00\x03", 10) + "abc",
         Gzip::ErrorCode::corruptData},
        {"not gzip at all", "<?xml version=\"1.0\"?>", Gzip::ErrorCode::corruptData},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decompressError(c.data), c.code) << c.what;

    std::string message;
    ASSERT_EQ(decompressError(compressedNoise.substr(0, 1000), &message), Gzip::ErrorCode::truncatedStream);
    EXPECT_EQ(message, "The compressed genealogy file ends unexpectedly and is incomplete.");
    ASSERT_EQ(decompressError(header + "garbage!garbage!", &message), Gzip::ErrorCode::corruptData);
    EXPECT_EQ(message, "The compressed genealogy data is damaged and cannot be read.");

    // A damaged checksum in the trailer is damage too.
    std::string badChecksum = compressedText;
    badChecksum[badChecksum.size() - 8] = static_cast<char>(badChecksum[badChecksum.size() - 8] ^ 0x01);
    EXPECT_EQ(decompressError(badChecksum), Gzip::ErrorCode::corruptData);
}

// A file of several members (concatenated files, parallel compressors) is read whole; bytes
// after the last member that start no member are ignored, as gzip does.
TEST(Gzip, EveryMemberIsInflated)
{
    const std::string first = *Gzip::compress("first member");
    const std::string second = *Gzip::compress("second member");
    EXPECT_EQ(Gzip::decompress(first + second), "first membersecond member");
    EXPECT_EQ(Gzip::decompress(first + second + first), "first membersecond memberfirst member");
    EXPECT_EQ(Gzip::decompress(first + "trailing junk"), "first member");
    EXPECT_EQ(Gzip::decompress(first + std::string(16, '\0')), "first member");
    EXPECT_EQ(decompressError(first + second.substr(0, second.size() - 9)), Gzip::ErrorCode::truncatedStream);
}

// A large input: text that repeats across far more than the compressor's blocks, with noise in
// between, of a length that is no multiple of a block.
std::string largeText()
{
    std::string text;
    std::mt19937 random(7);
    while (text.size() < 9'500'000) {
        text += "<person handle=\"_" + std::to_string(random() % 5000) + "\"><first>Ann</first></person>\n";
        if (random() % 50 == 0)
            text += noise(200 + random() % 3000);
    }
    return text.substr(0, 9'437'187);
}

std::uint32_t littleEndianAt(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// Large inputs are compressed in pieces side by side; the result is still one gzip member with
// the header zlib writes, the checksum and the length of the whole input.
TEST(Gzip, LargeInputsBecomeOneMember)
{
    const std::string text = largeText();
    const auto crc = static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    struct Case {
        int level;
        char extraFlags;
    };
    for (const Case c : {Case{-1, 0}, Case{0, 4}, Case{1, 4}, Case{6, 0}, Case{9, 2}}) {
        SCOPED_TRACE(c.level);
        const std::optional<std::string> compressed = Gzip::compress(text, c.level);
        ASSERT_TRUE(compressed);
        ASSERT_GT(compressed->size(), 18u);
        EXPECT_EQ(compressed->substr(0, 10),
                  std::string({'\x1F', '\x8B', '\x08', '\0', '\0', '\0', '\0', '\0', c.extraFlags, '\x03'}));
        EXPECT_EQ(littleEndianAt(*compressed, compressed->size() - 8), crc);
        EXPECT_EQ(littleEndianAt(*compressed, compressed->size() - 4), static_cast<std::uint32_t>(text.size()));
        EXPECT_EQ(Gzip::decompress(*compressed), text);
        EXPECT_EQ(Gzip::decompress(*compressed + *Gzip::compress("second member")), text + "second member");
        if (c.level != 0) {
            EXPECT_LT(compressed->size(), text.size() / 2);
        }
    }
    EXPECT_EQ(Gzip::compress(text, 42), std::nullopt);
    EXPECT_EQ(Gzip::compress(text, -2), std::nullopt);
}

// The inflated size a gzip trailer records is only where the output starts: after a second
// member it says nothing about the first.
TEST(Gzip, TheRecordedSizeIsOnlyAHint)
{
    const std::string large = largeText();
    const std::string small = "a small second member";
    EXPECT_EQ(Gzip::decompress(*Gzip::compress(large) + *Gzip::compress(small)), large + small);
    EXPECT_EQ(Gzip::decompress(*Gzip::compress(small) + *Gzip::compress(large)), small + large);
    const std::string noisy = noise(3'000'000);
    EXPECT_EQ(Gzip::decompress(*Gzip::compress(noisy, 0) + *Gzip::compress(small)), noisy + small);
    // A trailer that claims far more than the input can hold is not believed.
    std::string claimsMore = *Gzip::compress(large);
    for (std::size_t i = claimsMore.size() - 4; i < claimsMore.size(); ++i)
        claimsMore[i] = '\xFF';
    EXPECT_EQ(decompressError(claimsMore), Gzip::ErrorCode::corruptData) << "the length check fails at the end";

    // Into memory of the caller's that moves as it grows.
    std::vector<std::string> places;
    const std::size_t written =
        Gzip::decompress(*Gzip::compress(large) + *Gzip::compress(small), [&](std::size_t size) {
            std::string place(size, '\0');
            if (!places.empty())
                place.replace(0, places.back().size(), places.back());
            places.push_back(std::move(place));
            return places.back().data();
        });
    EXPECT_GT(places.size(), 1u);
    EXPECT_LE(places.size(), 2u);
    EXPECT_EQ(places.back().substr(0, written), large + small);
}

TEST(Gzip, RecognisesTheMagicBytes)
{
    struct Case {
        std::string data;
        bool isGzip;
    };
    const std::vector<Case> cases = {
        {"", false},
        {std::string("\x1F", 1), false},
        {std::string("\x1F\x8B", 2), true},
        {std::string("\x1F\x8B\x08", 3), true},
        {std::string("\x8B\x1F", 2), false},
        {"PK\x03\x04", false},
        {"<?xml", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Gzip::isGzip(c.data), c.isGzip) << testing::PrintToString(c.data);
}

}  // namespace
