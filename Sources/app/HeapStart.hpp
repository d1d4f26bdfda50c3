#pragma once
// How the program's heap starts out when a big tree is opened with it.
//
// Reading a tree of a million people grows the heap by about a gigabyte within two seconds; in
// pages of 4 KiB that is a quarter of a million page faults, a tenth of the load's time. The C
// library hands its heaps out in huge pages when GLIBC_TUNABLES says so, but it reads that
// setting only as a program starts. So when a file named on the command line is big, huge pages
// are offered on request and nobody chose the setting, the program starts itself again, once,
// with it (the same process: exec keeps the process id, and nothing has been opened or shown
// yet). The program started again puts GLIBC_TUNABLES back as it was, so that the programs it
// runs in turn (a browser, the updater) do not inherit the setting. Starting again costs some
// 35 ms, so a smaller tree, which gains less, starts as it is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace HeapStart {

// A file of this size or more counts as a big tree; one the reader inflates (gzip, or a ZIP
// archive by its first bytes or its name) counts eight times its size.
constexpr std::uint64_t bigTreeBytes = std::uint64_t{128} << 20;
constexpr std::uint64_t compressionAllowance = 8;

// The size a file counts for (0 for what is not a regular file that can be read).
std::uint64_t weightOf(const char* path);

// The GLIBC_TUNABLES value to start again with, or nothing when starting again is not worth it:
// `weight` (the largest file's) is below a big tree's, `hugePageModes` (the text of
// /sys/kernel/mm/transparent_hugepage/enabled) does not offer huge pages on request, or
// `current` (GLIBC_TUNABLES, if set) already names the heap's huge-page setting.
std::optional<std::string> tunablesToStartWith(const char* current, std::string_view hugePageModes,
                                               std::uint64_t weight);

// Called first in main: starts the program again when a file named by `argv` is a big tree and
// that is worth it, or, in the program started again, puts GLIBC_TUNABLES back. Returns when the
// program goes on as it is.
void startAgainForBigTrees(int argc, char** argv);

}  // namespace HeapStart
