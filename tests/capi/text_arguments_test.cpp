// Paths and passwords reach the library as text: UTF-8, or on Windows the system's UTF-16 through
// the W functions. Bytes that are not UTF-8 (a Windows program's ANSI argv) are refused with a
// reason of their own, not taken for another file or another key.
#include "cryptbf.h"
#include "sealed_file.h"
#include "store_environment.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

const std::string Text = "[Main]\r\nServer=10.0.0.1\r\n";

TEST(CApiTextArguments, APathOrPasswordThatIsNotUtf8IsRefusedAsSuch) {
    const test::StoreEnvironment env;
    const std::string sealed = env.Dir().File("a.Key");
    test::WriteBytes(sealed, test::Sealed(Text, "pw"));
    // "файл" and "пароль" in code page 1251: what a Windows program's argv holds.
    const std::string ansiPath = env.Dir().File("") + "\xF4\xE0\xE9\xEB.Key";
    const std::string ansiPassword = "\xEF\xE0\xF0\xEE\xEB\xFC";

    char* text = nullptr;
    std::size_t size = 0;
    cryptbf_key key = CRYPTBF_KEY_SERVER_PASSWORD;
    EXPECT_EQ(
        cryptbf_open_file(ansiPath.c_str(), "pw", 2, CRYPTBF_KEYS_PASSWORD, &text, &size, &key),
        CRYPTBF_ERR_NOT_UTF8);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(key, CRYPTBF_KEY_NONE);
    EXPECT_EQ(cryptbf_open_file(sealed.c_str(), ansiPassword.data(), ansiPassword.size(),
                                CRYPTBF_KEYS_PASSWORD, &text, &size, &key),
              CRYPTBF_ERR_NOT_UTF8);
    EXPECT_EQ(cryptbf_check_file(sealed.c_str(), ansiPassword.data(), ansiPassword.size(),
                                 CRYPTBF_KEYS_PASSWORD, &key),
              CRYPTBF_ERR_NOT_UTF8);
    EXPECT_EQ(cryptbf_seal_file(ansiPath.c_str(), Text.data(), Text.size(), "pw", 2),
              CRYPTBF_ERR_NOT_UTF8);
    EXPECT_STREQ(cryptbf_strerror(CRYPTBF_ERR_NOT_UTF8), "a path or password is not UTF-8 text");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(env.Dir().Path()),
                            std::filesystem::directory_iterator()),
              2); // a.Key and the machine identifier: nothing written
}

#ifdef _WIN32
// What wmain and _wgetenv hand a Windows program works as it is, whatever the ANSI code page.
TEST(CApiTextArguments, TheWideFunctionsTakeTheSystemsOwnText) {
    const test::StoreEnvironment env;
    const std::wstring path = (env.Dir().Path() / L"файл.Key").wstring();
    const std::wstring password = L"пароль";

    ASSERT_EQ(cryptbf_seal_fileW(path.c_str(), Text.data(), Text.size(), password.c_str(),
                                 password.size()),
              CRYPTBF_OK);
    // The same file under the same password as the UTF-8 functions write it.
    EXPECT_EQ(test::ReadBytes(env.Dir().File("файл.Key")),
              test::Sealed(Text, "\xEF\xE0\xF0\xEE\xEB\xFC"));

    char* text = nullptr;
    std::size_t size = 0;
    cryptbf_key key = CRYPTBF_KEY_NONE;
    ASSERT_EQ(cryptbf_open_fileW(path.c_str(), password.c_str(), password.size(),
                                 CRYPTBF_KEYS_PASSWORD, &text, &size, &key),
              CRYPTBF_OK);
    EXPECT_EQ(std::string(text, size), Text);
    EXPECT_EQ(key, CRYPTBF_KEY_PASSWORD);
    cryptbf_free(text);
    EXPECT_EQ(cryptbf_check_fileW(path.c_str(), password.c_str(), password.size(),
                                  CRYPTBF_KEYS_PASSWORD, &key),
              CRYPTBF_OK);

    const wchar_t halfPair[] = {L'p', static_cast<wchar_t>(0xD800), L'\0'};
    EXPECT_EQ(cryptbf_check_fileW(path.c_str(), halfPair, 2, CRYPTBF_KEYS_PASSWORD, &key),
              CRYPTBF_ERR_NOT_UTF8);
    EXPECT_EQ(cryptbf_open_fileW(halfPair, password.c_str(), password.size(), CRYPTBF_KEYS_PASSWORD,
                                 &text, &size, &key),
              CRYPTBF_ERR_NOT_UTF8);
    EXPECT_EQ(text, nullptr);
}
#endif

} // namespace
} // namespace cryptbf
