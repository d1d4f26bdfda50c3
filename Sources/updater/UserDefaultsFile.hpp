#pragma once
// Reads the program's user defaults without Qt, so the updater helper sees the same updater
// settings as the application. The application keeps its user defaults with QSettings in an
// INI file: $XDG_CONFIG_HOME/Quillomet/Quillomet.conf (or ~/.config/...), with the system-wide
// /etc/xdg/Quillomet/Quillomet.conf behind it. Keys without a group live in "[General]".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace UserDefaultsFile {

// The user's settings file.
std::filesystem::path userFile();

// The text stored under `key` in the "[General]" group of INI text written by QSettings; none
// when the key is absent or its value is not one text (a list, a byte array, a variant).
std::optional<std::string> textFromIni(std::string_view iniText, std::string_view key);

// The text under `key` in the user's file, else in the system-wide file; read anew each call.
std::optional<std::string> text(std::string_view key);

}  // namespace UserDefaultsFile
