#include "BenchSupport.hpp"

#include <fstream>
#include <string>

namespace BenchSupport {
namespace {
std::size_t readStatusField(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return static_cast<std::size_t>(std::stoull(line.substr(prefix.size()))) * 1024;
    }
    return 0;
}
}  // namespace

std::size_t peakResidentBytes() { return readStatusField("VmHWM"); }
std::size_t currentResidentBytes() { return readStatusField("VmRSS"); }

bool resetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear);
}
}  // namespace BenchSupport
