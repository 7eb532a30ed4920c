// Helpers of the file tests: the platform's codes for the failures they provoke, the test seam
// of whole-file access, and a look at what a folder holds.
#pragma once

#include "platform/file_io_test_hooks.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cryptbf::test {

#ifdef _WIN32
inline constexpr std::int32_t MissingFileCode = 2;   // ERROR_FILE_NOT_FOUND
inline constexpr std::int32_t MissingFolderCode = 3; // ERROR_PATH_NOT_FOUND
inline constexpr std::int32_t FolderCode = 5;        // ERROR_ACCESS_DENIED
#else
inline constexpr std::int32_t MissingFileCode = ENOENT;
inline constexpr std::int32_t MissingFolderCode = ENOENT;
inline constexpr std::int32_t FolderCode = EISDIR;
#endif

// Installs a step hook for the life of the object.
class ScopedFileStepHook final {
public:
    explicit ScopedFileStepHook(platform::FileStepHook hook) {
        platform::SetFileStepHook(std::move(hook));
    }
    ~ScopedFileStepHook() { platform::SetFileStepHook({}); }
    ScopedFileStepHook(const ScopedFileStepHook&) = delete;
    ScopedFileStepHook& operator=(const ScopedFileStepHook&) = delete;
};

// Names of the entries in folder, sorted.
inline std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace cryptbf::test
