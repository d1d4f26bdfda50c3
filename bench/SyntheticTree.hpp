#pragma once
// A seeded generator of realistic synthetic family trees for benchmarks and load tests.
// The same seed and size always give the same tree; it can be written as GEDCOM or as
// Gramps XML, or handed over directly as a database builder.
#include <cstdint>
#include <string>

#include "model/GrampsDatabase.hpp"

namespace SyntheticTree {

struct Options {
    std::size_t people = 10000;
    std::uint64_t seed = 1;
};

// Records straight into a builder (no file round trip).
GrampsDatabaseBuilder makeBuilder(const Options& options);
// The same tree as a GEDCOM 5.5.1 file (UTF-8) and as a Gramps XML file (plain, not gzip).
std::string makeGEDCOM(const Options& options);
std::string makeGrampsXML(const Options& options);

// A person "_root" with `lines` lines of descent, each `generations` people long: laid out
// from the root as descendants, the whole tree is one wide block of cards.
DatabasePtr linesOfDescent(int lines, int generations);

}  // namespace SyntheticTree
