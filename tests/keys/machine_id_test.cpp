// The machine identifier and the GUID texts of terminal passwords.
#include "keys/guid_text.h"
#include "keys/registry_key_store.h"
#include "store_environment.h"

#include <set>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

using namespace std::string_literals;
using platform::RegistryView;

TEST(MachineIdTest, IsTheFirstLineOfTheIdentifierFileAsItStands) {
    struct Case {
        std::string file;
        std::string id;
    };
    const Case cases[] = {
        {"4c1e0d9a7b2f4e6c8a1d3b5f7e9c0a2b\n", "4c1e0d9a7b2f4e6c8a1d3b5f7e9c0a2b"},
        {"no-line-end", "no-line-end"},
        {"crlf\r\nsecond line\n", "crlf"},
        {"  Spaces And Capitals  \n", "  Spaces And Capitals  "},
        {"before\0after\n"s, "before"}, // as stored, up to the first NUL
        {"", ""},                       // an empty file: no identifier
        {"\nsecond line\n", ""},        // an empty first line: no identifier
    };
    test::StoreEnvironment env;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.file));
        env.SetMachineIdFile(c.file);
        // Refilled for each case: where no identifier is expected, this text would survive if
        // MachineId left its argument alone.
        std::string id = "left over";
        TTermReg::MachineId(id);
        EXPECT_EQ(id, c.id);
        // Both views must give the same first line, so the choice of view makes no difference
        // while the identifier comes from a file.
        for (const auto view : {RegistryView::Default, RegistryView::Wow64_64Key}) {
            TTermReg::ReadMachineGuid(view, id);
            EXPECT_EQ(id, c.id);
        }
    }
}

TEST(MachineIdTest, MissingFileMeansNoIdentifier) {
    test::StoreEnvironment env;
    env.RemoveMachineIdFile();
    std::string id = "left over";
    TTermReg::MachineId(id);
    EXPECT_EQ(id, "");
}

TEST(MachineIdTest, OnlyTheCryptographyKeyHoldsIt) {
    test::StoreEnvironment env;
    EXPECT_TRUE(platform::RegistryKey::OpenMachineReadOnly("\\SOFTWARE\\Microsoft\\Cryptography",
                                                           RegistryView::Default)
                    .QueryValue("machineguid"));
    EXPECT_FALSE(
        platform::RegistryKey::OpenMachineReadOnly("\\Software\\Microsoft", RegistryView::Default)
            .IsOpen());
    auto key =
        platform::RegistryKey::OpenMachineReadOnly(CryptographyKeyPath, RegistryView::Wow64_64Key);
    EXPECT_FALSE(key.WriteBinary(MachineGuidName, "mine"));
    platform::UserStoreFailure refusal;
    EXPECT_EQ(key.DeleteValue(MachineGuidName, refusal), platform::DeletionResult::Refused);
}

TEST(GuidTextTest, WritesTheFirstThreeFieldsAsNumbersAndTheRestInOrder) {
    platform::GuidBytes bytes{};
    // Byte i holds i * 0x11, so its two digits name its index, and 15 * 0x11 = 0xFF still fits.
    // Bytes 00 11 22 33 come out as 33221100, lowest byte last, while 88 to FF keep their order.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 0x11);
    }
    EXPECT_EQ(GuidText(bytes), "{33221100-5544-7766-8899-AABBCCDDEEFF}");
}

TEST(GuidTextTest, NewGuidsAreFreshVersionFourTexts) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string text;
        TTermReg::NewGuidText(text);
        // Fatal on a wrong length, because the fixed indexes below rely on it.
        ASSERT_EQ(text.size(), GuidTextLength);
        // With the brace at 0 and hyphens at 9, 14 and 19, index 15 is the version digit and 20
        // the variant digit, whose top two bits are 10.
        EXPECT_EQ(text[15], '4') << text;
        EXPECT_NE(std::string_view("89AB").find(text[20]), std::string_view::npos) << text;
        seen.insert(text);
    }
    // A repeated text would leave the set smaller than the number of rounds.
    EXPECT_EQ(seen.size(), 100U);
}

} // namespace
} // namespace cryptbf
