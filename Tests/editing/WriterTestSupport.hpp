#pragma once
// Helpers of the writer tests: a temporary folder that cleans up after itself, whole-file reads
// and writes, and validation of a written file against the Gramps XML schema with xmllint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "editing/GrampsWriter.hpp"

extern char** environ;

namespace WriterTest {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "quillomet-writer-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "no temporary folder";
        path_ = pattern;
    }
    ~TempFolder()
    {
        std::error_code error;
        // Folders a test made read-only are opened again so everything can go.
        for (auto it = fs::recursive_directory_iterator(path_, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_directory(error))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
        fs::remove_all(path_, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// A tmpfs of the given size mounted on a fresh folder for as long as the object lives, so that
// a test can fill a disk or mount one read-only. Mounting needs the superuser; where it fails,
// mounted() is false and reason() says why.
class ScratchDisk {
public:
    explicit ScratchDisk(std::size_t bytes)
    {
        if (::geteuid() != 0) {
            reason_ = "mounting a scratch disk needs the superuser";
            return;
        }
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        std::error_code error;
        fs::create_directory(path(), error);
        if (::mount("tmpfs", path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
            reason_ = std::string("a tmpfs could not be mounted: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~ScratchDisk()
    {
        if (mounted_)
            ::umount2((folder_ / "disk").c_str(), MNT_DETACH);
    }
    ScratchDisk(const ScratchDisk&) = delete;
    ScratchDisk& operator=(const ScratchDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    fs::path path() const { return folder_ / "disk"; }
    // Makes the disk read-only (or writable again); false when that fails.
    bool setReadOnly(bool readOnly)
    {
        const unsigned long flags = readOnly ? MS_REMOUNT | MS_RDONLY : MS_REMOUNT;
        return ::mount("tmpfs", path().c_str(), "tmpfs", flags, nullptr) == 0;
    }

private:
    TempFolder folder_;
    bool mounted_ = false;
    std::string reason_;
};

inline std::string readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline void writeBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The names in a folder (not recursive), sorted.
inline std::vector<std::string> listFolder(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string replaceOnce(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "not in the text: " << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// A consistent tree of `couples` families, each with a father, a mother and a child who all have
// a birth event, as Gramps writes it (change stamps 100): long enough that the writer works
// through every section in many pieces. Some records are written the way other tools write them
// (single quotes, spaces inside tags, an empty element spelled out), which must survive as is.
// Person n has the handle "_p<n>" (n from 0), ID "I<n>" and first name "First<n>"; people
// 3k, 3k+1 and 3k+2 are the father, mother and child of family k.
inline std::string longTree(int couples)
{
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<database xmlns=\"http://gramps-project.org/xml/1.7.1/\">\n"
        "  <header>\n    <created date=\"2024-01-01\" version=\"5.1.0\"/>\n  </header>\n  <events>\n";
    const int people = 3 * couples;
    for (int n = 0; n < people; ++n) {
        const std::string number = std::to_string(n);
        xml += n % 500 == 7 ? "    <event handle='_e" + number + "' change='100' id='E" + number + "' >\n"
                            : "    <event handle=\"_e" + number + "\" change=\"100\" id=\"E" + number + "\">\n";
        xml +=
            "      <type>Birth</type>\n      <dateval val=\"" + std::to_string(1800 + n % 200) + "\"/>\n    </event>\n";
    }
    xml += "  </events>\n  <people>\n";
    for (int n = 0; n < people; ++n) {
        const std::string number = std::to_string(n);
        const std::string family = "_f" + std::to_string(n / 3);
        xml += "    <person handle=\"_p" + number + "\" change=\"100\" id=\"I" + number + "\">\n";
        xml += std::string("      <gender>") + (n % 3 == 1 ? "F" : "M") + "</gender>\n";
        xml += "      <name type=\"Birth Name\">\n        <first>First" + number + "</first>\n        <surname>S" +
               std::to_string(n / 3) + "</surname>\n      </name>\n";
        xml += n % 700 == 3 ? "      <eventref  hlink=\"_e" + number + "\" role=\"Primary\"></eventref>\n"
                            : "      <eventref hlink=\"_e" + number + "\" role=\"Primary\"/>\n";
        xml += (n % 3 == 2 ? "      <childof hlink=\"" : "      <parentin hlink=\"") + family + "\"/>\n    </person>\n";
    }
    xml += "  </people>\n  <families>\n";
    for (int k = 0; k < couples; ++k) {
        const std::string number = std::to_string(k);
        xml += "    <family handle=\"_f" + number + "\" change=\"100\" id=\"F" + number + "\">\n";
        xml += "      <rel type=\"Married\"/>\n      <father hlink=\"_p" + std::to_string(3 * k) +
               "\"/>\n      <mother hlink=\"_p" + std::to_string(3 * k + 1) + "\"/>\n      <childref hlink=\"_p" +
               std::to_string(3 * k + 2) + "\"/>\n    </family>\n";
    }
    return xml + "  </families>\n</database>\n";
}

// A save's surroundings in a test: backups that the file's folder refuses go to
// "support/Quillomet/Backups" in `folder`, and backup names carry a fixed time.
inline GrampsWriter::SaveEnvironment environment(const fs::path& folder, GrampsWriter::FileSystem* fileSystem = nullptr)
{
    GrampsWriter::SaveEnvironment env;
    env.fallbackBackupFolder = folder / "support/Quillomet/Backups";
    env.fileSystem = fileSystem;
    env.backupTime = [] { return std::string("20240102-030405"); };
    return env;
}

// Whether xmllint accepts the file against the Gramps XML schema of the test data.
inline bool validatesAgainstSchema(const fs::path& file)
{
    const std::string schema = std::string(QUILLOMET_TESTDATA) + "/gramps/grampsxml.rng";
    const std::string path = file.string();
    std::vector<char*> arguments{const_cast<char*>("xmllint"),
                                 const_cast<char*>("--noout"),
                                 const_cast<char*>("--nonet"),
                                 const_cast<char*>("--relaxng"),
                                 const_cast<char*>(schema.c_str()),
                                 const_cast<char*>(path.c_str()),
                                 nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, "xmllint", &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "xmllint could not be started";
        return false;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace WriterTest
