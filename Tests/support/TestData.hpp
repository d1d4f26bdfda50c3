#pragma once
// The bytes of a file of the shared test data, read in place (QUILLOMET_TESTDATA names its
// folder); empty when the file cannot be read.
#include <fstream>
#include <sstream>
#include <string>

inline std::string readTestFile(const std::string& relativePath)
{
    std::ifstream in(std::string(QUILLOMET_TESTDATA) + "/" + relativePath, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}
