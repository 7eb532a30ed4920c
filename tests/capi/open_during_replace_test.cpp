// The library opens a file once per call: while another writer replaces the file again and
// again with texts of other lengths, every open gets one whole version of it, never a failure.
#include "cipher/envelope.h"
#include "container/protected_file.h"
#include "cryptbf.h"
#include "platform/file_io.h"
#include "temp_dir.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

TEST(OpenDuringReplace, EveryOpenGetsOneWholeVersion) {
    const test::TempDir dir;
    const std::string path = dir.File("a.Key");
    const std::string password = "replaced-password";
    // The library keys the cipher with the password's code page bytes; this one is ASCII.
    const std::vector<std::string> versions = {"[main]\r\nshort=1\r\n",
                                               "[main]\r\n" + std::string(5000, 'x') + "=2\r\n"};
    std::vector<std::string> sealed;
    for (const std::string& text : versions) {
        std::string envelope;
        EncryptText(text, password, envelope);
        sealed.push_back(std::string(CipherSignature) + envelope);
    }
    ASSERT_EQ(platform::ReplaceWholeFile(path, sealed[0]), 0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::size_t round = 1; !done; ++round) {
            ASSERT_EQ(platform::ReplaceWholeFile(path, sealed[round % 2]), 0);
        }
    });
    constexpr int Readers = 4;
    constexpr int OpensEach = 7500;
    std::atomic<int> failed{0};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int reader = 0; reader < Readers; ++reader) {
        readers.emplace_back([&] {
            for (int open = 0; open < OpensEach; ++open) {
                char* text = nullptr;
                std::size_t size = 0;
                const cryptbf_status status =
                    cryptbf_open_file(path.c_str(), password.data(), password.size(),
                                      CRYPTBF_KEYS_PASSWORD, &text, &size, nullptr);
                if (status != CRYPTBF_OK) {
                    ++failed;
                    continue;
                }
                const std::string got(text, size);
                cryptbf_free(text);
                if (got != versions[0] && got != versions[1]) {
                    ++torn;
                }
            }
        });
    }
    for (auto& reader : readers) {
        reader.join();
    }
    done = true;
    writer.join();
    EXPECT_EQ(failed, 0) << "opens of " << Readers * OpensEach << " that failed";
    EXPECT_EQ(torn, 0) << "opens that got neither version";
}

} // namespace
} // namespace cryptbf
