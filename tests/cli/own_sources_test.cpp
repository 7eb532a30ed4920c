// A run never writes over a file it reads: neither a many-file run over one of its own sources
// (the same file as the file system tells files apart: another letter case on Windows, a link),
// nor the two-path form over its source.
#include "program_scene.h"
#include "run_program.h"
#include "sealed_file.h"
#include "temp_dir.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::WriteBytes;

const std::string Password = "pw";
const std::string Plain = "[main]\r\nserver=10.0.0.1\r\n";

// One run to refuse: files are laid out in a fresh folder under their map keys, args run there,
// and afterwards each file must still hold its starting content.
struct OwnSourceCase {
    const char* name;
    std::map<std::string, std::string> files;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> lines; // each somewhere on standard output or standard error
};

std::vector<OwnSourceCase> Cases() {
    // Sealed once, so every protected file of the table starts with the same bytes.
    const std::string sealed = test::Sealed(Plain, Password);
    // The expected status differs by form: the --each run refuses file by file and ends with 1,
    // the two-path form is refused as a whole with 2. In the first case x.ini would become x.Key,
    // which is itself a source, and x.Key would become x.Key again, so neither is written. The
    // last case spells one file as a.ini and ./a.ini, which a plain comparison of the two strings
    // would take for different files.
    std::vector<OwnSourceCase> cases = {
        {"a plain file named like the output of another source",
         {{"x.ini", "[main]\r\nport=1\r\n"}, {"x.Key", Plain}},
         {"encrypt", "--each", "--password-file", "pw", "x.ini", "x.Key"},
         1,
         {"x.ini: its output x.Key is another file of this run; not written",
          "x.Key: its output would be the file itself; not written"}},
        {"the two-path form with the protected file as its output",
         {{"a.Key", sealed}},
         {"decrypt", "--password-file", "pw", "a.Key", "a.Key"},
         2,
         {"a.Key would be both the file read and the file written"}},
        {"the two-path form with the source as its output",
         {{"a.ini", Plain}},
         {"encrypt", "--password-file", "pw", "a.ini", "./a.ini"},
         2,
         {"./a.ini would be both the file read and the file written"}},
    };
#ifdef _WIN32
    // One file to Windows: a.Key's output a.ini is A.INI.
    cases.push_back({"an output that is another source in another letter case",
                     {{"a.Key", sealed}, {"A.INI", sealed}},
                     {"decrypt", "--each", "--password-file", "pw", "a.Key", "A.INI"},
                     1,
                     {"a.Key: its output a.ini is another file of this run; not written",
                      "A.INI: its output would be the file itself; not written"}});
    // Only a.Key is laid out; A.KEY reaches the same file because Windows ignores letter case in
    // names.
    cases.push_back({"the two-path form in another letter case",
                     {{"a.Key", sealed}},
                     {"decrypt", "--password-file", "pw", "a.Key", "A.KEY"},
                     2,
                     {"A.KEY would be both the file read and the file written"}});
#endif
    return cases;
}

TEST(OwnSources, ARunNeverWritesOverAFileItReads) {
    for (const OwnSourceCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that no file left by one case can be a source or an
        // output in the next.
        const test::TempDir dir;
        test::WriteSceneMachineId(dir.Path());
        WriteBytes(dir.Path() / "pw", Password + "\n");
        for (const auto& [name, content] : c.files) {
            WriteBytes(dir.Path() / name, content);
        }
        const auto run = test::RunProgram(CRYPTBF_PROGRAM, c.args, "",
                                          test::SceneEnvironment(dir.Path()), dir.Path());
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        // Both streams are searched as one text, so a case need not say which of them carries its
        // message.
        for (const std::string& line : c.lines) {
            EXPECT_NE((run.out + run.err).find(line), std::string::npos)
                << "missing: " << line << "\n"
                << run.out << run.err;
        }
        // The outputs these cases name are also among their files, so comparing the files laid out
        // catches a forbidden write even when status and messages are right.
        for (const auto& [name, content] : c.files) {
            EXPECT_EQ(ReadBytes(dir.Path() / name), content) << name << " was written over";
        }
    }
}

#ifndef _WIN32
// Through a link the two paths name one file, too.
TEST(OwnSources, ALinkToTheSourceIsTheSource) {
    const test::TempDir dir;
    test::WriteSceneMachineId(dir.Path());
    WriteBytes(dir.Path() / "pw", Password + "\n");
    WriteBytes(dir.Path() / "a.ini", Plain);
    // The relative target is resolved from the link's own folder, so link.ini leads to the a.ini
    // beside it.
    fs::create_symlink("a.ini", dir.Path() / "link.ini");
    const auto run =
        test::RunProgram(CRYPTBF_PROGRAM, {"encrypt", "--password-file", "pw", "a.ini", "link.ini"},
                         "", test::SceneEnvironment(dir.Path()), dir.Path());
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    // A write through link.ini would show here, in its target. Replacing the link itself would
    // leave a.ini intact, which is why the status is checked too.
    EXPECT_EQ(ReadBytes(dir.Path() / "a.ini"), Plain);
}
#endif

} // namespace
} // namespace cryptbf
