// Writes the website page of a family tree, for the browser tests and the browser benchmark.
//
//   website_page --out FILE (--tree FILE | --people N [--seed S]) [--focus HANDLE]
//                [--theme NAME] [--privacy MODE] [--generations N] [--no-search]
//                [--title T] [--subtitle S] [--footer F] [--analytics ID] [--year Y] [--exported-on TEXT]
//
// NAME and MODE are the display names ("Vintage Parchment", "Anonymize living people"). Without
// --focus the chart starts from the tree's home person, else from its first person. --year and
// --exported-on fix the page's moment; by default it is now.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "SyntheticTree.hpp"
#include "model/GenealogyImporter.hpp"
#include "publishing/HTMLExportManager.hpp"

namespace {

// Builds one HTML page from command-line flags: main collects them in a map, gets a tree from a
// file or from the synthetic builder, fills the config and the export moment, and passes
// everything to HTMLExportManager::generateHTML. The flags that are read as numbers or names go
// through optional-returning helpers, so a bad value ends the run before the page is made. The
// exit status is 2 for refused arguments or an unreadable tree file, 1 when loading throws or
// writing fails, and 0 once the page stands under its final name.
constexpr std::string_view usage =
    "usage: website_page --out FILE (--tree FILE | --people N [--seed S]) [--focus HANDLE] [--theme NAME]\n"
    "                    [--privacy MODE] [--generations N] [--no-search] [--title T] [--subtitle S]\n"
    "                    [--footer F] [--analytics ID] [--year Y] [--exported-on TEXT]\n";

// Returns the exit status instead of exiting, so main can write "return fail(...)" at the point of
// the mistake.
int fail(std::string_view message)
{
    std::cerr << "website_page: " << message << '\n' << usage;
    return 2;
}

template <class Number>
std::optional<Number> parseNumber(std::string_view text)
{
    Number value{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12x" parses as 12 but stops at the x, so it is refused.
    // Empty text and values too large for Number set an error code instead.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Nothing is returned only when the file cannot be opened; an empty file gives an empty string.
std::optional<std::string> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const GrampsPerson* startingPerson(const GrampsDatabase& database, const std::optional<std::string>& focus)
{
    // An explicit focus has no fallback: an unknown handle gives null, and main then stands in a
    // person carrying just that handle.
    if (focus)
        return database.person(*focus);
    // A home handle that names nobody in the tree falls through to the first person.
    if (database.homePersonHandle)
        if (const GrampsPerson* home = database.person(*database.homePersonHandle))
            return home;
    return database.allPeople.empty() ? nullptr : database.allPeople.front();
}

}  // namespace

int main(int argc, char** argv)
{
    // The transparent comparator lets the option lookup search by string_view without building a
    // string.
    std::map<std::string, std::string, std::less<>> options;
    bool includeSearch = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (flag == "--no-search") {
            includeSearch = false;
            continue;
        }
        if (!flag.starts_with("--") || i + 1 >= argc)
            return fail("missing value after " + std::string(flag));
        // Taking the value advances i, so the loop's own step lands on the next flag. The value
        // may itself begin with dashes, and a repeated flag keeps its last value.
        options[std::string(flag.substr(2))] = argv[++i];
    }
    const auto option = [&](std::string_view name) -> std::optional<std::string> {
        const auto found = options.find(name);
        return found == options.end() ? std::nullopt : std::optional(found->second);
    };
    for (const auto& [name, value] : options)
        if (name != "out" && name != "tree" && name != "people" && name != "seed" && name != "focus" &&
            name != "theme" && name != "privacy" && name != "generations" && name != "title" && name != "subtitle" &&
            name != "footer" && name != "analytics" && name != "year" && name != "exported-on")
            return fail("unknown option --" + name);
    // The two sides are equal when both sources are given or neither is, so exactly one of them
    // passes.
    if (!option("out") || option("tree").has_value() == option("people").has_value())
        return fail("--out and one of --tree and --people are required");

    DatabasePtr database;
    try {
        if (const auto tree = option("tree")) {
            const auto bytes = readFile(*tree);
            if (!bytes)
                return fail("cannot read " + *tree);
            database = GenealogyImporter::importData(*bytes, std::filesystem::path(*tree).filename().string());
        } else {
            SyntheticTree::Options synthetic;
            const auto people = parseNumber<std::size_t>(*option("people"));
            // Without --seed the seed is 1, so repeated runs build from the same options.
            const auto seed = parseNumber<std::uint64_t>(option("seed").value_or("1"));
            if (!people || !seed)
                return fail("--people and --seed need whole numbers");
            synthetic.people = *people;
            synthetic.seed = *seed;
            database = SyntheticTree::makeBuilder(synthetic).build();
        }
    } catch (const std::exception& error) {
        std::cerr << "website_page: " << error.what() << '\n';
        return 1;
    }

    HTMLExportConfig::Fields fields;
    fields.title = option("title").value_or("Family Tree");
    fields.subtitle = option("subtitle").value_or("");
    fields.footerText = option("footer").value_or("");
    fields.googleAnalyticsId = option("analytics").value_or("");
    fields.includeSearch = includeSearch;
    fields.generationsPerView = 4;
    if (const auto theme = option("theme")) {
        const auto known = htmlThemeFromRawValue(*theme);
        if (!known)
            return fail("unknown theme " + *theme);
        fields.theme = *known;
    }
    if (const auto mode = option("privacy")) {
        const auto known = privacyModeFromRawValue(*mode);
        if (!known)
            return fail("unknown privacy mode " + *mode);
        fields.privacyMode = *known;
    }
    if (const auto generations = option("generations")) {
        const auto count = parseNumber<int>(*generations);
        if (!count)
            return fail("--generations needs a whole number");
        fields.generationsPerView = *count;
    }
    const HTMLExportConfig config(std::move(fields));

    // The year and the text are overridden separately, so --year alone still leaves the current
    // time in the text. A repeatable page needs both flags.
    HTMLExportManager::ExportMoment moment = HTMLExportManager::ExportMoment::now();
    if (const auto year = option("year")) {
        const auto value = parseNumber<int>(*year);
        if (!value)
            return fail("--year needs a whole number");
        moment.currentYear = *value;
    }
    moment.exportedOn = option("exported-on").value_or(moment.exportedOn);

    const std::optional<std::string> focus = option("focus");
    const GrampsPerson* start = startingPerson(*database, focus);
    // generateHTML takes a person by reference, so this one stands in when there is no start: an
    // unknown --focus, or an empty tree.
    GrampsPerson outsider;
    outsider.handle = focus.value_or("");
    const std::string page = HTMLExportManager::generateHTML(*database, start ? *start : outsider, config, moment);

    // Written beside its final name and renamed into place: never a half-written page.
    const std::string out = *option("out");
    const std::string partial = out + ".partial";
    {
        // The enclosing block closes the file before the rename below.
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file.write(page.data(), static_cast<std::streamsize>(page.size()));
        // Flushing pushes out the buffered bytes, so a full disk shows here. A failed open or
        // write is caught too, as the stream stays in its failed state.
        if (!file.flush()) {
            std::remove(partial.c_str());
            std::cerr << "website_page: cannot write " << out << '\n';
            return 1;
        }
    }
    std::error_code error;
    // The error_code form reports a failure instead of throwing, which matters because no try
    // block surrounds this call.
    std::filesystem::rename(partial, out, error);
    if (error) {
        std::remove(partial.c_str());
        std::cerr << "website_page: cannot write " << out << '\n';
        return 1;
    }
    return 0;
}
