// What the command line does with targets that are not plain files in a folder the user owns,
// with inputs that are streams, with standard output that cannot take what is written, and with
// files larger than the memory the program may take. Each
// scene is a short shell script around the program, as a user would type it.
#include "cipher/envelope.h"
#include "container/protected_file.h"
#include "program_scene.h"
#include "run_program.h"
#include "sealed_file.h"
#include "temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::Sealed;
using test::WriteBytes;

const std::string SampleText = "[main]\nserver=10.0.0.1\n";
const std::string TestPassword = "right";

// A folder with the program's inputs: plain.ini, sealed.Key (under TestPassword), a machine
// identifier and room for the store.
struct Scene {
    test::TempDir dir;
    Scene() {
        test::WriteSceneMachineId(dir.Path());
        WriteBytes(dir.Path() / "plain.ini", SampleText);
        WriteBytes(dir.Path() / "sealed.Key", Sealed(SampleText, TestPassword));
    }
    fs::path operator/(const std::string& name) const { return dir.Path() / name; }

    // Runs script in the folder with sh; $P is the program.
    test::ProgramRun Run(const std::string& script,
                         const std::string& program = CRYPTBF_PROGRAM) const {
        auto environment = test::SceneEnvironment(dir.Path());
        environment.insert({{"P", program}, {"PW", TestPassword}, {"WRONG", "wrong"}});
        return test::RunProgram("/bin/sh", {"-c", script}, "", environment, dir.Path());
    }
};

bool IsRoot() {
    return ::geteuid() == 0;
}

// --- targets

struct WriteCommand {
    const char* name;
    const char* command; // written into the scripts as $CMD, with the target as its last word
    std::string result;  // what the target receives
};

const WriteCommand WriteCommands[] = {
    {"encrypt", "$P encrypt --password-env PW plain.ini", Sealed(SampleText, TestPassword)},
    {"decrypt", "$P decrypt --password-env PW sealed.Key", SampleText},
    // The wrong password fails; the stored server password opens the file (a whole-text write).
    {"decrypt with the stored key",
     "$P password set --password-env PW && $P decrypt --password-env WRONG sealed.Key", SampleText},
};

TEST(TargetKinds, WrittenIntoOrRefusedButNeverReplacedByAFile) {
    for (const WriteCommand& command : WriteCommands) {
        const std::string commandOn = std::string(command.command) + " ";
        SCOPED_TRACE(command.name);
        {
            SCOPED_TRACE("regular file");
            const Scene scene;
            WriteBytes(scene / "target", "old");
            EXPECT_EQ(scene.Run(commandOn + "target").status, 0);
            EXPECT_EQ(ReadBytes(scene / "target"), command.result);
        }
        {
            SCOPED_TRACE("symbolic link: the file it names is written, the link stays");
            const Scene scene;
            WriteBytes(scene / "real", "old");
            fs::create_symlink("real", scene / "target");
            EXPECT_EQ(scene.Run(commandOn + "target").status, 0);
            EXPECT_TRUE(fs::is_symlink(scene / "target"));
            EXPECT_EQ(ReadBytes(scene / "real"), command.result);
        }
        {
            SCOPED_TRACE("FIFO with a reader");
            const Scene scene;
            const auto result = scene.Run("mkfifo target && { cat target > got & } && " +
                                          commandOn + "target; s=$?; wait; exit $s");
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_TRUE(fs::is_fifo(scene / "target"));
            EXPECT_EQ(ReadBytes(scene / "got"), command.result);
        }
        if (IsRoot()) {
            SCOPED_TRACE("a null device");
            const Scene scene;
            ASSERT_EQ(::mknod((scene / "target").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
            EXPECT_EQ(scene.Run(commandOn + "target").status, 0);
            EXPECT_TRUE(fs::is_character_file(scene / "target"));
        }
        {
            SCOPED_TRACE("/dev/stdout appended to a file by the shell");
            const Scene scene;
            const auto result = scene.Run("{ echo header; " + commandOn +
                                          "/dev/stdout; echo footer; } > report 2>/dev/null");
            EXPECT_EQ(result.status, 0);
            const std::string report = ReadBytes(scene / "report");
            EXPECT_TRUE(report.starts_with("header\n")) << report;
            EXPECT_NE(report.find(command.result), std::string::npos) << report;
            EXPECT_TRUE(report.ends_with("footer\n")) << report;
        }
        {
            SCOPED_TRACE("folder: stays a folder (the command line writes into it)");
            const Scene scene;
            fs::create_directory(scene / "target");
            scene.Run(commandOn + "target");
            EXPECT_TRUE(fs::is_directory(scene / "target"));
        }
        {
            SCOPED_TRACE("socket: refused with its reason");
            const Scene scene;
            const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_GE(listener, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string path = (scene / "target").string();
            ASSERT_LT(path.size(), sizeof address.sun_path);
            path.copy(address.sun_path, path.size());
            ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address),
                      0);
            const auto result = scene.Run(commandOn + "target");
            ::close(listener);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out.substr(result.out.rfind("target")),
                      "target. Не удалось записать\n");
            EXPECT_TRUE(fs::is_socket(scene / "target"));
        }
    }
}

// edit reads the file more than once and rewrites it in place. A FIFO or a device is refused
// before the interruption hold starts: opening a FIFO with no writer would otherwise wait, deaf
// to Ctrl-C, for good.
TEST(TargetKinds, EditRefusesAPipeOrADeviceAtOnce) {
    const Scene scene;
    for (const std::string target : {"pipe.Key", "/dev/null"}) {
        SCOPED_TRACE(target);
        const auto result =
            scene.Run("[ -e pipe.Key ] || mkfifo pipe.Key; VISUAL=true timeout -s KILL 20 "
                      "$P edit --password-env PW " +
                      target);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_NE(result.err.find("Not a file but a device or a pipe"), std::string::npos)
            << result.err;
    }
    EXPECT_TRUE(fs::is_fifo(scene / "pipe.Key"));
}

TEST(TargetKinds, DashIsStandardInputAndOutput) {
    const Scene scene;
    auto run = scene.Run("$P decrypt --password-env PW sealed.Key -");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, SampleText); // the window's line goes to standard error
    EXPECT_NE(run.err.find("sealed.Key"), std::string::npos);

    run = scene.Run("$P view --password-env PW - < sealed.Key");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, SampleText);

    run = scene.Run("cat plain.ini | $P encrypt --password-env PW - out.Key");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(scene / "out.Key"), Sealed(SampleText, TestPassword));

    run = scene.Run("echo right | $P decrypt --password-stdin - out.ini < sealed.Key");
    EXPECT_EQ(run.status, 2);
}

// --- inputs that are streams

TEST(StreamInput, EveryKeyAttemptWorksOnTheBytesReadOnce) {
    {
        SCOPED_TRACE("wrong password, no stored key opens it: fails, the target stays");
        const Scene scene;
        WriteBytes(scene / "p.ini", "old");
        const auto run =
            scene.Run("cat sealed.Key | $P decrypt --password-env WRONG /dev/stdin p.ini");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out.find("успешно"), std::string::npos) << run.out;
        EXPECT_EQ(ReadBytes(scene / "p.ini"), "old");
    }
    {
        SCOPED_TRACE("wrong password, the stored key opens the piped bytes");
        const Scene scene;
        const auto run = scene.Run("$P password set --password-env PW && cat sealed.Key | "
                                   "$P decrypt --password-env WRONG /dev/stdin p.ini");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadBytes(scene / "p.ini"), SampleText);
    }
    {
        SCOPED_TRACE("check of a pipe and of a process substitution's descriptor");
        const Scene scene;
        const auto run = scene.Run("cat sealed.Key | $P check --password-env PW /dev/stdin && "
                                   "$P check --password-env PW /dev/fd/3 3< sealed.Key");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.find("not protected"), std::string::npos) << run.out;
    }
}

TEST(FolderWalk, TakesRegularFilesAndLinksToThemAndSaysWhatItSkips) {
    const Scene scene;
    const auto run = scene.Run("mkdir f && cp plain.ini f/a.ini && mkfifo f/b.ini && "
                               "ln -s a.ini f/c.ini && $P encrypt --password-env PW f");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("f/b.ini: not a regular file; skipped\n"), std::string::npos) << run.out;
    EXPECT_EQ(ReadBytes(scene / "f" / "a.Key"), Sealed(SampleText, TestPassword));
    EXPECT_EQ(ReadBytes(scene / "f" / "c.Key"), Sealed(SampleText, TestPassword));
    EXPECT_TRUE(fs::is_fifo(scene / "f" / "b.ini"));
    EXPECT_FALSE(fs::exists(scene / "f" / "b.Key"));
    EXPECT_NE(run.err.find("2 written, 1 skipped, 0 failed"), std::string::npos) << run.err;
}

// --- standard output

TEST(StandardOutput, AFailedWriteIsAnErrorAndAReaderGoneIsQuiet) {
    const Scene scene;
    struct OutputCase {
        const char* name;
        const char* script;
        int status;
        const char* err; // the start of standard error
    };
    const OutputCase cases[] = {
        {"view into a full device", "$P view --password-env PW sealed.Key > /dev/full", 1,
         "cryptbf: error: standard output: No space left on device"},
        {"check --json into a full device", "$P check --json sealed.Key > /dev/full", 1,
         "cryptbf: error: standard output: No space left on device"},
        // SIGPIPE ignored, as some parents leave it: the write fails with EPIPE instead.
        {"view into a pipe whose reader has gone",
         "trap '' PIPE; head -c 8000000 /dev/zero > big.ini && "
         "$P encrypt --password-env PW big.ini big.Key 2>/dev/null >/dev/null && "
         "{ $P view --password-env PW big.Key; echo $? > status; } | head -c 1 >/dev/null; "
         "exit $(cat status)",
         141, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = scene.Run(c.script);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
        if (std::string_view(c.err).empty()) {
            EXPECT_EQ(run.err, "");
        }
    }
}

TEST(FileSizeLimit, AWriteOverTheLimitFailsAsAWriteAndKeepsTheTarget) {
    const Scene scene;
    WriteBytes(scene / "big.ini", std::string(200000, 'x'));
    WriteBytes(scene / "out.Key", "old");
    const auto run =
        scene.Run("ulimit -f 16 && $P encrypt --password-env PW big.ini out.Key; echo $?");
    EXPECT_EQ(run.out, "out.Key. Не удалось записать\n1\n");
    EXPECT_EQ(ReadBytes(scene / "out.Key"), "old");
}

// --- files larger than the memory the program may take

// 40 MiB and 3 bytes of zeros: with the marker in front, whole blocks.
constexpr std::size_t LargeText = (std::size_t{40} << 20) + 3;
// Well below twice the text, above what the streams need (their buffers and threads' stacks).
const std::string MemoryLimitCommand = "ulimit -d 49152";

// LargeText sealed under key, put together block by block: every block alike ciphers alike, so
// nothing this large is ciphered here. The text is three zeros, then block (8 bytes) over and
// over; its last block is lastBlock when one is given.
void WriteLargeSealed(const fs::path& path, std::string_view key,
                      std::string_view block = std::string_view("\0\0\0\0\0\0\0\0", 8),
                      std::optional<std::string_view> lastBlock = std::nullopt) {
    const auto cipher = [&](std::string_view text) {
        std::string out;
        EncryptRaw(text, key, out);
        return out;
    };
    // Padded: the first block is the one wanted.
    const auto cipherBlock = [&](std::string_view text) {
        return cipher(text).substr(0, EnvelopeBlockSize);
    };
    std::ofstream file(path, std::ios::binary);
    file << CipherSignature << cipherBlock(std::string(EnvelopeMarker) + std::string(3, '\0'));
    std::string mebibyte;
    const std::string body = cipherBlock(block);
    for (std::size_t i = 0; i < (std::size_t{1} << 20) / EnvelopeBlockSize; ++i) {
        mebibyte += body;
    }
    for (std::size_t i = 0; i < (LargeText >> 20); ++i) {
        file << (lastBlock && i + 1 == (LargeText >> 20)
                     ? mebibyte.substr(0, mebibyte.size() - EnvelopeBlockSize)
                     : mebibyte);
    }
    // The last block with its padding (a text ending in 0x00 on a block's edge is padded with a
    // block of 0x01).
    file << (lastBlock ? cipher(*lastBlock) : cipherBlock(std::string(EnvelopeBlockSize, '\x01')));
}

bool AllZeros(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '\0'; });
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_SANITIZERS() GTEST_SKIP() << "the sanitizers' own memory exceeds the limit"
#else
#define SKIP_UNDER_SANITIZERS() (void)0
#endif

TEST(MemoryLimit, ALargeFileIsShownPieceByPiece) {
    SKIP_UNDER_SANITIZERS();
    const Scene scene;
    WriteLargeSealed(scene / "large.Key", TestPassword);
    auto run =
        scene.Run(MemoryLimitCommand + " && $P view --password-env PW large.Key > shown.ini");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string shown = ReadBytes(scene / "shown.ini");
    EXPECT_EQ(shown.size(), LargeText);
    EXPECT_TRUE(AllZeros(shown));
    // A wrong key is still told before anything is shown.
    run = scene.Run(MemoryLimitCommand + " && $P view --password-env WRONG large.Key > shown.ini");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadBytes(scene / "shown.ini"), "");
}

TEST(MemoryLimit, ALargeFileIsCheckedByItsFirstBlock) {
    SKIP_UNDER_SANITIZERS();
    const Scene scene;
    WriteLargeSealed(scene / "large.Key", TestPassword);
    auto run = scene.Run(MemoryLimitCommand + " && $P check --password-env PW large.Key");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "large.Key: protected; opens with the given password\n");
    run = scene.Run(MemoryLimitCommand + " && $P check --password-env WRONG large.Key");
    EXPECT_EQ(run.status, 1) << run.err;
    run = scene.Run(MemoryLimitCommand + " && $P check --require-protected large.Key");
    EXPECT_EQ(run.status, 0) << run.err;
}

// A value is looked for line by line as the text is deciphered: the one at the very end of a
// text of a million lines is found within the limit.
TEST(MemoryLimit, AValueIsFoundLineByLine) {
    SKIP_UNDER_SANITIZERS();
    const Scene scene;
    WriteLargeSealed(scene / "large.Key", TestPassword, "x=00000\n", "[S]\nk=v\n");
    auto run = scene.Run(MemoryLimitCommand + " && $P get --password-env PW large.Key S k");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "v\n");
    run = scene.Run(MemoryLimitCommand + " && $P get --password-env PW large.Key S missing");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, "cryptbf: error: no value [S] missing in large.Key\n");
}

// The editor's copy is written, compared and sealed again piece by piece.
TEST(MemoryLimit, ALargeFileIsEditedPieceByPiece) {
    SKIP_UNDER_SANITIZERS();
    const Scene scene;
    WriteLargeSealed(scene / "large.Key", TestPassword);
    WriteLargeSealed(scene / "expected.Key", TestPassword);
    WriteBytes(scene / "append.sh", "#!/bin/sh\nprintf x >> \"$1\"\n");
    ::chmod((scene / "append.sh").c_str(), 0755);
    auto run =
        scene.Run(MemoryLimitCommand + " && EDITOR=true $P edit --password-env PW large.Key");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("returned at once without changes"), std::string::npos) << run.err;
    EXPECT_TRUE(ReadBytes(scene / "large.Key") == ReadBytes(scene / "expected.Key"));
    run = scene.Run(MemoryLimitCommand +
                    " && EDITOR=./append.sh $P edit --password-env PW large.Key && " +
                    MemoryLimitCommand + " && $P view --password-env PW large.Key > shown.ini");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string shown = ReadBytes(scene / "shown.ini");
    EXPECT_EQ(shown.size(), LargeText + 1);
    EXPECT_TRUE(shown.ends_with('x'));
}

// A value is set line by line into a private copy, which is sealed again in pieces: the entry
// added after the last line of a million is read back, the same value leaves the file alone.
TEST(MemoryLimit, AValueIsSetLineByLine) {
    SKIP_UNDER_SANITIZERS();
    const Scene scene;
    WriteLargeSealed(scene / "large.Key", TestPassword, "x=00000\n", "[S]\nk=v\n");
    WriteLargeSealed(scene / "expected.Key", TestPassword, "x=00000\n", "[S]\nk=v\n");
    auto run = scene.Run(MemoryLimitCommand +
                         " && V=v $P set --password-env PW --value-env V large.Key S k");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "large.Key: [S] k already has this value; the file is left as it was\n");
    EXPECT_TRUE(ReadBytes(scene / "large.Key") == ReadBytes(scene / "expected.Key"));
    run = scene.Run(MemoryLimitCommand +
                    " && V=w $P set --password-env PW --value-env V large.Key S n && " +
                    MemoryLimitCommand + " && $P get --password-env PW large.Key S n && " +
                    MemoryLimitCommand + " && $P view --password-env PW large.Key > shown.ini");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "large.Key: [S] n added; sealed again under the key that opened it (password)\nw\n");
    const std::string shown = ReadBytes(scene / "shown.ini");
    EXPECT_EQ(shown.size(), LargeText + 4);
    EXPECT_TRUE(shown.ends_with("[S]\nk=v\nn=w\n"));
}

TEST(MemoryLimit, ALargeFileIsSealedAgainPieceByPiece) {
    SKIP_UNDER_SANITIZERS();
    const Scene scene;
    WriteLargeSealed(scene / "large.Key", TestPassword);
    WriteLargeSealed(scene / "expected.Key", "wrong");
    const auto run = scene.Run(MemoryLimitCommand +
                               " && $P rekey --old-password-env PW --password-env WRONG large.Key");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "large.Key: sealed under the new password (opened with the old password)\n");
    EXPECT_TRUE(ReadBytes(scene / "large.Key") == ReadBytes(scene / "expected.Key"));
}

TEST(LogOption, ALogThatCannotBeOpenedIsNamedOnce) {
    const Scene scene;
    auto run = scene.Run("$P --log missing/x.log view --password-env PW sealed.Key");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "cryptbf: warning: the log missing/x.log cannot be opened: No such file or "
                       "directory; its lines are not kept\n");
    fs::create_directory(scene / "folder");
    run = scene.Run("$P --log folder view --password-env PW sealed.Key");
    EXPECT_EQ(run.err, "cryptbf: warning: the log folder cannot be opened: Is a directory; its "
                       "lines go to " +
                           (scene / "Error2.log").string() + "\n");
}

// --- metadata, folders and other writers

TEST(ReplacedFile, KeepsItsAccessListAndExtendedAttributes) {
    const Scene scene;
    WriteBytes(scene / "p.ini", "old");
    ::chmod((scene / "p.ini").c_str(), 0640);
    auto run = scene.Run("setfacl -m g::---,u:nobody:r-- p.ini && getfacl -cp p.ini > before");
    ASSERT_EQ(run.status, 0) << run.err;
    const bool userAttributes =
        ::setxattr((scene / "p.ini").c_str(), "user.origin", "fleet", 5, 0) == 0;

    run = scene.Run("$P decrypt --password-env PW sealed.Key p.ini && getfacl -cp p.ini > after");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(scene / "p.ini"), SampleText);
    EXPECT_EQ(ReadBytes(scene / "after"), ReadBytes(scene / "before"));
    EXPECT_NE(ReadBytes(scene / "after").find("group::---"), std::string::npos);
    if (userAttributes) {
        char value[16] = {};
        EXPECT_EQ(::getxattr((scene / "p.ini").c_str(), "user.origin", value, sizeof value), 5);
        EXPECT_EQ(std::string(value), "fleet");
    } else {
        std::cout << "user attributes not supported here: only the access list was checked\n";
    }
}

// A copy of the program in a folder every user may read, for runs as another user.
std::string ProgramFor(const Scene& scene, const std::string& user) {
    const auto copy = scene / "bin" / "cryptbf";
    fs::create_directories(copy.parent_path());
    fs::copy_file(CRYPTBF_PROGRAM, copy, fs::copy_options::overwrite_existing);
    for (const auto& folder : {scene.dir.Path(), copy.parent_path()}) {
        ::chmod(folder.c_str(), 0755);
    }
    ::chmod(copy.c_str(), 0755);
    return "setpriv --reuid=" + user + " --regid=" + user + " --clear-groups " + copy.string();
}

TEST(ReadOnlyFolder, AWritableTargetIsWrittenInPlace) {
    if (!IsRoot()) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    const Scene scene;
    const std::string asNobody = ProgramFor(scene, "65534");
    fs::create_directory(scene / "conf"); // root's, 0755: nobody may not add a file
    ::chmod((scene / "conf").c_str(), 0755);
    WriteBytes(scene / "conf" / "app.ini", "old");
    ::chmod((scene / "conf" / "app.ini").c_str(), 0666);
    fs::create_directory(scene / "store");
    ::chmod((scene / "store").c_str(), 0777);
    ::chmod((scene / "sealed.Key").c_str(), 0644);
    ::chmod((scene / "machine-id").c_str(), 0644);

    const auto run = scene.Run(asNobody + " decrypt --password-env PW sealed.Key conf/app.ini", "");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(ReadBytes(scene / "conf" / "app.ini"), SampleText);
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(scene / "conf"), {}).size(), 1U);
}

TEST(ProtectedSymlinks, ALinkPlantedByAnotherUserInASharedFolderIsRefused) {
    std::ifstream setting("/proc/sys/fs/protected_symlinks");
    int enabled = 0;
    if (!(setting >> enabled) || enabled == 0) {
        GTEST_SKIP() << "fs.protected_symlinks is off here";
    }
    if (!IsRoot()) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    const Scene scene;
    ::chmod(scene.dir.Path().c_str(), 0755);
    fs::create_directory(scene / "shared");
    ::chmod((scene / "shared").c_str(), 01777);
    WriteBytes(scene / "victim.conf", "precious");
    auto run = scene.Run("setpriv --reuid=65534 --regid=65534 --clear-groups "
                         "ln -s ../victim.conf shared/out.ini");
    ASSERT_EQ(run.status, 0) << run.err;

    run = scene.Run("$P decrypt --password-env PW sealed.Key shared/out.ini");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadBytes(scene / "victim.conf"), "precious");
}

// --- runs of many files

// Whatever stops one file of a run (a store that cannot be used, a file that cannot be read) is
// that file's line and failure; the run goes on to its summary. A file named twice is done once.
TEST(RunOfManyFiles, EachFailureIsThatFilesLineAndTheRunGoesOn) {
    const Scene scene;
    WriteBytes(scene / "other.Key", Sealed(SampleText, "a key nobody holds"));
    fs::create_directory(scene / "store");
    WriteBytes(scene / "store" / "store.sqlite3", "not a database, but someone's file");

    const auto run = scene.Run(
        "$P decrypt --each --password-env PW sealed.Key other.Key missing.Key ./sealed.Key");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Файл sealed.Key успешно расшифрован как sealed.ini\n"
                       "other.Key. не удалось расшифровать указанным паролем\n"
                       "other.Key: the key store " +
                           (scene / "store" / "store.sqlite3").string() +
                           " cannot be used: file is not a database; not written\n"
                           "missing.Key. Не удалось прочитать\n");
    EXPECT_EQ(run.err, "cryptbf: error: cannot read missing.Key: No such file or directory\n"
                       "1 written, 0 skipped, 2 failed\n");
    EXPECT_EQ(ReadBytes(scene / "sealed.ini"), SampleText);
    EXPECT_FALSE(fs::exists(scene / "other.ini"));
}

// A folder of a recursive walk that cannot be listed is one failed entry; the rest is sealed.
TEST(RunOfManyFiles, AnUnreadableFolderIsOneFailedEntry) {
    if (!IsRoot()) {
        GTEST_SKIP() << "needs root to act as another user (root reads any folder)";
    }
    const Scene scene;
    const std::string asNobody = ProgramFor(scene, "65534");
    for (const auto* folder : {"conf", "conf/locked", "conf/z"}) {
        fs::create_directory(scene / folder);
        ::chmod((scene / folder).c_str(), 0777);
    }
    WriteBytes(scene / "conf" / "a.ini", SampleText);
    WriteBytes(scene / "conf" / "locked" / "b.ini", SampleText);
    WriteBytes(scene / "conf" / "z" / "c.ini", SampleText);
    ::chmod((scene / "conf" / "locked").c_str(), 0);
    ::chmod((scene / "machine-id").c_str(), 0644);

    const auto run = scene.Run(asNobody + " encrypt -r --password-env PW conf", "");
    ::chmod((scene / "conf" / "locked").c_str(), 0755);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Файл conf/a.ini успешно зашифрован как conf/a.Key\n"
                       "conf/locked: cannot list the folder: Permission denied\n"
                       "Файл conf/z/c.ini успешно зашифрован как conf/z/c.Key\n");
    EXPECT_EQ(run.err, "2 written, 0 skipped, 1 failed\n");
}

TEST(ConcurrentWriters, AllSucceedAndTheTargetIsOneCompleteVersion) {
    const Scene scene;
    // Two targets whose names share their first 70 characters, written at once with a third.
    const std::string prefix(70, 'p');
    // Every writer finds the target missing, or put in place by another one at any moment; one
    // that fails tells why on the script's standard error.
    const auto run =
        scene.Run("w() { out=$($P encrypt --password-env PW plain.ini \"$1\" 2>&1 >/dev/null) || "
                  "echo \"$1: exit $?: $out\" >&2; }; "
                  "i=0; while [ $i -lt 24 ]; do i=$((i+1)); "
                  "w one.Key & w " +
                  prefix + "_a.Key & w " + prefix + "_b.Key & done; wait");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(scene.dir.Path())) {
        if (entry.path().filename() != "store") {
            entries.push_back(entry.path().filename().string());
        }
    }
    std::sort(entries.begin(), entries.end());
    std::vector<std::string> expected{prefix + "_a.Key", prefix + "_b.Key", "machine-id",
                                      "one.Key",         "plain.ini",       "sealed.Key"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries, expected) << "no temporary file is left";
    for (const auto& name : {std::string("one.Key"), prefix + "_a.Key", prefix + "_b.Key"}) {
        EXPECT_EQ(ReadBytes(scene / name), Sealed(SampleText, TestPassword)) << name;
    }
}

} // namespace
} // namespace cryptbf
