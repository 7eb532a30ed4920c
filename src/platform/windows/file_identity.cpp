/*
 * Identifies a file by its volume's serial number and its index there, read through a handle, so
 * hard links to one file give equal values.
 */
#include "platform/file_identity.h"

#include "file_replace.h"
#include "platform/windows/wide_text.h"

namespace cryptbf::platform {

namespace windows {

// A symbolic link is followed: the identity is its target's.
std::optional<FileIdentity> FileIdentityAt(const std::wstring& path) {
    // Attributes only: opens whatever another handle holds, and a folder too.
    const FileHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.IsOpen() || !GetFileInformationByHandle(file.Get(), &info)) {
        return std::nullopt;
    }
    // Widened before the shift, which a 32-bit DWORD cannot take: high 1, low 2 give 0x100000002.
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

} // namespace windows

std::optional<FileIdentity> FileIdentityOf(std::string_view path) {
    // CreateFileW stops at the first NUL: "a\0b" would yield the identity of "a".
    if (path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return windows::FileIdentityAt(windows::Widen(path));
}

} // namespace cryptbf::platform
