/*
 * Makes a randomly named folder under the system's temporary folder, deletes it on destruction,
 * and reads and writes whole files as raw bytes. The overloads for UTF-8 strings convert the path
 * and pass it to the filesystem::path ones.
 */
#include "temp_dir.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace cryptbf::test {

TempDir::TempDir() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("cryptbf-test-" + std::to_string(random()));
        // create_directory returns false for a folder that already exists, so a name in use leads
        // to another attempt instead of sharing that folder.
        if (std::filesystem::create_directory(candidate)) {
            m_path = std::move(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have made files read-only or folders unwritable; give them back first.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_path, ignored)) {
        // An entry gets its permissions before the iterator steps into it, so a folder made
        // unreadable can still be descended.
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    // The iterator yields only what is inside m_path, so the folder itself needs its own call.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::File(std::string_view name) const {
    const auto path = m_path / std::filesystem::u8path(name);
    const auto text = path.u8string();
    // Copying by iterators works whether u8string returns std::string (C++17) or std::u8string
    // (C++20).
    return {text.begin(), text.end()};
}

void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also sets the stream's error state, so this one check covers both opening and
    // writing.
    if (!out) {
        throw std::runtime_error("cannot write test file " + path.string());
    }
}

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read test file " + path.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& utf8Path, std::string_view bytes) {
    WriteBytes(std::filesystem::u8path(utf8Path), bytes);
}

std::string ReadBytes(const std::string& utf8Path) {
    return ReadBytes(std::filesystem::u8path(utf8Path));
}

} // namespace cryptbf::test
