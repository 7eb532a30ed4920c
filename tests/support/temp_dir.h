// A private temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace cryptbf::test {

class TempDir final {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // The UTF-8 path of name inside the folder.
    std::string File(std::string_view name) const;

private:
    std::filesystem::path m_path;
};

// Writes bytes to a file (test set-up only; the code under test has its own writer).
void WriteBytes(const std::filesystem::path& path, std::string_view bytes);
// Reads a whole file; throws when it cannot.
std::string ReadBytes(const std::filesystem::path& path);
// The same for a UTF-8 path as the code under test takes it. Without these a std::string would
// become a path in the system's ANSI code page on Windows, and name another file.
void WriteBytes(const std::string& utf8Path, std::string_view bytes);
std::string ReadBytes(const std::string& utf8Path);
inline void WriteBytes(const char* utf8Path, std::string_view bytes) {
    WriteBytes(std::string(utf8Path), bytes);
}
inline std::string ReadBytes(const char* utf8Path) {
    return ReadBytes(std::string(utf8Path));
}

} // namespace cryptbf::test
