#include "platform/private_temp.h"

#include "platform/guid.h"
#include "platform/windows/wide_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cwchar>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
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

// How long a file that another process still holds (an editor's helper that has not let go yet)
// is waited for before it is left to the sweep of the next edit.
constexpr DWORD HeldFileWaitMs = 10'000;
constexpr DWORD HeldFileRetryMs = 100;

// Whether a file that another process holds is waited for: this process's own copy is (its
// editor's helper may be saving it), a sweep of ended edits' copies is not (it stays for the next).
enum class HeldFile { WaitFor, Skip };

void WipeAndDelete(const std::wstring& path, HeldFile held) {
    HANDLE file = INVALID_HANDLE_VALUE;
    for (DWORD waited = 0;; waited += HeldFileRetryMs) {
        file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION ||
            held == HeldFile::Skip || waited >= HeldFileWaitMs) {
            break;
        }
        Sleep(HeldFileRetryMs);
    }
    if (file != INVALID_HANDLE_VALUE && GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file); // a pipe or a device: nothing of a copy to overwrite
        file = INVALID_HANDLE_VALUE;
    }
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

void WipeFolder(const std::wstring& folder, HeldFile held = HeldFile::WaitFor) {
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
            WipeFolder(path, held);
        } else {
            WipeAndDelete(path, held);
        }
    }
    RemoveDirectoryW(folder.c_str());
}

constexpr std::wstring_view FolderPrefix = L"cryptbf-";
// A folder kept for the user has lost its process's number, so that no sweep takes it; where it
// cannot be renamed (a file in it is still open), a file of this name inside says the same.
constexpr std::wstring_view KeptPrefix = L"cryptbf-kept-";
constexpr std::wstring_view KeptMark = L"cryptbf-kept";

std::wstring RandomHex() {
    std::wstring text;
    for (const std::uint8_t byte : NewGuid()) {
        constexpr std::wstring_view hex = L"0123456789abcdef";
        text += hex[byte >> 4];
        text += hex[byte & 0x0F];
    }
    return text;
}

// Whether the process pid has ended (or never was). A process of another user, which this one may
// not open, counts as running.
bool ProcessHasEnded(DWORD pid) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) {
        return GetLastError() == ERROR_INVALID_PARAMETER; // no such process
    }
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

// Wipes the folders of edits whose process has ended without removing them (killed, or the
// machine switched off): their names carry the process's number, "cryptbf-<pid>-<random>".
void RemoveCopiesOfEndedEdits(const std::wstring& root) {
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        FindFirstFileW((root + std::wstring(FolderPrefix) + L"*-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    std::vector<std::wstring> ended;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            continue;
        }
        const std::wstring_view name = found.cFileName;
        const std::wstring_view rest = name.substr(FolderPrefix.size());
        const auto dash = rest.find(L'-');
        if (dash == 0 || dash == std::wstring_view::npos || dash > 10 ||
            !std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(dash),
                         [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
            continue;
        }
        const auto pid = static_cast<DWORD>(
            std::wcstoul(std::wstring(rest.substr(0, dash)).c_str(), nullptr, 10));
        const std::wstring folder = root + std::wstring(name);
        if (pid != GetCurrentProcessId() && ProcessHasEnded(pid) &&
            GetFileAttributesW((folder + L"\\" + std::wstring(KeptMark)).c_str()) ==
                INVALID_FILE_ATTRIBUTES) {
            ended.push_back(folder);
        }
    } while (FindNextFileW(search, &found) != 0);
    FindClose(search);
    for (const auto& folder : ended) {
        WipeFolder(folder, HeldFile::Skip);
    }
}

} // namespace

void SweepAbandonedCopies() {
    static std::once_flag swept;
    std::call_once(swept, [] { RemoveCopiesOfEndedEdits(TempRoot()); });
}

PrivateTempFile::PrivateTempFile(std::string_view fileName, std::string_view content) {
    if (fileName.empty() || fileName.find_first_of("/\\") != std::string_view::npos) {
        throw std::invalid_argument("a temporary file name must be a plain name");
    }
    SweepAbandonedCopies();
    const std::wstring root = TempRoot();
    // The process's number, so that a later edit can tell this copy's process has ended, and a
    // random part: nobody can prepare the folder in advance.
    const std::wstring folder = root + std::wstring(FolderPrefix) +
                                std::to_wstring(GetCurrentProcessId()) + L"-" + RandomHex();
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
    if (m_folder.empty()) {
        return {};
    }
    std::string kept = m_file;
    try {
        const std::wstring folder = windows::Widen(m_folder);
        const std::wstring renamed =
            folder.substr(0, folder.rfind(L'\\') + 1) + std::wstring(KeptPrefix) + RandomHex();
        if (MoveFileW(folder.c_str(), renamed.c_str()) != 0) {
            kept = windows::Narrow(renamed) + m_file.substr(m_folder.size());
        } else {
            const HANDLE mark =
                CreateFileW((folder + L"\\" + std::wstring(KeptMark)).c_str(), GENERIC_WRITE, 0,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (mark != INVALID_HANDLE_VALUE) {
                CloseHandle(mark);
            }
        }
    } catch (...) {
        // The text stays under its first name, where the user is told it is.
    }
    m_file.clear();
    m_folder.clear();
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
