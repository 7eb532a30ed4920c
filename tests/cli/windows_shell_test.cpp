// The command line as cmd.exe runs it: cmd passes wildcards to a program as they stand, so the
// program expands them itself; folders are taken by check and rekey as by encrypt and decrypt.
#include "isolated_store.h"
#include "program_scene.h"
#include "run_program.h"
#include "sealed_file.h"
#include "temp_dir.h"

#include <filesystem>
#include <string>
#include <vector>
#include <windows.h>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::Sealed;
using test::WriteBytes;

const std::string Text = "[main]\r\nserver=10.0.0.1\r\n";

fs::path SystemProgram(const wchar_t* name) {
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    return fs::path(folder) / name;
}

// A Windows path of the program for cmd (Z: is the root of the Linux side under Wine).
std::string ProgramForCmd() {
    std::string path = fs::path(CRYPTBF_PROGRAM).make_preferred().string();
    return path.starts_with('\\') ? "Z:" + path : path;
}

class CmdScene : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteSceneMachineId(Root());
        WriteBytes(Root() / "pw.txt", "old-pw\n");
        WriteBytes(Root() / "new.txt", "new-pw\n");
        fs::create_directories(Root() / "sealed" / "sub");
        for (const char* name : {"b.KEY", "a.Key", "hidden.Key", "sub\\c.Key"}) {
            WriteBytes(Root() / "sealed" / name, Sealed(Text, "old-pw"));
        }
        WriteBytes(Root() / "sealed" / "notes.txt", "not a protected file");
        SetFileAttributesW((Root() / "sealed" / "hidden.Key").wstring().c_str(),
                           FILE_ATTRIBUTE_HIDDEN);
    }

    const fs::path& Root() const { return m_dir.Path(); }

    // Runs "cryptbf ARGUMENTS" as a line of a batch file, quoted and expanded by cmd itself, in a
    // console of its own as from a terminal window; the output goes to files. (Under Wine a
    // program that cmd starts without a console writes to a console of its own, whatever cmd
    // redirected.)
    test::ProgramRun Cmd(const std::string& arguments) const {
        WriteBytes(Root() / "run.bat", "@\"" + ProgramForCmd() + "\" " + arguments +
                                           " >out.txt 2>err.txt\r\n@exit /b %ERRORLEVEL%\r\n");
        const test::ScopedEnv store("CRYPTBF_STORE", (Root() / "store" / "store").string());
        const test::ScopedEnv machineId("CRYPTBF_MACHINE_ID_FILE",
                                        (Root() / "machine-id").string());
        std::wstring commandLine = L"\"" + SystemProgram(L"cmd.exe").wstring() + L"\" /c run.bat";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION process{};
        test::ProgramRun run;
        if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                           nullptr, Root().wstring().c_str(), &startup, &process) == 0) {
            ADD_FAILURE() << "cmd.exe does not start: " << GetLastError();
            return run;
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        run.status = static_cast<int>(code);
        run.out = ReadBytes(Root() / "out.txt");
        run.err = ReadBytes(Root() / "err.txt");
        return run;
    }

private:
    test::TempDir m_dir;
};

TEST_F(CmdScene, AWildcardIsExpandedSortedWithoutHiddenFilesAndOneThatMatchesNothingIsAnError) {
    struct Case {
        const char* name;
        std::string arguments;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"check --json", "check --json --password-file pw.txt sealed\\*.Key", 0,
         "[\n  {\"file\": \"sealed\\\\a.Key\", \"protected\": true, \"opened_by\": \"password\"},\n"
         "  {\"file\": \"sealed\\\\b.KEY\", \"protected\": true, \"opened_by\": \"password\"}\n]\n",
         ""},
        {"check --require-protected", "check --require-protected sealed\\*.*", 1, "",
         "sealed\\notes.txt: not protected\r\n"},
        {"nothing matches", "check sealed\\*.ini", 1, "",
         "cryptbf: error: no file matches sealed\\*.ini\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = Cmd(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

// Two files that a wildcard matches are two sources, never a source and its protected file.
TEST_F(CmdScene, AWildcardOfTwoPlainFilesSealsEachOnItsOwn) {
    fs::create_directory(Root() / "plain");
    WriteBytes(Root() / "plain" / "a.ini", Text);
    WriteBytes(Root() / "plain" / "b.ini", "[other]\r\n");

    const auto run = Cmd("encrypt --password-file pw.txt plain\\*.ini");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(ReadBytes(Root() / "plain" / "b.ini"), "[other]\r\n");
    EXPECT_EQ(ReadBytes(Root() / "plain" / "a.Key"), Sealed(Text, "old-pw"));
    EXPECT_EQ(ReadBytes(Root() / "plain" / "b.Key"), Sealed("[other]\r\n", "old-pw"));
}

TEST_F(CmdScene, CheckAndRekeyTakeAFolderAndWithRItsSubFolders) {
    const auto checked = Cmd("check --password-file pw.txt sealed");
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(checked.out, "sealed\\a.Key: protected; opens with the given password\r\n"
                           "sealed\\b.KEY: protected; opens with the given password\r\n"
                           "sealed\\hidden.Key: protected; opens with the given password\r\n");

    const auto rekeyed = Cmd("rekey -r --old-password-file pw.txt --password-file new.txt sealed");
    EXPECT_EQ(rekeyed.status, 0) << rekeyed.out << rekeyed.err;
    EXPECT_EQ(rekeyed.err, "4 written, 0 skipped, 0 failed\r\n");
    for (const char* name : {"a.Key", "b.KEY", "hidden.Key", "sub\\c.Key"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadBytes(Root() / "sealed" / name), Sealed(Text, "new-pw"));
    }
    EXPECT_EQ(ReadBytes(Root() / "sealed" / "notes.txt"), "not a protected file");
}

} // namespace
} // namespace cryptbf
