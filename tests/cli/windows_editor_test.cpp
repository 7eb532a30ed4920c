// edit with an editor that is a batch file, as many Windows editors are (code is code.cmd): cmd
// runs it. An editor named without its extension is found as cmd finds it, and the copy's path
// reaches it as it is, even where it holds what cmd would take for a variable (%NAME%).
#include "program_scene.h"
#include "run_program.h"
#include "sealed_file.h"
#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::WriteBytes;

const std::string Text = "[main]\r\nserver=10.0.0.1\r\n";

class BatchFileEditor : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteSceneMachineId(Root());
        WriteBytes(Root() / "pw.txt", "pw\n");
        WriteBytes(Root() / "a.Key", test::Sealed(Text, "pw"));
        fs::create_directories(Root() / "editors");
        m_env = test::SceneEnvironment(Root());
        m_env["PATH"] = (Root() / "editors").string() + ";" + std::getenv("PATH");
    }

    const fs::path& Root() const { return m_dir.Path(); }

    test::ProgramRun Run(const std::vector<std::string>& args) const {
        return test::RunProgram(CRYPTBF_PROGRAM, args, "", m_env, Root());
    }

    test::TempDir m_dir;
    std::map<std::string, std::string> m_env;
};

TEST_F(BatchFileEditor, NamedWithoutItsExtensionItIsFoundAndItsChangesSealed) {
    WriteBytes(Root() / "editors" / "myedit.cmd", "@>>\"%~1\" echo added=1\r\n");
    m_env["EDITOR"] = "myedit";

    const auto edited = Run({"edit", "--password-file", "pw.txt", "a.Key"});
    EXPECT_EQ(edited.status, 0) << edited.out << edited.err;
    EXPECT_EQ(Run({"view", "--password-file", "pw.txt", "a.Key"}).out, Text + "added=1\r\n");
}

// cmd expands %NAME% in a command line even between quotes, so the path goes to the batch file
// through a variable, which cmd expands once. (Wine's cmd expands what a variable holds again,
// so the test looks at the variable's value as set lists it, not at the file it names.)
TEST_F(BatchFileEditor, IsHandedTheCopysPathAsItIsWhateverPercentSignsItHolds) {
    const fs::path temporary = Root() / "tmp%CRYPTBF_TRAP%";
    fs::create_directories(temporary);
    WriteBytes(Root() / "editors" / "show.bat", "@set CRYPTBF_EDITED_FILE>\"%~dp0seen.txt\"\r\n");
    m_env["EDITOR"] = "show.bat";
    m_env["CRYPTBF_TRAP"] = "elsewhere";
    m_env["TMP"] = temporary.string();
    m_env["TEMP"] = temporary.string();

    Run({"edit", "--password-file", "pw.txt", "a.Key"});
    const std::string seen = ReadBytes(Root() / "editors" / "seen.txt");
    EXPECT_EQ(seen.rfind("CRYPTBF_EDITED_FILE=" + temporary.string() + "\\", 0), 0U) << seen;
    EXPECT_NE(seen.find("\\a.ini"), std::string::npos) << seen;
}

} // namespace
} // namespace cryptbf
