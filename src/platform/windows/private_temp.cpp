#include "platform/private_temp.h"

#include "platform/guid.h"
#include "platform/windows/wide_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>
#include <windows.h>

namespace cryptbf::platform {

namespace {

// The user's own temporary folder (inside the profile, closed to other users by its ACL).
std::wstring TempRoot() {
    std::array<wchar_t, MAX_PATH + 1> buffer{};
    const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0 || length > buffer.size()) {
        throw std::runtime_error("cannot find the temporary folder");
    }
    return std::wstring(buffer.data(), length);
}

void WipeAndDelete(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER size{};
        if (GetFileSizeEx(file, &size) != 0) {
            const std::array<char, 4096> zeros{};
            auto left = static_cast<unsigned long long>(size.QuadPart);
            while (left > 0) {
                const DWORD chunk =
                    static_cast<DWORD>(std::min<unsigned long long>(left, zeros.size()));
                DWORD written = 0;
                if (WriteFile(file, zeros.data(), chunk, &written, nullptr) == 0 || written == 0) {
                    break;
                }
                left -= written;
            }
            FlushFileBuffers(file);
        }
        CloseHandle(file);
    }
    DeleteFileW(path.c_str());
}

void WipeFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    std::vector<std::pair<std::wstring, bool>> entries;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") {
                entries.emplace_back(folder + L"\\" + name,
                                     (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
            }
        } while (FindNextFileW(search, &found) != 0);
        FindClose(search);
    }
    for (const auto& [path, isFolder] : entries) {
        if (isFolder) {
            WipeFolder(path);
        } else {
            WipeAndDelete(path);
        }
    }
    RemoveDirectoryW(folder.c_str());
}

} // namespace

PrivateTempFile::PrivateTempFile(std::string_view fileName, std::string_view content) {
    if (fileName.empty() || fileName.find_first_of("/\\") != std::string_view::npos) {
        throw std::invalid_argument("a temporary file name must be a plain name");
    }
    // A random name: nobody can prepare the folder in advance.
    std::wstring name = L"cryptbf-";
    for (const std::uint8_t byte : NewGuid()) {
        constexpr std::wstring_view hex = L"0123456789abcdef";
        name += hex[byte >> 4];
        name += hex[byte & 0x0F];
    }
    const std::wstring folder = TempRoot() + name;
    if (CreateDirectoryW(folder.c_str(), nullptr) == 0) {
        throw std::runtime_error("cannot create a private temporary folder");
    }
    m_folder = windows::Narrow(folder);
    m_file = m_folder + "\\" + std::string(fileName);
    const HANDLE file = CreateFileW(windows::Widen(m_file).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool written = file != INVALID_HANDLE_VALUE;
    if (written) {
        DWORD done = 0;
        written =
            content.empty() || (WriteFile(file, content.data(), static_cast<DWORD>(content.size()),
                                          &done, nullptr) != 0 &&
                                done == content.size());
        CloseHandle(file);
    }
    if (!written) {
        Remove();
        throw std::runtime_error("cannot write the temporary file");
    }
}

PrivateTempFile::~PrivateTempFile() {
    Remove();
}

std::string PrivateTempFile::Keep() noexcept {
    std::string kept;
    if (!m_folder.empty()) {
        kept.swap(m_file);
        m_folder.clear();
    }
    return kept;
}

void PrivateTempFile::Remove() noexcept {
    if (m_folder.empty()) {
        return;
    }
    WipeFolder(windows::Widen(m_folder));
    m_folder.clear();
}

} // namespace cryptbf::platform
