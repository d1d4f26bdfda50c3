/*
 * Reads and resets this process's memory figures through Linux's /proc, and prepares text and
 * builders as benchmark input. Both resident sizes come from one lookup in the status file and
 * differ only in the field asked for. To get the peak of a single step, reset it before the step
 * and read it afterwards.
 */
#include "BenchSupport.hpp"

#include <fstream>
#include <string>

#include <unicode/ucnv.h>

namespace BenchSupport {
namespace {
std::size_t readStatusField(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        // The file gives kB, so "2048 kB" becomes 2097152 bytes; stoull skips the leading blanks
        // and stops at the unit.
        if (line.rfind(prefix, 0) == 0)
            return static_cast<std::size_t>(std::stoull(line.substr(prefix.size()))) * 1024;
    }
    return 0;
}
}  // namespace

std::size_t peakResidentBytes()
{
    return readStatusField("VmHWM");
}
std::size_t currentResidentBytes()
{
    return readStatusField("VmRSS");
}

bool resetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear);
}

std::string inUTF16LE(const std::string& text)
{
    // One UTF-8 byte yields at most one two-byte UTF-16 unit, so twice the length is enough.
    std::string utf16(2 * text.size() + 2, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_convert("UTF-16LE", "UTF-8", utf16.data(), static_cast<int32_t>(utf16.size()),
                                        text.data(), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status))
        return {};
    utf16.resize(static_cast<std::size_t>(length));
    return "\xFF\xFE" + utf16;
}
GrampsDatabaseBuilder unsharedCopy(const GrampsDatabaseBuilder& builder)
{
    GrampsDatabaseBuilder copy = builder;
    // A mutable pass over a table makes all its storage the table's own.
    const auto takeOver = [](auto& table) { static_cast<void>(table.begin()); };
    takeOver(copy.peopleByHandle);
    takeOver(copy.familiesByHandle);
    takeOver(copy.eventsByHandle);
    takeOver(copy.placesByHandle);
    takeOver(copy.notesByHandle);
    return copy;
}

}  // namespace BenchSupport
