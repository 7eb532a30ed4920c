// Transcripts of the cryptbf command line: each scenario runs the built program in a fresh
// folder with a key store of its own, step by step, checking standard output, standard error
// and the exit status of each step together.
#include "RunProgram.h"
#include "TempDir.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

using test::ReadBytes;
using test::WriteBytes;

const std::string kText = "[main]\r\nserver=10.0.0.1\r\n";
const std::string kUsageHint = "cryptbf: hint: run 'cryptbf --help' or 'cryptbf COMMAND --help'\n";
const std::string kOneOption =
    "cryptbf: error: give at most one password option\n"
    "cryptbf: hint: choose one of --password-file FILE, --password-stdin, --password-env NAME "
    "or --ask\n";

enum class Match { Exact, Contains };

struct Step {
    std::vector<std::string> args{};
    std::string out{};
    std::string err{};
    int status = 0;
    std::string in{};
    std::map<std::string, std::string> env{};
    Match outMatch = Match::Exact;
    Match errMatch = Match::Exact;
};

struct Scenario {
    const char* name;
    std::map<std::string, std::string> files; // relative path -> content, before the first step
    std::vector<Step> steps;
    std::map<std::string, std::string> filesAfter; // relative path -> content, after the last
};

std::vector<Scenario> Scenarios() {
    const std::string defaultEncrypted =
        "Файл myproviders/MyIni.ini успешно зашифрован как myproviders/MyIni.Key\n";
    const std::string defaultDecrypted =
        "Файл myproviders/MyIni.Key успешно расшифрован как myproviders/MyIni.ini\n";
    return {
        {"round trip with the default paths and a password file",
         {{"pw.txt", "secret\nsecond line\n"}, {"myproviders/MyIni.ini", kText}},
         {
             {{"encrypt", "--password-file", "pw.txt"}, defaultEncrypted},
             {{"decrypt", "--password-file", "pw.txt", "myproviders/MyIni.Key", "out.ini"},
              "Файл myproviders/MyIni.Key успешно расшифрован как out.ini\n"},
         },
         {{"out.ini", kText}}},
        {"password from standard input, then from the environment",
         {{"a.ini", kText}},
         {
             {.args = {"encrypt", "--password-stdin", "a.ini", "a.key"},
              .out = "Файл a.ini успешно зашифрован как a.key\n",
              .in = "пароль\r\nignored\n"},
             {.args = {"decrypt", "--password-env", "PW", "a.key", "b.ini"},
              .out = "Файл a.key успешно расшифрован как b.ini\n",
              .env = {{"PW", "пароль"}}},
         },
         {{"b.ini", kText}}},
        {"without a password option the fallback password is used both ways",
         {{"myproviders/MyIni.ini", kText}},
         {{{"encrypt"}, defaultEncrypted}, {{"decrypt"}, defaultDecrypted}},
         {{"myproviders/MyIni.ini", kText}}},
        {"wrong password and no stored key that opens it",
         {{"a.ini", kText}, {"old.ini", "before"}},
         {
             {.args = {"encrypt", "--password-env", "PW", "a.ini", "a.key"},
              .out = "Файл a.ini успешно зашифрован как a.key\n",
              .env = {{"PW", "right"}}},
             {.args = {"decrypt", "--password-env", "PW", "a.key", "old.ini"},
              .out = "a.key. не удалось расшифровать указанным паролем\n",
              .status = 1,
              .env = {{"PW", "wrong"}}},
         },
         {{"old.ini", "before"}}},
        {"wrong password, the stored server password opens it",
         {{"a.ini", kText}},
         {
             {.args = {"password", "set", "--password-stdin"}, .in = "server\n"},
             {{"encrypt", "a.ini", "a.key"}, "Файл a.ini успешно зашифрован как a.key\n"},
             {.args = {"decrypt", "--password-env", "PW", "a.key", "b.ini"},
              .out = "a.key. не удалось расшифровать указанным паролем\n"
                     "a.key. успешно расшифрован\n",
              .env = {{"PW", "wrong"}}},
         },
         {{"b.ini", kText}}},
        {"set, status and delete of the server password",
         {},
         {
             {{"password", "status"}, "No server password is stored\n"},
             {.args = {"password", "set", "--password-env", "PW"}, .env = {{"PW", "s e"}}},
             {{"password", "status"}, "A server password is stored\n"},
             {{"password", "delete"}, ""},
             {{"password", "status"}, "No server password is stored\n"},
             {{"password", "delete"}, ""},
         },
         {}},
        {"missing files fail with the window's line",
         {},
         {
             {{"encrypt", "missing.ini", "out.key"}, "missing.ini. Не удалось прочитать\n", "", 1},
             {{"decrypt", "missing.key", "out.ini"}, "missing.key. Не удалось прочитать\n", "", 1},
         },
         {}},
        {"an already protected source is refused",
         {{"a.key", "<CRYPT:BF>xxxxxxxx"}},
         {{{"encrypt", "a.key", "b.key"}, "a.key - уже зашифрован\n", "", 1}},
         {}},
        {"more than one password option",
         {{"pw.txt", "secret\n"}},
         {
             {{"encrypt", "--ask", "--password-file", "pw.txt"}, "", kOneOption, 2},
             {{"password", "set", "--password-stdin", "--password-env", "PW"}, "", kOneOption, 2},
         },
         {}},
        {"password options that yield no password",
         {{"empty.txt", "\nsecret\n"}},
         {
             {{"encrypt", "--password-file", "none.txt"},
              "",
              "cryptbf: error: cannot read the password file 'none.txt'\n",
              2},
             {{"encrypt", "--password-file", "empty.txt"},
              "",
              "cryptbf: error: the first line of 'empty.txt' holds no password\n",
              2},
             {{"encrypt", "--password-stdin"},
              "",
              "cryptbf: error: the first line of standard input holds no password\n",
              2},
             {{"encrypt", "--password-env", "CRYPTBF_TEST_UNSET"},
              "",
              "cryptbf: error: the environment variable CRYPTBF_TEST_UNSET is not set\n",
              2},
             {{"decrypt", "--ask"},
              "",
              "cryptbf: error: --ask needs a terminal, and this process has none\n"
              "cryptbf: hint: in scripts use --password-stdin, --password-file or "
              "--password-env\n",
              2},
             {{"password", "set"},
              "",
              "cryptbf: error: 'password set' needs the password to store\n"
              "cryptbf: hint: give --password-file FILE, --password-stdin, --password-env NAME "
              "or --ask; 'cryptbf password delete' deletes it\n",
              2},
         },
         {}},
        {"a password the code page cannot hold is refused",
         {{"a.ini", kText}},
         {
             {.args = {"encrypt", "--password-stdin", "a.ini", "a.key"},
              .err = "cryptbf: error: The password holds characters that code page 1251 "
                     "cannot hold; use other characters\n",
              .status = 2,
              .in = "日本\n"},
             {{"password", "status"}, "No server password is stored\n"},
         },
         {{"a.ini", kText}}},
        {"wrong usage",
         {},
         {
             {{},
              "",
              "cryptbf: error: give a command: encrypt, decrypt or password\n" + kUsageHint,
              2},
             {{"frobnicate"}, "", "cryptbf: error: unknown command 'frobnicate'\n" + kUsageHint, 2},
             {{"encrypt", "a", "b", "c"},
              "",
              "cryptbf: error: unexpected argument 'c'\n" + kUsageHint,
              2},
             {{"password"},
              "",
              "cryptbf: error: give a password command: set, delete or status\n" + kUsageHint,
              2},
             {{"password", "delete", "--ask"},
              "",
              "cryptbf: error: unexpected argument '--ask'\n" + kUsageHint,
              2},
             {{"decrypt", "--password-file"},
              "",
              "cryptbf: error: --password-file: 1 required FILE missing\n" + kUsageHint,
              2},
         },
         {}},
        {"help and version",
         {},
         {
             {.args = {"--version"}, .out = std::string("cryptbf ") + CRYPTBF_VERSION + "\n"},
             {.args = {"--help"}, .out = "password", .outMatch = Match::Contains},
             {.args = {"encrypt", "--help"}, .out = "--password-file", .outMatch = Match::Contains},
             {.args = {"decrypt", "--help"},
              .out = "myproviders/MyIni.Key",
              .outMatch = Match::Contains},
             {.args = {"password", "status", "--help"},
              .out = "never prints it",
              .outMatch = Match::Contains},
         },
         {}},
    };
}

void ExpectText(const std::string& actual, const std::string& expected, Match match,
                const char* stream) {
    if (match == Match::Exact) {
        EXPECT_EQ(actual, expected) << stream;
    } else {
        EXPECT_NE(actual.find(expected), std::string::npos)
            << stream << " lacks \"" << expected << "\":\n"
            << actual;
    }
}

std::string Command(const std::vector<std::string>& args) {
    std::string command = "cryptbf";
    for (const auto& arg : args) {
        command += " " + arg;
    }
    return command;
}

TEST(CommandLine, Transcripts) {
    for (const Scenario& scenario : Scenarios()) {
        SCOPED_TRACE(scenario.name);
        const test::TempDir folder;
        const std::filesystem::path root = folder.Path();
        for (const auto& [path, content] : scenario.files) {
            const auto file = root / std::filesystem::u8path(path);
            std::filesystem::create_directories(file.parent_path());
            WriteBytes(file, content);
        }
        // The program's store, machine identifier and configuration all live in the folder.
        const std::map<std::string, std::string> isolation{
            {"CRYPTBF_STORE", (root / "store.sqlite3").string()},
            {"CRYPTBF_MACHINE_ID_FILE", (root / "machine-id").string()},
            {"XDG_CONFIG_HOME", (root / "config").string()},
            {"HOME", root.string()},
        };
        WriteBytes(root / "machine-id", "0123456789abcdef0123456789abcdef\n");
        for (const Step& step : scenario.steps) {
            SCOPED_TRACE(Command(step.args));
            auto env = isolation;
            env.insert(step.env.begin(), step.env.end());
            const auto run = test::RunProgram(CRYPTBF_PROGRAM, step.args, step.in, env, root);
            ExpectText(run.out, step.out, step.outMatch, "stdout");
            ExpectText(run.err, step.err, step.errMatch, "stderr");
            EXPECT_EQ(run.status, step.status);
        }
        for (const auto& [path, content] : scenario.filesAfter) {
            EXPECT_EQ(ReadBytes(root / std::filesystem::u8path(path)), content) << path;
        }
    }
}

} // namespace
} // namespace cryptbf
