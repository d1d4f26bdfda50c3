// Writes a seeded synthetic family tree to a file.
//
//   generate_tree --people N --seed S --format gedcom|gramps|gramps.gz --out FILE
//
// The same N and S always give the same bytes. The file is written next to its final name
// and renamed into place, so an interrupted run never leaves a half-written FILE.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "SyntheticTree.hpp"
#include "model/shared/Gzip.hpp"

namespace {

constexpr std::string_view usage =
    "usage: generate_tree --people N --seed S --format gedcom|gramps|gramps.gz --out FILE\n";

// Accepts the text only if all of it is one number that fits the type. "12x" stops before the end,
// an overflow sets an error, and both give nullopt, as do an empty text and, for unsigned types,
// "-5".
template <class Number>
std::optional<Number> parseNumber(std::string_view text)
{
    Number value{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Exit code 2 means a bad command line and comes with the usage text; failures while compressing
// or writing return 1.
int fail(std::string_view message)
{
    std::cerr << "generate_tree: " << message << '\n' << usage;
    return 2;
}

int writeFailed(const std::string& path)
{
    std::cerr << "generate_tree: cannot write " << path << '\n';
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    SyntheticTree::Options options;
    std::string format;
    std::string out;
    bool havePeople = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        // Tested before the check for a value, because help is the one option that takes none.
        if (flag == "--help" || flag == "-h") {
            std::cout << usage;
            return 0;
        }
        if (i + 1 >= argc)
            return fail("missing value after " + std::string(flag));
        // Advancing i here consumes the value, so the loop's own step lands on the next flag. A
        // repeated flag overwrites the earlier value.
        const std::string_view value = argv[++i];
        if (flag == "--people") {
            const auto n = parseNumber<std::size_t>(value);
            if (!n)
                return fail("--people needs a whole number");
            options.people = *n;
            // Records that the flag was given, since the number alone can't tell a default from a
            // choice. A missing --seed is accepted and leaves the default of Options.
            havePeople = true;
        } else if (flag == "--seed") {
            const auto s = parseNumber<std::uint64_t>(value);
            if (!s)
                return fail("--seed needs a whole number");
            options.seed = *s;
        } else if (flag == "--format") {
            format = value;
        } else if (flag == "--out") {
            out = value;
        } else {
            return fail("unknown option " + std::string(flag));
        }
    }
    if (!havePeople || out.empty())
        return fail("--people and --out are required");
    // Checked before any tree is generated, so a mistyped format fails at once. It also lets the
    // choice below treat whatever isn't gedcom as Gramps XML.
    if (format != "gedcom" && format != "gramps" && format != "gramps.gz")
        return fail("--format must be gedcom, gramps or gramps.gz");

    std::string bytes = format == "gedcom" ? SyntheticTree::makeGEDCOM(options) : SyntheticTree::makeGrampsXML(options);
    if (format == "gramps.gz") {
        auto compressed = Gzip::compress(bytes);
        if (!compressed) {
            std::cerr << "generate_tree: compression failed\n";
            return 1;
        }
        bytes = std::move(*compressed);
    }

    const std::filesystem::path target(out);
    std::filesystem::path temporary = target;
    // Appends to the file name itself, so "tree.ged" becomes "tree.ged.partial" in the same
    // directory. The rename then stays within one directory instead of crossing file systems.
    temporary += ".partial";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffered bytes, so a late failure such as a full disk shows in the
        // stream state. The single test below thus covers opening, writing and closing, and must
        // come after this.
        file.close();
        if (!file) {
            // The overload with an error code doesn't throw for file system errors, so the write
            // failure is still what gets reported.
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return writeFailed(temporary.string());
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        // Overwrites the rename's error, which is no longer needed: the message names only the
        // path.
        std::filesystem::remove(temporary, error);
        return writeFailed(target.string());
    }
    // For gramps.gz this is the compressed size, as bytes was replaced above.
    std::cout << "wrote " << bytes.size() << " bytes for " << options.people << " people to " << out << '\n';
    return 0;
}
