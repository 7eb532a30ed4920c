// Runs of many files as a fleet's operator makes them: a folder of many INI files sealed, sealed
// again, opened and re-sealed; two names of one file within a run; a run killed part way.
#include "program_scene.h"
#include "run_program.h"
#include "sealed_file.h"
#include "temp_dir.h"

#include <filesystem>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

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

    // $P is the program, $PW the password's variable.
    test::ProgramRun Run(const std::string& script) const {
        auto environment = test::SceneEnvironment(dir.Path());
        environment.insert({{"P", CRYPTBF_PROGRAM}, {"PW", TestPassword}});
        return test::RunProgram("/bin/sh", {"-c", script}, "", environment, dir.Path());
    }
};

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

} // namespace
} // namespace cryptbf
