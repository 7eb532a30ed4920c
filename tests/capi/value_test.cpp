// One value of a protected INI file through the C interface: read and set by the same rules as
// the command line's get and set (the tables of tests/ini, sealed), every other byte kept, the
// file sealed again under the key that opened it, and what is refused.
#include "app/password_text.h"
#include "c_value_callers.h"
#include "cipher/envelope.h"
#include "container/protected_file.h"
#include "container/protected_stream.h"
#include "cryptbf.h"
#include "ini_cases.h"
#include "keys/key_store.h"
#include "keys/settings.h"
#include "platform/code_page.h"
#include "store_environment.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using ini::cases::Encoding;

const std::string TestPassword = "пароль";
// The password's bytes in the password code page, which key the cipher.
const std::string TestKey = PasswordBytes(TestPassword);

struct Got {
    cryptbf_status status = CRYPTBF_ERR_INTERNAL;
    std::optional<std::string> value; // nullopt: the value pointer came back NULL
    cryptbf_key openedBy = CRYPTBF_KEY_NONE;
};

Got Get(const std::string& path, std::string_view section, std::string_view key,
        const std::string* password = &TestPassword,
        cryptbf_keys keys = CRYPTBF_KEYS_PASSWORD_THEN_STORED) {
    char* value = reinterpret_cast<char*>(&value); // anything but NULL: must be reset
    std::size_t size = 99;
    Got got;
    got.openedBy = CRYPTBF_KEY_TERMINAL_PASSWORD;
    got.status = cryptbf_get_value(path.c_str(), password != nullptr ? password->data() : nullptr,
                                   password != nullptr ? password->size() : 0, keys,
                                   std::string(section).c_str(), std::string(key).c_str(), &value,
                                   &size, &got.openedBy);
    if (value != nullptr) {
        EXPECT_EQ(value[size], '\0') << "a returned value ends in one NUL byte";
        got.value.emplace(value, size);
    } else {
        EXPECT_EQ(size, 0U);
    }
    cryptbf_free(value);
    return got;
}

struct Set {
    cryptbf_status status = CRYPTBF_ERR_INTERNAL;
    cryptbf_key openedBy = CRYPTBF_KEY_NONE;
};

Set SetValue(const std::string& path, std::string_view section, std::string_view key,
             std::string_view value, const std::string* password = &TestPassword,
             cryptbf_keys keys = CRYPTBF_KEYS_PASSWORD_THEN_STORED) {
    Set set;
    set.openedBy = CRYPTBF_KEY_TERMINAL_PASSWORD;
    set.status = cryptbf_set_value(path.c_str(), password != nullptr ? password->data() : nullptr,
                                   password != nullptr ? password->size() : 0, keys,
                                   std::string(section).c_str(), std::string(key).c_str(),
                                   value.data(), value.size(), &set.openedBy);
    return set;
}

// The plain text of a protected file, opened with key.
std::string Opened(const std::string& path, std::string_view key) {
    std::string body;
    EXPECT_TRUE(StripSignature(test::ReadBytes(path), body)) << path;
    std::string text;
    EXPECT_TRUE(DecryptText(body, key, text)) << path;
    return text;
}

// The UTF-8 a caller gives for bytes of the tables: what the library makes of them in the file's
// code page (the system's for the code page cases); nullopt where that code page has no character
// for a byte.
std::optional<std::string> Utf8Of(std::string_view bytes, Encoding encoding) {
    if (encoding == Encoding::Utf8) {
        return std::string(bytes);
    }
    return platform::CodePageToUtf8(bytes, platform::SystemCodePage());
}

class CApiValueTest : public ::testing::Test {
protected:
    std::string Path(std::string_view name = "MyIni.Key") const { return m_env.Dir().File(name); }
    std::string Sealed(std::string_view text, std::string_view key = TestKey,
                       std::string_view name = "MyIni.Key") const {
        const std::string path = Path(name);
        EXPECT_TRUE(SaveProtectedFile(path, text, key));
        return path;
    }

    test::StoreEnvironment m_env;
};

TEST_F(CApiValueTest, ReadsByEveryRuleOfTheProfileFunctions) {
    for (const auto& c : ini::cases::ReadCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = Sealed(c.text);
        for (const auto& query : c.queries) {
            SCOPED_TRACE("[" + std::string(query.section) + "] " + std::string(query.key));
            const auto section = Utf8Of(query.section, c.encoding);
            const auto key = Utf8Of(query.key, c.encoding);
            if (!section || !key) {
                continue; // bytes this system's code page leaves undefined
            }
            const Got got = Get(path, *section, *key);
            if (!query.value) {
                EXPECT_EQ(got.status, CRYPTBF_ERR_NO_VALUE);
                EXPECT_EQ(got.value, std::nullopt);
                EXPECT_EQ(got.openedBy, CRYPTBF_KEY_NONE);
                continue;
            }
            EXPECT_EQ(got.status, CRYPTBF_OK);
            EXPECT_EQ(got.value, Utf8Of(*query.value, c.encoding));
            EXPECT_EQ(got.openedBy, CRYPTBF_KEY_PASSWORD);
        }
    }
}

TEST_F(CApiValueTest, SetsByEveryRuleAndKeepsEveryOtherByte) {
    for (const auto& c : ini::cases::SetCases()) {
        SCOPED_TRACE(c.name);
        const auto section = Utf8Of(c.section, c.encoding);
        const auto key = Utf8Of(c.key, c.encoding);
        const auto value = Utf8Of(c.value, c.encoding);
        if (!section || !key || !value) {
            continue;
        }
        const std::string path = Sealed(c.text);
        const Set set = SetValue(path, *section, *key, *value);
        EXPECT_EQ(set.status, CRYPTBF_OK);
        EXPECT_EQ(set.openedBy, CRYPTBF_KEY_PASSWORD);
        EXPECT_EQ(Opened(path, TestKey), c.expected) << "sealed again under the same key";
        const Got readBack = Get(path, *section, *key);
        EXPECT_EQ(readBack.status, CRYPTBF_OK);
    }
}

// UTF-8 names and values meet the file's code page bytes: 1251 where that is the system's.
TEST_F(CApiValueTest, NamesAndValuesAreUtf8OutsideAndTheFilesCodePageInside) {
    const std::string path =
        Sealed("[\xCA\xE0\xF1\xF1\xE0]\r\n\xC8\xEC\xFF=\xD2\xE5\xF0\xEC\xE8\xED\xE0\xEB 1\r\n");
    if (platform::SystemCodePage() == 1251) {
        EXPECT_EQ(Get(path, "Касса", "Имя").value, "Терминал 1");
        EXPECT_EQ(SetValue(path, "Касса", "Имя", "Касса №2").status, CRYPTBF_OK);
        EXPECT_EQ(Opened(path, TestKey),
                  "[\xCA\xE0\xF1\xF1\xE0]\r\n\xC8\xEC\xFF=\xCA\xE0\xF1\xF1\xE0 \xB9"
                  "2\r\n");
    }
    // After a byte-order mark the file's names and values are UTF-8 on every system.
    const std::string utf8 = Sealed("\xEF\xBB\xBF[Общие]\nИмя=Касса 1\n", TestKey, "utf8.Key");
    EXPECT_EQ(Get(utf8, "Общие", "Имя").value, "Касса 1");
    EXPECT_EQ(SetValue(utf8, "Общие", "Город", "Тверь").status, CRYPTBF_OK);
    EXPECT_EQ(Opened(utf8, TestKey), "\xEF\xBB\xBF[Общие]\nИмя=Касса 1\nГород=Тверь\n");
}

// The keys are tried as for opening the file, and the file is sealed again under the one that
// opened it, whichever that was.
TEST_F(CApiValueTest, TheKeyThatOpensTheFileSealsItAgain) {
    OpenTermReg()->SetServerPass("server-key");
    const struct {
        const char* name;
        std::string sealedUnder;
        const std::string* password;
        cryptbf_key openedBy;
    } cases[] = {
        {"the given password", TestKey, &TestPassword, CRYPTBF_KEY_PASSWORD},
        {"the stored server password", "server-key", nullptr, CRYPTBF_KEY_SERVER_PASSWORD},
        {"the stored server password after a given one that fails", "server-key", &TestPassword,
         CRYPTBF_KEY_SERVER_PASSWORD},
        {"the fallback password", std::string(FallbackPassword()), nullptr,
         CRYPTBF_KEY_FALLBACK_PASSWORD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Sealed("[Main]\r\nServer=10.0.0.1\r\n", c.sealedUnder);
        const Got got = Get(path, "main", "server", c.password);
        EXPECT_EQ(got.value, "10.0.0.1");
        EXPECT_EQ(got.openedBy, c.openedBy);
        const Set set = SetValue(path, "Main", "Server", "10.0.0.2", c.password);
        EXPECT_EQ(set.status, CRYPTBF_OK);
        EXPECT_EQ(set.openedBy, c.openedBy);
        EXPECT_EQ(Opened(path, c.sealedUnder), "[Main]\r\nServer=10.0.0.2\r\n");
    }
    // Only the password given, when the keys say so.
    const std::string path = Sealed("[Main]\r\nServer=1\r\n", "server-key");
    EXPECT_EQ(Get(path, "Main", "Server", &TestPassword, CRYPTBF_KEYS_PASSWORD).status,
              CRYPTBF_ERR_WRONG_PASSWORD);
    EXPECT_EQ(SetValue(path, "Main", "Server", "2", &TestPassword, CRYPTBF_KEYS_PASSWORD).status,
              CRYPTBF_ERR_WRONG_PASSWORD);
    EXPECT_EQ(Opened(path, "server-key"), "[Main]\r\nServer=1\r\n");
}

// A value that is in place already (blanks around the new one do not count) leaves the file as
// it was: not written at all.
TEST_F(CApiValueTest, AValueInPlaceAlreadyLeavesTheFileUnwritten) {
    const std::string path = Sealed("[Main]\r\nPort = 3050\r\n");
    const std::string before = test::ReadBytes(path);
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    fs::last_write_time(path, longAgo);
    for (const std::string value : {"3050", " 3050\t"}) {
        const Set set = SetValue(path, "MAIN", "port", value);
        EXPECT_EQ(set.status, CRYPTBF_OK);
        EXPECT_EQ(set.openedBy, CRYPTBF_KEY_PASSWORD);
    }
    EXPECT_EQ(test::ReadBytes(path), before);
    // Still long ago (a write would make it now); file systems keep the time to their own grain.
    EXPECT_LT(fs::last_write_time(path), longAgo + std::chrono::hours(24));
}

// Lines that run across the pieces the file is deciphered in are read and kept whole.
TEST_F(CApiValueTest, AKeyBeyondTheFirstPieceOfALargeFile) {
    // Past the first piece, with lines that do not end on its edge.
    std::string text = "[Filler]\r\n";
    const std::string line = "line=" + std::string(1000, 'x') + "\r\n";
    while (text.size() <= StreamChunkSize) {
        text += line;
    }
    const std::string tail = "[Main]\r\nServer=10.0.0.1\r\n";
    const std::string path = Sealed(text + tail);
    EXPECT_EQ(Get(path, "Main", "Server").value, "10.0.0.1");
    EXPECT_EQ(SetValue(path, "Main", "Server", "10.0.0.2").status, CRYPTBF_OK);
    EXPECT_TRUE(Opened(path, TestKey) == text + "[Main]\r\nServer=10.0.0.2\r\n");
}

// What cannot be read or set is refused with its own status, and the file stays as it was.
TEST_F(CApiValueTest, WhatCannotBeReadOrSetIsRefusedAndTheFileKept) {
    const std::string path = Sealed("[Main]\r\nServer=10.0.0.1\r\nbare\r\n");
    const std::string utf16 = Sealed("\xFF\xFE[\0M\0]\0"s, TestKey, "utf16.Key");
    test::WriteBytes(Path("plain.ini"), "[Main]\r\nServer=10.0.0.1\r\n");
    const std::string plain = Path("plain.ini");
    const std::string missing = Path("missing.Key");
    const std::string wrong = "wrong";
    const struct {
        const char* name;
        std::string path;
        const char* section;
        const char* key;
        cryptbf_status status;
    } gets[] = {
        {"no such key", path, "Main", "Port", CRYPTBF_ERR_NO_VALUE},
        {"no such section", path, "Other", "Server", CRYPTBF_ERR_NO_VALUE},
        {"a key without '='", path, "Main", "bare", CRYPTBF_ERR_NO_VALUE},
        {"a name the code page cannot hold", path, "Main", "☃", CRYPTBF_ERR_TEXT_ENCODING},
        {"UTF-16 text", utf16, "M", "k", CRYPTBF_ERR_TEXT_ENCODING},
        {"a plain INI file", plain, "Main", "Server", CRYPTBF_ERR_NOT_PROTECTED},
        {"no file", missing, "Main", "Server", CRYPTBF_ERR_READ},
    };
    for (const auto& c : gets) {
        SCOPED_TRACE(std::string("get: ") + c.name);
        const Got got = Get(c.path, c.section, c.key);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.value, std::nullopt);
        EXPECT_EQ(got.openedBy, CRYPTBF_KEY_NONE);
    }
    EXPECT_EQ(Get(path, "Main", "Server", &wrong, CRYPTBF_KEYS_PASSWORD).status,
              CRYPTBF_ERR_WRONG_PASSWORD);

    const std::string sealedBefore = test::ReadBytes(path);
    const struct {
        const char* name;
        std::string path;
        const char* key;
        std::string value;
        cryptbf_status status;
    } sets[] = {
        {"a value of two lines", path, "Server", "a\r\nb", CRYPTBF_ERR_INVALID_ARGUMENT},
        {"a value with a NUL byte", path, "Server", "a\0b"s, CRYPTBF_ERR_INVALID_ARGUMENT},
        {"an empty key", path, " ", "v", CRYPTBF_ERR_INVALID_ARGUMENT},
        {"a key holding '='", path, "a=b", "v", CRYPTBF_ERR_INVALID_ARGUMENT},
        {"a key that would be a section", path, "[x", "v", CRYPTBF_ERR_INVALID_ARGUMENT},
        {"a value the code page cannot hold", path, "Server", "☃", CRYPTBF_ERR_TEXT_ENCODING},
        {"UTF-16 text", utf16, "Server", "v", CRYPTBF_ERR_TEXT_ENCODING},
        {"a plain INI file", plain, "Server", "v", CRYPTBF_ERR_NOT_PROTECTED},
        {"no file", missing, "Server", "v", CRYPTBF_ERR_READ},
    };
    for (const auto& c : sets) {
        SCOPED_TRACE(std::string("set: ") + c.name);
        const Set set = SetValue(c.path, "Main", c.key, c.value);
        EXPECT_EQ(set.status, c.status);
        EXPECT_EQ(set.openedBy, CRYPTBF_KEY_NONE);
    }
    EXPECT_EQ(test::ReadBytes(path), sealedBefore);
    EXPECT_EQ(test::ReadBytes(plain), "[Main]\r\nServer=10.0.0.1\r\n");
    EXPECT_FALSE(fs::exists(missing));

    // A value that is no text in the file's code page (0x98 has no character in 1251).
    if (platform::SystemCodePage() == 1251) {
        EXPECT_EQ(Get(Sealed("[A]\r\nk=\x98\r\n", TestKey, "undefined.Key"), "A", "k").status,
                  CRYPTBF_ERR_TEXT_ENCODING);
    }
}

TEST_F(CApiValueTest, MissingOrContradictoryArgumentsAreRefused) {
    const std::string path = Sealed("[Main]\r\nServer=10.0.0.1\r\n");
    const std::string sealed = test::ReadBytes(path);
    const char* const p = path.c_str();
    const char* const pw = TestPassword.c_str();
    const std::size_t size = TestPassword.size();
    const auto keys = CRYPTBF_KEYS_PASSWORD;
    char* value = nullptr;
    std::size_t length = 0;
    const cryptbf_status refused[] = {
        cryptbf_get_value(nullptr, pw, size, keys, "Main", "Server", &value, &length, nullptr),
        cryptbf_get_value(p, pw, size, keys, nullptr, "Server", &value, &length, nullptr),
        cryptbf_get_value(p, pw, size, keys, "Main", nullptr, &value, &length, nullptr),
        cryptbf_get_value(p, pw, size, keys, "Main", "Server", nullptr, &length, nullptr),
        cryptbf_get_value(p, pw, size, keys, "Main", "Server", &value, nullptr, nullptr),
        cryptbf_get_value(p, nullptr, 3, keys, "Main", "Server", &value, &length, nullptr),
        cryptbf_get_value(p, nullptr, 0, keys, "Main", "Server", &value, &length, nullptr),
        GetWithKeysValue(p, 2),
        cryptbf_set_value(nullptr, pw, size, keys, "Main", "Server", "v", 1, nullptr),
        cryptbf_set_value(p, pw, size, keys, nullptr, "Server", "v", 1, nullptr),
        cryptbf_set_value(p, pw, size, keys, "Main", nullptr, "v", 1, nullptr),
        cryptbf_set_value(p, pw, size, keys, "Main", "Server", nullptr, 1, nullptr),
        cryptbf_set_value(p, nullptr, 0, keys, "Main", "Server", "v", 1, nullptr),
        SetWithKeysValue(p, -1),
    };
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        EXPECT_EQ(refused[i], CRYPTBF_ERR_INVALID_ARGUMENT) << "call " << i;
    }
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(test::ReadBytes(path), sealed);

    // A NULL value of length 0 is the empty value.
    EXPECT_EQ(cryptbf_set_value(p, pw, size, keys, "Main", "Server", nullptr, 0, nullptr),
              CRYPTBF_OK);
    EXPECT_EQ(Opened(path, TestKey), "[Main]\r\nServer=\r\n");
}

// From C, as an application calls it: a value set, then read back.
TEST_F(CApiValueTest, CCallersSetAndReadAValue) {
    const std::string path = Sealed("[Main]\r\nServer=10.0.0.1\r\n");
    char value[32] = {};
    EXPECT_EQ(SetThenGetFromC(path.c_str(), TestPassword.c_str(), "main", "port", " 3050 ", value,
                              sizeof value),
              CRYPTBF_OK);
    EXPECT_STREQ(value, "3050");
    EXPECT_EQ(Opened(path, TestKey), "[Main]\r\nServer=10.0.0.1\r\nport=3050\r\n");
}

TEST(CApiValueTexts, TheNewStatusesHaveTextsOfTheirOwn) {
    std::set<std::string> others;
    for (int status = CRYPTBF_OK; status <= CRYPTBF_ERR_INTERNAL; ++status) {
        others.insert(cryptbf_strerror(static_cast<cryptbf_status>(status)));
    }
    for (const cryptbf_status status : {CRYPTBF_ERR_NO_VALUE, CRYPTBF_ERR_TEXT_ENCODING}) {
        const std::string text = cryptbf_strerror(status);
        EXPECT_NE(text, "unknown error") << status;
        EXPECT_TRUE(others.insert(text).second) << text;
    }
}

} // namespace
} // namespace cryptbf
