#include "platform/registry.h"

namespace cryptbf::platform {

// The registry opens the user's key or not, and keeps no reason that would help the user here:
// the command line then says only that the store cannot be used.
std::optional<UserStoreFailure> LastUserStoreFailure() {
    return std::nullopt;
}

} // namespace cryptbf::platform
