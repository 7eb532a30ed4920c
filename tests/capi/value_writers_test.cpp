// Callers that set values into one protected file at the same time: each replace holds only while
// the file is the version its caller read, so no caller undoes another's change; each sets its
// value again into the file as the others left it.
#include "app/password_text.h"
#include "container/protected_file.h"
#include "container/protected_stream.h"
#include "cryptbf.h"
#include "temp_dir.h"

#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

const std::string Password = "side-by-side";

struct Collected final : TextSink {
    std::string text;
    bool Write(std::span<const std::byte> piece) override {
        text.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return true;
    }
};

TEST(ValueWriters, SetsSideBySideKeepEveryValue) {
    const test::TempDir dir;
    const std::string path = dir.File("shared.Key");
    ASSERT_TRUE(SaveProtectedFile(path, "[main]\r\nserver=10.0.0.1\r\n", PasswordBytes(Password)));
    constexpr int Callers = 12;
    std::vector<cryptbf_status> statuses(Callers, CRYPTBF_ERR_INTERNAL);
    std::vector<std::thread> callers;
    for (int caller = 0; caller < Callers; ++caller) {
        callers.emplace_back([&, caller] {
            const std::string key = "k" + std::to_string(caller);
            const std::string value = "v" + std::to_string(caller);
            statuses[static_cast<std::size_t>(caller)] = cryptbf_set_value(
                path.c_str(), Password.data(), Password.size(), CRYPTBF_KEYS_PASSWORD, "main",
                key.c_str(), value.data(), value.size(), nullptr);
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    Collected opened;
    ASSERT_EQ(OpenProtectedFileInto(path, PasswordBytes(Password), opened).result,
              StreamResult::Done);
    EXPECT_NE(opened.text.find("server=10.0.0.1\r\n"), std::string::npos);
    for (int caller = 0; caller < Callers; ++caller) {
        const std::string line =
            "\r\nk" + std::to_string(caller) + "=v" + std::to_string(caller) + "\r\n";
        EXPECT_EQ(statuses[static_cast<std::size_t>(caller)], CRYPTBF_OK) << caller;
        EXPECT_NE(opened.text.find(line), std::string::npos) << "k" << caller << " is missing";
    }
}

} // namespace
} // namespace cryptbf
