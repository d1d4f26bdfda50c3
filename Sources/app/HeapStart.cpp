#include "app/HeapStart.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/GenealogyImporter.hpp"
#include "model/shared/Gzip.hpp"

namespace HeapStart {

namespace {

constexpr const char* tunablesVariable = "GLIBC_TUNABLES";
constexpr const char* heapSetting = "glibc.malloc.hugetlb";
// Set for the program started again: "set:" and GLIBC_TUNABLES as it was, or "unset".
constexpr const char* previousVariable = "QUILLOMET_TUNABLES_BEFORE_START";

// Whether the reader inflates the file: gzip, or a ZIP archive by its first bytes or its name.
bool isCompressed(int descriptor, const char* path)
{
    char start[4] = {};
    const ssize_t count = ::pread(descriptor, start, sizeof start, 0);
    if (count <= 0)
        return false;
    const std::string_view head(start, static_cast<std::size_t>(count));
    return Gzip::isGzip(head) || GenealogyImporter::isArchive(head, std::filesystem::path(path).filename().string());
}

// Puts GLIBC_TUNABLES back as the marker says and clears the marker.
[[maybe_unused]] void restoreTunables(const char* previous)
{
    const std::string_view was(previous);
    constexpr std::string_view setPrefix = "set:";
    if (was.substr(0, setPrefix.size()) == setPrefix)
        ::setenv(tunablesVariable, std::string(was.substr(setPrefix.size())).c_str(), 1);
    else
        ::unsetenv(tunablesVariable);
    ::unsetenv(previousVariable);
}

}  // namespace

std::uint64_t weightOf(const char* path)
{
    // Without blocking: a pipe named on the command line has no size and is no big tree.
    const int descriptor = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return 0;
    struct stat info {};
    std::uint64_t weight = 0;
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        weight = static_cast<std::uint64_t>(info.st_size);
        if (isCompressed(descriptor, path))
            weight *= compressionAllowance;
    }
    ::close(descriptor);
    return weight;
}

std::optional<std::string> tunablesToStartWith(const char* current, std::string_view hugePageModes,
                                               std::uint64_t weight)
{
    if (weight < bigTreeBytes)
        return std::nullopt;
    // "always" or "madvise" chosen (in brackets) offer huge pages to a heap that asks for them.
    if (hugePageModes.find("[always]") == std::string_view::npos &&
        hugePageModes.find("[madvise]") == std::string_view::npos)
        return std::nullopt;
    if (current && std::strstr(current, heapSetting))
        return std::nullopt;
    std::string tunables = std::string(heapSetting) + "=1";
    if (current && *current)
        tunables = std::string(current) + ":" + tunables;
    return tunables;
}

void startAgainForBigTrees(int argc, char** argv)
{
#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    if (const char* previous = std::getenv(previousVariable)) {
        restoreTunables(previous);
        return;
    }
    std::uint64_t weight = 0;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-')
            weight = std::max(weight, weightOf(argv[i]));
    }
    if (weight < bigTreeBytes)
        return;
    std::ifstream modesFile("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string modes((std::istreambuf_iterator<char>(modesFile)), std::istreambuf_iterator<char>());
    const char* current = std::getenv(tunablesVariable);
    const std::optional<std::string> tunables = tunablesToStartWith(current, modes, weight);
    if (!tunables)
        return;
    const std::string previous = current ? std::string("set:") + current : std::string("unset");
    if (::setenv(previousVariable, previous.c_str(), 1) != 0)
        return;
    if (::setenv(tunablesVariable, tunables->c_str(), 1) == 0)
        ::execv("/proc/self/exe", argv);
    // Not started again: go on as this program, with the environment as it was.
    restoreTunables(previous.c_str());
#else
    static_cast<void>(argc);
    static_cast<void>(argv);
#endif
}

}  // namespace HeapStart
