// Opening protected files with the stored keys, and the lines logged about it.
#include "cipher/envelope.h"
#include "container/protected_file.h"
#include "container/text_files.h"
#include "keys/key_choice.h"
#include "keys/key_store.h"
#include "keys/settings.h"
#include "log/logger.h"
#include "platform/system_error.h"
#include "store_environment.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace cryptbf {
namespace {

using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string ServerLine = " BF зашифрован сервером";
const std::string TerminalLine = " BF зашифрован терминалом";

class LoadProtectedTest : public ::testing::Test {
protected:
    LoadProtectedTest() { StartLogging(); }
    ~LoadProtectedTest() override { StopLogging(); }
    LoadProtectedTest(const LoadProtectedTest&) = delete;
    LoadProtectedTest& operator=(const LoadProtectedTest&) = delete;

    // The messages of the lines logged so far, without the date, time and level before them.
    static std::vector<std::string> Messages() {
        std::vector<std::string> messages;
        for (const auto& line : GlobalLog()->BufferedLines()) {
            const auto start = line.find("; ");
            messages.push_back(start == std::string::npos ? line : line.substr(start + 2));
        }
        return messages;
    }

    // A path with Cyrillic in it: logged as given, byte for byte.
    std::string Path() const { return m_env.Dir().File("провайдеры MyIni.Key"); }
    std::string Quoted() const { return "\"" + Path() + "\""; }

    void Protect(std::string_view text, std::string_view key) const {
        ASSERT_TRUE(SaveProtectedFile(Path(), text, key));
    }
    // The terminal password once the store holds one (the first request makes it).
    static std::string TerminalPassword() {
        std::string password;
        if (!OpenTermReg()->GetTermPass(password)) {
            OpenTermReg()->GetTermPass(password);
        }
        return password;
    }

    test::StoreEnvironment m_env;
};

TEST_F(LoadProtectedTest, MissingFileLogsWhyAndLeavesTheTextAlone) {
    std::string text = "kept";
    EXPECT_FALSE(LoadProtectedFile(Path(), text));
    EXPECT_EQ(text, "kept");
    std::string ignored;
    const auto code = LoadTextFile(Path(), ignored);
    ASSERT_NE(code, 0);
    EXPECT_THAT(Messages(), ElementsAre("Не удалось загрузить " + Quoted() + ". " +
                                        platform::SystemErrorText(code)));
}

TEST_F(LoadProtectedTest, FilesWithoutTheSignatureComeBackAsRead) {
    for (const auto& content : {""s, "[Main]\r\nkey=value\r\n\0\xFF"s, "<crypt:b"s}) {
        SCOPED_TRACE(testing::PrintToString(content));
        test::WriteBytes(Path(), content);
        std::string text = "left over";
        EXPECT_TRUE(LoadProtectedFile(Path(), text));
        EXPECT_EQ(text, content);
    }
    EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(LoadProtectedTest, StoredServerPasswordOpensIt) {
    OpenTermReg()->SetServerPass("server password");
    Protect("[Main]\r\nkey=value\r\n", "server password");
    std::string text;
    EXPECT_TRUE(LoadProtectedFile(Path(), text));
    EXPECT_EQ(text, "[Main]\r\nkey=value\r\n");
    EXPECT_THAT(Messages(), ElementsAre("Файл " + Quoted() + ServerLine));
}

TEST_F(LoadProtectedTest, SignatureInCapitalsIsStillProtected) {
    OpenTermReg()->SetServerPass("server password");
    std::string envelope;
    EncryptText("plain", "server password", envelope);
    test::WriteBytes(Path(), "<CRYPT:BF>" + envelope);
    std::string text;
    EXPECT_TRUE(LoadProtectedFile(Path(), text));
    EXPECT_EQ(text, "plain");
    EXPECT_THAT(Messages(), ElementsAre("Файл " + Quoted() + ServerLine));
}

// The terminal attempt follows whatever the server attempt meets: another password, an empty
// one (which the cipher would refuse as a key) or none at all.
TEST_F(LoadProtectedTest, TerminalPasswordOpensWhatTheServerPasswordDoesNot) {
    const std::string terminal = TerminalPassword();
    Protect("plain", terminal);
    struct Case {
        const char* name;
        std::optional<std::string> server;
    };
    const Case cases[] = {{"another", "other"}, {"empty", ""}, {"none", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.server) {
            OpenTermReg()->SetServerPass(*c.server);
        } else {
            OpenTermReg()->DelServerPass();
        }
        std::string text;
        EXPECT_TRUE(LoadProtectedFile(Path(), text));
        EXPECT_EQ(text, "plain");
    }
    EXPECT_THAT(Messages(),
                ElementsAre("Файл " + Quoted() + TerminalLine, "Файл " + Quoted() + TerminalLine,
                            "Файл " + Quoted() + TerminalLine));
}

TEST_F(LoadProtectedTest, ServerAttemptComesFirst) {
    const std::string terminal = TerminalPassword();
    OpenTermReg()->SetServerPass(terminal);
    Protect("plain", terminal);
    std::string text;
    EXPECT_TRUE(LoadProtectedFile(Path(), text));
    EXPECT_THAT(Messages(), ElementsAre("Файл " + Quoted() + ServerLine));
}

// The first request of a profile opens it by the terminal attempt (the terminal key is the
// fallback password then); every later one by the fallback password itself, which is tried after
// the terminal key, with a line that names it.
TEST_F(LoadProtectedTest, FallbackPasswordKeepsOpeningAfterTheFirstRequest) {
    Protect("plain", FallbackPassword());
    for (int request = 0; request < 3; ++request) {
        std::string text;
        EXPECT_TRUE(LoadProtectedFile(Path(), text));
        EXPECT_EQ(text, "plain");
    }
    const std::string byFallback = "Файл " + Quoted() + " BF зашифрован резервным паролем";
    EXPECT_THAT(Messages(), ElementsAre("Файл " + Quoted() + TerminalLine, byFallback, byFallback));
}

// A store that exists but cannot be used is the cause, never "no key opens it".
TEST_F(LoadProtectedTest, StoreThatCannotBeUsedIsAnError) {
    Protect("plain", "a key this profile never held");
    // A folder where the store must be: a store that exists and cannot be used, on every platform.
    std::filesystem::create_directories(m_env.StorePath());
    std::string text;
    EXPECT_THROW(LoadProtectedFile(Path(), text), StoreUnusable);
}

TEST_F(LoadProtectedTest, NothingOpensItOrNothingToOpen) {
    TerminalPassword();
    OpenTermReg()->SetServerPass("server");
    const std::string sealedElsewhere = [] {
        std::string envelope;
        EncryptText("plain", "a key this profile never held", envelope);
        return envelope;
    }();
    for (const auto& body : {sealedElsewhere, ""s, "short"s}) {
        SCOPED_TRACE(testing::PrintToString(body));
        test::WriteBytes(Path(), std::string(CipherSignature) + body);
        std::string text;
        EXPECT_FALSE(LoadProtectedFile(Path(), text));
    }
    const std::string failure = "Не удалось расшифровать BF Файл " + Quoted();
    EXPECT_THAT(Messages(), ElementsAre(failure, failure, failure));
}

TEST_F(LoadProtectedTest, TerminalKeyIsTheFallbackPasswordUntilTheStoreHoldsOne) {
    std::string key;
    GetTerminalKey(key);
    EXPECT_EQ(key, FallbackPassword());
    std::string stored;
    ASSERT_TRUE(OpenTermReg()->GetTermPass(stored));
    GetTerminalKey(key);
    EXPECT_EQ(key, stored);
    EXPECT_NE(key, FallbackPassword());
}

TEST(LoadProtectedWithoutLoggerTest, FailsQuietlyWhenNoLoggerIsRunning) {
    test::StoreEnvironment env;
    ASSERT_EQ(GlobalLog(), nullptr);
    std::string text;
    EXPECT_FALSE(LoadProtectedFile(env.Dir().File("missing"), text));
}

} // namespace
} // namespace cryptbf
