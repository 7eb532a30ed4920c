// Arguments that hold wildcards, on a system whose shells leave them to the program: cmd.exe and
// PowerShell pass "*.Key" to a program as it stands, and Windows programs expand it themselves.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cryptbf::platform {

// The paths a wildcard argument stands for. Windows: when pattern holds '*' or '?' in its last
// part and names no existing file, the entries of its folder whose names match that part (letter
// case ignored), sorted by name as the file system sorts them, leaving out the hidden and system
// ones as dir does, each joined to the folder part as it was typed; empty when nothing matches.
// nullopt for any other argument, and always on POSIX, whose shells expand wildcards themselves.
std::optional<std::vector<std::string>> ExpandWildcard(std::string_view pattern);

} // namespace cryptbf::platform
