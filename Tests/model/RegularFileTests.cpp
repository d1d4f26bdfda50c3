#include "model/shared/RegularFile.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::string patterned(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 4096) % 251);
    return bytes;
}

}  // namespace

// A file reads back byte for byte whatever its size, also a large one whose buffer is asked of
// the system piece by piece ahead of the reads (sizes around that limit, across several pieces,
// and not a whole number of pages).
TEST(RegularFile, readsEveryByteOfFilesOfAnySize)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quillomet-regular-file-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    constexpr std::size_t mebibyte = std::size_t{1} << 20;
    for (const std::size_t size :
         std::vector<std::size_t>{0, 1, 8 * mebibyte - 1, 8 * mebibyte, 11 * mebibyte + 4097, 25 * mebibyte + 5}) {
        SCOPED_TRACE(size);
        const std::filesystem::path file = folder / "tree.ged";
        const std::string written = patterned(size);
        std::ofstream(file, std::ios::binary).write(written.data(), static_cast<std::streamsize>(size));
        std::string read = "left over";
        RegularFile::Status status;
        ASSERT_FALSE(RegularFile::read(file, read, status));
        EXPECT_EQ(status.size, static_cast<std::int64_t>(size));
        EXPECT_TRUE(read == written);
    }
    std::filesystem::remove_all(folder);
}
