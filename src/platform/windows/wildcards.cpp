#include "platform/wildcards.h"

#include "platform/windows/wide_text.h"

#include <algorithm>
#include <windows.h>

namespace cryptbf::platform {
namespace {

bool IsWildcard(wchar_t c) {
    return c == L'*' || c == L'?';
}

std::wstring Upper(std::wstring text) {
    if (!text.empty()) {
        CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    }
    return text;
}

// Whether name matches pattern ('*' any run, '?' one character), both upper case. Asked again of
// what FindFirstFileExW found: it also matches the short 8.3 names ("*.Key" finds "a.Keys").
bool Matches(std::wstring_view name, std::wstring_view pattern) {
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t star = std::wstring_view::npos;
    std::size_t resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = n;
        } else if (star != std::wstring_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') {
        ++p;
    }
    return p == pattern.size();
}

} // namespace

std::optional<std::vector<std::string>> ExpandWildcard(std::string_view pattern) {
    const std::wstring wide = windows::Widen(pattern);
    const auto nameStart = wide.find_last_of(L"\\/:");
    const std::wstring folder =
        nameStart == std::wstring::npos ? std::wstring() : wide.substr(0, nameStart + 1);
    const std::wstring namePattern = wide.substr(folder.size());
    if (std::none_of(namePattern.begin(), namePattern.end(), IsWildcard) ||
        std::any_of(folder.begin(), folder.end(), IsWildcard) ||
        GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return std::nullopt;
    }
    const std::wstring upperPattern = Upper(namePattern);
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        FindFirstFileExW(wide.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring_view name = found.cFileName;
            constexpr DWORD Unlisted = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
            if (name == L"." || name == L".." || (found.dwFileAttributes & Unlisted) != 0 ||
                !Matches(Upper(std::wstring(name)), upperPattern)) {
                continue;
            }
            names.emplace_back(name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                    static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
    });
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const auto& name : names) {
        paths.push_back(windows::Narrow(folder + name));
    }
    return paths;
}

} // namespace cryptbf::platform
