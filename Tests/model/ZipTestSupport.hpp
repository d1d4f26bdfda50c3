#pragma once
// Test helpers for archive imports: a minimal in-memory ZIP writer (stored entries, Unix
// attributes, so symbolic-link entries can be made too) and a private temporary directory that a
// test installs as TMPDIR to see what an import leaves behind.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZipTestSupport {

struct Entry {
    std::string name;
    std::string data;  // for a link: the link's target
    bool isSymlink = false;
};

inline void put16(std::string& out, std::uint32_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

inline void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

inline std::string makeZip(const std::vector<Entry>& entries)
{
    std::string archive;
    std::string directory;
    for (const Entry& entry : entries) {
        const auto crc = static_cast<std::uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size())));
        const auto size = static_cast<std::uint32_t>(entry.data.size());
        const auto nameLength = static_cast<std::uint32_t>(entry.name.size());
        const auto offset = static_cast<std::uint32_t>(archive.size());
        const std::uint32_t mode = entry.isSymlink ? 0120777u : 0100644u;

        put32(archive, 0x04034b50);  // local file header
        put16(archive, 10);          // version needed
        put16(archive, 0);           // flags
        put16(archive, 0);           // stored
        put16(archive, 0);           // time
        put16(archive, 0x21);        // date: 1980-01-01
        put32(archive, crc);
        put32(archive, size);
        put32(archive, size);
        put16(archive, nameLength);
        put16(archive, 0);
        archive += entry.name;
        archive += entry.data;

        put32(directory, 0x02014b50);   // central directory header
        put16(directory, 0x0300 | 30);  // made by: Unix
        put16(directory, 10);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, nameLength);
        put16(directory, 0);  // extra
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, mode << 16);
        put32(directory, offset);
        directory += entry.name;
    }
    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    put32(archive, 0x06054b50);  // end of central directory
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, static_cast<std::uint32_t>(entries.size()));
    put16(archive, static_cast<std::uint32_t>(entries.size()));
    put32(archive, static_cast<std::uint32_t>(directory.size()));
    put32(archive, directoryOffset);
    put16(archive, 0);
    return archive;
}

// A fresh directory installed as TMPDIR for the object's lifetime.
class PrivateTemporaryDirectory {
public:
    PrivateTemporaryDirectory()
    {
        if (const char* old = std::getenv("TMPDIR"))
            previous_ = old;
        std::string pattern = (std::filesystem::temp_directory_path() / "quillomet-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        setenv("TMPDIR", path_.c_str(), 1);
    }
    PrivateTemporaryDirectory(const PrivateTemporaryDirectory&) = delete;
    PrivateTemporaryDirectory& operator=(const PrivateTemporaryDirectory&) = delete;
    ~PrivateTemporaryDirectory()
    {
        if (previous_)
            setenv("TMPDIR", previous_->c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }

    // Names in the directory that an archive import would have made.
    std::vector<std::string> leftoverExtractionFolders() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("quillomet_zip_"))
                names.push_back(name);
        }
        return names;
    }

private:
    std::filesystem::path path_;
    std::optional<std::string> previous_;
};

}  // namespace ZipTestSupport
