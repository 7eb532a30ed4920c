// The machine-identifier file (internal to the registry of each platform): on Linux the system's
// own, on both the one that CRYPTBF_MACHINE_ID_FILE names in its place.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace cryptbf::platform::detail {

// The file's first line without its line end, as it stands; nothing when the file is missing,
// unreadable or its first line is empty.
std::optional<std::string> MachineIdentifierFromFile(const std::filesystem::path& file);

} // namespace cryptbf::platform::detail
