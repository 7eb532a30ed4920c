// Runs of many files as a fleet's operator makes them: a folder of many INI files sealed, sealed
// again, opened and re-sealed; two names of one file within a run; a run killed part way.
#include "child.h"
#include "platform/system_error.h"
#include "program_scene.h"
#include "run_program.h"
#include "sealed_file.h"
#include "temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::Sealed;
using test::WriteBytes;

const std::string TestPassword = "fleet";

// A folder with a machine identifier and room for the store; scripts run there with sh.
struct Fleet {
    test::TempDir dir;
    Fleet() { test::WriteSceneMachineId(dir.Path()); }
    fs::path operator/(const std::string& name) const { return dir.Path() / name; }

    std::map<std::string, std::string> Environment() const {
        auto environment = test::SceneEnvironment(dir.Path());
        environment.insert({{"P", CRYPTBF_PROGRAM}, {"PW", TestPassword}, {"NEW", "new"}});
        return environment;
    }
    // $P is the program, $PW the password's variable, $NEW another.
    test::ProgramRun Run(const std::string& script,
                         const std::map<std::string, std::string>& more = {}) const {
        auto environment = Environment();
        for (const auto& [name, value] : more) {
            environment[name] = value;
        }
        return test::RunProgram("/bin/sh", {"-c", script}, "", environment, dir.Path());
    }
};

// The text of terminal i's INI file.
std::string Terminal(int i) {
    return "[Terminal]\r\nId=" + std::to_string(i) + "\r\nServer=10.0.0." +
           std::to_string(i % 250) + "\r\n";
}

std::string Name(int i) {
    std::string digits = std::to_string(i);
    return "t" + std::string(4 - std::min<std::size_t>(4, digits.size()), '0') + digits;
}

// count files conf/tNNNN.ini (and a sub-folder's, every tenth), with their protected files as an
// earlier run left them: sealed under the old password.
void MakeConfigs(const Fleet& fleet, int count) {
    fs::create_directories(fleet / "conf" / "sub");
    for (int i = 0; i < count; ++i) {
        const std::string stem = (i % 10 == 9 ? "conf/sub/" : "conf/") + Name(i);
        WriteBytes(fleet / (stem + ".ini"), Terminal(i));
        WriteBytes(fleet / (stem + ".Key"), Sealed(Terminal(i), "old"));
    }
}

// An output that is a link to an earlier output of the run is the same file: not written again.
TEST(ManyFiles, AnOutputThatIsAnEarlierOutputUnderAnotherNameIsNotWritten) {
    const Fleet fleet;
    WriteBytes(fleet / "a.ini", "a=1\n");
    WriteBytes(fleet / "b.ini", "b=2\n");
    fs::create_symlink("a.Key", fleet / "b.Key");

    const auto run = fleet.Run("$P encrypt --each --password-env PW a.ini b.ini");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Файл a.ini успешно зашифрован как a.Key\n"
                       "b.ini: b.Key is the output of an earlier file of this run; not written\n");
    EXPECT_EQ(run.err, "1 written, 0 skipped, 1 failed\n");
    EXPECT_EQ(ReadBytes(fleet / "a.Key"), Sealed("a=1\n", TestPassword));
}

// Counts the opens of a file while it is watched.
class OpenCounter final {
public:
    explicit OpenCounter(const fs::path& file)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          // With its closes: the kernel folds an event into the one before it when they are
          // alike, and an open then a close never are.
          m_watch(::inotify_add_watch(m_fd, file.c_str(), IN_OPEN | IN_CLOSE)) {}
    ~OpenCounter() { ::close(m_fd); }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    bool Watching() const { return m_fd >= 0 && m_watch >= 0; }
    // The opens since the last call.
    int Opens() const {
        int opens = 0;
        alignas(inotify_event) char events[4096];
        for (ssize_t got; (got = ::read(m_fd, events, sizeof events)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    int m_fd;
    int m_watch;
};

// The key store and the machine identifier are read once for a run, not once for each file.
TEST(ManyFiles, TheStoredKeysAreReadOnceForARun) {
    const Fleet fleet;
    std::string files;
    fs::create_directory(fleet / "conf");
    for (int i = 0; i < 20; ++i) {
        const std::string name = "conf/t" + std::to_string(10 + i) + ".Key";
        WriteBytes(fleet / name, Sealed("[t]\nid=" + std::to_string(i) + "\n", TestPassword));
        files += " " + name;
    }
    ASSERT_EQ(fleet.Run("$P password set --password-env PW").status, 0);
    const OpenCounter machineId(fleet / "machine-id");
    ASSERT_TRUE(machineId.Watching());
    machineId.Opens();

    struct Case {
        const char* name;
        std::string script;
    };
    const Case cases[] = {
        {"check with the stored keys", "$P check --json" + files},
        {"decrypt with a password that does not open them",
         "WRONG=wrong $P decrypt -r --password-env WRONG conf"},
        {"rekey with the stored keys", "NEW=new $P rekey --password-env NEW" + files},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = fleet.Run(c.script);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        // The server password, then perhaps the terminal key: each read once.
        EXPECT_LE(machineId.Opens(), 2);
    }
}

// However many workers, the lines come in the order of the files and the summary is the same.
TEST(ManyFiles, TheLinesAndTheSummaryAreTheSameWithAnyNumberOfWorkers) {
    struct Case {
        const char* name;
        std::string script;
    };
    const Case cases[] = {
        {"encrypt", "$P encrypt -r --password-env PW --jobs $J conf"},
        {"decrypt", "$P decrypt -r --password-env PW --jobs $J --out-dir plain conf"},
        {"check", "$P check --json --password-env PW --jobs $J conf/*.Key conf/sub/*.Key"},
        {"rekey", "$P rekey --old-password-env PW --password-env NEW --jobs $J conf/*.Key"},
    };
    std::map<std::string, std::string> seen[2];
    for (const int run : {0, 1}) {
        const Fleet fleet;
        MakeConfigs(fleet, 120);
        // Already protected, not a file, a source whose output is a folder, a protected file no
        // key opens.
        WriteBytes(fleet / "conf" / "sealed.ini", Sealed("s=1\n", TestPassword));
        ASSERT_EQ(::mkfifo((fleet / "conf" / "fifo.ini").c_str(), 0600), 0);
        WriteBytes(fleet / "conf" / "folder.ini", "f=1\n");
        fs::create_directory(fleet / "conf" / "folder.Key");
        WriteBytes(fleet / "conf" / "bad.Key", Sealed("b=1\n", "a key nobody holds"));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (run == 0 ? ", one worker" : ", eight workers"));
            const auto result = fleet.Run(c.script, {{"J", run == 0 ? "1" : "8"}});
            EXPECT_EQ(result.status, 1) << result.err;
            seen[run][c.name] = result.out + "--\n" + result.err;
        }
        for (int i = 0; i < 120; ++i) {
            const std::string stem = (i % 10 == 9 ? "conf/sub/" : "conf/") + Name(i);
            ASSERT_EQ(ReadBytes(fleet / (stem + ".Key")),
                      Sealed(Terminal(i), i % 10 == 9 ? TestPassword : "new"))
                << stem;
            ASSERT_EQ(ReadBytes(fleet / "plain" / (stem.substr(5) + ".ini")), Terminal(i)) << stem;
        }
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_NE(
        seen[0]["encrypt"].find("Файл conf/t0000.ini успешно зашифрован как conf/t0000.Key\n"
                                "Файл conf/t0001.ini успешно зашифрован как conf/t0001.Key\n"),
        std::string::npos);
    EXPECT_NE(seen[0]["encrypt"].find("120 written, 2 skipped, 1 failed"), std::string::npos);
}

// A write that fails when its group is put in place is that file's failure, said as for one file,
// and its target keeps its content.
TEST(ManyFiles, AWriteThatFailsInItsGroupIsThatFilesFailure) {
    struct Fault {
        const char* fault;
        int error;
    };
    for (const Fault fault : {Fault{"fsync", EIO}, Fault{"rename", EIO}}) {
        SCOPED_TRACE(fault.fault);
        const Fleet fleet;
        fs::create_directory(fleet / "conf");
        for (const char* name : {"a", "b"}) {
            WriteBytes(fleet / "conf" / (std::string(name) + ".ini"), "x=1\n");
            WriteBytes(fleet / "conf" / (std::string(name) + ".Key"), "old");
        }
        const auto run = fleet.Run("$P encrypt --password-env PW conf",
                                   {{"LD_PRELOAD", FAULT_SHIM}, {"CRYPTBF_FAULT", fault.fault}});
        const std::string reason = platform::SystemErrorText(fault.error);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "conf/a.Key. Не удалось записать\nconf/b.Key. Не удалось записать\n");
        EXPECT_EQ(run.err, "cryptbf: error: cannot write conf/a.Key: " + reason +
                               "\ncryptbf: error: cannot write conf/b.Key: " + reason +
                               "\n0 written, 0 skipped, 2 failed\n");
        for (const auto& entry : fs::directory_iterator(fleet / "conf")) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.ends_with(".ini") || name.ends_with(".Key")) << "left: " << name;
        }
        EXPECT_EQ(ReadBytes(fleet / "conf" / "a.Key"), "old");
    }
}

// A file named twice is re-sealed once: the same path is taken once, and through another name (a
// link) it is found under the new password.
TEST(ManyFiles, AFileNamedTwiceIsResealedOnce) {
    const Fleet fleet;
    WriteBytes(fleet / "a.Key", Sealed("a=1\n", TestPassword));
    fs::create_symlink("a.Key", fleet / "link.Key");
    const auto run =
        fleet.Run("$P rekey --old-password-env PW --password-env NEW a.Key ./a.Key link.Key");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "a.Key: sealed under the new password (opened with the old password)\n"
                       "link.Key: already under the new password; left as it was\n");
    EXPECT_EQ(run.err, "1 written, 1 skipped, 0 failed\n");
    EXPECT_EQ(ReadBytes(fleet / "a.Key"), Sealed("a=1\n", "new"));
}

// Runs killed at moments spread over their length: every protected file is as an earlier run left
// it or complete, and the next run leaves no temporary file behind. CRYPTBF_KILL_TEST_FILES sets
// how many files a run has (400 here; the fleet's size, 10000, by hand).
TEST(ManyFiles, ARunKilledAtAnyMomentLeavesEachFileOldOrNew) {
    const char* files = std::getenv("CRYPTBF_KILL_TEST_FILES");
    const int count = files != nullptr ? std::atoi(files) : 400;
    constexpr int Kills = 20;
    const Fleet fleet;
    MakeConfigs(fleet, count);
    const std::vector<std::string> args{"encrypt", "-r", "--password-env", "PW", "conf"};
    // The shortest of three whole runs: a first run is often slow (a cold cache, another
    // process's burst of work), and delays drawn from it would land after the end of most runs.
    auto length = std::chrono::steady_clock::duration::max();
    for (int round = 0; round < 3; ++round) {
        const auto started = std::chrono::steady_clock::now();
        {
            test::Child whole(CRYPTBF_PROGRAM, args, fleet.Environment(), fleet.dir.Path());
            ASSERT_EQ(whole.Wait(), 0);
        }
        length = std::min(length, std::chrono::steady_clock::now() - started);
        MakeConfigs(fleet, count);
    }

    int killedWhileRunning = 0;
    std::size_t newSeen = 0;
    for (int kill = 0; kill < Kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        {
            test::Child run(CRYPTBF_PROGRAM, args, fleet.Environment(), fleet.dir.Path());
            // Spread over one and a half times the shortest run: a run that takes longer (the
            // machine is busy) is still killed after its first files are in place.
            std::this_thread::sleep_for(length * 3 * (kill + 1) / (2 * (Kills + 1)));
            run.Kill();
            killedWhileRunning += run.Wait() == -1 ? 1 : 0;
        }
        for (int i = 0; i < count; ++i) {
            const std::string stem = (i % 10 == 9 ? "conf/sub/" : "conf/") + Name(i);
            const std::string now = ReadBytes(fleet / (stem + ".Key"));
            const bool complete = now == Sealed(Terminal(i), TestPassword);
            ASSERT_TRUE(complete || now == Sealed(Terminal(i), "old")) << stem;
            newSeen += complete ? 1 : 0;
        }
        // Back to the earlier run's files for the next kill; temporary files stay where they are.
        MakeConfigs(fleet, count);
    }
    {
        test::Child next(CRYPTBF_PROGRAM, args, fleet.Environment(), fleet.dir.Path());
        ASSERT_EQ(next.Wait(), 0);
    }
    for (const auto& entry : fs::recursive_directory_iterator(fleet / "conf")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.ends_with(".ini") || name.ends_with(".Key") || name == "sub")
            << "left behind: " << entry.path();
    }
    std::cout << killedWhileRunning << " of " << Kills << " runs killed while running; " << newSeen
              << " complete files seen after the kills\n";
    // Enough kills inside a run for the case to mean something: two in three land before the
    // shortest run's end, fewer when runs go faster than the three measured (a busy machine).
    EXPECT_GE(killedWhileRunning, Kills / 4);
    EXPECT_GT(newSeen, 0U);
}

} // namespace
} // namespace cryptbf
