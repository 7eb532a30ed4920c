// edit as seen from outside the program while the editor runs: what the editor's processes can
// learn of the program's secrets, what is left of the plain text when the program is killed, and
// what becomes of the user's work when the protected file cannot be written back. Each scene is a
// short shell script around the program, with a scripted editor.
#include "program_scene.h"
#include "run_program.h"
#include "sealed_file.h"
#include "temp_dir.h"

#include <csignal>
#include <filesystem>
#include <linux/magic.h>
#include <map>
#include <string>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::Sealed;
using test::WriteBytes;

const std::string PlainIni = "[main]\nserver=10.0.0.1\n";
const std::string TestPassword = "right-password";

// Lines for the editor scripts: $CRYPTBF becomes the program's process id (the editor's parent,
// or the parent of the shell that started the editor).
const std::string FindProgram = "CRYPTBF=$PPID\n"
                                "[ \"$(cat /proc/$CRYPTBF/comm)\" = cryptbf ] || "
                                "CRYPTBF=$(cut -d' ' -f4 /proc/$CRYPTBF/stat)\n";

// Where the program puts its plain copy here: the memory file system when there is one; the
// scene's TMPDIR otherwise (the scenes unset XDG_RUNTIME_DIR).
fs::path CopyRoot(const fs::path& scene) {
    struct statfs info {};
    if (::statfs("/dev/shm", &info) == 0 && info.f_type == TMPFS_MAGIC) {
        return "/dev/shm";
    }
    return scene;
}

// A folder with a.key sealed from PlainIni under TestPassword (given as $PW), a machine identifier,
// room for the store and a copy of the program, all owned by the user the program runs as: nobody
// when the tests run as root (root may write any file), else the tests' own user.
struct Scene {
    test::TempDir dir;
    fs::path program;

    Scene() : program(dir.Path() / "bin" / "cryptbf") {
        test::WriteSceneMachineId(dir.Path());
        WriteBytes(dir.Path() / "a.key", Sealed(PlainIni, TestPassword));
        fs::create_directories(program.parent_path());
        fs::copy_file(CRYPTBF_PROGRAM, program);
        if (::geteuid() == 0) {
            for (const auto& entry : fs::recursive_directory_iterator(dir.Path())) {
                EXPECT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
            }
            EXPECT_EQ(::chown(dir.Path().c_str(), 65534, 65534), 0);
        }
    }
    fs::path operator/(const std::string& name) const { return dir.Path() / name; }

    void Editor(const std::string& body) const {
        const auto script = dir.Path() / "editor.sh";
        WriteBytes(script, "#!/bin/sh\n" + FindProgram + body);
        fs::permissions(script, fs::perms::all);
    }

    // Runs script with sh in the folder as the program's user; "$P" is the program.
    test::ProgramRun Run(const std::string& script) const {
        const std::string user =
            ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
        auto environment = test::SceneEnvironment(dir.Path());
        environment.insert({
            {"P", user + program.string()},
            {"TMPDIR", dir.Path().string()},
            {"XDG_RUNTIME_DIR", ""},
            {"VISUAL", "./editor.sh"},
            {"PW", TestPassword},
        });
        return test::RunProgram("/bin/sh", {"-c", script}, "", environment, dir.Path());
    }
};

// The editor and everything it starts get no password, no way into the program's memory and no
// descriptor of the program's files.
TEST(EditSecrets, TheEditorGetsNoSecretOfTheProgram) {
    const Scene scene;
    scene.Editor("env > editor-env\n"
                 "grep 'Max core file size' /proc/$CRYPTBF/limits > core-limit\n"
                 "stat -c %u /proc/$CRYPTBF/environ > memory-owner\n"
                 "cat /proc/$CRYPTBF/environ > program-env 2>/dev/null || echo refused > "
                 "program-env\n"
                 "ls -l /proc/$$/fd/ > editor-fds\n"
                 "printf 'x=1\\n' >> \"$1\"\n");

    const auto run = scene.Run("$P --log edit.log edit --password-env PW a.key");

    ASSERT_EQ(run.status, 0) << run.err;
    const std::string environment = ReadBytes(scene / "editor-env");
    EXPECT_EQ(environment.find(TestPassword), std::string::npos) << environment;
    EXPECT_EQ(environment.find("PW="), std::string::npos) << environment;
    // Not dumpable: the kernel gives the process's private files to root; no core either way.
    EXPECT_EQ(ReadBytes(scene / "memory-owner"), "0\n");
    EXPECT_EQ(ReadBytes(scene / "program-env"), "refused\n");
    EXPECT_EQ(ReadBytes(scene / "core-limit"),
              "Max core file size        0                    0                    bytes     \n");
    const std::string descriptors = ReadBytes(scene / "editor-fds");
    for (const char* name : {"edit.log", "store.sqlite3", "a.key"}) {
        EXPECT_EQ(descriptors.find(name), std::string::npos) << name << " in\n" << descriptors;
    }
}

// A protected file the user may not write: said before any work goes into an editor.
TEST(EditSecrets, AFileThatCannotBeWrittenBackIsNotEdited) {
    const Scene scene;
    fs::permissions(scene / "a.key",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    scene.Editor("touch editor-ran\n");

    const auto run = scene.Run("$P edit --password-env PW a.key");

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "cryptbf: error: a.key cannot be written: Permission denied; the editor "
                       "was not started\n");
    EXPECT_FALSE(fs::exists(scene / "editor-ran"));
    EXPECT_EQ(ReadBytes(scene / "a.key"), Sealed(PlainIni, TestPassword));
}

// The file becomes unwritable while the editor runs: the edited text is kept, and said where.
TEST(EditSecrets, EditedTextThatCannotBeWrittenIsKeptForTheUser) {
    const Scene scene;
    scene.Editor("chmod 444 a.key\n"
                 "printf 'x=1\\n' >> \"$1\"\n");

    const auto run = scene.Run("$P edit --password-env PW a.key");

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadBytes(scene / "a.key"), Sealed(PlainIni, TestPassword));
    const std::string kept = "The edited text is kept, unprotected, in ";
    const std::size_t at = run.err.find(kept);
    ASSERT_NE(at, std::string::npos) << run.err;
    const std::size_t end = run.err.find('\n', at);
    const fs::path file = run.err.substr(at + kept.size(), end - at - kept.size());
    EXPECT_EQ(run.err, "cryptbf: error: cannot write a.key; it keeps its former content. " + kept +
                           file.string() + "\ncryptbf: hint: seal it from there (cryptbf encrypt " +
                           file.string() + " PROTECTED), then remove it\n");
    EXPECT_EQ(file.parent_path().parent_path(), CopyRoot(scene.dir.Path()));
    EXPECT_EQ(file.filename(), "a.ini");
    EXPECT_EQ(ReadBytes(file), PlainIni + "x=1\n");

    // The next edit's sweep leaves it alone: it is no abandoned copy.
    fs::permissions(scene / "a.key", fs::perms::owner_read | fs::perms::owner_write);
    scene.Editor("printf 'y=2\\n' >> \"$1\"\n");
    EXPECT_EQ(scene.Run("$P edit --password-env PW a.key").status, 0);
    EXPECT_TRUE(fs::exists(file));
    fs::remove_all(file.parent_path());
}

// Killed by any signal that can be caught while the editor runs, the program removes the plain
// text, stops the editor, and ends as the signal would end it (an interruption, as before, with
// its message and status 130).
TEST(EditSecrets, NoPlainCopyOutlivesTheProgramOnAnyCatchableSignal) {
    const std::map<int, int> statusBySignal{
        {SIGINT, 130},
        {SIGTERM, 130},
        {SIGHUP, 130},
        {SIGQUIT, 128 + SIGQUIT},
        {SIGUSR1, 128 + SIGUSR1},
        {SIGUSR2, 128 + SIGUSR2},
        {SIGPIPE, 128 + SIGPIPE},
        {SIGALRM, 128 + SIGALRM},
        {SIGVTALRM, 128 + SIGVTALRM},
        {SIGRTMIN + 2, 128 + SIGRTMIN + 2},
    };
    for (const auto& [signal, status] : statusBySignal) {
        SCOPED_TRACE(::strsignal(signal));
        const Scene scene;
        scene.Editor("printf '%s' \"$1\" > seen-path\n"
                     "kill -" +
                     std::to_string(signal) +
                     " $CRYPTBF\n"
                     "exec sleep 30 </dev/null >/dev/null 2>&1\n");

        const auto run = scene.Run("ulimit -c unlimited; $P edit --password-env PW a.key; "
                                   "echo $? > status");

        EXPECT_EQ(ReadBytes(scene / "status"), std::to_string(status) + "\n") << run.err;
        const fs::path seen = ReadBytes(scene / "seen-path");
        EXPECT_EQ(seen.parent_path().parent_path(), CopyRoot(scene.dir.Path()));
        EXPECT_FALSE(fs::exists(seen.parent_path())) << seen;
        EXPECT_FALSE(fs::exists(scene / "core"));
        EXPECT_EQ(ReadBytes(scene / "a.key"), Sealed(PlainIni, TestPassword));
    }
}

// A copy left by a process killed outright (SIGKILL) is removed by the next edit; the copies of
// running processes and the text kept for a user stay.
TEST(EditSecrets, TheNextEditRemovesTheCopiesOfProcessesThatAreGone) {
    const Scene scene;
    const fs::path root = CopyRoot(scene.dir.Path());
    const pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const auto folderOf = [&](const std::string& name) {
        const fs::path folder = root / name;
        fs::create_directory(folder);
        WriteBytes(folder / "a.ini", PlainIni);
        if (::geteuid() == 0) {
            EXPECT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
            EXPECT_EQ(::chown((folder / "a.ini").c_str(), 65534, 65534), 0);
        }
        return folder;
    };
    const fs::path abandoned = folderOf("cryptbf-edit-" + std::to_string(gone) + "-Abc123");
    const fs::path running = folderOf("cryptbf-edit-" + std::to_string(::getpid()) + "-Abc123");
    const fs::path kept = folderOf("cryptbf-kept-Zyx987");
    scene.Editor("printf 'x=1\\n' >> \"$1\"\n");

    const auto run = scene.Run("$P edit --password-env PW a.key");

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(running / "a.ini"));
    EXPECT_TRUE(fs::exists(kept / "a.ini"));
    fs::remove_all(running);
    fs::remove_all(kept);
}

} // namespace
} // namespace cryptbf
