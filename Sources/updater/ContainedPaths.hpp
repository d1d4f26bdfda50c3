#pragma once
// Rules for paths that must stay inside a folder (a bundle, an unpacked volume): relative
// entry names and symbolic-link targets.
#include <string_view>

namespace ContainedPaths {

// A relative path without "..": not empty, not absolute, no component "..".
bool isSafeRelativePath(std::string_view path);

// Whether a symbolic link at `linkPath` (relative to the folder) with `target` resolves inside
// the folder. The target must be relative, may climb with leading ".." no higher than the
// folder itself, and after those only descend (no ".." after a name): a later ".." could climb
// out through another link that the lexical view cannot see. Every link of a folder passing
// this test keeps every path through links inside the folder.
bool linkStaysInside(std::string_view linkPath, std::string_view target);

}  // namespace ContainedPaths
