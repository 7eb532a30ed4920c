// No password ever shows: not in a log line, the logger's buffer, an exception's message, the
// program's output or errors, nor in clear in the store.
#include "app/main_form.h"
#include "app/password_text.h"
#include "fake_view.h"
#include "isolated_store.h"
#include "keys/key_store.h"
#include "log/logger.h"
#include "platform/code_page.h"
#include "run_program.h"
#include "temp_dir.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::WriteBytes;

const std::string PlainIni = "[main]\r\nserver=10.0.0.1\r\n";
// Long enough to stay out of a string's inline buffer, with Cyrillic letters whose code-page
// bytes differ from their UTF-8 ones.
const std::string ServerPasswordText = "Leak-check-сервер-7Q-server";
const std::string FilePassword = "Leak-check-файл-4W-file-pw";
const std::string WrongPasswordText = "Leak-check-неверный-9E-wrong";
const std::string RefusedPassword = "Leak-check-密码-2R-refused";

// Each password as the user typed it (UTF-8) and as the cipher gets it (code page 1251); and a
// tell-tale part of it that a cut or converted copy would still hold.
std::vector<std::string> Forms(const std::string& password) {
    std::vector<std::string> forms{password, password.substr(password.size() - 10)};
    if (const auto bytes = platform::Utf8ToCodePage(password, 1251)) {
        forms.push_back(*bytes);
    }
    return forms;
}

void ExpectNoSecret(const std::string& where, const std::string& text,
                    const std::vector<std::string>& secrets) {
    for (const auto& secret : secrets) {
        for (const auto& form : Forms(secret)) {
            EXPECT_EQ(text.find(form), std::string::npos) << "a password shows in " << where;
        }
    }
}

TEST(Secrets, CommandLineShowsNoPasswordAnywhere) {
    const test::TempDir dir;
    const fs::path root = dir.Path();
    WriteBytes(root / "a.ini", PlainIni);
    WriteBytes(root / "file.pw", FilePassword + "\n");
    WriteBytes(root / "machine-id", "0123456789abcdef0123456789abcdef\n");
    const std::map<std::string, std::string> env{
        {"CRYPTBF_STORE", (root / "store.sqlite3").string()},
        {"CRYPTBF_MACHINE_ID_FILE", (root / "machine-id").string()},
        {"HOME", root.string()},
        {"WRONG", WrongPasswordText},
        {"REFUSED", RefusedPassword},
    };
    struct Run {
        std::vector<std::string> args;
        std::string in;
        int status;
    };
    const Run runs[] = {
        {{"password", "set", "--password-stdin"}, ServerPasswordText + "\n", 0},
        {{"password", "status"}, "", 0},
        {{"encrypt", "--password-file", "file.pw", "a.ini", "a.key"}, "", 0},
        {{"decrypt", "--password-file", "file.pw", "a.key", "b.ini"}, "", 0},
        // Sealed under the stored server password, then opened with a wrong one: the fallback
        // logs which stored key opened it.
        {{"encrypt", "a.ini", "s.key"}, "", 0},
        {{"decrypt", "--password-env", "WRONG", "s.key", "c.ini"}, "", 0},
        // No key opens it: the terminal password is made and tried.
        {{"decrypt", "--password-env", "WRONG", "a.key", "d.ini"}, "", 1},
        {{"encrypt", "--password-env", "REFUSED", "a.ini", "r.key"}, "", 2},
        {{"password", "set", "--password-env", "REFUSED"}, "", 2},
        {{"encrypt", "--password-file", "missing.pw", "a.ini", "m.key"}, "", 2},
    };
    std::vector<std::string> secrets{ServerPasswordText, FilePassword, WrongPasswordText,
                                     RefusedPassword};
    for (const Run& run : runs) {
        std::vector<std::string> args = run.args;
        args.insert(args.begin() + 1, {"--log", "run.log"});
        const auto result = test::RunProgram(CRYPTBF_PROGRAM, args, run.in, env, root);
        EXPECT_EQ(result.status, run.status) << args[2] << " " << result.err;
        ExpectNoSecret("standard output of " + args[2], result.out, secrets);
        ExpectNoSecret("standard error of " + args[2], result.err, secrets);
    }
    // The terminal password the store made is a secret as well.
    std::string terminal;
    {
        const test::IsolatedStore isolation(dir);
        ASSERT_TRUE(OpenTermReg()->GetTermPass(terminal));
    }
    secrets.push_back(terminal);
    const std::string log = ReadBytes(root / "run.log");
    EXPECT_NE(log.find("BF зашифрован сервером"), std::string::npos) << log;
    ExpectNoSecret("the log file", log, secrets);
    ExpectNoSecret("the store file", ReadBytes(root / "store.sqlite3"), secrets);
}

TEST(Secrets, WindowLogicLeavesNoPasswordInTheLoggerOrInErrors) {
    const test::TempDir dir;
    const test::IsolatedStore isolation(dir);
    const LoggingSession logging;
    std::vector<std::string> exceptionTexts;
    GlobalLog()->SetOnException([&](std::string_view text) { exceptionTexts.emplace_back(text); });
    WriteBytes(dir.Path() / "a.ini", PlainIni);

    test::FakeView view;
    TfmMain window(view, OpenTermReg());
    view.SetBox(Box::edtServerPass, ServerPasswordText);
    window.btnSavePassClick();
    view.SetBox(Box::edtSrcFile, dir.File("a.ini"));
    view.SetBox(Box::edtTrgFile, dir.File("a.key"));
    EXPECT_EQ(window.btnEncodeClick(), CommandOutcome::FileWritten);
    view.SetBox(Box::edtServerPass, WrongPasswordText);
    view.SetBox(Box::edtSrcFile, dir.File("b.ini"));
    EXPECT_EQ(window.btnDecodeClick(), CommandOutcome::FileWritten); // by the stored password
    view.SetBox(Box::edtServerPass, RefusedPassword);
    try {
        window.btnEncodeClick();
        ADD_FAILURE() << "a password outside the code page was taken";
    } catch (const PasswordCodePageError& error) {
        ExpectNoSecret("the refusal's message", error.what(), {RefusedPassword});
    }

    const std::vector<std::string> secrets{ServerPasswordText, WrongPasswordText, RefusedPassword};
    std::string buffered;
    for (const auto& line : GlobalLog()->BufferedLines()) {
        buffered += line + "\n";
    }
    EXPECT_NE(buffered.find("BF зашифрован сервером"), std::string::npos) << buffered;
    ExpectNoSecret("the logger's buffer", buffered, secrets);
    ExpectNoSecret("the logger's last line", GlobalLog()->LastLine(), secrets);
    EXPECT_FALSE(exceptionTexts.empty());
    for (const auto& text : exceptionTexts) {
        ExpectNoSecret("a recorded exception", text, secrets);
    }
    for (const auto& line : view.Lines()) {
        ExpectNoSecret("the pane", line, secrets);
    }
}

} // namespace
} // namespace cryptbf
