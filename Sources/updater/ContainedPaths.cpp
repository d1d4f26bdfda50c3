/*
 * Splits paths at slashes and judges them purely as text, without touching the file system: the
 * link check first puts the link's own path through the relative-path check, then counts how far
 * the target climbs.
 */
#include "updater/ContainedPaths.hpp"

#include <vector>

namespace ContainedPaths {
namespace {

// Empty and "." parts are dropped, so "a//./b/" gives "a" and "b". The views point into the
// caller's text and must not outlive it.
std::vector<std::string_view> components(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = path.find('/', start);
        const auto part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return parts;
}

}  // namespace

bool isSafeRelativePath(std::string_view path)
{
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos)
        return false;
    const auto parts = components(path);
    if (parts.empty())
        return false;
    for (const auto part : parts)
        if (part == "..")
            return false;
    return true;
}

bool linkStaysInside(std::string_view linkPath, std::string_view target)
{
    if (!isSafeRelativePath(linkPath) || target.empty() || target.front() == '/' ||
        target.find('\0') != std::string_view::npos)
        return false;
    // The link's own name is not a level to climb from: for "a/b/link" the depth is 2, so
    // "../../x" passes and "../../../x" fails.
    const std::size_t parentDepth = components(linkPath).size() - 1;
    std::size_t climbs = 0;
    bool descended = false;
    for (const auto part : components(target)) {
        if (part == "..") {
            if (descended)
                return false;
            ++climbs;
        } else {
            descended = true;
        }
    }
    return climbs <= parentDepth;
}

}  // namespace ContainedPaths
