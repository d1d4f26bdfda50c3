#pragma once
// Helpers shared by the benchmarks.
#include <cstddef>
#include <string>

#include "model/GrampsDatabase.hpp"

namespace BenchSupport {
// Peak resident set size of this process in bytes (VmHWM), 0 when unknown.
std::size_t peakResidentBytes();
// Current resident set size in bytes (VmRSS), 0 when unknown.
std::size_t currentResidentBytes();
// Resets the peak (writes 5 to /proc/self/clear_refs); returns false where not supported.
bool resetPeakResident();
// UTF-8 text in UTF-16LE with a byte-order mark; empty when the text does not convert.
std::string inUTF16LE(const std::string& text);
// A copy of `builder` whose record tables share no storage with the original's, as a reader's
// fresh builder: building it measures the build alone, without taking shared blocks over.
GrampsDatabaseBuilder unsharedCopy(const GrampsDatabaseBuilder& builder);
}  // namespace BenchSupport
