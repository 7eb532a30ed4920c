// The key store: what each operation yields and what it leaves stored.
#include "cipher/envelope.h"
#include "keys/registry_key_store.h"
#include "keys/settings.h"
#include "log/logger.h"
#include "platform/registry.h"
#include "store_environment.h"

#include <algorithm>
#include <regex>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace cryptbf {
namespace {

using namespace std::string_literals;
using platform::RegistryKey;
using platform::RegistryType;
using test::TestMachineId;
using ::testing::HasSubstr;

// The whole text has to match, not a part of it: braces, upper-case hexadecimal digits and groups
// of 8-4-4-4-12. A lower-case digit or a trailing NUL fails. The regex is static, so it is
// compiled once.
bool IsGuidText(const std::string& text) {
    static const std::regex form(
        R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");
    return std::regex_match(text, form);
}

// GoogleTest builds a new fixture, and with it a new m_env, for each test, so no test sees values
// another one stored. The helpers open the key again on each call and so check what is really
// stored, not what a TTermReg object may hold.
class TermRegTest : public ::testing::Test {
protected:
    // Raw access to the store key, as another program (or an earlier installation) would have it.
    static RegistryKey StoreKey() { return RegistryKey::OpenCurrentUser(TermRegKeyPath); }

    static std::string StoredBytes(std::string_view name) {
        std::string data;
        EXPECT_TRUE(StoreKey().ReadValue(name, data)) << name;
        return data;
    }
    // A missing value and a value whose type is None give the same result here, so this can prove
    // that a value is Binary but not that one is absent.
    static RegistryType StoredType(std::string_view name) {
        const auto info = StoreKey().QueryValue(name);
        return info ? info->type : RegistryType::None;
    }
    // ASSERT_TRUE leaves only this helper when the write fails; the calling test records the
    // failure and runs on.
    static void Plant(std::string_view name, RegistryType type, std::string_view data) {
        ASSERT_TRUE(StoreKey().WriteValue(name, type, data));
    }
    // Comparing stored bytes with this result works only because EncryptText gives the same
    // envelope for the same text and key. A random part in the envelope would break every such
    // comparison.
    static std::string Sealed(std::string_view text, std::string_view key) {
        std::string envelope;
        EncryptText(text, key, envelope);
        return envelope;
    }

    test::StoreEnvironment m_env;
};

TEST_F(TermRegTest, FreshStoreHasNoServerPasswordAndMakesATerminalPassword) {
    TTermReg store;
    std::string password = "left over";
    EXPECT_FALSE(store.GetServerPass(password));
    EXPECT_EQ(password, "");

    std::string terminal;
    // False does not mean failure here: it says the password was made and stored by this very
    // call, and the output is filled all the same.
    EXPECT_FALSE(store.GetTermPass(terminal));
    EXPECT_TRUE(IsGuidText(terminal)) << terminal;
    EXPECT_EQ(StoredType(TermBFPass), RegistryType::Binary);

    std::string again;
    // A second object returns true and the same text, so the password came from the store and not
    // from the memory of the first object.
    EXPECT_TRUE(TTermReg().GetTermPass(again));
    EXPECT_EQ(again, terminal);
    EXPECT_EQ(StoredBytes(TermBFPass), Sealed(terminal, TestMachineId));
}

TEST_F(TermRegTest, ServerPasswordRoundTripsByteForByte) {
    // The s suffix keeps the NUL bytes: that case is 5 bytes long, while a plain literal would end
    // at its first NUL and test the empty password again. The last case shows that a stored empty
    // password reads as true with "", unlike a missing one, which reads as false.
    const std::string cases[] = {
        "secret",
        "\0a\0b\0"s,                // NUL is an ordinary byte
        "\xCF\xE0\xF0\xEE\xEB\xFC", // code page 1251 bytes, kept as they are
        std::string(1000, '\xFF'),
        "",
    };
    for (const auto& password : cases) {
        SCOPED_TRACE(testing::PrintToString(password));
        TTermReg store;
        store.SetServerPass(password);
        std::string read = "left over";
        EXPECT_TRUE(OpenTermReg()->GetServerPass(read));
        EXPECT_EQ(read, password);
    }
}

TEST_F(TermRegTest, StoredValueIsExactlyTheEnvelope) {
    TTermReg store;
    store.SetServerPass("operator's password");
    EXPECT_EQ(StoredType(ServerBFPass), RegistryType::Binary);
    EXPECT_EQ(StoredBytes(ServerBFPass), Sealed("operator's password", TestMachineId));

    store.SetServerPass("");
    // Even an empty password is stored as 8 bytes, which keeps it apart from a value of zero
    // length, which counts as no value.
    EXPECT_EQ(StoredBytes(ServerBFPass).size(), 8U);

    store.SetTermPass("terminal");
    EXPECT_EQ(StoredBytes(TermBFPass), Sealed("terminal", TestMachineId));
}

TEST_F(TermRegTest, DeleteServerPasswordOnceThenNothingToDelete) {
    TTermReg store;
    store.SetServerPass("p");
    std::string terminal;
    // Called for its side effect: the store is fresh, so this makes the terminal password that
    // must survive the deletion below.
    store.GetTermPass(terminal);

    EXPECT_TRUE(store.DelServerPass());
    EXPECT_FALSE(store.DelServerPass());
    std::string password = "left over";
    EXPECT_FALSE(store.GetServerPass(password));
    EXPECT_EQ(password, "");
    // The terminal password is never deleted with it.
    EXPECT_TRUE(store.GetTermPass(password));
    EXPECT_EQ(password, terminal);
}

TEST_F(TermRegTest, TwoStoresOnOneKeySeeEachOthersWritesAtOnce) {
    const auto window = OpenTermReg();
    // Both objects stay open throughout, so neither may answer from a password it remembers: each
    // read has to go to the store.
    const auto request = OpenTermReg();
    window->SetServerPass("first");
    std::string password;
    EXPECT_TRUE(request->GetServerPass(password));
    EXPECT_EQ(password, "first");
    EXPECT_TRUE(request->DelServerPass());
    EXPECT_FALSE(window->GetServerPass(password));
}

// Values of a text or double-word type are refused even when they hold a good envelope; any
// other type is read as bytes.
TEST_F(TermRegTest, ValueTypesDecideWhetherAServerPasswordIsRead) {
    struct Case {
        RegistryType type;
        bool read;
    };
    const Case cases[] = {
        {RegistryType::String, false},        {RegistryType::ExpandString, false},
        {RegistryType::DoubleWord, false},    {RegistryType::Binary, true},
        {static_cast<RegistryType>(7), true}, // a multi-string
        {RegistryType::None, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        // The same good envelope is planted each time, replacing the previous value, so the type
        // alone decides the result.
        Plant(ServerBFPass, c.type, Sealed("server", TestMachineId));
        std::string password = "left over";
        EXPECT_EQ(TTermReg().GetServerPass(password), c.read);
        EXPECT_EQ(password, c.read ? "server" : "");
    }
}

TEST_F(TermRegTest, TextTypedTerminalPasswordIsReplacedByABinaryOne) {
    Plant(TermBFPass, RegistryType::String, Sealed("old terminal", TestMachineId));
    TTermReg store;
    std::string bytes = "left over";
    EXPECT_FALSE(store.ReadStoredValue(TermBFPass, bytes));
    EXPECT_EQ(bytes, "");

    std::string password;
    // A refused value is treated like a missing one: a new password is made and written over it as
    // Binary, and the old text is gone.
    EXPECT_FALSE(store.GetTermPass(password));
    EXPECT_TRUE(IsGuidText(password));
    EXPECT_EQ(StoredType(TermBFPass), RegistryType::Binary);
    EXPECT_EQ(StoredBytes(TermBFPass), Sealed(password, TestMachineId));
}

// The refusal is an error raised and caught inside the read: the caller sees no value, and the
// exception capture records it.
TEST_F(TermRegTest, RefusedTypeIsRecordedButNeverReachesTheCaller) {
    Plant(ServerBFPass, RegistryType::String, Sealed("server", TestMachineId));
    // The session has to start before the read, or the error is not captured, and to last until
    // the lines are fetched, since GlobalLog() is null when no logger runs.
    const LoggingSession logging;
    std::string password;
    EXPECT_NO_THROW(EXPECT_FALSE(TTermReg().GetServerPass(password)));
    const auto lines = GlobalLog()->BufferedLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Invalid data type for 'ServerBFPass'") != std::string::npos;
    })) << testing::PrintToString(lines);
}

TEST_F(TermRegTest, MissingAndEmptyValuesCountAsNone) {
    TTermReg store;
    std::string bytes = "left over";
    EXPECT_FALSE(store.ReadStoredValue(ServerBFPass, bytes));
    EXPECT_EQ(bytes, "");
    Plant(ServerBFPass, RegistryType::Binary, "");
    bytes = "left over";
    EXPECT_FALSE(store.ReadStoredValue(ServerBFPass, bytes));
    EXPECT_EQ(bytes, "");
}

TEST_F(TermRegTest, ValuesOpeningToTheEmptyText) {
    Plant(TermBFPass, RegistryType::Binary, Sealed("", TestMachineId));
    Plant(ServerBFPass, RegistryType::Binary, Sealed("", TestMachineId));
    TTermReg store;

    std::string terminal;
    // True says that a stored value was opened, not that its text was usable: an empty terminal
    // password is replaced by a new one, which is stored at once. The server password below has no
    // such rule, and its empty text is returned as it is.
    EXPECT_TRUE(store.GetTermPass(terminal));
    EXPECT_TRUE(IsGuidText(terminal)) << terminal;
    EXPECT_EQ(StoredBytes(TermBFPass), Sealed(terminal, TestMachineId));

    std::string server = "left over";
    EXPECT_TRUE(store.GetServerPass(server));
    EXPECT_EQ(server, "");
}

TEST_F(TermRegTest, EnvelopeCopiedFromServerToTerminalOpensUnderAReadableIdentifier) {
    Plant(TermBFPass, RegistryType::Binary, Sealed("shared", TestMachineId));
    std::string password;
    EXPECT_TRUE(TTermReg().GetTermPass(password));
    EXPECT_EQ(password, "shared");
}

TEST_F(TermRegTest, AnotherMachineIdentifierOpensNothing) {
    std::string terminal;
    {
        TTermReg store;
        store.SetServerPass("server");
        store.GetTermPass(terminal);
    }
    // The line break is not part of the key: the last check seals with the 32 characters alone.
    m_env.SetMachineIdFile("0000000000000000000000000000ffff\n");
    TTermReg store;
    std::string password = "left over";
    EXPECT_FALSE(store.GetServerPass(password));
    EXPECT_EQ(password, "");
    // The envelope that does not open is overwritten, so the old terminal password is lost for
    // good. The server value is only reported as absent.
    EXPECT_FALSE(store.GetTermPass(password));
    EXPECT_NE(password, terminal);
    EXPECT_EQ(StoredBytes(TermBFPass), Sealed(password, "0000000000000000000000000000ffff"));
}

TEST_F(TermRegTest, UnreadableIdentifierFallsBackToTheKeySettings) {
    m_env.RemoveMachineIdFile();
    TTermReg store;
    std::string key = "left over";
    // An identifier that cannot be read comes back as empty text and not as an exception, and the
    // two key methods then use their fallback keys.
    TTermReg::MachineId(key);
    EXPECT_EQ(key, "");
    store.ServerMachineKey(key);
    EXPECT_EQ(key, ServerFallbackKey());
    store.TerminalMachineKey(key);
    EXPECT_EQ(key, TerminalFallbackKey());
    // With a readable identifier both values share one key; with the fallback keys they do not, so
    // a server envelope copied to the terminal value would not open.
    EXPECT_NE(ServerFallbackKey(), TerminalFallbackKey());

    store.SetServerPass("server");
    EXPECT_EQ(StoredBytes(ServerBFPass), Sealed("server", ServerFallbackKey()));
    std::string terminal;
    EXPECT_FALSE(store.GetTermPass(terminal));
    EXPECT_EQ(StoredBytes(TermBFPass), Sealed(terminal, TerminalFallbackKey()));
    std::string password;
    EXPECT_TRUE(store.GetServerPass(password));
    EXPECT_EQ(password, "server");
    EXPECT_TRUE(store.GetTermPass(password));
    EXPECT_EQ(password, terminal);

    // Once the identifier can be read, the fallback keys no longer apply.
    m_env.SetMachineIdFile(std::string(TestMachineId));
    // This store object was made while the identifier was unreadable, so the key cannot be fixed
    // at construction.
    EXPECT_FALSE(store.GetServerPass(password));
    EXPECT_FALSE(store.GetTermPass(password));
    EXPECT_NE(password, terminal);
}

TEST_F(TermRegTest, EmptyFallbackKeyIsRefusedByTheCipher) {
    m_env.RemoveMachineIdFile();
    TTermReg store(FallbackKeys{"", ""});
    try {
        store.SetServerPass("server");
        FAIL() << "an empty key was used";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Zero length key");
    }
    std::string password;
    // Nothing is stored yet, so this call has to seal a new password and meets the empty key on
    // the write.
    EXPECT_THROW(store.GetTermPass(password), std::runtime_error);

    // A value that is there meets the same refusal on the way out.
    Plant(ServerBFPass, RegistryType::Binary, Sealed("server", ServerFallbackKey()));
    // The error passes to the caller instead of becoming false, so an unusable key is not mistaken
    // for a missing password.
    EXPECT_THROW(store.GetServerPass(password), std::runtime_error);

    // With a readable identifier the fallback keys are never needed.
    m_env.SetMachineIdFile(std::string(TestMachineId));
    store.SetServerPass("server");
    EXPECT_TRUE(store.GetServerPass(password));
}

TEST_F(TermRegTest, StoreThatCannotBeOpenedFailsEveryWriteAndReadsNothing) {
    // A file where the store's folder should be: the folder cannot be created.
    test::WriteBytes(m_env.Dir().Path() / "blocked", "");
    test::ScopedEnv store("CRYPTBF_STORE", m_env.Dir().File("blocked/cryptbf/store.sqlite3"));

    // Construction succeeds although the store cannot be opened; the failure shows only in the
    // calls. Reads and the deletion return false, as if nothing were stored, while the setter
    // throws.
    const auto reg = std::make_shared<TTermReg>();
    std::string password = "left over";
    EXPECT_FALSE(reg->GetServerPass(password));
    EXPECT_EQ(password, "");
    EXPECT_FALSE(reg->DelServerPass());
    EXPECT_FALSE(reg->ReadStoredValue(TermBFPass, password));

    try {
        reg->SetServerPass("server");
        FAIL() << "the write was not refused";
    } catch (const RegistryError& error) {
        EXPECT_STREQ(error.what(), "Failed to set data for 'ServerBFPass'");
    }
    password = "left over";
    try {
        // This read ends in a write: with no password found, a new one is made and storing it
        // fails, so it throws where GetServerPass returns false.
        reg->GetTermPass(password);
        FAIL() << "the write was not refused";
    } catch (const RegistryError& error) {
        EXPECT_STREQ(error.what(), "Failed to set data for 'TermBFPass'");
    }
    // The output is filled before the write, so after the exception it holds a password that was
    // never stored and that no later call will return.
    EXPECT_TRUE(IsGuidText(password));
}

} // namespace
} // namespace cryptbf
