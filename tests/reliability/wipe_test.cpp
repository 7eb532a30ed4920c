// Passwords are wiped before their memory goes back to the heap: every block freed while the
// window's commands, and the command line's, run is searched for the password, in the user's text
// and in the cipher's bytes (freed_memory_scan.h).
#include "app/main_form.h"
#include "cli/command_line_run.h"
#include "freed_memory_scan.h"
#include "isolated_store.h"
#include "keys/key_store.h"
#include "log/logger.h"
#include "platform/code_page.h"
#include "platform/secure_wipe.h"
#include "temp_dir.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <ranges>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

using test::g_freedWithSecret;
using test::g_needles;
using test::g_scanning;

// A window whose boxes wipe what they held before taking new text (the test's own copies must
// not be taken for the logic's).
class WipingView final : public IMainView {
public:
    ~WipingView() override {
        for (auto& [box, text] : m_boxes) {
            platform::SecureWipe(text);
        }
    }
    std::string ReadBox(Box box) const override {
        const auto found = m_boxes.find(box);
        return found == m_boxes.end() ? std::string{} : found->second;
    }
    void SetBox(Box box, std::string_view text) override {
        std::string& held = m_boxes[box];
        platform::SecureWipe(held);
        held.assign(text);
    }
    void AppendOutputLine(std::string_view) override {}

private:
    std::map<Box, std::string> m_boxes;
};

TEST(Wiping, WindowCommandsFreeNoMemoryThatHoldsThePassword) {
    // Long enough to live on the heap, not inside a string object.
    const std::string password = "Wipe-check-пароль-server-password-0123456789";
    const std::string bytes = *platform::Utf8ToCodePage(password, 1251);
    g_needles[0] = {password.data(), password.size()};
    g_needles[1] = {bytes.data(), bytes.size()};

    const test::TempDir dir;
    const test::IsolatedStore isolation(dir);
    const LoggingSession logging;
    test::WriteBytes(dir.Path() / "a.ini", "[main]\r\nserver=10.0.0.1\r\n");
    WipingView view;
    view.SetBox(Box::edtSrcFile, dir.File("a.ini"));
    view.SetBox(Box::edtTrgFile, dir.File("a.key"));
    {
        TfmMain window(view, OpenTermReg());
        view.SetBox(Box::edtServerPass, password);
        g_scanning = true;
        window.btnSavePassClick();
        window.FormCreate(); // shows the stored password
        window.btnEncodeClick();
        window.btnDecodeClick();
        view.SetBox(Box::edtServerPass, "");
        window.btnEncodeClick(); // with the stored password
        view.SetBox(Box::edtServerPass, "a wrong password, long enough for the heap");
        window.btnDecodeClick(); // opened by the stored password
        g_scanning = false;
    }
    EXPECT_EQ(g_freedWithSecret.load(), 0) << "blocks freed with the password in them";
}

// Fills a buffer of Container's kind with the secret's bytes and cuts it to one element under the
// holder, as a shorter later content does, before it is dropped.
template <typename Container>
void HoldThenCut(std::string_view secret) {
    using Element = std::ranges::range_value_t<Container>;
    Container held(secret.size() / sizeof(Element), Element{});
    std::memcpy(held.data(), secret.data(), secret.size());
    const platform::WipeOnExit wipeHeld(held);
    held.resize(1);
}

// The one holder wipes every kind of buffer the code keeps secrets in whole: the spare room a
// shorter content leaves behind too, where the secret still lies.
TEST(Wiping, HolderLeavesNoSecretInAnyKindOfBuffer) {
    // A whole number of wide characters, long enough for the heap.
    const std::string secret = "Wipe-check-holder-secret-0123456789-0123456789-0123456789-012345";
    ASSERT_EQ(secret.size() % sizeof(wchar_t), 0U);
    // Past the first element, which the cut keeps.
    const std::string_view tail = std::string_view(secret).substr(secret.size() / 2);
    g_needles[0] = {tail.data(), tail.size()};
    g_needles[1] = {};
    const std::vector<std::pair<const char*, void (*)(std::string_view)>> kinds{
        {"std::string", HoldThenCut<std::string>},
        {"std::wstring", HoldThenCut<std::wstring>},
        {"std::vector<char>", HoldThenCut<std::vector<char>>},
        {"std::vector<std::uint8_t>", HoldThenCut<std::vector<std::uint8_t>>},
        {"std::vector<std::byte>", HoldThenCut<std::vector<std::byte>>},
        {"std::optional<std::string>",
         [](std::string_view text) {
             std::optional<std::string> held(text);
             const platform::WipeOnExit wipeHeld(held);
             held->resize(1);
         }},
    };
    for (const auto& [kind, hold] : kinds) {
        g_freedWithSecret = 0;
        g_scanning = true;
        hold(secret);
        g_scanning = false;
        EXPECT_EQ(g_freedWithSecret.load(), 0) << "blocks freed with the secret in them: " << kind;
    }
}

std::string Command(const std::vector<std::string>& arguments) {
    std::string command = "cryptbf";
    for (const auto& argument : arguments) {
        command += " " + argument;
    }
    return command;
}

// The command line's own path, as main runs it: each password option read, the password box of
// its console, the stored password and the commands that try every known key.
TEST(Wiping, CommandLineFreesNoMemoryThatHoldsThePassword) {
    // Longer than the room first made for a password, so that reading it outgrows the buffer.
    std::string password = "Wipe-check-пароль-command-line-";
    while (password.size() < 600) {
        password += "0123456789";
    }
    const std::string bytes = *platform::Utf8ToCodePage(password, 1251);
    g_needles[0] = {password.data(), password.size()};
    g_needles[1] = {bytes.data(), bytes.size()};
    g_freedWithSecret = 0;

    const test::TempDir dir;
    const test::IsolatedStore isolation(dir);
    const LoggingSession logging;
    test::WriteBytes(dir.Path() / "a.ini", "[main]\r\nserver=10.0.0.1\r\n");
    test::WriteBytes(dir.Path() / "pw.txt", password + "\r\nsecond line\n");
    const std::string a = dir.File("a.ini");
    const std::string pw = dir.File("pw.txt");
    const std::vector<std::vector<std::string>> runs{
        {"password", "set", "--password-stdin"},
        {"password", "status"},
        {"encrypt", "--password-file", pw, a, dir.File("given.key")},
        {"decrypt", "--password-env", "CRYPTBF_WIPE_PW", dir.File("given.key"), dir.File("b.ini")},
        {"encrypt", a, dir.File("stored.key")}, // under the stored password
        {"decrypt", dir.File("stored.key"), dir.File("c.ini")},
        {"view", "--password-file", pw, dir.File("given.key")},
        {"check", "--password-env", "CRYPTBF_WIPE_PW", dir.File("given.key"),
         dir.File("stored.key")},
        {"rekey", "--password-file", pw, dir.File("stored.key")},
    };
    // Made before the scan: the stream's copy of its input is the test's, not the program's.
    std::istringstream standardInput(password + "\n");
    std::ostringstream out;
    std::ostringstream err;
    for (const auto& run : runs) {
        std::vector<const char*> arguments{"cryptbf"};
        for (const auto& argument : run) {
            arguments.push_back(argument.c_str());
        }
        // Set again each time: the program takes the variable out once it has read it.
        ASSERT_EQ(setenv("CRYPTBF_WIPE_PW", password.c_str(), 1), 0);
        g_freedWithSecret = 0;
        g_scanning = true;
        const int status = cli::RunCommandLine(arguments, standardInput, out, err);
        g_scanning = false;
        EXPECT_EQ(status, 0) << run[0] << ": " << err.str();
        EXPECT_EQ(g_freedWithSecret.load(), 0)
            << "blocks freed with the password in them: " << Command(run);
    }
    unsetenv("CRYPTBF_WIPE_PW");
}

} // namespace
} // namespace cryptbf
