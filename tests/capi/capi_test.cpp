// The C interface of libcryptbf, called as a C program calls it: sealing, opening and checking
// protected files, the stored keys, and how it refuses what it cannot take.
#include "app/password_text.h"
#include "c_callers.h"
#include "cipher/envelope.h"
#include "container/protected_file.h"
#include "cryptbf.h"
#include "keys/key_store.h"
#include "keys/settings.h"
#include "store_environment.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

using namespace std::string_literals;
using test::ReadBytes;
using test::WriteBytes;

// Cyrillic in UTF-8: the library must key the cipher with its code page 1251 bytes, as the
// window and the command line do.
const std::string TestPassword = "пароль Ёж";

// What one call of cryptbf_open_file gave back, copied so that a test holds no library memory. The
// default status is one that no test here expects, so a field left unfilled cannot pass for a
// result.
struct Opened {
    cryptbf_status status = CRYPTBF_ERR_INTERNAL;
    std::string text;
    cryptbf_key openedBy = CRYPTBF_KEY_NONE;
    // Kept beside text because an empty string cannot tell a NULL result from an empty text that
    // opened.
    bool textIsNull = true;
};

// googletest builds a new fixture object for each test, so each starts with its own
// StoreEnvironment. The helpers turn C++ strings into the pointer and length pairs of the C
// interface.
class CApiTest : public ::testing::Test {
protected:
    std::string Path(std::string_view name = "файл.Key") const { return m_env.Dir().File(name); }

    // A null password pointer becomes NULL with length 0, which means that no password is given. A
    // pointer to an empty string becomes a non-NULL pointer with length 0, an empty password, and
    // that is refused with CRYPTBF_ERR_EMPTY_PASSWORD. The two must stay apart here.
    static cryptbf_status Seal(const std::string& path, const std::string& text,
                               const std::string* password) {
        return cryptbf_seal_file(path.c_str(), text.data(), text.size(),
                                 password != nullptr ? password->data() : nullptr,
                                 password != nullptr ? password->size() : 0);
    }

    // Fills the output variables with misleading values before the call, so that a failing call
    // which leaves one untouched is noticed. It checks the NUL byte and the size itself and leaves
    // the status to the caller.
    static Opened Open(const std::string& path, const std::string* password, cryptbf_keys keys) {
        char* text = reinterpret_cast<char*>(&text); // anything but NULL: must be reset
        std::size_t size = 99;
        Opened opened;
        opened.openedBy = CRYPTBF_KEY_SERVER_PASSWORD;
        opened.status = cryptbf_open_file(
            path.c_str(), password != nullptr ? password->data() : nullptr,
            password != nullptr ? password->size() : 0, keys, &text, &size, &opened.openedBy);
        opened.textIsNull = text == nullptr;
        if (text != nullptr) {
            // size leaves the NUL byte out, so text[size] is the byte just after the counted ones
            // and still inside the buffer.
            EXPECT_EQ(text[size], '\0') << "a returned text ends in one NUL byte";
            opened.text.assign(text, size);
        } else {
            EXPECT_EQ(size, 0U);
        }
        // The copy is made by now, so the buffer can go. After a failure this passes NULL.
        cryptbf_free(text);
        return opened;
    }

    // Stores the bytes that PasswordBytes makes of the UTF-8 text. Files sealed under a server
    // password in these tests go through the same conversion, and without it the stored key would
    // not match them.
    static void StoreServerPassword(std::string_view utf8) {
        OpenTermReg()->SetServerPass(PasswordBytes(utf8));
    }

    test::StoreEnvironment m_env;
};

TEST_F(CApiTest, SealedTextsOpenByteForByte) {
    // The s suffix keeps embedded NUL bytes: "NUL\0inside\0"s has 11 bytes, where a string made
    // from the bare literal would end after 3.
    const std::string texts[] = {
        ""s,
        "a"s,
        "[Main]\r\nServer=10.0.0.1\r\n"s,
        "NUL\0inside\0"s,            // NUL bytes, and a last byte that forces a padding block
        "\x01\x01\x01"s,             // ends in 0x01 on a block boundary with the marker
        "\xCF\xF0\xE8\xE2\xE5\xF2"s, // code page 1251 text stays bytes: no conversion
        std::string(1000, '\xFF'),
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        ASSERT_EQ(Seal(Path(), text, &TestPassword), CRYPTBF_OK);

        const auto opened = Open(Path(), &TestPassword, CRYPTBF_KEYS_PASSWORD);
        EXPECT_EQ(opened.status, CRYPTBF_OK);
        EXPECT_EQ(opened.openedBy, CRYPTBF_KEY_PASSWORD);
        // Matters for the empty text: success returns a buffer that holds just the NUL byte, not
        // NULL.
        EXPECT_FALSE(opened.textIsNull);
        EXPECT_EQ(opened.text, text);
    }
}

// Whole files can be compared because sealing has no random part: the same text and password give
// the same bytes.
TEST_F(CApiTest, FilesAreTheOnesTheCommandLineAndWindowWrite) {
    // Same file, byte for byte, as the system seals under the password's code page bytes.
    ASSERT_EQ(Seal(Path(), "key=value", &TestPassword), CRYPTBF_OK);
    ASSERT_TRUE(SaveProtectedFile(Path("expected.Key"), "key=value", PasswordBytes(TestPassword)));
    EXPECT_EQ(ReadBytes(Path()), ReadBytes(Path("expected.Key")));
    EXPECT_EQ(ReadBytes(Path()).substr(0, 10), "<crypt:bf>");

    // And a file they sealed (signature in capitals, as readers accept) opens here.
    std::string envelope;
    EncryptText("from the window", PasswordBytes(TestPassword), envelope);
    WriteBytes(Path("upper.Key"), "<CRYPT:BF>" + envelope);
    EXPECT_EQ(Open(Path("upper.Key"), &TestPassword, CRYPTBF_KEYS_PASSWORD).text,
              "from the window");
}

// Each of the other two passwords is one that careless handling would confuse with the right one.
// Stopping at the NUL byte turns "a\0b" into "a", and trimming turns " a\0b " into "a\0b". Both
// have to fail as wrong passwords.
TEST_F(CApiTest, PasswordsAreCountedAndUsedExactly) {
    const std::string withNul = "a\0b"s;
    const std::string cut = "a";
    const std::string blanks = " a\0b "s;
    ASSERT_EQ(Seal(Path(), "text", &withNul), CRYPTBF_OK);

    EXPECT_EQ(Open(Path(), &withNul, CRYPTBF_KEYS_PASSWORD).text, "text");
    for (const auto* other : {&cut, &blanks}) {
        const auto opened = Open(Path(), other, CRYPTBF_KEYS_PASSWORD);
        EXPECT_EQ(opened.status, CRYPTBF_ERR_WRONG_PASSWORD);
        EXPECT_TRUE(opened.textIsNull);
        EXPECT_EQ(opened.openedBy, CRYPTBF_KEY_NONE);
    }
}

TEST_F(CApiTest, FilesThatDoNotOpen) {
    const std::string wrong = "wrong";
    WriteBytes(Path("plain.ini"), "[Main]\nkey=value\n");
    WriteBytes(Path("empty.ini"), "");
    WriteBytes(Path("signature-only.Key"), "<crypt:bf>");
    WriteBytes(Path("line-break.Key"), "\n<crypt:bf>");
    ASSERT_EQ(Seal(Path("sealed.Key"), "secret", &TestPassword), CRYPTBF_OK);
    // The same file cut short by 1 to 7 bytes: its first block still opens under the password.
    const std::string sealed = ReadBytes(Path("sealed.Key"));
    for (std::size_t cut = 1; cut <= 7; ++cut) {
        WriteBytes(Path("cut" + std::to_string(cut) + ".Key"),
                   sealed.substr(0, sealed.size() - cut));
    }

    const struct {
        std::string file;
        cryptbf_status status;
    } cases[] = {
        {"missing.Key", CRYPTBF_ERR_READ},
        {"", CRYPTBF_ERR_READ}, // the temporary folder itself
        {"plain.ini", CRYPTBF_ERR_NOT_PROTECTED},
        {"empty.ini", CRYPTBF_ERR_NOT_PROTECTED},
        {"line-break.Key", CRYPTBF_ERR_NOT_PROTECTED},
        {"signature-only.Key", CRYPTBF_ERR_DAMAGED},
        {"sealed.Key", CRYPTBF_ERR_WRONG_PASSWORD},
        {"cut1.Key", CRYPTBF_ERR_DAMAGED},
        {"cut3.Key", CRYPTBF_ERR_DAMAGED},
        {"cut7.Key", CRYPTBF_ERR_DAMAGED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto opened = Open(Path(c.file), &wrong, CRYPTBF_KEYS_PASSWORD);
        EXPECT_EQ(opened.status, c.status);
        EXPECT_TRUE(opened.textIsNull);
        EXPECT_EQ(opened.openedBy, CRYPTBF_KEY_NONE);

        cryptbf_key openedBy = CRYPTBF_KEY_PASSWORD;
        EXPECT_EQ(cryptbf_check_file(Path(c.file).c_str(), wrong.data(), wrong.size(),
                                     CRYPTBF_KEYS_PASSWORD, &openedBy),
                  c.status);
        EXPECT_EQ(openedBy, CRYPTBF_KEY_NONE);
    }
    // Cut short is damage whatever the key: the right password opens no half text, and no key
    // is reported as opening it.
    for (std::size_t cut = 1; cut <= 7; ++cut) {
        const std::string file = Path("cut" + std::to_string(cut) + ".Key");
        SCOPED_TRACE(file);
        EXPECT_EQ(Open(file, &TestPassword, CRYPTBF_KEYS_PASSWORD).status, CRYPTBF_ERR_DAMAGED);
        cryptbf_key openedBy = CRYPTBF_KEY_PASSWORD;
        EXPECT_EQ(cryptbf_check_file(file.c_str(), TestPassword.data(), TestPassword.size(),
                                     CRYPTBF_KEYS_PASSWORD_THEN_STORED, &openedBy),
                  CRYPTBF_ERR_DAMAGED);
        EXPECT_EQ(openedBy, CRYPTBF_KEY_NONE);
        EXPECT_EQ(cryptbf_check_file(file.c_str(), nullptr, 0, CRYPTBF_KEYS_PASSWORD, nullptr),
                  CRYPTBF_ERR_DAMAGED);
    }
}

TEST_F(CApiTest, CheckSaysWhetherProtectedAndWhichKeyOpens) {
    ASSERT_EQ(Seal(Path(), "secret", &TestPassword), CRYPTBF_OK);
    cryptbf_key openedBy = CRYPTBF_KEY_PASSWORD;

    // No key to try: the signature alone decides.
    EXPECT_EQ(cryptbf_check_file(Path().c_str(), nullptr, 0, CRYPTBF_KEYS_PASSWORD, &openedBy),
              CRYPTBF_OK);
    EXPECT_EQ(openedBy, CRYPTBF_KEY_NONE);

    EXPECT_EQ(cryptbf_check_file(Path().c_str(), TestPassword.data(), TestPassword.size(),
                                 CRYPTBF_KEYS_PASSWORD, &openedBy),
              CRYPTBF_OK);
    EXPECT_EQ(openedBy, CRYPTBF_KEY_PASSWORD);

    StoreServerPassword(TestPassword);
    EXPECT_EQ(cryptbf_check_file(Path().c_str(), nullptr, 0, CRYPTBF_KEYS_PASSWORD_THEN_STORED,
                                 &openedBy),
              CRYPTBF_OK);
    EXPECT_EQ(openedBy, CRYPTBF_KEY_SERVER_PASSWORD);
    // opened_by may be left out.
    EXPECT_EQ(cryptbf_check_file(Path().c_str(), nullptr, 0, CRYPTBF_KEYS_PASSWORD, nullptr),
              CRYPTBF_OK);
}

#ifndef _WIN32
// Judged by the signature and the first block: a file far larger than memory (sparse here; whole
// blocks after the signature) is checked like any other.
TEST_F(CApiTest, CheckReadsOnlyTheStartOfAFile) {
    ASSERT_EQ(Seal(Path(), "secret", &TestPassword), CRYPTBF_OK);
    std::filesystem::resize_file(Path(), (std::uintmax_t{64} << 30) + CipherSignature.size() - 8);
    cryptbf_key openedBy = CRYPTBF_KEY_NONE;
    EXPECT_EQ(cryptbf_check_file(Path().c_str(), TestPassword.data(), TestPassword.size(),
                                 CRYPTBF_KEYS_PASSWORD, &openedBy),
              CRYPTBF_OK);
    EXPECT_EQ(openedBy, CRYPTBF_KEY_PASSWORD);
}

// Only the start of a stream is read: a FIFO whose writer has sent the start of a protected file
// and keeps it open is answered while the writer still holds it, and a device named by its path
// (which would give zeros without end) is no file to read.
TEST_F(CApiTest, CheckReadsNoFurtherThanTheStartOfAStream) {
    ASSERT_EQ(Seal(Path("sealed.Key"), "secret", &TestPassword), CRYPTBF_OK);
    const std::string fifo = Path("fifo.Key");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> checked{false};
    std::atomic<bool> writerGaveUp{false};
    std::thread writer([&] {
        std::ofstream out(fifo, std::ios::binary);
        out << ReadBytes(Path("sealed.Key")) << std::flush;
        for (int waited = 0; !checked && waited < 200; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        writerGaveUp = !checked;
    });
    cryptbf_key openedBy = CRYPTBF_KEY_NONE;
    const cryptbf_status status = cryptbf_check_file(
        fifo.c_str(), TestPassword.data(), TestPassword.size(), CRYPTBF_KEYS_PASSWORD, &openedBy);
    checked = true;
    writer.join();
    EXPECT_EQ(status, CRYPTBF_OK);
    EXPECT_EQ(openedBy, CRYPTBF_KEY_PASSWORD);
    EXPECT_FALSE(writerGaveUp) << "the check waited for the writer to close the FIFO";

    EXPECT_EQ(cryptbf_check_file("/dev/null", nullptr, 0, CRYPTBF_KEYS_PASSWORD, nullptr),
              CRYPTBF_ERR_READ);
}
#endif

// Walks the order in which keys are tried: the given password, then the stored ones if the caller
// allows them. Each file fits just one key, so openedBy tells which step found it.
TEST_F(CApiTest, StoredKeysOpenWhatTheGivenPasswordDoesNot) {
    const std::string wrong = "wrong";
    const std::string server = "сервер";
    StoreServerPassword(server);
    std::string terminal;
    OpenTermReg()->GetTermPass(terminal); // makes and stores the terminal password
    ASSERT_TRUE(SaveProtectedFile(Path("server.Key"), "s", PasswordBytes(server)));
    ASSERT_TRUE(SaveProtectedFile(Path("terminal.Key"), "t", terminal));
    // Sealed with the password that fails on server.Key. Given, it opens this file; left out,
    // neither stored key fits.
    ASSERT_TRUE(SaveProtectedFile(Path("both.Key"), "b", PasswordBytes(wrong)));

    const struct {
        const char* file;
        const std::string* password;
        cryptbf_keys keys;
        cryptbf_status status;
        cryptbf_key openedBy;
        const char* text;
    } cases[] = {
        {"server.Key", nullptr, CRYPTBF_KEYS_PASSWORD_THEN_STORED, CRYPTBF_OK,
         CRYPTBF_KEY_SERVER_PASSWORD, "s"},
        {"server.Key", &wrong, CRYPTBF_KEYS_PASSWORD_THEN_STORED, CRYPTBF_OK,
         CRYPTBF_KEY_SERVER_PASSWORD, "s"},
        {"server.Key", &wrong, CRYPTBF_KEYS_PASSWORD, CRYPTBF_ERR_WRONG_PASSWORD, CRYPTBF_KEY_NONE,
         ""},
        {"terminal.Key", nullptr, CRYPTBF_KEYS_PASSWORD_THEN_STORED, CRYPTBF_OK,
         CRYPTBF_KEY_TERMINAL_PASSWORD, "t"},
        // The given password comes first.
        {"both.Key", &wrong, CRYPTBF_KEYS_PASSWORD_THEN_STORED, CRYPTBF_OK, CRYPTBF_KEY_PASSWORD,
         "b"},
        {"both.Key", nullptr, CRYPTBF_KEYS_PASSWORD_THEN_STORED, CRYPTBF_ERR_WRONG_PASSWORD,
         CRYPTBF_KEY_NONE, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.password != nullptr ? " with a password" : ""));
        const auto opened = Open(Path(c.file), c.password, c.keys);
        EXPECT_EQ(opened.status, c.status);
        EXPECT_EQ(opened.openedBy, c.openedBy);
        EXPECT_EQ(opened.text, c.text);
    }
}

TEST_F(CApiTest, FallbackPasswordStandsInForAMissingTerminalPasswordWithoutStoringOne) {
    ASSERT_TRUE(SaveProtectedFile(Path(), "f", FallbackPassword()));
    // Two rounds, because a terminal password stored by the first would take the fallback's place
    // in the second.
    for (int round = 0; round < 2; ++round) {
        const auto opened = Open(Path(), nullptr, CRYPTBF_KEYS_PASSWORD_THEN_STORED);
        EXPECT_EQ(opened.status, CRYPTBF_OK);
        EXPECT_EQ(opened.openedBy, CRYPTBF_KEY_FALLBACK_PASSWORD);
        EXPECT_EQ(opened.text, "f");
    }
    // Reading keys leaves the store as it was: still no terminal password.
    std::string terminal;
    // Comes last because this call makes and stores a terminal password when it finds none; false
    // says that it found none.
    EXPECT_FALSE(OpenTermReg()->GetTermPass(terminal));
}

// Decrypts with the cipher functions and a known key, not through the C interface, so the result
// shows which key sealed the file. The fallback half has to run before a server password is
// stored.
TEST_F(CApiTest, SealingWithoutPasswordTakesTheStoredServerPasswordElseTheFallback) {
    std::string text;
    ASSERT_EQ(Seal(Path("fallback.Key"), "one", nullptr), CRYPTBF_OK);
    ASSERT_TRUE(StripSignature(ReadBytes(Path("fallback.Key")), text));
    EXPECT_TRUE(DecryptText(text, FallbackPassword(), text));
    EXPECT_EQ(text, "one");

    StoreServerPassword("сервер");
    ASSERT_EQ(Seal(Path("server.Key"), "two", nullptr), CRYPTBF_OK);
    ASSERT_TRUE(StripSignature(ReadBytes(Path("server.Key")), text));
    EXPECT_TRUE(DecryptText(text, PasswordBytes("сервер"), text));
    EXPECT_EQ(text, "two");
}

TEST_F(CApiTest, PasswordsTheCipherCannotTake) {
    const struct {
        std::string password;
        cryptbf_status status;
    } cases[] = {
        {"", CRYPTBF_ERR_EMPTY_PASSWORD},
        {"日本", CRYPTBF_ERR_PASSWORD_ENCODING}, // not in code page 1251
        {"\xFF\xFE", CRYPTBF_ERR_NOT_UTF8},      // not UTF-8 at all
    };
    ASSERT_EQ(Seal(Path("sealed.Key"), "text", &TestPassword), CRYPTBF_OK);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.password));
        EXPECT_EQ(Seal(Path("new.Key"), "text", &c.password), c.status);
        EXPECT_FALSE(std::filesystem::exists(Path("new.Key")));
        EXPECT_EQ(Open(Path("sealed.Key"), &c.password, CRYPTBF_KEYS_PASSWORD_THEN_STORED).status,
                  c.status);
    }
}

TEST_F(CApiTest, AFileThatCannotBeWrittenIsReportedAndTheOldOneKept) {
    EXPECT_EQ(Seal(Path("no such folder/a.Key"), "text", &TestPassword), CRYPTBF_ERR_WRITE);

    // A folder where the file should be: nothing is replaced.
    std::filesystem::create_directory(Path("folder.Key"));
    EXPECT_EQ(Seal(Path("folder.Key"), "text", &TestPassword), CRYPTBF_ERR_WRITE);
    EXPECT_TRUE(std::filesystem::is_directory(Path("folder.Key")));
}

// The statuses for each state of the store. One that exists but cannot be used is the cause
// (CRYPTBF_ERR_STORE) wherever a key from it is needed, never "no password"; a server password
// stored under another machine identifier refuses sealing without a password but stops no file
// from opening; a profile without a store means the fallback password and keeps having no store;
// a given password that opens the file needs no store at all.
TEST_F(CApiTest, StatusesForEachStateOfTheStore) {
    ASSERT_TRUE(SaveProtectedFile(Path("fallback.Key"), "f", FallbackPassword()));
    ASSERT_EQ(Seal(Path(), "text", &TestPassword), CRYPTBF_OK);
    WriteBytes(Path("a file"), "");
    WriteBytes(Path("damaged.sqlite3"), "not a database, but someone's file");
    {
        // Points CRYPTBF_STORE at another file for this block alone, so that the server password
        // lands there under the usual machine identifier. The last case opens that store under a
        // different one.
        const test::ScopedEnv elsewhere("CRYPTBF_STORE", Path("moved.sqlite3"));
        StoreServerPassword("server");
    }
    const struct {
        const char* name;
        std::string store;
        std::string machineId;
        cryptbf_status sealWithout;
        cryptbf_status openWithout; // a file no stored key opens
        cryptbf_key fallbackOpenedBy;
    } cases[] = {
        {"no store", Path("none/store.sqlite3"), std::string(test::TestMachineId), CRYPTBF_OK,
         CRYPTBF_ERR_WRONG_PASSWORD, CRYPTBF_KEY_FALLBACK_PASSWORD},
        {"a file where its folder must be", Path("a file/store.sqlite3"),
         std::string(test::TestMachineId), CRYPTBF_ERR_STORE, CRYPTBF_ERR_STORE, CRYPTBF_KEY_NONE},
#ifndef _WIN32 // the registry has no store file to damage
        {"damaged store file", Path("damaged.sqlite3"), std::string(test::TestMachineId),
         CRYPTBF_ERR_STORE, CRYPTBF_ERR_STORE, CRYPTBF_KEY_NONE},
#endif
        {"server password stored under another machine identifier", Path("moved.sqlite3"),
         "99999999999999999999999999999999", CRYPTBF_ERR_STORE, CRYPTBF_ERR_WRONG_PASSWORD,
         CRYPTBF_KEY_FALLBACK_PASSWORD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ScopedEnv store("CRYPTBF_STORE", c.store);
        m_env.SetMachineIdFile(c.machineId + "\n");
        EXPECT_EQ(Seal(Path("new.Key"), "n", nullptr), c.sealWithout);
        EXPECT_EQ(Open(Path(), nullptr, CRYPTBF_KEYS_PASSWORD_THEN_STORED).status, c.openWithout);
        cryptbf_key openedBy = CRYPTBF_KEY_PASSWORD;
        EXPECT_EQ(cryptbf_check_file(Path().c_str(), nullptr, 0, CRYPTBF_KEYS_PASSWORD_THEN_STORED,
                                     &openedBy),
                  c.openWithout);
        const auto fallback =
            Open(Path("fallback.Key"), nullptr, CRYPTBF_KEYS_PASSWORD_THEN_STORED);
        // fallback.Key is sealed with the fallback password, yet an unusable store gives
        // CRYPTBF_KEY_NONE: the fallback stands in for a missing key, not for a store that cannot
        // be read.
        EXPECT_EQ(fallback.openedBy, c.fallbackOpenedBy);
        const auto given = Open(Path(), &TestPassword, CRYPTBF_KEYS_PASSWORD_THEN_STORED);
        EXPECT_EQ(given.status, CRYPTBF_OK);
        EXPECT_EQ(given.text, "text");
    }
    EXPECT_FALSE(std::filesystem::exists(Path("none"))) << "reading made a store";
    // The last case leaves its own identifier in the file, so the usual one is put back.
    m_env.SetMachineIdFile(std::string(test::TestMachineId) + "\n");
}

TEST_F(CApiTest, MissingOrContradictoryArgumentsAreRefused) {
    ASSERT_EQ(Seal(Path(), "text", &TestPassword), CRYPTBF_OK);
    const std::string path = Path();
    const char* const password = TestPassword.c_str();
    char* text = nullptr;
    std::size_t size = 0;
    cryptbf_key openedBy = CRYPTBF_KEY_NONE;

    // Length 3 cuts the password inside its second Cyrillic letter, as each takes two bytes in
    // UTF-8. That would be an encoding error, so the expected status also shows that arguments are
    // judged first. Opening with no password and CRYPTBF_KEYS_PASSWORD is refused for lack of a
    // key, while cryptbf_check_file accepts the same pair and looks at the signature.
    const cryptbf_status refused[] = {
        cryptbf_open_file(nullptr, password, 3, CRYPTBF_KEYS_PASSWORD, &text, &size, &openedBy),
        cryptbf_open_file(path.c_str(), password, 3, CRYPTBF_KEYS_PASSWORD, nullptr, &size,
                          &openedBy),
        cryptbf_open_file(path.c_str(), password, 3, CRYPTBF_KEYS_PASSWORD, &text, nullptr,
                          &openedBy),
        cryptbf_open_file(path.c_str(), nullptr, 3, CRYPTBF_KEYS_PASSWORD_THEN_STORED, &text, &size,
                          &openedBy),
        cryptbf_open_file(path.c_str(), nullptr, 0, CRYPTBF_KEYS_PASSWORD, &text, &size, &openedBy),
        OpenWithKeysValue(path.c_str(), 7),
        OpenWithKeysValue(path.c_str(), -1),
        cryptbf_seal_file(nullptr, "t", 1, password, 3),
        cryptbf_seal_file(path.c_str(), nullptr, 1, password, 3),
        cryptbf_seal_file(path.c_str(), "t", 1, nullptr, 3),
        cryptbf_check_file(nullptr, password, 3, CRYPTBF_KEYS_PASSWORD, &openedBy),
        cryptbf_check_file(path.c_str(), nullptr, 3, CRYPTBF_KEYS_PASSWORD, &openedBy),
        CheckWithKeysValue(path.c_str(), 2),
    };
    // Counts from 0 in list order: "call 5" is OpenWithKeysValue with 7.
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        EXPECT_EQ(refused[i], CRYPTBF_ERR_INVALID_ARGUMENT) << "call " << i;
    }
    EXPECT_EQ(text, nullptr);
    // Nothing refused was written over the file.
    EXPECT_EQ(Open(path, &TestPassword, CRYPTBF_KEYS_PASSWORD).text, "text");

    // A NULL text of length 0 is the empty text.
    ASSERT_EQ(cryptbf_seal_file(path.c_str(), nullptr, 0, password, TestPassword.size()),
              CRYPTBF_OK);
    EXPECT_EQ(Open(path, &TestPassword, CRYPTBF_KEYS_PASSWORD).text, "");
    // Open relies on this after each failure, when there is no buffer to free.
    cryptbf_free(nullptr);
}

TEST(CApiTexts, EveryStatusHasItsOwnText) {
    std::set<std::string> texts;
    for (int status = CRYPTBF_OK; status <= CRYPTBF_ERR_NOT_UTF8; ++status) {
        const char* text = cryptbf_strerror(static_cast<cryptbf_status>(status));
        ASSERT_NE(text, nullptr);
        EXPECT_NE(std::string(text), "unknown error") << status;
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(CRYPTBF_ERR_NOT_UTF8) + 1);
    EXPECT_STREQ(StrerrorOfValue(-1), "unknown error");
    EXPECT_STREQ(StrerrorOfValue(1000), "unknown error");
    EXPECT_STREQ(cryptbf_version(), CRYPTBF_VERSION);
}

} // namespace
} // namespace cryptbf
