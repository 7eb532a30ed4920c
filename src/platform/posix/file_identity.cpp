#include "platform/file_identity.h"

#include "file_replace.h"

#include <sys/stat.h>

namespace cryptbf::platform {

std::optional<FileIdentity> FileIdentityOf(std::string_view path) {
    std::string systemPath;
    struct stat info {};
    if (!posix::ToSystemPath(path, systemPath) || ::stat(systemPath.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

} // namespace cryptbf::platform
