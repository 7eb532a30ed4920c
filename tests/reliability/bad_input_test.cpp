// Bad input to the command line and the window: each gives a clear message and exit status, and
// no file changes that should not.
#include "app/main_form.h"
#include "fake_view.h"
#include "isolated_store.h"
#include "keys/key_store.h"
#include "log/logger.h"
#include "run_program.h"
#include "temp_dir.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::WriteBytes;

// Serves both as the input of the encrypt steps and as the expected bytes of the files restored by
// decrypt, so a round trip must keep the CRLF line ends too.
const std::string PlainIni = "[main]\r\nserver=10.0.0.1\r\n";
// Put at the output path of a command whose source cannot be read: with no entry in after, the row
// fails if that command empties, replaces or removes it.
const std::string OldContent = "old content\r\n";
// 1,048,576 bytes, sixteen times the 64 KiB that a password file may hold. Steps append "\n", as
// the password is read as a line.
const std::string HugePassword(1024 * 1024, 'p');

// One run of the program. args leaves out the program's own name, and must not be empty, since
// args[0] labels each failed expectation.
struct Step {
    std::vector<std::string> args;
    int status = 0;
    // An output left out of a row is still checked: the empty default means that the run must
    // print nothing there.
    std::string out{};
    // May hold "{root}", which the test expands before comparing. The marker works here only; out
    // is compared as it stands.
    std::string err{};
    std::string in{};
    // Added to the isolation variables without replacing them, so a step cannot change
    // CRYPTBF_STORE, CRYPTBF_MACHINE_ID_FILE or HOME; a row picks its store with the store field
    // instead.
    std::map<std::string, std::string> env{};
};

// One scenario. Its steps run in order in one folder with one store, so a later step sees what an
// earlier one left: a.key sealed by one step is opened by the next.
struct BadInput {
    const char* name;
    // Keys are paths relative to the scenario's folder and are written without creating any parent
    // folder, so each must lie directly in it.
    std::map<std::string, std::string> files; // before the first step
    std::vector<Step> steps;
    // After the last step: the content a file must have, or nullopt when it must not exist.
    // Every file given before and not named here must be as it was.
    std::map<std::string, std::optional<std::string>> after{};
    // One row puts it below "blocker", which that row creates as a plain file, so the store's
    // folder cannot be made.
    std::string store = "store.sqlite3"; // CRYPTBF_STORE, relative to the folder
};

// Puts the option right after the command word: {"encrypt", "a.ini", "a.key"} becomes {"encrypt",
// "--password-env", "PW", "a.ini", "a.key"}. args needs at least that word, and the step must set
// PW in its env. The two-word command "password set" spells the option out, because here it would
// land between the two words.
std::vector<std::string> WithPassword(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"--password-env", "PW"});
    return args;
}

// The rows are filled by position: a step is args, status, out, err, in, env, so a step that sets
// env must give "" for an unused in. In these rows status 2 goes with a refused password or a pair
// of paths that name one file, and status 1 with a file or store that failed or a password that is
// not stored.
std::vector<BadInput> Cases() {
    const std::map<std::string, std::string> pw{{"PW", "right"}};
    return {
        {"missing source file",
         {{"out.key", OldContent}},
         {{WithPassword({"encrypt", "missing.ini", "out.key"}), 1,
           "missing.ini. Не удалось прочитать\n",
           "cryptbf: error: cannot read missing.ini: No such file or directory\n", "", pw}}},
        {"missing protected file",
         {{"out.ini", OldContent}},
         {{WithPassword({"decrypt", "missing.key", "out.ini"}), 1,
           "missing.key. Не удалось прочитать\n",
           "cryptbf: error: cannot read missing.key: No such file or directory\n", "", pw}}},
        {"empty source path",
         {{"out.key", OldContent}},
         {{WithPassword({"encrypt", "", "out.key"}), 1, ". Не удалось прочитать\n",
           "cryptbf: error: cannot read '': No such file or directory\n", "", pw}}},
        {"empty protected path",
         {{"a.ini", PlainIni}},
         {{WithPassword({"encrypt", "a.ini", ""}), 1, ". Не удалось записать\n",
           "cryptbf: error: cannot write '': No such file or directory\n", "", pw}}},
        {"paths with a line break and with bytes that are not UTF-8 are names like others",
         {{"a\nb.ini", PlainIni}, {"\xff\xfe.ini", PlainIni}},
         {{WithPassword({"encrypt", "a\nb.ini", "nl.key"}), 0,
           "Файл a\nb.ini успешно зашифрован как nl.key\n", "", "", pw},
          {WithPassword({"decrypt", "nl.key", "\xff.out"}), 0,
           "Файл nl.key успешно расшифрован как \xff.out\n", "", "", pw},
          {WithPassword({"encrypt", "\xff\xfe.ini", "\xff.key"}), 0,
           "Файл \xff\xfe.ini успешно зашифрован как \xff.key\n", "", "", pw}},
         {{"\xff.out", PlainIni}}},
        {"empty password file",
         {{"a.ini", PlainIni}, {"empty.pw", ""}},
         {{{"encrypt", "--password-file", "empty.pw", "a.ini", "a.key"},
           2,
           "",
           "cryptbf: error: the first line of 'empty.pw' holds no password\n"}},
         {{"a.key", std::nullopt}}},
        {"password that the code page cannot hold",
         {{"a.ini", PlainIni}},
         {{WithPassword({"encrypt", "a.ini", "a.key"}),
           2,
           "",
           "cryptbf: error: The password holds characters that code page 1251 cannot hold; use "
           "other characters\n",
           "",
           {{"PW", "密码"}}},
          {{"password", "set", "--password-env", "PW"},
           2,
           "",
           "cryptbf: error: The password holds characters that code page 1251 cannot hold; use "
           "other characters\n",
           "",
           {{"PW", "密码"}}},
          {{"password", "status"}, 1, "No server password is stored\n"}},
         {{"a.key", std::nullopt}}},
        {"store whose folder cannot be created",
         {{"a.ini", PlainIni}, {"blocker", ""}},
         {{{"password", "set", "--password-env", "PW"},
           1,
           "",
           "cryptbf: error: Failed to set data for 'ServerBFPass'\n"
           "cryptbf: hint: the key store {root}/blocker/cryptbf/store.sqlite3 cannot be opened: "
           "cannot create the folder {root}/blocker/cryptbf: Not a directory\n",
           "",
           pw},
          {{"password", "status"},
           1,
           "",
           "cryptbf: error: the key store {root}/blocker/cryptbf/store.sqlite3 cannot be used: "
           "Not a directory\n"},
          // A given password needs no store.
          {WithPassword({"encrypt", "a.ini", "a.key"}), 0,
           "Файл a.ini успешно зашифрован как a.key\n", "", "", pw},
          // The fallback to the stored keys needs the store: it is the cause, not the password.
          {WithPassword({"decrypt", "a.key", "a.out"}),
           1,
           "a.key. не удалось расшифровать указанным паролем\n",
           "cryptbf: error: the key store {root}/blocker/cryptbf/store.sqlite3 cannot be used: "
           "cannot create the folder {root}/blocker/cryptbf: Not a directory\n",
           "",
           {{"PW", "wrong"}}}},
         {{"a.out", std::nullopt}},
         "blocker/cryptbf/store.sqlite3"},
        {"store file that is not a database",
         {{"a.ini", PlainIni}, {"store.sqlite3", "not a database, but someone's file"}},
         {{{"password", "set", "--password-env", "PW"},
           1,
           "",
           "cryptbf: error: Failed to set data for 'ServerBFPass'\n"
           "cryptbf: hint: the key store {root}/store.sqlite3 cannot be opened: file is not a "
           "database\n",
           "",
           pw},
          // Neither "nothing stored" nor a delete that did nothing may pass for the truth.
          {{"password", "status"},
           1,
           "",
           "cryptbf: error: the key store {root}/store.sqlite3 cannot be used: file is not a "
           "database\n"},
          {{"password", "delete"},
           1,
           "",
           "cryptbf: error: the key store {root}/store.sqlite3 cannot be read: file is not a "
           "database\n"},
          // Without a password option the store is needed, and it is the error: sealing under
          // the fallback password in place of a stored one would surprise.
          {{"encrypt", "a.ini", "a.key"},
           1,
           "",
           "cryptbf: error: the key store {root}/store.sqlite3 cannot be used: file is not a "
           "database\n"},
          {WithPassword({"encrypt", "a.ini", "a.key"}), 0,
           "Файл a.ini успешно зашифрован как a.key\n", "", "", pw},
          {{"decrypt", "a.key", "a.out"},
           1,
           "",
           "cryptbf: error: the key store {root}/store.sqlite3 cannot be used: file is not a "
           "database\n"}},
         {{"a.out", std::nullopt}}},
        // A password file of more than 64 KiB is no password file; standard input takes any line.
        {"huge password (1 MiB) from standard input, and refused from a file",
         {{"a.ini", PlainIni}, {"huge.pw", HugePassword + "\n"}},
         {{{"encrypt", "--password-file", "huge.pw", "a.ini", "a.key"},
           2,
           "",
           "cryptbf: error: the password file 'huge.pw' holds more than 64 KiB: that is no "
           "password file\ncryptbf: hint: give a file whose first line is the password\n"},
          {{"encrypt", "--password-stdin", "a.ini", "a.key"},
           0,
           "Файл a.ini успешно зашифрован как a.key\n",
           "",
           HugePassword + "\n"},
          {{"decrypt", "--password-stdin", "a.key", "a.out"},
           0,
           "Файл a.key успешно расшифрован как a.out\n",
           "",
           HugePassword + "\n"},
          {{"password", "set", "--password-stdin"}, 0, "", "", HugePassword + "\n"},
          {{"decrypt", "a.key", "b.out"}, 0, "Файл a.key успешно расшифрован как b.out\n"}},
         {{"a.out", PlainIni}, {"b.out", PlainIni}}},
        {"the same file in and out is refused both ways, and the file stays as it was",
         {{"a.ini", PlainIni}},
         {{WithPassword({"encrypt", "a.ini", "a.ini"}), 2, "",
           "cryptbf: error: a.ini would be both the file read and the file written\n"
           "cryptbf: hint: give another path for the output\n",
           "", pw},
          {WithPassword({"decrypt", "a.ini", "./a.ini"}), 2, "",
           "cryptbf: error: ./a.ini would be both the file read and the file written\n"
           "cryptbf: hint: give another path for the output\n",
           "", pw}},
         {{"a.ini", PlainIni}}},
    };
}

// The text with each "{root}" replaced by the scenario's folder.
std::string WithRoot(std::string text, const fs::path& root) {
    const std::string marker = "{root}";
    // A text may hold the marker twice, as the message about a store folder that cannot be created
    // does, so the search goes on after each replacement.
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
        text.replace(at, marker.size(), root.string());
        // Steps over the inserted path, so a folder whose own name held the marker would not be
        // expanded again without end. With the root "/tmp/x", "{root}/store.sqlite3" becomes
        // "/tmp/x/store.sqlite3" and the search resumes at 6.
        at += root.string().size();
    }
    return text;
}

// Each row gets a new folder, its files and its environment, then runs its steps, and only after
// the last one are the files compared. The checks are EXPECT, so one wrong step does not hide the
// results of the following steps or rows.
TEST(BadInput, CommandLineSaysWhatHappenedAndChangesNothingElse) {
    for (const BadInput& row : Cases()) {
        SCOPED_TRACE(row.name);
        const test::TempDir folder;
        const fs::path root = folder.Path();
        for (const auto& [path, content] : row.files) {
            WriteBytes(root / path, content);
        }
        // Keeps the key store, the machine id and the home folder inside the scenario's folder, so
        // rows share no stored password with each other or with the user who runs the tests.
        const std::map<std::string, std::string> isolation{
            {"CRYPTBF_STORE", (root / row.store).string()},
            {"CRYPTBF_MACHINE_ID_FILE", (root / "machine-id").string()},
            {"HOME", root.string()},
        };
        // Written after the row's files, so a row must not use this name for a file of its own: it
        // would be overwritten and then reported as changed.
        WriteBytes(root / "machine-id", "0123456789abcdef0123456789abcdef\n");
        for (const Step& step : row.steps) {
            // A fresh copy for each step, so that PW from one step does not reach the next:
            // several rows follow a step with a password by one that must do without.
            auto env = isolation;
            env.insert(step.env.begin(), step.env.end());
            const auto run = test::RunProgram(CRYPTBF_PROGRAM, step.args, step.in, env, root);
            EXPECT_EQ(run.status, step.status) << step.args[0];
            EXPECT_EQ(run.out, step.out) << step.args[0];
            EXPECT_EQ(run.err, WithRoot(step.err, root)) << step.args[0];
        }
        // Takes precedence over the check of unchanged files below: a path named here is judged by
        // this entry alone.
        for (const auto& [path, content] : row.after) {
            if (content) {
                EXPECT_EQ(ReadBytes(root / path), *content) << path;
            } else {
                // Catches an output that a refused command created all the same, such as a.key
                // after an empty password file.
                EXPECT_FALSE(fs::exists(root / path)) << path;
            }
        }
        // Outputs of successful steps that appear in neither map, such as nl.key, are not compared
        // here; decrypting them in a later step is what tests them.
        for (const auto& [path, content] : row.files) {
            if (!row.after.contains(path)) {
                EXPECT_EQ(ReadBytes(root / path), content) << path << " changed";
            }
        }
    }
}

// --- the window, where it differs: a folder is never taken for a file -------------------------

struct WindowCase {
    const char* name;
    // Chooses the button: true for btnEncodeClick, false for btnDecodeClick.
    bool encrypt;
    // Goes into edtSrcFile in both directions, so it is always the plain file: read when
    // encrypting, written when decrypting. That is why "dir" as the source gives a read error in
    // one row and a write error in another.
    std::string source; // names in the folder; "dir" is a folder
    // Goes into edtTrgFile, the protected file: written when encrypting, read when decrypting.
    std::string target;
    // The last line the window must show, with {dir}, {src} and {trg} standing for full paths
    // known only once the folder exists.
    std::string line;
};

TEST(BadInput, WindowRefusesFoldersAndBrokenPathsWithALine) {
    // The names with a NUL byte are built with their length, 6: from the literal alone std::string
    // would stop at the NUL and leave just "a" or "b", an ordinary name.
    const WindowCase cases[] = {
        {"folder as the source", true, "dir", "a.key", "{dir}. Не удалось прочитать"},
        {"folder as the protected file", true, "a.ini", "dir", "{dir}. Не удалось записать"},
        {"folder as the protected file to open", false, "a.ini", "dir",
         "{dir}. Не удалось прочитать"},
        {"folder as the file to restore", false, "dir", "a.key", "{dir}. Не удалось записать"},
        {"NUL byte in the source path", true, std::string("a\0.ini", 6), "a.key",
         "{src}. Не удалось прочитать"},
        {"NUL byte in the protected path", true, "a.ini", std::string("b\0.key", 6),
         "{trg}. Не удалось записать"},
    };
    for (const WindowCase& row : cases) {
        SCOPED_TRACE(row.name);
        const test::TempDir dir;
        // Made before both OpenTermReg() calls and, as locals are destroyed in reverse order,
        // still there until the windows and the logging session are gone.
        const test::IsolatedStore isolation(dir);
        const LoggingSession logging;
        fs::create_directory(dir.Path() / "dir");
        WriteBytes(dir.Path() / "a.ini", PlainIni);
        {
            // A window of its own seals a.ini as a.key, so the decrypting rows start from a
            // genuine protected file. Its view ends with this block, and none of its lines can be
            // mistaken for those of the click under test.
            test::FakeView setup;
            TfmMain window(setup, OpenTermReg());
            setup.SetBox(Box::edtServerPass, "right");
            ASSERT_EQ(window.EncodeFile(dir.File("a.ini"), dir.File("a.key"), "right"),
                      CommandOutcome::FileWritten);
        }
        // Taken before the click, to show afterwards that the refused command left the protected
        // file byte for byte as it was.
        const std::string sealed = ReadBytes(dir.Path() / "a.key");
        test::FakeView view;
        TfmMain window(view, OpenTermReg());
        const std::string source = (dir.Path() / row.source).string();
        const std::string target = (dir.Path() / row.target).string();
        // The same password that sealed a.key, so a refusal comes from the path and not from the
        // password.
        view.SetBox(Box::edtServerPass, "right");
        view.SetBox(Box::edtSrcFile, source);
        view.SetBox(Box::edtTrgFile, target);
        const auto outcome = row.encrypt ? window.btnEncodeClick() : window.btnDecodeClick();

        std::string line = row.line;
        // Replaces the first occurrence only, and does nothing when the marker is absent, so all
        // three calls can run for every row.
        const auto Replace = [&line](std::string_view what, const std::string& with) {
            if (const auto at = line.find(what); at != std::string::npos) {
                line.replace(at, what.size(), with);
            }
        };
        Replace("{dir}", (dir.Path() / "dir").string());
        // The inserted path keeps its NUL byte, and the comparison below covers the whole
        // std::string, so the window must show the path uncut.
        Replace("{src}", source);
        Replace("{trg}", target);
        EXPECT_EQ(outcome, CommandOutcome::NothingWritten);
        // ASSERT rather than EXPECT, because back() on an empty list would be undefined behaviour.
        ASSERT_FALSE(view.Lines().empty());
        EXPECT_EQ(view.Lines().back(), line);
        EXPECT_TRUE(fs::is_directory(dir.Path() / "dir"));
        // The folder was created empty, so this also finds a temporary file left inside it by an
        // attempt to write.
        EXPECT_TRUE(fs::is_empty(dir.Path() / "dir"));
        EXPECT_EQ(ReadBytes(dir.Path() / "a.ini"), PlainIni);
        EXPECT_EQ(ReadBytes(dir.Path() / "a.key"), sealed);
    }
}

} // namespace
} // namespace cryptbf
