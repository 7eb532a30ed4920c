#include "platform/guid.h"

#include <cstring>
#include <objbase.h>
#include <stdexcept>
#include <string>
#include <windows.h>

namespace cryptbf::platform {

GuidBytes NewGuid() {
    GUID guid{};
    if (const HRESULT result = CoCreateGuid(&guid); FAILED(result)) {
        throw std::runtime_error("Cannot create a GUID: error " +
                                 std::to_string(static_cast<unsigned long>(result)));
    }
    // GUID is the storage layout itself: three little-endian fields, then eight bytes.
    static_assert(sizeof(GUID) == sizeof(GuidBytes));
    GuidBytes bytes{};
    std::memcpy(bytes.data(), &guid, bytes.size());
    return bytes;
}

} // namespace cryptbf::platform
