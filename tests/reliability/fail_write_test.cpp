// Writes that fail at every step, through the window's logic (the test seam of whole-file access)
// and through the command line (a preloaded library that makes system calls fail): the file that
// was there keeps its content, nothing else is left in the folder, and a line says what failed.
#include "app/main_form.h"
#include "child.h"
#include "fake_view.h"
#include "isolated_store.h"
#include "keys/key_store.h"
#include "log/logger.h"
#include "platform/file_io_test_hooks.h"
#include "platform/system_error.h"
#include "program_scene.h"
#include "run_program.h"
#include "sealed_file.h"
#include "temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

namespace fs = std::filesystem;
using platform::FileStep;
using test::ReadBytes;
using test::Sealed;
using test::WriteBytes;

// Differs from OldContent, so a write that went through despite the fault would change the bytes
// Snapshot compares.
const std::string PlainIni = "[main]\r\nserver=10.0.0.1\r\n";
const std::string OldContent = "old content that must survive\r\n";
const std::string TestPassword = "right";

// Maps each file name in the folder to its bytes, so comparing two snapshots shows a changed, a
// missing and an added file alike, a leftover temporary file included.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Only this exact name is skipped: a "store.sqlite3-journal" left in the folder would
        // still count as a difference.
        if (entry.path().filename() != "store.sqlite3") {
            files[entry.path().filename().string()] = ReadBytes(entry.path());
        }
    }
    return files;
}

struct StepFault {
    const char* name;
    FileStep step;
    // An errno value, which the hook returns in place of letting the step run.
    std::int32_t code;
};

// Every step of a replace that can fail; the named temporary file is reached by making the
// unnamed one unsupported first.
const StepFault StepFaults[] = {
    {"folder cannot be opened", FileStep::OpenFolder, EACCES},
    {"read-only file system", FileStep::CreateUnnamed, EROFS},
    {"no room for a new file", FileStep::CreateUnnamed, ENOSPC},
    {"named temporary file refused", FileStep::CreateNamed, EDQUOT},
    {"disk full at write", FileStep::Write, ENOSPC},
    {"quota at write", FileStep::Write, EDQUOT},
    {"permissions not copied", FileStep::CopyMetadata, EPERM},
    {"flush fails", FileStep::Sync, EIO},
    {"link fails", FileStep::Link, ENOSPC},
    {"rename fails", FileStep::Rename, EIO},
};

// The two ways to decrypt differ only in the password typed into the window: the right one, or a
// wrong one that leaves the stored password as the way to open the file.
enum class Command { Encrypt, DecryptWithPassword, DecryptWithStoredKey };

struct CommandCase {
    const char* name;
    Command command;
    const char* written; // the file the command writes, which holds OldContent before
};

const CommandCase CommandCases[] = {
    {"encrypt", Command::Encrypt, "target.key"},
    {"decrypt", Command::DecryptWithPassword, "source.ini"},
    {"decrypt with the stored key", Command::DecryptWithStoredKey, "source.ini"},
};

// Tries 3 commands against 10 faults, 30 combinations, each with its own folder, store and window
// so that no failure carries over into the next.
TEST(FailingWrite, WindowKeepsTheOldFileAndSaysSoAtEveryStep) {
    int tried = 0;
    for (const CommandCase& command : CommandCases) {
        for (const StepFault& fault : StepFaults) {
            SCOPED_TRACE(std::string(command.name) + ", " + fault.name);
            // Declared before the store isolation, which is built from it, and so destroyed after
            // it.
            const test::TempDir dir;
            const test::IsolatedStore isolation(dir);
            const LoggingSession logging;
            const fs::path source = dir.Path() / "source.ini";
            const fs::path target = dir.Path() / "target.key";
            if (command.command == Command::Encrypt) {
                WriteBytes(source, PlainIni);
                WriteBytes(target, OldContent);
            } else {
                // Decrypting runs the other way: source.ini is the file to be overwritten and
                // target.key the input, so the old content moves to source.ini.
                WriteBytes(source, OldContent);
                WriteBytes(target, Sealed(PlainIni, "stored"));
                OpenTermReg()->SetServerPass("stored");
            }
            test::FakeView view;
            TfmMain window(view, OpenTermReg());
            // With "wrong" typed, the file sealed under "stored" can reach the write step only
            // through the password set in the store above.
            view.SetBox(Box::edtServerPass,
                        command.command == Command::DecryptWithStoredKey ? "wrong" : "stored");
            view.SetBox(Box::edtSrcFile, source.string());
            view.SetBox(Box::edtTrgFile, target.string());
            // Taken after the input files and the window exist, so that only what the click does
            // can make a difference.
            const auto before = Snapshot(dir.Path());

            // Shows that the chosen step was really reached; without it, a fault that never fired
            // could not be told from one that was handled.
            bool injected = false;
            platform::SetFileStepHook([&](FileStep step) -> std::int32_t {
                // This refusal only steers the replace to the named file and leaves injected
                // false, so the case counts only once CreateNamed itself is reached and fails with
                // EDQUOT.
                if (fault.step == FileStep::CreateNamed && step == FileStep::CreateUnnamed) {
                    return EOPNOTSUPP;
                }
                if (step == fault.step) {
                    injected = true;
                    return fault.code;
                }
                return 0;
            });
            const CommandOutcome outcome = command.command == Command::Encrypt
                                               ? window.btnEncodeClick()
                                               : window.btnDecodeClick();
            // The hook holds references to injected and fault, locals of this round, so it must be
            // gone before they are.
            platform::SetFileStepHook({});

            EXPECT_TRUE(injected);
            EXPECT_EQ(outcome, CommandOutcome::NothingWritten);
            // Must stop the test here, since back() on an empty list is undefined.
            ASSERT_FALSE(view.Lines().empty());
            EXPECT_EQ(view.Lines().back(),
                      (dir.Path() / command.written).string() + ". Не удалось записать");
            EXPECT_EQ(Snapshot(dir.Path()), before);
            ++tried;
        }
    }
    std::cout << tried << " failed writes tried through the window's logic\n";
}

// --- the command line with failing system calls ------------------------------------------------

struct ProgramFault {
    const char* fault; // CRYPTBF_FAULT for the preloaded library
    const char* what;
    // Must match the errno fault_shim.c sets for the same fault name, because the test compares
    // the error text built from it.
    int error; // what the failing call reports, named on standard error
};

const ProgramFault ProgramFaults[] = {
    {"write", "disk full", ENOSPC},
    {"fsync", "flush fails", EIO},
    {"rename", "rename fails", EIO},
    {"create", "read-only file system", EROFS},
};

// Runs 4 faults for both directions, 8 processes in all.
TEST(FailingWrite, CommandLineKeepsTheOldFileSaysSoAndFails) {
    int tried = 0;
    for (const ProgramFault& fault : ProgramFaults) {
        for (const bool encrypt : {true, false}) {
            SCOPED_TRACE(std::string(fault.what) + (encrypt ? ", encrypt" : ", decrypt"));
            const test::TempDir dir;
            test::WriteSceneMachineId(dir.Path());
            WriteBytes(dir.Path() / "source.ini", encrypt ? PlainIni : OldContent);
            WriteBytes(dir.Path() / "target.key",
                       encrypt ? OldContent : Sealed(PlainIni, TestPassword));
            const auto before = Snapshot(dir.Path());
            // The store beside the files: Snapshot leaves it out by its name.
            auto environment = test::SceneEnvironment(dir.Path(), "store.sqlite3");
            // The preload goes only into the child's environment, so the test's own file writes
            // are not hit by the fault.
            environment.insert(
                {{"PW", TestPassword}, {"LD_PRELOAD", FAULT_SHIM}, {"CRYPTBF_FAULT", fault.fault}});
            // Relative names, resolved in the folder the program runs in; the messages below
            // therefore carry the bare name, where the window shows the full path.
            const std::vector<std::string> args =
                encrypt ? std::vector<std::string>{"encrypt", "--password-env", "PW", "source.ini",
                                                   "target.key"}
                        : std::vector<std::string>{"decrypt", "--password-env", "PW", "target.key",
                                                   "source.ini"};
            const auto run = test::RunProgram(CRYPTBF_PROGRAM, args, "", environment, dir.Path());
            const std::string written = encrypt ? "target.key" : "source.ini";
            // Both streams are compared whole, so one extra line fails the test. For "fsync" while
            // decrypting, standard error must be "cryptbf: error: cannot write source.ini: "
            // followed by the system's text for EIO.
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, written + ". Не удалось записать\n");
            EXPECT_EQ(run.err, "cryptbf: error: cannot write " + written + ": " +
                                   platform::SystemErrorText(fault.error) + "\n");
            EXPECT_EQ(Snapshot(dir.Path()), before);
            ++tried;
        }
    }
    std::cout << tried << " failed writes tried through the command line\n";
}

} // namespace
} // namespace cryptbf
