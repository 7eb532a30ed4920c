#include "platform/guid.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/random.h>

namespace cryptbf::platform {

GuidBytes NewGuid() {
    GuidBytes bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const auto got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("Cannot create a GUID: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    // Version 4 in the high nibble of the third field, whose high byte is stored second.
    bytes[7] = static_cast<std::uint8_t>((bytes[7] & 0x0F) | 0x40);
    // The standard variant (binary 10) in the first byte after the three fields.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return bytes;
}

} // namespace cryptbf::platform
