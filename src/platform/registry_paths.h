// The registry paths the program knows, in one place: the store key under the current user's hive
// and the machine identifier's key under the machine hive. Both stores (the Windows registry and
// its Linux counterpart) and the key store above them take the paths from here.
#pragma once

#include <string_view>

namespace cryptbf::platform {

inline constexpr std::string_view StoreKeyPath{"\\Software\\Tavrix\\Terminal"};
inline constexpr std::string_view MachineIdentifierKeyPath{"\\Software\\Microsoft\\Cryptography"};
inline constexpr std::string_view MachineIdentifierValueName{"MachineGuid"};

// A path as the hives name their sub-keys: without the leading separator.
constexpr std::string_view SubKeyPath(std::string_view path) {
    return path.starts_with('\\') ? path.substr(1) : path;
}

} // namespace cryptbf::platform
