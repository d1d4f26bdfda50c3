// When the program starts itself again for a big tree, and what it passes on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "app/HeapStart.hpp"

namespace {

TEST(HeapStart, onlyABigTreeWithHugePagesOnRequestAndNoChoiceMadeStartsAgain)
{
    // The limit itself already counts as big: one byte less gives no new start.
    constexpr std::uint64_t big = HeapStart::bigTreeBytes;
    // This is how Linux lists its modes for transparent huge pages; the brackets mark the one in
    // force.
    const char* const offered = "always [madvise] never\n";
    struct Case {
        const char* current;
        const char* modes;
        std::uint64_t weight;
        // The value to start again with, or nothing when the program should go on as it is.
        std::optional<std::string> expected;
    };
    // An unset and an empty setting give the same result. An existing one is extended after a
    // colon, so arena_max=2 stays in front of the added hugetlb=1.
    const Case cases[] = {
        {nullptr, offered, big - 1, std::nullopt},
        {nullptr, offered, big, "glibc.malloc.hugetlb=1"},
        {"", offered, big, "glibc.malloc.hugetlb=1"},
        {nullptr, "[always] madvise never\n", big, "glibc.malloc.hugetlb=1"},
        {nullptr, "always madvise [never]\n", big, std::nullopt},
        {nullptr, "", big, std::nullopt},  // the system does not say
        // Other settings are kept; a choice about huge pages, whichever, is the user's.
        {"glibc.malloc.arena_max=2", offered, big, "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", offered, big, std::nullopt},
        {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", offered, big, std::nullopt},
    };
    for (const Case& c : cases) {
        // A std::string must not be built from a null pointer, so an unset value gets a label of
        // its own.
        SCOPED_TRACE(std::string(c.current ? c.current : "(unset)") + " | " + c.modes + " | " + std::to_string(c.weight));
        EXPECT_EQ(HeapStart::tunablesToStartWith(c.current, c.modes, c.weight), c.expected);
    }
}

TEST(HeapStart, aFileWeighsItsSizeACompressedOneEightTimesThatAndAnythingElseNothing)
{
    // The process number keeps test runs at the same time out of each other's folders.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quillomet-heap-start-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto write = [&](const char* name, const std::string& bytes, std::uintmax_t size) {
        const std::filesystem::path file = folder / name;
        // The temporary stream is closed at the end of this statement, so the first bytes are
        // written before the file is stretched to its full size.
        std::ofstream(file, std::ios::binary) << bytes;
        std::filesystem::resize_file(file, size);  // the rest as a hole
        return file.string();
    };
    EXPECT_EQ(HeapStart::weightOf(write("tree.ged", "0 HEAD\n", 1000).c_str()), 1000u);
    // The gzip signature decides: 3000 bytes count as 3000 * 8 = 24000.
    EXPECT_EQ(HeapStart::weightOf(write("tree.gramps", "\x1f\x8b\x08", 3000).c_str()), 24000u);
    EXPECT_EQ(HeapStart::weightOf(write("tree.zip", "PK\x03\x04", 5000).c_str()), 40000u);
    EXPECT_EQ(HeapStart::weightOf(write("tree.gedz", "", 6000).c_str()), 48000u);  // an archive by its name
    EXPECT_EQ(HeapStart::weightOf(write("empty.ged", "", 0).c_str()), 0u);
    EXPECT_EQ(HeapStart::weightOf((folder / "missing.ged").c_str()), 0u);
    EXPECT_EQ(HeapStart::weightOf(folder.c_str()), 0u);
    // A pipe nobody writes to is weighed without waiting for a writer.
    const std::filesystem::path pipe = folder / "pipe.ged";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opening a pipe for reading normally blocks until someone opens it for writing, which would
    // hang the program at its start.
    EXPECT_EQ(HeapStart::weightOf(pipe.c_str()), 0u);
    std::filesystem::remove_all(folder);
}

TEST(HeapStart, theProgramStartedAgainPutsTheSettingBackAndASmallTreeChangesNothing)
{
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
    GTEST_SKIP() << "the heap's huge-page setting is not used with this allocator";
#else
    const char* before = std::getenv("GLIBC_TUNABLES");
    // The value is copied because the pointer from getenv may no longer hold once the variable is
    // set again.
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    char program[] = "quillomet";
    char* argv[] = {program, nullptr};

    ::setenv("QUILLOMET_TUNABLES_BEFORE_START", "set:glibc.malloc.arena_max=2", 1);
    ::setenv("GLIBC_TUNABLES", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1", 1);
    // The text after "set:" is the value from before the new start. It replaces the current
    // setting, and the marker is removed, so that child processes inherit neither the addition nor
    // the marker.
    HeapStart::startAgainForBigTrees(1, argv);
    ASSERT_NE(std::getenv("GLIBC_TUNABLES"), nullptr);
    EXPECT_STREQ(std::getenv("GLIBC_TUNABLES"), "glibc.malloc.arena_max=2");
    EXPECT_EQ(std::getenv("QUILLOMET_TUNABLES_BEFORE_START"), nullptr);

    ::setenv("QUILLOMET_TUNABLES_BEFORE_START", "unset", 1);
    ::setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 1);
    // With the marker "unset" there was no setting before, so the variable is removed entirely
    // instead of being left empty.
    HeapStart::startAgainForBigTrees(1, argv);
    EXPECT_EQ(std::getenv("GLIBC_TUNABLES"), nullptr);
    EXPECT_EQ(std::getenv("QUILLOMET_TUNABLES_BEFORE_START"), nullptr);

    // A small file named: the program goes on as it is, its environment untouched.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("quillomet-heap-start-small-" + std::to_string(::getpid()) + ".ged");
    std::ofstream(file) << "0 HEAD\n0 TRLR\n";
    std::string path = file.string();
    char* withFile[] = {program, path.data(), nullptr};
    // Both variables are absent at this point, so the two checks would notice a setting or a
    // marker made for the small file.
    HeapStart::startAgainForBigTrees(2, withFile);
    EXPECT_EQ(std::getenv("GLIBC_TUNABLES"), nullptr);
    EXPECT_EQ(std::getenv("QUILLOMET_TUNABLES_BEFORE_START"), nullptr);
    std::filesystem::remove(file);

    // If there was no setting at the beginning, nothing is left to do, since the steps above end
    // with the variable unset.
    if (saved)
        ::setenv("GLIBC_TUNABLES", saved->c_str(), 1);
#endif
}

}  // namespace
