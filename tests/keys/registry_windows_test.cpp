// The key store on the registry itself (no CRYPTBF_STORE, no CRYPTBF_MACHINE_ID_FILE): value types
// kept as stored, the machine identifier read from the machine hive in both views, and the
// store's outcomes when its key cannot be opened. Runs only in a throwaway profile (a fresh Wine
// prefix: scripts/wine-test sets CRYPTBF_THROWAWAY_PROFILE), since it writes below the current
// user's Software key.
#include "keys/registry_key_store.h"
#include "platform/registry.h"
#include "store_environment.h"

#include <cstdlib>
#include <string>
#include <windows.h>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

using namespace std::string_literals;
using platform::RegistryKey;
using platform::RegistryType;
using platform::RegistryView;

class RealRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("CRYPTBF_THROWAWAY_PROFILE") == nullptr) {
            GTEST_SKIP() << "writes to the current user's registry: runs only in a throwaway "
                            "profile (scripts/wine-test)";
        }
    }

    // The registry itself, not the stand-ins the other tests use.
    test::ScopedEnv m_noStore{"CRYPTBF_STORE", ""};
    test::ScopedEnv m_noMachineFile{"CRYPTBF_MACHINE_ID_FILE", ""};
};

constexpr const wchar_t* TestKey = L"Software\\cryptbf-tests\\registry";

TEST_F(RealRegistry, ValuesKeepTheirTypeAndBytes) {
    struct Case {
        const char* name;
        RegistryType type;
        std::string data; // as given to WriteValue and read back by ReadValue
        DWORD rawType;    // what the registry holds
        DWORD rawSize;    // its size there in bytes
    };
    const Case cases[] = {
        {"binary", RegistryType::Binary, "\x00\x01\xff\x00"s, REG_BINARY, 4},
        {"string", RegistryType::String, "Тавр\0"s, REG_SZ, 10},
        {"expandable", RegistryType::ExpandString, "%TEMP%\\x\0"s, REG_EXPAND_SZ, 18},
        {"dword", RegistryType::DoubleWord, "\x2a\x00\x00\x00"s, REG_DWORD, 4},
    };
    RegDeleteTreeW(HKEY_CURRENT_USER, TestKey);
    RegistryKey key = RegistryKey::OpenCurrentUser("\\Software\\cryptbf-tests\\registry");
    ASSERT_TRUE(key.IsOpen());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(key.WriteValue(c.name, c.type, c.data));

        const auto info = key.QueryValue(c.name);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->type, c.type);
        std::string read;
        ASSERT_TRUE(key.ReadValue(c.name, read));
        EXPECT_EQ(read, c.data);

        // Seen from the registry API directly: the type and size that were stored.
        DWORD rawType = REG_NONE;
        DWORD rawSize = 0;
        const std::wstring wideName(c.name, c.name + std::char_traits<char>::length(c.name));
        ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, TestKey, wideName.c_str(),
                               RRF_RT_ANY | RRF_NOEXPAND, &rawType, nullptr, &rawSize),
                  ERROR_SUCCESS);
        EXPECT_EQ(rawType, c.rawType);
        EXPECT_EQ(rawSize, c.rawSize);
    }
    key.Close();
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\cryptbf-tests");
}

TEST_F(RealRegistry, MachineGuidIsReadInBothViews) {
    wchar_t expected[64] = {};
    DWORD size = sizeof(expected);
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Cryptography", L"MachineGuid",
                           RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, expected, &size),
              ERROR_SUCCESS);
    std::string expectedText;
    for (const wchar_t* c = expected; *c != L'\0'; ++c) {
        expectedText.push_back(static_cast<char>(*c)); // hexadecimal digits and hyphens
    }
    ASSERT_EQ(expectedText.size(), 36U);

    for (const auto view : {RegistryView::Default, RegistryView::Wow64_64Key}) {
        SCOPED_TRACE(view == RegistryView::Default ? "default view" : "64-bit view");
        std::string text;
        TTermReg::ReadMachineGuid(view, text);
        EXPECT_EQ(text, expectedText);
    }
    std::string machineId;
    TTermReg::MachineId(machineId);
    EXPECT_EQ(machineId, expectedText);
}

// A non-volatile key cannot be made below a volatile one, so a volatile HKCU\Software\Tavrix
// makes the store key's open-or-create fail at construction.
TEST_F(RealRegistry, StoreWhoseKeyCannotBeOpenedGivesItsDocumentedOutcomes) {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tavrix");
    HKEY blocker = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Tavrix", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &blocker, nullptr),
              ERROR_SUCCESS);
    {
        TTermReg store;
        // The command line names the key and the system's reason.
        ASSERT_TRUE(store.OpenFailure());
        EXPECT_EQ(store.OpenFailure()->store, "HKEY_CURRENT_USER\\Software\\Tavrix\\Terminal");
        EXPECT_EQ(store.OpenFailure()->problem, platform::UserStoreProblem::SystemRefused);
        EXPECT_NE(platform::UserStoreFailureInEnglish(*store.OpenFailure()), "");
        std::string password = "before";
        EXPECT_FALSE(store.GetServerPass(password));
        EXPECT_EQ(password, "");
        EXPECT_FALSE(store.DelServerPass());
        try {
            store.SetServerPass("secret");
            ADD_FAILURE() << "SetServerPass stored nothing and reported no error";
        } catch (const RegistryError& error) {
            EXPECT_STREQ(error.what(), "Failed to set data for 'ServerBFPass'");
        }
        password.clear();
        try {
            store.GetTermPass(password);
            ADD_FAILURE() << "GetTermPass stored nothing and reported no error";
        } catch (const RegistryError& error) {
            EXPECT_STREQ(error.what(), "Failed to set data for 'TermBFPass'");
        }
        EXPECT_EQ(password.size(), 38U) << "a new terminal password before the failed write";
    }
    RegCloseKey(blocker);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Tavrix");
}

} // namespace
} // namespace cryptbf
