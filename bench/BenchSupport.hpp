#pragma once
// Helpers shared by the benchmarks.
#include <cstddef>

namespace BenchSupport {
// Peak resident set size of this process in bytes (VmHWM), 0 when unknown.
std::size_t peakResidentBytes();
// Current resident set size in bytes (VmRSS), 0 when unknown.
std::size_t currentResidentBytes();
// Resets the peak (writes 5 to /proc/self/clear_refs); returns false where not supported.
bool resetPeakResident();
}  // namespace BenchSupport
