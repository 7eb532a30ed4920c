// Inputs that never end or never close: a device named as a source, standard input from one, a
// FIFO whose writer keeps it open, a password file that is no password file. What only asks about
// a file's start reads no more than that start; what would read a device's endless nothing is
// refused; nothing grows without bound.
#include "program_scene.h"
#include "run_program.h"
#include "sealed_file.h"
#include "temp_dir.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

namespace fs = std::filesystem;
using test::Sealed;
using test::WriteBytes;

const std::string SampleText = "[main]\nserver=10.0.0.1\n";
// Well below what an endless stream read whole would take, above what the program needs. The
// sanitizers' own memory exceeds it: there the commands run without it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const std::string MemoryLimit;
#else
const std::string MemoryLimit = "ulimit -d 49152 && ";
#endif

struct Scene {
    test::TempDir dir;
    Scene() {
        test::WriteSceneMachineId(dir.Path());
        WriteBytes(dir.Path() / "sealed.Key", Sealed(SampleText, "right"));
    }
    // Runs script in the folder with sh; $P is the program, $PW the password.
    test::ProgramRun Run(const std::string& script) const {
        auto environment = test::SceneEnvironment(dir.Path());
        environment.insert({{"P", CRYPTBF_PROGRAM}, {"PW", "right"}});
        return test::RunProgram("/bin/sh", {"-c", script}, "", environment, dir.Path());
    }
};

// A device named by its path gives what it makes, not a file: /dev/null passed for an empty file,
// /dev/zero was read until memory ran out. Every command that reads a source refuses both.
TEST(BoundedInput, ADeviceNamedAsASourceIsRefused) {
    const Scene scene;
    const std::vector<std::string> commands{
        "$P view --password-env PW",
        "$P get --password-env PW %s main server",
        "$P check --password-env PW",
        "$P check --require-protected",
        "$P encrypt --password-env PW %s out.Key",
        "$P decrypt --password-env PW %s out.ini",
    };
    for (const std::string device : {"/dev/null", "/dev/zero"}) {
        for (std::string command : commands) {
            if (const auto at = command.find("%s"); at != std::string::npos) {
                command.replace(at, 2, device);
            } else {
                command += " " + device;
            }
            SCOPED_TRACE(command);
            const auto run = scene.Run(MemoryLimit + command);
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE((run.out + run.err).find(device), std::string::npos) << run.out << run.err;
            EXPECT_NE((run.out + run.err).find("Not a file but a device or a pipe"),
                      std::string::npos)
                << run.out << run.err;
            EXPECT_FALSE(fs::exists(scene.dir.Path() / "out.Key"));
            EXPECT_FALSE(fs::exists(scene.dir.Path() / "out.ini"));
        }
    }
}

// Standard input is the user's to give, whatever it is; what only asks about its start stops
// there, so an endless one is answered within a small memory.
TEST(BoundedInput, CheckReadsOnlyTheStartOfAnEndlessStandardInput) {
    const Scene scene;
    auto run = scene.Run(MemoryLimit + "$P check - < /dev/zero");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "/dev/stdin: not protected\n");

    run = scene.Run(MemoryLimit + "$P check --require-protected - < /dev/zero");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "/dev/stdin: not protected\n");

    run = scene.Run(MemoryLimit + "{ cat sealed.Key; cat /dev/zero; } | "
                                  "$P check --password-env PW --json -");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "[\n  {\"file\": \"/dev/stdin\", \"protected\": true, \"opened_by\": "
                       "\"password\"}\n]\n");
}

// A FIFO whose writer has sent the start of a protected file and keeps it open: the answer comes
// while the writer still holds it, not when the writer gives up.
TEST(BoundedInput, CheckOfAFifoDoesNotWaitForItsWriterToEnd) {
    const Scene scene;
    for (const std::string check :
         {"$P check --require-protected fifo.Key", "$P check --password-env PW fifo.Key"}) {
        SCOPED_TRACE(check);
        const auto run = scene.Run("rm -f fifo.Key; mkfifo fifo.Key; "
                                   "{ cat sealed.Key; exec sleep 20; } > fifo.Key 2>/dev/null & "
                                   "writer=$!; " +
                                   check +
                                   "; status=$?; "
                                   "if kill $writer 2>/dev/null; then echo writer-held; fi; "
                                   "exit $status");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("writer-held"), std::string::npos)
            << "the check waited for the writer to end\n"
            << run.out;
    }
}

// The first line of a password file is the password; a file of more than 64 KiB is no password
// file (and a device named as one never ends).
TEST(BoundedInput, APasswordFileIsReadNoFurtherThan64KiB) {
    const Scene scene;
    WriteBytes(scene.dir.Path() / "pw.txt", "right\n" + std::string(1000, 'x') + "\n");
    WriteBytes(scene.dir.Path() / "huge.txt", "right\n" + std::string(std::size_t{64} << 10, 'x'));
    auto run = scene.Run("$P view --password-file pw.txt sealed.Key");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, SampleText);
    for (const std::string file : {"huge.txt", "/dev/zero"}) {
        SCOPED_TRACE(file);
        run = scene.Run(MemoryLimit + "$P view --password-file " + file + " sealed.Key");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "cryptbf: error: the password file '" + file +
                               "' holds more than 64 KiB: that is no password file\n"
                               "cryptbf: hint: give a file whose first line is the password\n");
    }
}

} // namespace
} // namespace cryptbf
