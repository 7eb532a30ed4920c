// A protected file cut short (a copy that stopped early): what follows the signature is not whole
// blocks, which no writer leaves. Its whole blocks still open under the right key, to a text
// without its end ("Port=3050" would read "Port=30"), so every command that reads it refuses it,
// and only decrypt --salvage writes what the whole blocks give, saying so.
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
using test::ReadBytes;
using test::WriteBytes;

// 23 bytes of text, 28 with the marker: an envelope of four blocks, the last of which holds
// "50\r\n" and the padding. Without it, Port reads "30".
const std::string Text = "[Main]\nA=1\r\nPort=3050\r\n";

#ifdef _WIN32
const char* const AppendingEditor = ".\\append.exe";
#else
const char* const AppendingEditor = "./append.sh";
#endif

class CutShortFile : public ::testing::Test {
protected:
    CutShortFile() : m_env(test::SceneEnvironment(m_folder.Path())) {
        test::WriteSceneMachineId(m_folder.Path());
        m_env["PW"] = "pw";
        m_env["V"] = "4000";
        m_env["VISUAL"] = AppendingEditor;
        m_env["TMPDIR"] = m_folder.Path().string();
#ifdef _WIN32
        fs::copy_file(CRYPTBF_SCRIPTED_EDITOR, m_folder.Path() / "append.exe");
#else
        WriteBytes(m_folder.Path() / "append.sh", "#!/bin/sh\nprintf 'added=1\\n' >> \"$1\"\n");
        fs::permissions(m_folder.Path() / "append.sh", fs::perms::owner_all);
#endif
        WriteBytes(m_folder.Path() / "a.ini", Text);
        const auto sealed = Run({"encrypt", "--password-env", "PW", "a.ini", "whole.Key"});
        EXPECT_EQ(sealed.status, 0) << sealed.err;
        m_whole = ReadBytes(m_folder.Path() / "whole.Key");
    }

    test::ProgramRun Run(const std::vector<std::string>& args) const {
        return test::RunProgram(CRYPTBF_PROGRAM, args, "", m_env, m_folder.Path());
    }
    // The sealed file without its last cut bytes, as cut.Key.
    void CutBy(std::size_t cut) const {
        WriteBytes(m_folder.Path() / "cut.Key", m_whole.substr(0, m_whole.size() - cut));
    }
    fs::path File(const char* name) const {
        return m_folder.Path() / name;
    }

    test::TempDir m_folder;
    std::map<std::string, std::string> m_env;
    std::string m_whole;
};

// Every command that reads it, with the right password and with the stored keys, for each length
// a block can be cut to: status 1, the damage named on standard error, nothing printed or written.
TEST_F(CutShortFile, EveryCommandRefusesIt) {
    ASSERT_EQ(m_whole.size(), 10U + 32U);
    const std::vector<std::vector<std::string>> commands{
        {"view", "--password-env", "PW", "cut.Key"},
        {"view", "cut.Key"},
        {"get", "--password-env", "PW", "cut.Key", "Main", "Port"},
        {"set", "--password-env", "PW", "--value-env", "V", "cut.Key", "Main", "Port"},
        {"edit", "--password-env", "PW", "cut.Key"},
        {"decrypt", "--password-env", "PW", "cut.Key", "out.ini"},
        {"decrypt", "cut.Key", "out.ini"},
        {"decrypt", "--each", "--password-env", "PW", "cut.Key"},
        {"rekey", "--password-env", "V", "--old-password-env", "PW", "cut.Key"},
    };
    for (std::size_t cut = 1; cut <= 7; ++cut) {
        CutBy(cut);
        const std::string cutBytes = ReadBytes(File("cut.Key"));
        for (const auto& args : commands) {
            SCOPED_TRACE(args.front() + ", cut by " + std::to_string(cut) + " (" + args.back() +
                         ")");
            const auto run = Run(args);
            EXPECT_EQ(run.status, 1);
            if (args.front() == "rekey") {
                EXPECT_NE(run.out.find("cut.Key: damaged: cut short; left as it was"),
                          std::string::npos)
                    << run.out;
            } else {
                EXPECT_EQ(run.out, "");
                EXPECT_NE(run.err.find("cut.Key is damaged: it is cut short"), std::string::npos)
                    << run.err;
            }
            EXPECT_EQ(ReadBytes(File("cut.Key")), cutBytes);
            EXPECT_FALSE(fs::exists(File("out.ini")));
            EXPECT_FALSE(fs::exists(File("cut.ini")));
        }
    }
}

// check says what the file is: protected, and damaged; the status says not every file is fine.
TEST_F(CutShortFile, CheckSaysItIsDamaged) {
    CutBy(3);
    const auto lines = Run({"check", "--password-env", "PW", "cut.Key", "whole.Key"});
    EXPECT_EQ(lines.status, 1);
    EXPECT_NE(lines.out.find("cut.Key: protected; damaged: cut short"), std::string::npos)
        << lines.out;
    EXPECT_NE(lines.out.find("whole.Key: protected; opens with the given password"),
              std::string::npos)
        << lines.out;

    const auto json = Run({"check", "--json", "cut.Key"});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out, "[\n  {\"file\": \"cut.Key\", \"protected\": true, \"opened_by\": null, "
                        "\"damaged\": \"cut short\"}\n]\n");

    // The commit guard asks only whether it is protected: a damaged file leaks no plain text.
    EXPECT_EQ(Run({"check", "--require-protected", "cut.Key"}).status, 0);
}

// --salvage writes what the whole blocks give, with a warning that the end is missing; the window's
// line says it was decrypted, and it was, as far as it goes.
TEST_F(CutShortFile, DecryptSalvagesTheWholeBlocksWhenAsked) {
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "with the stored password" : "with the given password");
        CutBy(5);
        fs::remove(File("out.ini"));
        std::vector<std::string> args{"decrypt", "--salvage", "cut.Key", "out.ini"};
        if (stored) {
            ASSERT_EQ(Run({"password", "set", "--password-env", "PW"}).status, 0);
            args.insert(args.begin() + 1, {"--password-env", "V"});
        } else {
            args.insert(args.begin() + 1, {"--password-env", "PW"});
        }
        const auto run = Run(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("cryptbf: warning: cut.Key is damaged: it is cut short (its "
                               "envelope is not whole blocks); what its whole blocks give was "
                               "written"),
                  std::string::npos)
            << run.err;
        // Three blocks: the marker and the first 19 bytes of the text.
        EXPECT_EQ(ReadBytes(File("out.ini")), "[Main]\nA=1\r\nPort=30");
    }
}

} // namespace
} // namespace cryptbf
