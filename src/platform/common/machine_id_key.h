// The machine hive's one key where a machine-identifier file stands in for it (internal to the
// registry of each platform): Linux's hive, and Windows's while CRYPTBF_MACHINE_ID_FILE is set.
#pragma once

#include "platform/common/registry_key.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cryptbf::platform {

// Gives the machine identifier, or nothing when there is none.
using MachineIdentifierSource = std::function<std::optional<std::string>()>;

// The key at path if it is the machine identifier's key (names compared without letter case),
// else nullptr. Its one value, MachineGuid, is a string: what source gives when the value is read,
// with its terminating NUL (absent when source gives nothing). Writes are refused.
std::unique_ptr<RegistryKey::Impl> OpenMachineIdentifierKey(std::string_view path,
                                                            MachineIdentifierSource source);

} // namespace cryptbf::platform
