// Runs of many files as a fleet's operator makes them: a folder of many INI files sealed, sealed
// again, opened and re-sealed; two names of one file within a run; a run killed part way.
#include "program_scene.h"
#include "run_program.h"
#include "sealed_file.h"
#include "temp_dir.h"

#include <filesystem>
#include <string>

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

} // namespace
} // namespace cryptbf
