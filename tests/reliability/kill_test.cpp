// Processes killed (SIGKILL) at random moments while they write: every target is afterwards
// either its old content or a complete new one, byte for byte, and no temporary file is left.
#include "child.h"
#include "container/text_files.h"
#include "isolated_store.h"
#include "keys/key_store.h"
#include "sealed_file.h"
#include "store_check.h"
#include "temp_dir.h"
#include "writer_contents.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Child;
using test::ReadBytes;
using test::Sealed;
using test::WriteBytes;

std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Fixed seeds: a failure is replayed by running the test again.
std::mt19937 Random(unsigned seed) {
    return std::mt19937(seed);
}

// --- the writer helper, killed -----------------------------------------------------------------

struct WriterCase {
    const char* mode;
    std::size_t size;
    int kills;
};

// The entries of folder other than the target: temporary files of killed writers.
std::vector<std::string> Leftovers(const fs::path& folder, const std::string& target) {
    std::vector<std::string> names;
    for (const auto& name : Entries(folder)) {
        if (name != target) {
            names.push_back(name);
        }
    }
    return names;
}

class WriterKilled : public ::testing::TestWithParam<WriterCase> {};

TEST_P(WriterKilled, TargetIsOldOrCompleteAndNothingElseIsLeft) {
    const WriterCase& row = GetParam();
    const std::size_t FileSize = row.size;
    const std::string key = "kill-test-key";
    const test::TempDir folder;
    const fs::path target = folder.Path() / "target.ini";
    const std::string old = "[old]\r\nvalue=1\r\n";
    WriteBytes(target, old);

    std::set<std::string> allowed{old};
    for (std::size_t turn = 0; turn < test::WriterContentCount; ++turn) {
        const std::string content = test::WriterContent(turn, FileSize);
        allowed.insert(std::string_view(row.mode) == "sealed" ? Sealed(content, key) : content);
    }
    // Kills spread over the time the writer takes to start and complete its first few writes.
    const auto calibration = std::chrono::steady_clock::now();
    {
        Child writer(WRITER_HELPER, {row.mode, target.string(), std::to_string(FileSize), key}, {},
                     folder.Path());
        while (ReadBytes(target) == old) {
            std::this_thread::sleep_for(100us);
        }
    }
    const auto firstWrite = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - calibration);
    WriteBytes(target, old);
    auto random = Random(20261215);
    std::uniform_int_distribution<long> delayUs(0, firstWrite.count() * 2);
    int killedWhileRunning = 0;
    int replaced = 0;
    int leftoversSeen = 0;
    for (int round = 0; round < row.kills; ++round) {
        Child writer(WRITER_HELPER, {row.mode, target.string(), std::to_string(FileSize), key}, {},
                     folder.Path());
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        writer.Kill();
        killedWhileRunning += writer.Wait() == -1 ? 1 : 0;

        const std::string now = ReadBytes(target);
        ASSERT_TRUE(allowed.contains(now)) << "round " << round << ": " << now.size() << " bytes";
        replaced += now != old ? 1 : 0;
        // A writer killed after naming its new file and before putting it in place leaves that
        // file; the next completed write of the target removes it.
        for (const auto& name : Leftovers(folder.Path(), "target.ini")) {
            ASSERT_TRUE(name.starts_with(".target.ini.") && name.ends_with(".tmp"))
                << "round " << round << ": " << name;
            ++leftoversSeen;
            if (std::string_view(row.mode) != "named") {
                // Named only once complete and flushed.
                ASSERT_TRUE(allowed.contains(ReadBytes(folder.Path() / name))) << name;
            }
        }
    }
    // A writer killed between creating its file and locking it leaves a file without permissions,
    // which a sweep leaves alone for a few seconds (a live writer's file looks so until it is
    // locked): such a file ages past that before the last write.
    for (const auto& name : Leftovers(folder.Path(), "target.ini")) {
        if (fs::status(folder.Path() / name).permissions() == fs::perms::none) {
            std::this_thread::sleep_for(6s);
            break;
        }
    }
    ASSERT_TRUE(WriteTextFile(target.string(), old));
    EXPECT_EQ(Entries(folder.Path()), std::set<std::string>{"target.ini"});
    std::cout << row.mode << ": " << killedWhileRunning << " kills while writing, target replaced "
              << replaced << " times, " << leftoversSeen << " temporary files left by a kill\n";
    EXPECT_EQ(killedWhileRunning, row.kills) << "the writer ended on its own";
    EXPECT_GT(replaced, 0) << "no kill came late enough for a write to complete";
}

INSTANTIATE_TEST_SUITE_P(Modes, WriterKilled,
                         ::testing::Values(WriterCase{"plain", 128 * 1024, 100},
                                           WriterCase{"named", 128 * 1024, 100},
                                           WriterCase{"sealed", 64 * 1024, 100}),
                         [](const auto& param) { return std::string(param.param.mode); });

// --- the command line, killed ------------------------------------------------------------------

class ProgramKilled : public ::testing::Test {
protected:
    std::map<std::string, std::string> Environment() const {
        return {{"CRYPTBF_STORE", (m_dir.Path() / "store.sqlite3").string()},
                {"CRYPTBF_MACHINE_ID_FILE", (m_dir.Path() / "machine-id").string()},
                {"HOME", m_dir.Path().string()},
                {"XDG_CONFIG_HOME", (m_dir.Path() / "config").string()},
                {"PW", TestPassword}};
    }

    // Runs the program to its end; how long it took.
    std::chrono::microseconds Timed(const std::vector<std::string>& args) const {
        const auto start = std::chrono::steady_clock::now();
        Child program(CRYPTBF_PROGRAM, args, Environment(), m_dir.Path());
        EXPECT_EQ(program.Wait(), 0);
        return std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
    }

    static constexpr const char* TestPassword = "kill-test-password";
    test::TempDir m_dir;
    test::IsolatedStore m_isolation{m_dir};
};

TEST_F(ProgramKilled, ProtectedFileRestoredFileAndStoreSurvive) {
    // Under a permissive file-creation mask, which the programs inherit: the store stays
    // owner-only all the same.
    const mode_t formerMask = ::umask(0);
    struct RestoreMask {
        mode_t mask;
        ~RestoreMask() { ::umask(mask); }
    } const restoreMask{formerMask};
    // Two sources big enough that sealing takes a while; each round seals one of them, opens the
    // protected file again, or stores one of two server passwords.
    const std::string a = test::WriterContent(0, 128 * 1024);
    const std::string b = test::WriterContent(1, 128 * 1024);
    WriteBytes(m_dir.Path() / "a.ini", a);
    WriteBytes(m_dir.Path() / "b.ini", b);
    WriteBytes(m_dir.Path() / "pw1", "server-one\n");
    WriteBytes(m_dir.Path() / "pw2", "server-two\n");
    const std::vector<std::vector<std::string>> commands{
        {"encrypt", "--password-env", "PW", "a.ini", "target.key"},
        {"decrypt", "--password-env", "PW", "target.key", "out.ini"},
        {"password", "set", "--password-file", "pw1"},
        {"encrypt", "--password-env", "PW", "b.ini", "target.key"},
        {"decrypt", "--password-env", "PW", "target.key", "out.ini"},
        {"password", "set", "--password-file", "pw2"},
    };
    // Each command's shortest of three runs: a first run is often slow (a cold cache, another
    // process's burst of work), and delays drawn from it would land after the end of most runs.
    std::vector<std::chrono::microseconds> durations;
    for (const auto& args : commands) {
        durations.push_back(std::min({Timed(args), Timed(args), Timed(args)}));
    }
    const std::set<std::string> targets{Sealed(a, TestPassword), Sealed(b, TestPassword)};
    const std::set<std::string> outputs{a, b};
    const std::set<std::string> storedPasswords{"server-one", "server-two"};
    const std::set<std::string> files{"a.ini",   "b.ini",         "pw1",
                                      "pw2",     "machine-id",    "target.key",
                                      "out.ini", "store.sqlite3", "store.sqlite3-journal"};

    constexpr int Rounds = 90;
    auto random = Random(1215);
    int killedWhileRunning = 0;
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            const auto which = static_cast<std::size_t>(round) % commands.size();
            // Most kills land while the command runs, a few after it has ended.
            std::uniform_int_distribution<long> delayUs(0, durations[which].count() * 6 / 5);
            Child program(CRYPTBF_PROGRAM, commands[which], Environment(), m_dir.Path());
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
            program.Kill();
            killedWhileRunning += program.Wait() == -1 ? 1 : 0;
        }
        ASSERT_TRUE(targets.contains(ReadBytes(m_dir.Path() / "target.key")));
        ASSERT_TRUE(outputs.contains(ReadBytes(m_dir.Path() / "out.ini")));
        for (const auto& name : Entries(m_dir.Path())) {
            // Temporary files of a kill between naming and renaming go with the next write.
            const bool temporary =
                (name.starts_with(".target.key.") || name.starts_with(".out.ini.")) &&
                name.ends_with(".tmp");
            ASSERT_TRUE(files.contains(name) || temporary) << "left behind: " << name;
        }
        // The database and a journal a killed writer left hold sealed passwords: owner-only.
        for (const char* name : {"store.sqlite3", "store.sqlite3-journal"}) {
            if (fs::exists(m_dir.Path() / name)) {
                ASSERT_EQ(fs::status(m_dir.Path() / name).permissions() & fs::perms::all,
                          fs::perms::owner_read | fs::perms::owner_write)
                    << name;
            }
        }
        std::string stored;
        ASSERT_TRUE(OpenTermReg()->GetServerPass(stored));
        ASSERT_TRUE(storedPasswords.contains(stored)) << stored;
    }
    std::cout << killedWhileRunning << " of " << Rounds << " runs killed while running\n";
    // The kill moments are random and the program's start-up time varies (slower under the
    // sanitizers, on a loaded machine): a third of the rounds landing mid-run still proves the
    // test kills running writers.
    EXPECT_GT(killedWhileRunning, Rounds / 3);
    Timed(commands[0]);
    Timed(commands[1]);
    for (const auto& name : Entries(m_dir.Path())) {
        EXPECT_TRUE(files.contains(name)) << "left behind: " << name;
    }
    EXPECT_EQ(test::StoreIntegrity(m_dir.Path() / "store.sqlite3"), "ok");
}

} // namespace
} // namespace cryptbf
