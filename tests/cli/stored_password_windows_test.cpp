// The server password stored by the Windows program lives in the real registry
// (HKCU\Software\Tavrix\Terminal, value ServerBFPass, REG_BINARY of exactly the envelope's length)
// and opens in the next process. Runs only in a throwaway profile (a fresh Wine prefix:
// scripts/wine-test sets CRYPTBF_THROWAWAY_PROFILE), since it uses the store's real place.
#include "cipher/envelope.h"
#include "platform/code_page.h"
#include "platform/system_error.h"
#include "run_program.h"
#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

const std::string PlainIni = "[main]\r\nserver=10.0.0.1\r\n";

std::filesystem::path SystemProgram(const wchar_t* name) {
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    return std::filesystem::path(folder) / name;
}

// The data of value name in `reg query` output: its type and its bytes' count.
void ParseRegQuery(const std::string& output, const std::string& name, std::string& type,
                   std::size_t& bytes) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string first;
        std::string hex;
        if (fields >> first >> type >> hex && first == name) {
            bytes = hex.size() / 2;
            return;
        }
    }
    type.clear();
}

// A folder with a.ini, and the program run in it on the real store and the real machine
// identifier: no stand-ins. Skipped outside a throwaway profile.
class StoredPasswordWindows : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("CRYPTBF_THROWAWAY_PROFILE") == nullptr) {
            GTEST_SKIP() << "uses the current user's real store key: runs only in a throwaway "
                            "profile (scripts/wine-test)";
        }
        test::WriteBytes(m_root / "a.ini", PlainIni);
    }

    test::ProgramRun Run(const std::vector<std::string>& args, const std::string& in = "") const {
        const std::map<std::string, std::string> real{{"CRYPTBF_STORE", ""},
                                                      {"CRYPTBF_MACHINE_ID_FILE", ""}};
        return test::RunProgram(CRYPTBF_PROGRAM, args, in, real, m_root);
    }

    const test::TempDir m_folder;
    const std::filesystem::path m_root = m_folder.Path();
};

TEST_F(StoredPasswordWindows, OpensInTheNextProcessAndIsStoredAsTheEnvelopeBytes) {
    // Each step is a process of its own: what the next one finds was stored, not remembered.
    const auto set = Run({"password", "set", "--password-stdin"}, "Пароль-сервера\n");
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(Run({"password", "status"}).out, "A server password is stored\r\n");
    // Sealed under the stored server password (no password option), opened under the same
    // password given outright.
    const auto sealed = Run({"encrypt", "a.ini", "a.key"});
    ASSERT_EQ(sealed.status, 0) << sealed.err;
    const auto opened = Run({"decrypt", "--password-stdin", "a.key", "b.ini"}, "Пароль-сервера\n");
    EXPECT_EQ(opened.status, 0) << opened.err;
    // Redirected output is in the ANSI code page (1251 in the test prefix).
    EXPECT_EQ(opened.out, platform::Utf8ToCodePage("Файл a.key успешно расшифрован как b.ini\r\n",
                                                   platform::SystemCodePage()));
    EXPECT_EQ(test::ReadBytes(m_root / "b.ini"), PlainIni);

    const auto query = test::RunProgram(
        SystemProgram(L"reg.exe"),
        {"query", "HKCU\\Software\\Tavrix\\Terminal", "/v", "ServerBFPass"}, "", {}, m_root);
    ASSERT_EQ(query.status, 0) << query.out << query.err;
    std::string type;
    std::size_t bytes = 0;
    ParseRegQuery(query.out, "ServerBFPass", type, bytes);
    // The password's 14 characters are 14 bytes in code page 1251 under the marker and padding.
    std::string envelope;
    EncryptText(std::string(14, 'x'), "any key", envelope);
    EXPECT_EQ(type, "REG_BINARY") << query.out;
    EXPECT_EQ(bytes, envelope.size()) << query.out;

    EXPECT_EQ(Run({"password", "delete"}).status, 0);
    EXPECT_EQ(Run({"password", "status"}).out, "No server password is stored\r\n");
}

// Gives the key the access list that sddl describes; whether it was set.
bool SetKeyAccess(const wchar_t* subKey, const wchar_t* sddl) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey, 0, WRITE_DAC, &key) != ERROR_SUCCESS) {
        return false;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    bool set = ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                                    &descriptor, nullptr) != 0 &&
               RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
    LocalFree(descriptor);
    RegCloseKey(key);
    return set;
}

// A locked-down terminal's policy: the store key may be read, not written. The stored password
// still opens and seals files; storing a new one fails with the store's error.
TEST_F(StoredPasswordWindows, AStoreKeyThatMayOnlyBeReadStillYieldsThePassword) {
    ASSERT_EQ(Run({"password", "set", "--password-stdin"}, "stored-pass\n").status, 0);
    const wchar_t* const storeKey = L"Software\\Tavrix\\Terminal";
    ASSERT_TRUE(SetKeyAccess(storeKey, L"D:P(A;;KR;;;WD)"));

    const auto status = Run({"password", "status"});
    const auto sealed = Run({"encrypt", "a.ini", "a.key"});
    const auto viewed = Run({"view", "a.key"});
    const auto stored = Run({"password", "set", "--password-stdin"}, "other\n");

    EXPECT_TRUE(SetKeyAccess(storeKey, L"D:(A;;KA;;;WD)"));
    EXPECT_EQ(Run({"password", "delete"}).status, 0);

    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(status.out, "A server password is stored\r\n");
    EXPECT_EQ(sealed.status, 0) << sealed.err;
    // Sealed under the stored password, not the built-in one.
    const auto opened = Run({"decrypt", "--password-stdin", "a.key", "b.ini"}, "stored-pass\n");
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(test::ReadBytes(m_root / "b.ini"), PlainIni);
    EXPECT_EQ(viewed.status, 0) << viewed.err;
    EXPECT_EQ(viewed.out, PlainIni);
    EXPECT_EQ(stored.status, 1);
    EXPECT_NE(stored.err.find("Failed to set data for 'ServerBFPass'"), std::string::npos)
        << stored.err;
}

// The same policy with the empty box's Save: the store refuses the deletion, and that is a
// failure with the system's reason, not a silent success; the password stays stored.
TEST_F(StoredPasswordWindows, ADeletionTheStoreKeyRefusesFailsWithTheSystemsReason) {
    ASSERT_EQ(Run({"password", "set", "--password-stdin"}, "stored-pass\n").status, 0);
    const wchar_t* const storeKey = L"Software\\Tavrix\\Terminal";
    ASSERT_TRUE(SetKeyAccess(storeKey, L"D:P(A;;KR;;;WD)"));

    const auto deleted = Run({"password", "delete"});
    const auto status = Run({"password", "status"});

    EXPECT_TRUE(SetKeyAccess(storeKey, L"D:(A;;KA;;;WD)"));
    EXPECT_EQ(Run({"password", "delete"}).status, 0);

    EXPECT_EQ(deleted.status, 1);
    // Redirected, in the ANSI code page; the system's reason in the display language.
    EXPECT_EQ(deleted.err,
              platform::Utf8ToCodePage("cryptbf: error: the key store HKEY_CURRENT_USER\\Software\\"
                                       "Tavrix\\Terminal refused to delete the stored server "
                                       "password: " +
                                           platform::SystemErrorText(ERROR_ACCESS_DENIED) + "\r\n",
                                       platform::SystemCodePage()));
    EXPECT_EQ(status.out, "A server password is stored\r\n");
}

} // namespace
} // namespace cryptbf
