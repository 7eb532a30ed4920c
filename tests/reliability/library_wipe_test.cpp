// The C library leaves no plain text and no password in freed memory: a text deciphered in many
// pieces grows no string that reallocates, and reading or setting one value holds nothing it
// frees unwiped.
#include "app/password_text.h"
#include "container/protected_file.h"
#include "container/protected_stream.h"
#include "cryptbf.h"
#include "freed_memory_scan.h"
#include "store_environment.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

// On the first line, so that it lies in the first piece deciphered: the piece a growing string
// would copy and free.
const std::string Marker = "Plain-text-marker-0123456789-abcdefghij-ABCDEFGHIJ-0123456789";
const std::string Password = "Пароль-library-wipe-check-0123456789";

class LibraryWiping : public ::testing::Test {
protected:
    LibraryWiping() : m_key(PasswordBytes(Password)), m_path(m_env.Dir().File("large.Key")) {
        // Longer than one piece, so that the text comes in several.
        std::string text = "; " + Marker + "\r\n[Main]\r\nServer=10.0.0.1\r\n[Filler]\r\n";
        while (text.size() <= StreamChunkSize + StreamChunkSize / 2) {
            text += "line=" + std::string(1000, 'x') + "\r\n";
        }
        EXPECT_TRUE(SaveProtectedFile(m_path, text, m_key));
        m_size = text.size();
    }

    test::StoreEnvironment m_env;
    std::string m_key;
    std::string m_path;
    std::size_t m_size = 0;
};

TEST_F(LibraryWiping, OpeningALargeFileFreesNoPlainText) {
    char* text = nullptr;
    std::size_t size = 0;
    {
        const test::FreedBlockScan scan({Marker, m_key});
        ASSERT_EQ(cryptbf_open_file(m_path.c_str(), Password.data(), Password.size(),
                                    CRYPTBF_KEYS_PASSWORD, &text, &size, nullptr),
                  CRYPTBF_OK);
        EXPECT_EQ(scan.Found(), 0) << "blocks freed with the plain text or the key in them";
    }
    EXPECT_EQ(size, m_size);
    EXPECT_EQ(std::memcmp(text + 2, Marker.data(), Marker.size()), 0);
    cryptbf_free(text);
}

TEST_F(LibraryWiping, ReadingAndSettingAValueFreeNoPlainText) {
    const test::FreedBlockScan scan({Marker, m_key});
    char* value = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(cryptbf_get_value(m_path.c_str(), Password.data(), Password.size(),
                                CRYPTBF_KEYS_PASSWORD, "Main", "Server", &value, &size, nullptr),
              CRYPTBF_OK);
    EXPECT_EQ(std::string(value, size), "10.0.0.1");
    cryptbf_free(value);
    ASSERT_EQ(cryptbf_set_value(m_path.c_str(), Password.data(), Password.size(),
                                CRYPTBF_KEYS_PASSWORD, "Main", "Server", "10.0.0.2", 8, nullptr),
              CRYPTBF_OK);
    EXPECT_EQ(scan.Found(), 0) << "blocks freed with the plain text or the key in them";
}

} // namespace
} // namespace cryptbf
