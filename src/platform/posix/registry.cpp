#include "platform/registry.h"

#include "registry_impl.h"

namespace cryptbf::platform {

RegistryKey RegistryKey::OpenCurrentUser(std::string_view path) {
    return RegistryKey(OpenUserStoreKey(path));
}

RegistryKey RegistryKey::OpenCurrentUserExisting(std::string_view path) {
    return RegistryKey(OpenExistingUserStoreKey(path));
}

RegistryKey RegistryKey::OpenMachineReadOnly(std::string_view path, RegistryView /*view*/) {
    // One machine hive here: both views see the same keys.
    return RegistryKey(OpenMachineKey(path));
}

} // namespace cryptbf::platform
