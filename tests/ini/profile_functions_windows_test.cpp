// The INI tables checked against the system's own profile functions, which the terminals read
// their configuration with: each expected value is what GetPrivateProfileStringW finds, and a
// change made by the INI logic reads back through it the same as the change that
// WritePrivateProfileStringW makes.
#include "ini/ini_text.h"
#include "ini_cases.h"
#include "temp_dir.h"

#include <optional>
#include <string>
#include <vector>
#include <windows.h>

#include <gtest/gtest.h>

namespace cryptbf::ini {
namespace {

using cases::Encoding;
using test::TempDir;

UINT CodePageOf(Encoding encoding) {
    return encoding == Encoding::Utf8 ? CP_UTF8 : 1251;
}

std::wstring Wide(std::string_view bytes, Encoding encoding) {
    if (bytes.empty()) {
        return {};
    }
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(CodePageOf(encoding), 0, bytes.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CodePageOf(encoding), 0, bytes.data(), size, wide.data(), length);
    return wide;
}

std::string Narrow(std::wstring_view wide, Encoding encoding) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CodePageOf(encoding), 0, wide.data(), size, nullptr, 0,
                                           nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CodePageOf(encoding), 0, wide.data(), size, bytes.data(), length, nullptr,
                        nullptr);
    return bytes;
}

// A default no INI value can hold, so that "not found" and "empty" stay apart.
constexpr wchar_t NotFound[] = L"\x0001not found\x0001";

std::optional<std::string> ProfileValue(const std::string& path, std::string_view section,
                                        std::string_view key, Encoding encoding) {
    std::wstring buffer(4096, L'\0');
    const DWORD length = GetPrivateProfileStringW(
        Wide(section, encoding).c_str(), Wide(key, encoding).c_str(), NotFound, buffer.data(),
        static_cast<DWORD>(buffer.size()), Wide(path, Encoding::Utf8).c_str());
    buffer.resize(length);
    if (buffer == NotFound) {
        return std::nullopt;
    }
    return Narrow(buffer, encoding);
}

std::vector<std::string> Names(const std::wstring& list, Encoding encoding) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at < list.size() && list[at] != L'\0';) {
        const std::size_t end = list.find(L'\0', at);
        names.push_back(Narrow(std::wstring_view(list).substr(at, end - at), encoding));
        at = end + 1;
    }
    return names;
}

// Every section, key and value as the profile functions list and read them.
std::vector<std::string> ProfileContents(const std::string& path, Encoding encoding) {
    const std::wstring widePath = Wide(path, Encoding::Utf8);
    std::wstring buffer(65536, L'\0');
    const DWORD length = GetPrivateProfileStringW(
        nullptr, nullptr, L"", buffer.data(), static_cast<DWORD>(buffer.size()), widePath.c_str());
    std::vector<std::string> contents;
    for (const std::string& section : Names(buffer.substr(0, length), encoding)) {
        std::wstring keys(65536, L'\0');
        const DWORD keysLength =
            GetPrivateProfileStringW(Wide(section, encoding).c_str(), nullptr, L"", keys.data(),
                                     static_cast<DWORD>(keys.size()), widePath.c_str());
        for (const std::string& key : Names(keys.substr(0, keysLength), encoding)) {
            const auto value = ProfileValue(path, section, key, encoding);
            contents.push_back("[" + section + "] " + key + (value ? "=" + *value : ""));
        }
    }
    return contents;
}

// The profile functions cache files by name: every text gets a name of its own.
class IniFiles final {
public:
    std::string Write(std::string_view text) {
        const std::string path = m_dir.File("case" + std::to_string(m_count++) + ".ini");
        test::WriteBytes(path, text);
        return path;
    }

private:
    TempDir m_dir;
    int m_count = 0;
};

TEST(IniProfileFunctions, FindWhatTheTablesExpect) {
    IniFiles files;
    for (const auto& readCase : cases::ReadCases()) {
        const std::string path = files.Write(readCase.text);
        for (const auto& query : readCase.queries) {
            SCOPED_TRACE(std::string(readCase.name) + ": [" + std::string(query.section) + "] " +
                         std::string(query.key));
            const auto expected =
                query.value ? std::optional<std::string>(*query.value) : std::nullopt;
            EXPECT_EQ(ProfileValue(path, query.section, query.key, readCase.encoding), expected);
            EXPECT_EQ(GetValue(readCase.text, query.section, query.key), expected);
        }
    }
}

// The system's writer rewrites the whole file in a form of its own, so the two files are compared
// through what the profile functions read from them: the changed value and every other one.
TEST(IniProfileFunctions, ReadAChangeAsTheSystemsOwnChange) {
    IniFiles files;
    for (const auto& setCase : cases::SetCases()) {
        SCOPED_TRACE(setCase.name);
        const std::string systemPath = files.Write(setCase.text);
        ASSERT_TRUE(WritePrivateProfileStringW(Wide(setCase.section, setCase.encoding).c_str(),
                                               Wide(setCase.key, setCase.encoding).c_str(),
                                               Wide(setCase.value, setCase.encoding).c_str(),
                                               Wide(systemPath, Encoding::Utf8).c_str()));
        const std::string ownPath =
            files.Write(SetValue(setCase.text, setCase.section, setCase.key, setCase.value).text);

        EXPECT_EQ(ProfileValue(ownPath, setCase.section, setCase.key, setCase.encoding),
                  ProfileValue(systemPath, setCase.section, setCase.key, setCase.encoding));
        EXPECT_EQ(ProfileContents(ownPath, setCase.encoding),
                  ProfileContents(systemPath, setCase.encoding));
    }
}

} // namespace
} // namespace cryptbf::ini
