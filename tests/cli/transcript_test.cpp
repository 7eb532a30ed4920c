// The command line where a transcript (transcripts/*.txt) cannot say what is checked: input made
// by an earlier step (a sealed file on standard input), the log's lines, interruptions and ended
// processes, file modes seen by an editor, process numbers, names Windows keeps for devices, the
// display language of the session, a locale compiled for the test.
#include "run_program.h"
#include "temp_dir.h"
#include "transcript_platform.h"

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

using test::Editor;
using test::InstallEditor;
using test::IsolatedIn;
using test::PlatformLines;
using test::ReadBytes;
using test::WriteBytes;

const std::string SampleText = "[main]\r\nserver=10.0.0.1\r\n";
// Plain text with Cyrillic in it.
const std::string CyrillicText = "[main]\r\nимя=значение\r\n";
// A terminal's settings as the terminals keep them: code page 1251, CR LF, a comment line.
const std::string TerminalIni =
    "; terminal\r\n[main]\r\nserver = 10.0.0.1\r\nport=3050\r\n\r\n"
    "[\xCA\xE0\xF1\xF1\xE0]\r\n\xC8\xEC\xFF=\xD2\xE5\xF0\xEC\xE8\xED\xE0\xEB 1\r\n";
const std::string UsageHint = "cryptbf: hint: run 'cryptbf --help' or 'cryptbf COMMAND --help'\n";

// The program's own lines (Exact, or Contains a part of them) as they reach a pipe.
enum class Match { Exact, Contains };

void ExpectText(const std::string& actual, const std::string& expected, Match match,
                const char* stream) {
    if (match == Match::Exact) {
        EXPECT_EQ(actual, PlatformLines(expected)) << stream;
    } else {
        EXPECT_NE(actual.find(PlatformLines(expected)), std::string::npos)
            << stream << " lacks \"" << expected << "\":\n"
            << actual;
    }
}

// Wrong usage is an exception like any other: recorded in the log with its message.
TEST(CommandLine, UsageErrorsAreRecordedInTheLog) {
    // The message is looked for twice, on standard error and in the log, because a usage error
    // ends the program early and must still pass through the logging.
    const test::TempDir folder;
    const std::filesystem::path root = folder.Path();
    // The source exists, so the unset variable is left as the reason for the refusal and not a
    // missing file.
    WriteBytes(root / "a.ini", SampleText);

    // --log stands before the command, as an option of the program and not of encrypt. Its
    // relative path puts u.log into root, where it is read back below.
    const auto run = test::RunProgram(
        CRYPTBF_PROGRAM,
        {"--log", "u.log", "encrypt", "--password-env", "CRYPTBF_TEST_UNSET", "a.ini"}, "",
        IsolatedIn(root), root);

    // The bare sentence, without prefix or line end, since the log frames its entries in its own
    // way. It is ASCII and therefore the same bytes in both places on either platform.
    const std::string message = "the environment variable CRYPTBF_TEST_UNSET is not set";
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cryptbf: error: " + message), std::string::npos) << run.err;
    EXPECT_NE(ReadBytes(root / "u.log").find(message), std::string::npos);
}

// "-" as standard input and standard output, each a pipe: the bytes pass unchanged both ways, and
// standard input is read once, so that the stored key tried after a wrong password still has
// every byte of it.
TEST(CommandLine, DashIsStandardInputAndOutputThroughPipes) {
    // The stages depend on each other: the file sealed from standard input is the input of the
    // later ones, and the password is stored late so that the earlier stages cannot succeed by
    // means of the stored key.
    const test::TempDir folder;
    const std::filesystem::path root = folder.Path();
    auto env = IsolatedIn(root);
    // Both passwords sit in the environment of every run here, and the arguments choose between
    // them by variable name. That keeps the environment the same while the given password changes.
    env["PW"] = "given";
    env["WRONG"] = "wrong";
    WriteBytes(root / "machine-id", "0123456789abcdef0123456789abcdef\n");
    // Captures env by reference, so it sees the variables set above and would also see changes
    // made later.
    const auto run = [&](const std::vector<std::string>& args, const std::string& in) {
        return test::RunProgram(CRYPTBF_PROGRAM, args, in, env, root);
    };

    // TerminalIni is a demanding input: its 1251 letters are not valid UTF-8 and its lines end in
    // CR LF. A conversion of characters, or a pipe in text mode that adds or drops "\r", would
    // change it and show in the comparisons below.
    auto sealed = run({"encrypt", "--password-env", "PW", "-", "out.Key"}, TerminalIni);
    EXPECT_EQ(sealed.status, 0) << sealed.err;
    // Kept as bytes, to be fed back through standard input twice. Ciphertext can hold any byte
    // value, which makes the pipe's transparency matter in that direction too.
    const std::string protectedBytes = ReadBytes(root / "out.Key");
    EXPECT_EQ(run({"view", "--password-env", "PW", "out.Key"}, "").out, TerminalIni);

    // With "-" as the target, standard output belongs to the file's content. Status and output are
    // checked apart, so a report line mixed into the content is told from a failed decrypt.
    const auto opened = run({"decrypt", "--password-env", "PW", "out.Key", "-"}, "");
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(opened.out, TerminalIni) << "the file's bytes alone, unconverted";
    // The report line that normally goes to standard output has moved to standard error. The check
    // stops after "как ", so it does not fix how the program names standard output in that line.
    ExpectText(opened.err, "Файл out.Key успешно расшифрован как ", Match::Contains, "stderr");

    const auto viewed = run({"view", "--password-env", "PW", "-"}, protectedBytes);
    EXPECT_EQ(viewed.status, 0) << viewed.err;
    EXPECT_EQ(viewed.out, TerminalIni);

    // Stores "given", the password the file was sealed under. From here on a run with a wrong
    // password can still succeed through the store. It is an ASSERT because the retry below means
    // nothing without it.
    ASSERT_EQ(run({"password", "set", "--password-env", "PW"}, "").status, 0);
    // The first attempt, with "wrong", uses up standard input, and a pipe cannot be rewound. The
    // second attempt, with the stored password, succeeds only if the program kept the bytes; a
    // second read would give it an empty source.
    const auto retried = run({"decrypt", "--password-env", "WRONG", "-", "p.ini"}, protectedBytes);
    EXPECT_EQ(retried.status, 0) << retried.err;
    EXPECT_EQ(ReadBytes(root / "p.ini"), TerminalIni);
}

// For the tests of edit: a.key sealed from SampleText in root, and an environment whose editor is
// the given /bin/sh script and whose temporary folder is root.
std::map<std::string, std::string> EditScene(const std::filesystem::path& root,
                                             std::string_view editorScript) {
    auto env = IsolatedIn(root);
    env["TMPDIR"] = root.string();
    env["VISUAL"] = "./editor.sh";
    WriteBytes(root / "a.ini", SampleText);
    WriteBytes(root / "editor.sh", editorScript);
    std::filesystem::permissions(root / "editor.sh", std::filesystem::perms::owner_all);
    const auto sealed = test::RunProgram(
        CRYPTBF_PROGRAM, {"encrypt", "--fallback-password", "a.ini", "a.key"}, "", env, root);
    if (sealed.status != 0) {
        throw std::runtime_error("a.key could not be sealed: " + sealed.err);
    }
    return env;
}

// An interruption while the editor runs: the editor notes the temporary file's path and then
// interrupts the program (the leader of its process group, as the terminal's Ctrl-C would) and
// waits. The program must end the editor, remove the plain text and leave the file as it was.
TEST(CommandLine, InterruptedEditLeavesNoPlainTextBehind) {
#ifdef _WIN32
    // Leaves the test at once. The rest of the body is compiled on Windows too, so it has to stay
    // valid there even though it does not run.
    GTEST_SKIP() << "an interruption (SIGINT from a /bin/sh editor) is a POSIX scenario; on "
                    "Windows Ctrl-C reaches only processes sharing a console, and the runner "
                    "starts the program without one";
#endif
    const test::TempDir folder;
    const std::filesystem::path root = folder.Path();
    // The path is saved first, because 'set --' replaces the script's arguments. After it $5 is
    // the fifth field of /proc/PID/stat, the process group's number; the script's own name in the
    // second field has no space, so the count holds. kill without a minus sign reaches the group's
    // leader alone. The final sleep drops the inherited streams, so it cannot hold the runner's
    // pipes open.
    const auto env = EditScene(root, "#!/bin/sh\n"
                                     "printf '%s' \"$1\" > seen-path\n"
                                     "set -- $(cat /proc/$$/stat)\n"
                                     "kill -INT \"$5\"\n"
                                     "exec sleep 30 </dev/null >/dev/null 2>&1\n");
    // The reference for "left as it was", taken after EditScene has sealed the file and before the
    // edit starts.
    const std::string sealed = ReadBytes(root / "a.key");

    const auto run = test::RunProgram(CRYPTBF_PROGRAM, {"edit", "a.key"}, "", env, root);

    // By the shell's convention 128 plus the signal's number: SIGINT is 2, which gives 130. The
    // program ends in its own orderly way and reports this value.
    EXPECT_EQ(run.status, 130);
    EXPECT_EQ(run.err, "cryptbf: error: interrupted; a.key is left as it was\n");
    EXPECT_EQ(ReadBytes(root / "a.key"), sealed);
    // The script wrote the path with printf '%s', without a line end, so the content is usable as
    // a path without trimming.
    const std::filesystem::path seen = ReadBytes(root / "seen-path");
    // Where the folder is made (memory before TMPDIR) is the edit reliability tests' concern.
    EXPECT_EQ(seen.parent_path().filename().string().rfind("cryptbf-edit-", 0), 0U) << seen;
    // The edited file is a.key, yet the copy is called a.ini. The name shows the editor what kind
    // of text it has.
    EXPECT_EQ(seen.filename(), "a.ini") << "named for its text";
    // The folder around the copy must be gone as well, which also covers backup or swap files an
    // editor may have put beside it.
    EXPECT_FALSE(std::filesystem::exists(seen.parent_path())) << seen;
}

// The temporary file is private while the editor has it.
TEST(CommandLine, EditorSeesAnOwnerOnlyFile) {
#ifdef _WIN32
    // Without the skip the Windows build would try to start a shell script as the editor.
    GTEST_SKIP() << "owner-only is a POSIX file mode (700/600) read by a /bin/sh editor; on "
                    "Windows a file's privacy is its access-control list";
#endif
    const test::TempDir folder;
    const std::filesystem::path root = folder.Path();
    // stat is given the folder first and the file second, which fixes the order of the two modes
    // in the result. The line added afterwards is needed for status 0: an editor that returns at
    // once without a change is reported as an error.
    const auto env = EditScene(root, "#!/bin/sh\n"
                                     "stat -c '%a' \"$(dirname \"$1\")\" \"$1\" > modes\n"
                                     "printf 'x=1\\n' >> \"$1\"\n");

    const auto run = test::RunProgram(CRYPTBF_PROGRAM, {"edit", "a.key"}, "", env, root);

    EXPECT_EQ(run.status, 0) << run.err;
    // 700 on the folder keeps other users from reaching the file at all, and 600 protects the file
    // itself. Both are read while the editor has the copy, the time at which the plain text lies
    // on disk.
    EXPECT_EQ(ReadBytes(root / "modes"), "700\n600\n");
}

#ifdef _WIN32
// The plain text of a decrypt ended by force (TerminateProcess, as taskkill /F does) mid-write:
// nothing of it is left beside the target, which keeps its old content.
TEST(CommandLine, AKilledDecryptLeavesNoPlainTextBeside) {
    // The decrypt is started by hand and not through RunProgram, because it has to be stopped in
    // the middle. The large input makes the middle long enough to hit.
    const test::TempDir folder;
    const std::filesystem::path root = folder.Path();
    std::string big;
    // Adds numbered lines until the text reaches 64 << 20, that is 67108864 bytes. The last line
    // may go a little beyond; the exact size does not matter, but a much smaller text could be
    // written between two looks at the folder.
    for (int line = 0; big.size() < (std::size_t{64} << 20); ++line) {
        big += "key" + std::to_string(line) + "=value of a long configuration line\r\n";
    }
    WriteBytes(root / "big.ini", big);
    big.clear();
    // The target exists beforehand with known content. That it still says "old" at the end proves
    // that the decrypt did not write into it directly.
    WriteBytes(root / "victim.ini", "old");
    WriteBytes(root / "pw.txt", "secret\n");
    auto env = IsolatedIn(root);
    WriteBytes(root / "machine-id", "0123456789abcdef0123456789abcdef\n");
    // An ASSERT, since without big.Key the decrypt below would end at once and the test would
    // blame the timing.
    ASSERT_EQ(test::RunProgram(CRYPTBF_PROGRAM,
                               {"encrypt", "--password-file", "pw.txt", "big.ini", "big.Key"}, "",
                               env, root)
                  .status,
              0);
    std::filesystem::remove(root / "big.ini");

    // Lists the folder afresh on each call and does not look into subfolders. A ".tmp" name is
    // taken for the decrypt's unfinished output; nothing the test itself puts into root ends that
    // way.
    const auto temporaries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".tmp")) {
                names.push_back(name);
            }
        }
        return names;
    };
    // CreateProcessW may write into its command line, so this is a modifiable string passed
    // through data(). The program's path is quoted because it is also parsed from this line and
    // may contain spaces.
    std::wstring commandLine = L"\"" + std::filesystem::path(CRYPTBF_PROGRAM).wstring() +
                               L"\" decrypt --password-file pw.txt big.Key victim.ini";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The environment argument is null, so the process inherits the test's own variables; the
    // password comes from pw.txt, which is found because root is given as the current folder. The
    // returned process handle is what makes waiting and ending by force possible.
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                               CREATE_NO_WINDOW, nullptr, root.wstring().c_str(), &startup,
                               &process));
    bool writing = false;
    // At most 600 rounds of 50 ms, about 30 s of waiting. The loop ends as soon as a temporary
    // file is seen, so the process is stopped while it is still writing.
    for (int wait = 0; wait < 600 && !writing; ++wait) {
        writing = !temporaries().empty();
        // The wait paces the loop and notices the end of the process at once. If the decrypt
        // finishes unseen, writing stays false and the assertion below reports it. No wait follows
        // a sighting, since 50 ms could be enough for the write to finish.
        if (!writing && WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) {
            break;
        }
    }
    // The 9 is merely the exit code the process gets. Ending it is only requested here, so the
    // next call waits until it has really stopped; the process gets no chance to clean up after
    // itself.
    TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Placed after the handles are closed, so a failure does not leak them. Without this check an
    // empty list below could also mean that no temporary file ever existed.
    ASSERT_TRUE(writing) << "the decrypt ended before its temporary file was seen";

    Sleep(200); // the system closes the ended process's handles
    // Compared with an empty list instead of asking for emptiness, so a failure prints the names
    // that were left.
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
    EXPECT_EQ(ReadBytes(root / "victim.ini"), "old");
}

// The plain copy of an edit whose process was ended by force stays in the temporary folder; the
// next edit removes it.
TEST(CommandLine, TheNextEditRemovesTheCopyOfAnEndedOne) {
    const test::TempDir folder;
    const std::filesystem::path root = folder.Path();
    const auto temp = root / "temp";
    // A process number no process has (Windows numbers are multiples of four).
    const auto ended = temp / "cryptbf-4294967293-00112233";
    std::filesystem::create_directories(ended);
    WriteBytes(ended / "e1.ini", SampleText);
    // One of a process that still runs (this one) stays.
    const auto running = temp / ("cryptbf-" + std::to_string(GetCurrentProcessId()) + "-44556677");
    std::filesystem::create_directories(running);
    WriteBytes(running / "e2.ini", SampleText);
    WriteBytes(root / "a.ini", SampleText);
    InstallEditor(root, "quick");
    auto env = IsolatedIn(root);
    env["TEMP"] = temp.string();
    env["TMP"] = temp.string();
    env["VISUAL"] = Editor("quick");
    WriteBytes(root / "machine-id", "0123456789abcdef0123456789abcdef\n");
    ASSERT_EQ(test::RunProgram(CRYPTBF_PROGRAM,
                               {"encrypt", "--fallback-password", "a.ini", "a.key"}, "", env, root)
                  .status,
              0);

    test::RunProgram(CRYPTBF_PROGRAM, {"edit", "a.key"}, "", env, root);
    EXPECT_FALSE(std::filesystem::exists(ended));
    EXPECT_TRUE(std::filesystem::exists(running / "e2.ini"));
    std::filesystem::remove_all(running);
}

// An editor that returns while a process of its own still holds the copy, unshared, and adds to
// it before letting go: the edit says it waits, waits, and seals what that process left.
TEST(CommandLine, EditWaitsForACopyAnotherProcessStillHolds) {
    // The timing comes from the editor: it adds "added=1", passes the open file to a second
    // process and returns. That process keeps the file closed to others for 3 s, adds "late=1" and
    // lets go. The edit thus has a changed file at once, but not yet the final one.
    const test::TempDir folder;
    const std::filesystem::path root = folder.Path();
    const auto temp = root / "temp";
    std::filesystem::create_directories(temp);
    WriteBytes(root / "a.ini", SampleText);
    InstallEditor(root, "handoff");
    auto env = IsolatedIn(root);
    // Both variables again name the folder made above, so the copy appears there and the last
    // check can ask whether the folder is empty.
    env["TEMP"] = temp.string();
    env["TMP"] = temp.string();
    env["VISUAL"] = Editor("handoff");
    env["PW"] = "given";
    WriteBytes(root / "machine-id", "0123456789abcdef0123456789abcdef\n");
    ASSERT_EQ(test::RunProgram(CRYPTBF_PROGRAM,
                               {"encrypt", "--password-env", "PW", "a.ini", "a.key"}, "", env, root)
                  .status,
              0);

    // Returns after the second process has let go, so this run takes at least about 3 s. The
    // editor itself ends long before that, and its status says nothing about the late line.
    const auto run =
        test::RunProgram(CRYPTBF_PROGRAM, {"edit", "--password-env", "PW", "a.key"}, "", env, root);

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, PlatformLines("a.key: changes sealed under the given password\n"));
    // The path of the copy follows this text and has a part that differs from run to run, so the
    // message is checked in two fragments, one on either side of it.
    ExpectText(run.err,
               "cryptbf: note: waiting for the editor's other process to let go of the edited "
               "copy ",
               Match::Contains, "stderr");
    ExpectText(run.err, "; Ctrl-C stops waiting and keeps the copy there\n", Match::Contains,
               "stderr");
    // Reads the result back from the sealed file. Text without "late=1" would mean that the edit
    // took the copy as soon as the editor returned; the original text alone would mean that it
    // sealed nothing new.
    EXPECT_EQ(
        test::RunProgram(CRYPTBF_PROGRAM, {"view", "--password-env", "PW", "a.key"}, "", env, root)
            .out,
        SampleText + "added=1\nlate=1\n");
    EXPECT_TRUE(std::filesystem::is_empty(temp)) << "the copy is wiped once it is let go";
}

// Names that Windows keeps for devices, as files and a folder of a folder walk (made through
// "\\?\", which takes names as they are): every entry gets a line, none is read as the device's
// nothing, and a protected file named like a device is no source of an empty file.
TEST(CommandLine, NamesKeptForDevicesAreSkippedWithALineOrRefused) {
    const test::TempDir folder;
    const std::filesystem::path root = folder.Path();
    const std::wstring raw = L"\\\\?\\" + (root / "rs").wstring();
    std::filesystem::create_directories(raw + L"\\con");
    for (const wchar_t* name : {L"\\nul.ini", L"\\con.ini", L"\\aux.ini", L"\\prn.ini",
                                L"\\good.ini", L"\\con\\inner.ini", L"\\nul.Key"}) {
        WriteBytes(std::filesystem::path(raw + name), SampleText);
    }
    WriteBytes(root / "keep.ini", "keep");
    auto env = IsolatedIn(root);
    WriteBytes(root / "machine-id", "0123456789abcdef0123456789abcdef\n");

    const auto walk = test::RunProgram(
        CRYPTBF_PROGRAM, {"encrypt", "--fallback-password", "-r", "rs"}, "", env, root);
    const std::string skipped = ": a name the system keeps for a device; skipped\r\n";
    for (const char* name :
         {"rs\\aux.ini", "rs\\con", "rs\\con.ini", "rs\\nul.ini", "rs\\prn.ini"}) {
        EXPECT_NE(walk.out.find(name + skipped), std::string::npos) << name << "\n" << walk.out;
    }
    EXPECT_NE(walk.out.find("rs\\good.ini"), std::string::npos) << walk.out;
    EXPECT_NE(walk.err.find("1 written, 5 skipped, 0 failed"), std::string::npos) << walk.err;

    const auto single =
        test::RunProgram(CRYPTBF_PROGRAM, {"decrypt", "rs\\nul.Key", "keep.ini"}, "", env, root);
    EXPECT_EQ(single.status, 1);
    EXPECT_EQ(ReadBytes(root / "keep.ini"), "keep");

    // Removed by their raw names: the folder's own removal would reach the devices.
    for (const auto& entry : std::filesystem::directory_iterator(raw)) {
        DeleteFileW(entry.path().wstring().c_str());
    }
    for (const auto& entry : std::filesystem::directory_iterator(raw + L"\\con")) {
        DeleteFileW(entry.path().wstring().c_str());
    }
    RemoveDirectoryW((raw + L"\\con").c_str());
}
#endif

// In a locale of another codeset the program's lines come out in it, and a password given in it
// keys the cipher as the same characters typed in a UTF-8 locale; plain text and JSON stay UTF-8.
// The command line's own texts follow the user's language (the locale variables on POSIX, the
// display language on Windows) when a catalog for it is installed; the window's lines on standard
// output stay as they are in every language.
TEST(CommandLine, OwnTextsInTheUsersLanguage) {
    struct LanguageCase {
        const char* name;
        std::map<std::string, std::string> env;
        bool russian;
    };
    const test::TempDir folder;
    const std::filesystem::path root = folder.Path();
    // An empty CRYPTBF_LOCALE_DIR: the catalogs beside the program, as installed.
    const std::string installed;
    const std::string none = (root / "no-catalogs").string();
#ifdef _WIN32
    // The display language is the session's (Russian in the test script's Wine): not the test's
    // to choose.
    const bool russianSession = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_RUSSIAN;
    const LanguageCase cases[] = {
        {"the display language", {{"CRYPTBF_LOCALE_DIR", installed}}, russianSession},
        {"no catalog", {{"CRYPTBF_LOCALE_DIR", none}}, false},
    };
#else
    const LanguageCase cases[] = {
        {"LANG", {{"LANG", "ru_RU.UTF-8"}}, true},
        {"LC_MESSAGES over LANG", {{"LANG", "C.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}}, true},
        {"LANGUAGE's list first", {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "fr:ru"}}, true},
        {"a language without a catalog", {{"LANG", "de_DE.UTF-8"}}, false},
        {"the C locale, whatever LANGUAGE says", {{"LC_ALL", "C"}, {"LANGUAGE", "ru"}}, false},
        {"no catalog", {{"LANG", "ru_RU.UTF-8"}, {"CRYPTBF_LOCALE_DIR", none}}, false},
    };
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto env = IsolatedIn(root);
        for (const char* name :
             {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "CRYPTBF_LOCALE_DIR"}) {
            env[name] = "";
        }
        for (const auto& [name, value] : c.env) {
            env[name] = value;
        }
        // Wrong usage, as our own grammar and as the parser's finds it.
        const struct {
            std::vector<std::string> args;
            std::string english;
            std::string russian;
        } usageErrors[] = {
            {{"frob"}, "unknown command 'frob'", "неизвестная команда 'frob'"},
            {{"get", "a.ini", "main"}, "KEY is required", "не указан KEY"},
            {{"view", "--password-file"},
             "--password-file needs a FILE after it",
             "после --password-file нужен FILE"},
        };
        for (const auto& usage : usageErrors) {
            const auto wrong = test::RunProgram(CRYPTBF_PROGRAM, usage.args, "", env, root);
            EXPECT_EQ(wrong.status, 2);
            ExpectText(wrong.err,
                       c.russian ? "cryptbf: error: " + usage.russian +
                                       "\ncryptbf: hint: запустите 'cryptbf --help' или 'cryptbf "
                                       "КОМАНДА --help'\n"
                                 : "cryptbf: error: " + usage.english + "\n" + UsageHint,
                       Match::Exact, "stderr");
        }

        const auto missing =
            test::RunProgram(CRYPTBF_PROGRAM, {"decrypt", "gone.Key", "gone.ini"}, "", env, root);
        EXPECT_EQ(missing.status, 1);
        ExpectText(missing.out, "gone.Key. Не удалось прочитать\n", Match::Exact, "stdout");
        ExpectText(missing.err,
                   std::string(c.russian ? "cryptbf: error: не удаётся прочитать "
                                         : "cryptbf: error: cannot read ") +
                       "gone.Key: " +
                       (c.russian ? test::SystemTextsHere().noSuchFileInRussian
                                  : test::SystemTextsHere().noSuchFile) +
                       "\n",
                   Match::Exact, "stderr");

        const auto help = test::RunProgram(CRYPTBF_PROGRAM, {"--help"}, "", env, root);
        ExpectText(help.out, c.russian ? "Использование: cryptbf" : "Usage: cryptbf",
                   Match::Contains, "stdout");
    }
}

// Runs the program in a 1251 locale and then in UTF-8 on the same sealed file. Names, passwords,
// values and report lines are converted at the program's edge, while file content is not, and the
// final decrypt shows that both locales lead to the same key.
TEST(CommandLine, LinesAndPasswordsInASingleByteLocale) {
#ifdef _WIN32
    GTEST_SKIP() << "a POSIX locale's codeset; the Windows transcripts cover the ANSI code page";
#else
    const test::TempDir folder;
    const std::filesystem::path root = folder.Path();
    // Compiled into the folder (as the Windows test script compiles its locale), so the test
    // needs nothing installed system-wide.
    const auto locales = root / "locales";
    // localedef writes its result into this folder but does not create missing parents of it.
    std::filesystem::create_directories(locales);
    // The exit status is not used, because localedef can report trouble and still write a usable
    // locale. Whether LC_CTYPE exists decides below.
    test::RunProgram("/usr/bin/localedef",
                     {"-i", "ru_RU", "-f", "CP1251", (locales / "ru_RU.CP1251").string()}, "", {},
                     root);
    if (!std::filesystem::exists(locales / "ru_RU.CP1251" / "LC_CTYPE")) {
        // The test depends on locale sources that a small system may lack. Without the locale the
        // program would run in another codeset, and the comparisons would fail for a reason that
        // has nothing to do with it.
        GTEST_SKIP() << "localedef could not compile ru_RU.CP1251 (locale sources missing)";
    }
    // Six letters in six bytes, where UTF-8 would take twelve. The same word is written in UTF-8
    // at the end of the test, and the two must lead to the same key.
    const std::string passwordIn1251 = "\xEF\xE0\xF0\xEE\xEB\xFC"; // "пароль"
    const auto common = IsolatedIn(root);
    auto cp1251 = common;
    // insert is enough here, because IsolatedIn sets neither name. It would not replace a value
    // already present. LOCPATH makes the C library find the locale compiled above.
    cp1251.insert({{"LOCPATH", locales.string()}, {"LC_ALL", "ru_RU.CP1251"}});
    auto utf8 = common;
    utf8.insert({"LC_ALL", "C.UTF-8"});
    // The plain text is UTF-8 although the locale is not, so an unwanted conversion on the way in
    // or out would change it visibly.
    WriteBytes(root / "a.ini", CyrillicText);
    // In 1251, like the locale. Runs that take the password from this file must open what was
    // sealed with the password from the variable, which compares the two sources with each other.
    WriteBytes(root / "pw.txt", passwordIn1251 + "\n");

    auto env = cp1251;
    env["PW"] = passwordIn1251;
    const auto sealed = test::RunProgram(
        CRYPTBF_PROGRAM, {"encrypt", "--password-env", "PW", "a.ini", "a.key"}, "", env, root);
    EXPECT_EQ(sealed.status, 0) << sealed.err;
    // "Файл a.ini успешно зашифрован как a.key" in 1251.
    EXPECT_EQ(sealed.out, "\xD4\xE0\xE9\xEB a.ini \xF3\xF1\xEF\xE5\xF8\xED\xEE "
                          "\xE7\xE0\xF8\xE8\xF4\xF0\xEE\xE2\xE0\xED \xEA\xE0\xEA a.key\n");

    // 0x98 is no character of 1251: a name holding it passes through both conversions (argument
    // in, line out) as the byte it is, and still names the file.
    const std::string oddName = "odd\x98.ini";
    // The byte string is used as the file name as it stands, since POSIX names are bytes. The name
    // is not valid UTF-8 either, so the program cannot handle it by treating it as ordinary text.
    WriteBytes(root / oddName, "x=1\r\n");
    const auto odd = test::RunProgram(CRYPTBF_PROGRAM,
                                      {"encrypt", "--password-file", "pw.txt", oddName, "odd.key"},
                                      "", cp1251, root);
    EXPECT_EQ(odd.status, 0) << odd.err;
    // The spaces on both sides make sure that the whole name stands in the line, without an added
    // or replaced character at either end.
    EXPECT_NE(odd.out.find(" " + oddName + " "), std::string::npos) << odd.out;

    // The file was sealed with the password from the variable and is opened here with the one from
    // pw.txt, in the same locale.
    const auto shown = test::RunProgram(
        CRYPTBF_PROGRAM, {"view", "--password-file", "pw.txt", "a.key"}, "", cp1251, root);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, CyrillicText) << "view's text is passed through unconverted";

    // One value in and out in the locale's codeset; the file keeps its own (1251 here too).
    env = cp1251;
    // A value of two words with a digit, given in the locale's codeset. It comes back twice: as
    // output of get, and as bytes inside the file.
    env["V"] = "\xE7\xED\xE0\xF7\xE5\xED\xE8\xE5 2"; // "значение 2"
    // Changing a copy leaves a.key as it was sealed, which the last step needs when it compares
    // the decrypted text with the original.
    std::filesystem::copy_file(root / "a.key", root / "c.key");
    // The key "other" is new in the section, so this adds a line and does not replace one. The
    // lines already there are UTF-8 and have to survive unchanged beside it.
    const auto set = test::RunProgram(
        CRYPTBF_PROGRAM,
        {"set", "--password-file", "pw.txt", "--value-env", "V", "c.key", "main", "other"}, "", env,
        root);
    EXPECT_EQ(set.status, 0) << set.err;
    const auto got = test::RunProgram(
        CRYPTBF_PROGRAM, {"get", "--password-file", "pw.txt", "c.key", "main", "other"}, "", cp1251,
        root);
    EXPECT_EQ(got.status, 0) << got.err;
    // get prints the value in the locale's codeset, so the bytes that went in through the variable
    // must come out again, followed by one line end.
    EXPECT_EQ(got.out, env["V"] + "\n");
    const auto plain = test::RunProgram(
        CRYPTBF_PROGRAM, {"view", "--password-file", "pw.txt", "c.key"}, "", cp1251, root);
    // The section is the last in the file, so the new line stands at the very end. It ends in CR
    // LF like its neighbours, though the value came from a variable without any line end.
    EXPECT_EQ(plain.out, CyrillicText + "other=" + env["V"] + "\r\n");

    // From here on the locale is UTF-8, and PW holds the same word in other bytes. If the
    // password's raw bytes went to the cipher, a.key would not open.
    env = utf8;
    env["PW"] = "пароль";
    const auto opened = test::RunProgram(
        CRYPTBF_PROGRAM, {"decrypt", "--password-env", "PW", "a.key", "b.ini"}, "", env, root);
    // The same kind of report line that came out in 1251 above, now in UTF-8. The exact comparison
    // also rules out the extra line about a password that did not fit.
    EXPECT_EQ(opened.out, "Файл a.key успешно расшифрован как b.ini\n");
    EXPECT_EQ(ReadBytes(root / "b.ini"), CyrillicText);
#endif
}

} // namespace
} // namespace cryptbf
