// The two hives of the POSIX registry: the functions that open a key of each.
#pragma once

#include "platform/common/registry_key.h"

#include <memory>
#include <string_view>

namespace cryptbf::platform {

// nullptr when the key cannot be opened (or created).
std::unique_ptr<RegistryKey::Impl> OpenUserStoreKey(std::string_view path);
// nullptr when there is no such store or key (nothing is created), or when it cannot be opened
// (LastUserStoreFailure then says why).
std::unique_ptr<RegistryKey::Impl> OpenExistingUserStoreKey(std::string_view path);
std::unique_ptr<RegistryKey::Impl> OpenMachineKey(std::string_view path);

} // namespace cryptbf::platform
