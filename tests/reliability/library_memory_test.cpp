// The C library seals a large text from the caller's buffer, and sets a value into a large file,
// without a copy of the whole text: no block it asks for is anywhere near the text's size, none
// it frees holds the plain text, and the file is byte for byte the whole-text sealing's.
#include "app/password_text.h"
#include "container/protected_file.h"
#include "cryptbf.h"
#include "freed_memory_scan.h"
#include "sealed_file.h"
#include "store_environment.h"

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

const std::string Password = "library-memory-password";
// Early in the text, so that it lies in the first of the writer's buffers.
const std::string Marker = "Plain-text-marker-9876543210-zyxwvu-ZYXWVU-9876543210";
constexpr std::size_t TextSize = std::size_t{40} << 20;
// Two buffers of the streams and their pieces are what sealing may hold at once.
constexpr std::size_t MostBlock = std::size_t{5} << 20;

// A text of about TextSize bytes, in a string sized once (its own growth would leave copies of
// the marker for the code under test to be blamed for).
std::string LargeText(std::string_view last) {
    std::string text;
    text.reserve(TextSize + 64);
    text.append("; ").append(Marker).append("\r\n[Main]\r\nServer=10.0.0.1\r\n[Filler]\r\n");
    for (std::size_t line = 0; text.size() < TextSize; ++line) {
        text.append("line").append(std::to_string(line)).append("=").append(100, 'x');
        text.append("\r\n");
    }
    return text.append(last);
}

TEST(LibraryMemory, SealingALargeBufferCopiesNoWholeText) {
    const test::StoreEnvironment env;
    const std::string path = env.Dir().File("large.Key");
    const std::string text = LargeText("[Last]\r\nPort=1\r\n");
    std::size_t largest = 0;
    {
        const test::FreedBlockScan scan({Marker});
        const test::LargestAllocation watch;
        ASSERT_EQ(cryptbf_seal_file(path.c_str(), text.data(), text.size(), Password.data(),
                                    Password.size()),
                  CRYPTBF_OK);
        largest = watch.Bytes();
        EXPECT_EQ(scan.Found(), 0) << "blocks freed with the plain text in them";
    }
    EXPECT_LT(largest, MostBlock) << "a block of " << largest << " bytes for a text of "
                                  << text.size();
    EXPECT_TRUE(test::ReadBytes(path) == test::Sealed(text, PasswordBytes(Password)));
}

TEST(LibraryMemory, SettingAValueInALargeFileCopiesNoWholeText) {
    const test::StoreEnvironment env;
    const std::string path = env.Dir().File("large.Key");
    std::string text = LargeText("[Last]\r\nPort=1\r\n");
    ASSERT_TRUE(SaveProtectedFile(path, text, PasswordBytes(Password)));
    std::size_t largest = 0;
    {
        const test::FreedBlockScan scan({Marker});
        const test::LargestAllocation watch;
        ASSERT_EQ(cryptbf_set_value(path.c_str(), Password.data(), Password.size(),
                                    CRYPTBF_KEYS_PASSWORD, "Last", "Port", "8080", 4, nullptr),
                  CRYPTBF_OK);
        largest = watch.Bytes();
        EXPECT_EQ(scan.Found(), 0) << "blocks freed with the plain text in them";
    }
    EXPECT_LT(largest, MostBlock) << "a block of " << largest << " bytes for a text of "
                                  << text.size();
    text.replace(text.size() - 3, 1, "8080");
    EXPECT_TRUE(test::ReadBytes(path) == test::Sealed(text, PasswordBytes(Password)));
}

} // namespace
} // namespace cryptbf
