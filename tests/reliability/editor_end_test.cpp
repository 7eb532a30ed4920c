// edit and the processes around it end as they must: an editor that forks is ended whole with
// edit, and nothing an editor leaves behind (a FIFO in an abandoned copy's folder, a FIFO in
// place of its copy) makes edit, or a later set, wait for good. Each scene is a short shell
// script around the program, bounded by timeout(1) (killed when it holds on) so that a hang is a
// failure, not a stuck test.
#include "program_scene.h"
#include "run_program.h"
#include "sealed_file.h"
#include "temp_dir.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <linux/magic.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::WriteBytes;

const std::string Plain = "[main]\nserver=10.0.0.1\n";
const std::string Password = "editor-password";

struct Scene {
    test::TempDir dir;

    Scene() {
        test::WriteSceneMachineId(dir.Path());
        WriteBytes(dir.Path() / "a.key", test::Sealed(Plain, Password));
    }
    fs::path operator/(const std::string& name) const { return dir.Path() / name; }

    // The editor: $CRYPTBF is the program's process id.
    void Editor(const std::string& body) const {
        WriteBytes(dir.Path() / "editor.sh", "#!/bin/sh\nCRYPTBF=$PPID\n"
                                             "[ \"$(cat /proc/$CRYPTBF/comm)\" = cryptbf ] || "
                                             "CRYPTBF=$(cut -d' ' -f4 /proc/$CRYPTBF/stat)\n" +
                                                 body);
        fs::permissions(dir.Path() / "editor.sh", fs::perms::all);
    }

    // Runs script with sh in the folder; "$P" is the program, "$PW" holds the password.
    test::ProgramRun Shell(const std::string& script) const {
        auto environment = test::SceneEnvironment(dir.Path());
        environment.insert({{"TMPDIR", dir.Path().string()},
                            {"XDG_RUNTIME_DIR", ""},
                            {"VISUAL", "./editor.sh"},
                            {"PW", Password},
                            {"P", CRYPTBF_PROGRAM}});
        return test::RunProgram("/bin/sh", {"-c", script}, "", environment, dir.Path());
    }
};

// Where the program puts its private copies here: the memory file system when there is one,
// else the scene's TMPDIR.
fs::path CopyRoot(const Scene& scene) {
    struct statfs info {};
    if (::statfs("/dev/shm", &info) == 0 && info.f_type == TMPFS_MAGIC) {
        return "/dev/shm";
    }
    return scene.dir.Path();
}

// The id of a process that has ended.
pid_t EndedProcess() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Whether pid still runs, within two seconds: gone, or a zombie that its new parent (whoever
// takes orphans here) has not reaped yet, it does not.
bool Running(pid_t pid) {
    for (int waited = 0; waited < 40; ++waited) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) {
            return false;
        }
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z') {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST(EditorEnd, ASignalThatEndsEditEndsTheEditorAndAllItStarted) {
    const Scene scene;
    // The editor starts a process of its own and waits for it, as a shell around vim does.
    scene.Editor("exec </dev/null >/dev/null 2>&1\n"
                 "sleep 300 &\n"
                 "echo $! > editor-child\n"
                 "kill -TERM $CRYPTBF\n"
                 "wait\n");
    const auto run =
        scene.Shell("timeout -k 5 20 $P edit --password-env PW a.key; echo $? > status");
    EXPECT_EQ(ReadBytes(scene / "status"), "130\n") << run.err;
    const pid_t child = std::stoi(ReadBytes(scene / "editor-child"));
    EXPECT_FALSE(Running(child)) << "the editor's own process outlived edit";
    if (Running(child)) {
        ::kill(child, SIGKILL);
    }
}

// A FIFO left in the folder of an edit that was killed: the next set and edit remove it and go
// on, and an interruption still ends edit.
TEST(EditorEnd, AFifoInAnAbandonedFolderHoldsNothingUp) {
    const Scene scene;
    const fs::path abandoned =
        CopyRoot(scene) / ("cryptbf-edit-" + std::to_string(EndedProcess()) + "-fifo01");
    fs::create_directories(abandoned);
    ASSERT_EQ(::mkfifo((abandoned / "a.ini").c_str(), 0600), 0);
    WriteBytes(abandoned / ".a.ini.swp", "server=10.0.0.1\n");

    const auto set =
        scene.Shell("echo 2 | timeout -k 5 20 $P set --password-env PW --value-stdin a.key main n; "
                    "echo $? > status");
    EXPECT_EQ(ReadBytes(scene / "status"), "0\n") << set.err;
    EXPECT_FALSE(fs::exists(abandoned)) << "the abandoned folder is still there";

    fs::create_directories(abandoned);
    ASSERT_EQ(::mkfifo((abandoned / "a.ini").c_str(), 0600), 0);
    scene.Editor("kill -TERM $CRYPTBF\nexec sleep 30 </dev/null >/dev/null 2>&1\n");
    const auto edit =
        scene.Shell("timeout -k 5 20 $P edit --password-env PW a.key; echo $? > status");
    EXPECT_EQ(ReadBytes(scene / "status"), "130\n") << edit.err;
    EXPECT_FALSE(fs::exists(abandoned));
}

// An editor that leaves a FIFO where its copy was: edit says it cannot read it, and ends.
TEST(EditorEnd, AnEditedCopyThatIsNoLongerAFileIsRefused) {
    const Scene scene;
    scene.Editor("rm -f \"$1\"\nmkfifo \"$1\"\n");
    const auto run =
        scene.Shell("timeout -k 5 20 $P edit --password-env PW a.key; echo $? > status");
    EXPECT_EQ(ReadBytes(scene / "status"), "1\n") << run.err;
    EXPECT_NE(run.err.find("Not a file but a device or a pipe"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(scene / "a.key"), test::Sealed(Plain, Password));
}

} // namespace
} // namespace cryptbf
