// get's and set's arguments: the file, then the section and the key, as the terminals name them.
#pragma once

#include "cli/command_line.h"

#include <cstdint>
#include <optional>
#include <string>

namespace CLI {
class App;
} // namespace CLI

namespace cryptbf::cli {

// get's and set's options: one value of an INI text (names as UTF-8 text).
struct IniValueOptions : CommandOptions {
    std::string file;
    std::string section; // "" for the keys before the first section
    std::string key;
    // The text's code page as --encoding names it, before the INI rule's.
    std::optional<std::uint32_t> encoding;
};

// The file, then the section and the key, as the terminals name them.
void AddValueArguments(CLI::App& command, IniValueOptions& bound);

// "[section] key", as the messages name the value.
std::string Place(const IniValueOptions& entry);

} // namespace cryptbf::cli
