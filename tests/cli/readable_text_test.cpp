// Cyrillic that a UTF-8 reader can read: view --utf8 converts the text from its code page (the INI
// rule get uses, or --encoding), get says when a value looks like UTF-8 read as code page 1251,
// and the hint of a view that no stored key opens names what git's textconv can use.
#include "program_scene.h"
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
using namespace std::string_literals;
using test::ReadBytes;
using test::WriteBytes;

// "[Касса]", "Имя=Терминал 1" in code page 1251, with CR LF.
const std::string Cp1251Text = "[\xCA\xE0\xF1\xF1\xE0]\r\n\xC8\xEC\xFF=\xD2\xE5\xF0\xEC\xE8\xED"
                               "\xE0\xEB 1\r\n";
const std::string Utf8Text = "[Касса]\r\nИмя=Терминал 1\r\n";

class ReadableText : public ::testing::Test {
protected:
    ReadableText() : m_env(test::SceneEnvironment(m_folder.Path())) {
        test::WriteSceneMachineId(m_folder.Path());
        m_env["PW"] = "pw";
    }
    // The text sealed under PW as NAME.Key.
    void Seal(const std::string& name, const std::string& text) {
        WriteBytes(m_folder.Path() / (name + ".ini"), text);
        const auto sealed = Run({"encrypt", "--password-env", "PW", name + ".ini", name + ".Key"});
        ASSERT_EQ(sealed.status, 0) << sealed.err;
    }
    test::ProgramRun Run(const std::vector<std::string>& args) const {
        return test::RunProgram(CRYPTBF_PROGRAM, args, "", m_env, m_folder.Path());
    }

    test::TempDir m_folder;
    std::map<std::string, std::string> m_env;
};

TEST_F(ReadableText, ViewConvertsToUtf8FromTheTextsCodePage) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> options;
        std::string shown;
    };
    const std::string mark = "\xEF\xBB\xBF";
    const std::vector<Case> cases{
        {"code page 1251", Cp1251Text, {"--utf8"}, Utf8Text},
        {"UTF-8 after its byte-order mark", mark + Utf8Text, {"--utf8"}, mark + Utf8Text},
        {"UTF-8 named", Utf8Text, {"--encoding", "utf-8"}, Utf8Text},
        {"a code page named", Cp1251Text, {"--encoding", "cp1251"}, Utf8Text},
        // 0x98 is no character of 1251.
        {"a byte the code page leaves undefined", "a=\x98\n", {"--utf8"}, "a=\xEF\xBF\xBD\n"},
        {"a line longer than a piece",
         std::string(5 << 20, '\xE0') + "\n",
         {"--utf8"},
         [] {
             std::string shown;
             for (int i = 0; i < (5 << 20); ++i) {
                 shown += "а";
             }
             return shown + "\n";
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seal("a", c.text);
        std::vector<std::string> args{"view", "--password-env", "PW"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("a.Key");
        const auto run = Run(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(run.out == c.shown) << run.out.substr(0, 200);
        // Without the option the bytes are printed as they are.
        EXPECT_TRUE(Run({"view", "--password-env", "PW", "a.Key"}).out == c.text);
    }

    Seal("u16", "\xFF\xFEx\0"s);
    const auto utf16 = Run({"view", "--utf8", "--password-env", "PW", "u16.Key"});
    EXPECT_EQ(utf16.status, 1);
    EXPECT_NE(utf16.err.find("u16.Key holds UTF-16 text, which --utf8 does not convert"),
              std::string::npos)
        << utf16.err;
}

// A value that is UTF-8 in a file without the byte-order mark reads as 1251 mojibake: printed as
// the profile functions would read it, with a hint; --encoding utf-8 reads and writes it as UTF-8.
TEST_F(ReadableText, GetHintsAtUtf8AndEncodingReadsAndWritesIt) {
    Seal("u", "[main]\nname=имя\nport=1\n");
    const auto mojibake = Run({"get", "--password-env", "PW", "u.Key", "main", "name"});
    EXPECT_EQ(mojibake.status, 0);
    EXPECT_NE(mojibake.err.find("cryptbf: hint: the value looks like UTF-8 text, read here as code "
                                "page 1251 (the file has no UTF-8 byte-order mark); add --encoding "
                                "utf-8 to read it as UTF-8"),
              std::string::npos)
        << mojibake.err;
    EXPECT_EQ(Run({"get", "--password-env", "PW", "u.Key", "main", "port"}).err, "")
        << "an ASCII value needs no hint";

    const auto read =
        Run({"get", "--encoding", "utf-8", "--password-env", "PW", "u.Key", "main", "name"});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.err, "");
    // The program's output is in the user's locale: UTF-8 here, the ANSI code page (1251) in a
    // pipe on Windows.
#ifdef _WIN32
    EXPECT_EQ(read.out, "\xE8\xEC\xFF\r\n");
#else
    EXPECT_EQ(read.out, "имя\n");
#endif

    m_env["V"] = "значение";
    ASSERT_EQ(Run({"set", "--encoding", "UTF8", "--password-env", "PW", "--value-env", "V", "u.Key",
                   "main", "other"})
                  .status,
              0);
    EXPECT_EQ(Run({"view", "--password-env", "PW", "u.Key"}).out,
              "[main]\nname=имя\nport=1\nother=значение\n");

    const auto unknown = Run({"get", "--encoding", "klingon", "u.Key", "main", "name"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("cryptbf: error: --encoding does not know 'klingon'"),
              std::string::npos)
        << unknown.err;
}

// git runs "cryptbf view" with no password option: the hint names what it can use.
TEST_F(ReadableText, TheHintOfAViewWithoutAPasswordNamesTheStoredPassword) {
    Seal("a", Cp1251Text);
    const auto run = Run({"view", "--utf8", "a.Key"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cryptbf: hint: store the password it was sealed under with 'cryptbf "
                           "password set --ask': the stored keys are all that 'cryptbf view' "
                           "tries when git runs it as diff.cryptbf.textconv"),
              std::string::npos)
        << run.err;
}

} // namespace
} // namespace cryptbf
