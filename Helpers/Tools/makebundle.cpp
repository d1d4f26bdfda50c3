// Assembles an application bundle from a built program:
//   makebundle [--identifier ID] --version VERSION --build BUILD --program PATH [--helper PATH] [--name EXECUTABLE] BUNDLE
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "updater/ApplicationBundle.hpp"
#include "updater/UpdateFiles.hpp"

int main(int argc, char** argv)
{
    std::map<std::string, std::string> options;
    std::optional<std::string> bundle;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--", 0) == 0 && i + 1 < argc) {
            // The value is taken as it stands, even if it begins with dashes, and a repeated
            // option keeps its last value.
            options[argument.substr(2)] = argv[++i];
        } else if (!bundle) {
            bundle = argument;
        } else {
            // A second path makes the call ambiguous; clearing bundle leads to the usage message
            // below.
            bundle.reset();
            break;
        }
    }
    // A missing required option clears bundle too, so one test covers wrong and incomplete command
    // lines.
    for (const char* required : {"version", "build", "program"})
        if (!options.count(required))
            bundle.reset();
    if (!bundle) {
        std::cerr << "Usage: makebundle [--identifier ID] --version VERSION --build BUILD --program PATH"
                     " [--helper PATH] BUNDLE\n";
        return 1;
    }
    const std::filesystem::path program = options["program"];
    std::optional<std::filesystem::path> helper;
    if (options.count("helper"))
        helper = options["helper"];
    try {
        // The identifier and the executable name have defaults, while helper stays empty unless it
        // was given. Exceptions from assembling end with status 1, the same as wrong usage.
        ApplicationBundle::assemble(
            *bundle,
            {options.count("identifier") ? options["identifier"] : std::string(QuillometBundle::identifier),
             options["version"], options["build"], options.count("name") ? options["name"] : "Quillomet"},
            program, helper);
    } catch (const std::exception& error) {
        std::cerr << "makebundle: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
