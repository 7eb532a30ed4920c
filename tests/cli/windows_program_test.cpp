// The Windows program where a test inside Wine cannot set the scene: as an unprivileged user in
// a folder the administrator owns, and on a terminal. Runs in a Russian set-up (ANSI code page
// 1251) when the Windows program is built and Wine is installed.
#include "file_test_support.h"
#include "sealed_file.h"
#include "temp_dir.h"
#include "wine_prefix.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::WriteBytes;

constexpr unsigned Nobody = 65534;
const std::string Password = "fleet-pw";
const std::string NewText = "[main]\r\nserver=10.0.0.2\r\n";

// A scene every user may enter, with the program, its password file and a machine identifier.
class Scene {
public:
    Scene() {
        using fs::perms;
        constexpr perms Shared = perms::owner_all | perms::group_read | perms::group_exec |
                                 perms::others_read | perms::others_exec;
        fs::permissions(Path(), Shared);
        fs::create_directories(Path() / "bin");
        fs::permissions(Path() / "bin", Shared);
        fs::copy_file(test::WindowsProgram(), Path() / "bin" / "cryptbf.exe");
        fs::permissions(Path() / "bin" / "cryptbf.exe", Shared);
        Readable("pw.txt", Password + "\n");
        Readable("machine-id", "0123456789abcdef0123456789abcdef\n");
    }

    const fs::path& Path() const { return m_dir.Path(); }
    fs::path Program() const { return Path() / "bin" / "cryptbf.exe"; }

    // A file every user may read (and, with writable, write) in a folder only root may change.
    void Readable(const std::string& name, const std::string& bytes, bool writable = false) const {
        const fs::path path = Path() / name;
        fs::create_directories(path.parent_path());
        WriteBytes(path, bytes);
        using fs::perms;
        fs::permissions(path,
                        writable ? perms::owner_read | perms::owner_write | perms::group_read |
                                       perms::group_write | perms::others_read | perms::others_write
                                 : perms::owner_read | perms::group_read | perms::others_read);
    }

    std::map<std::string, std::string> Environment(const std::string& store) const {
        return {{"CRYPTBF_STORE", (Path() / store).string()},
                {"CRYPTBF_MACHINE_ID_FILE", (Path() / "machine-id").string()}};
    }

private:
    test::TempDir m_dir;
};

class AsAnotherUser : public test::WineSuite {
protected:
    static void SetUpTestSuite() { Make(Nobody); }
};

// The usual layout under Program Files or ProgramData: the folder only readable by the users, one
// INI file that they may change. Its new content is written over it once it is complete; the
// folder gets no new file.
TEST_F(AsAnotherUser, AWritableFileInAFolderTheyMayNotChangeIsRewrittenInPlace) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* target;
        std::string before; // the target's bytes before the run
        std::string after;  // after it; the password's key opens a sealed one
        bool sealed;
    };
    const Case cases[] = {
        {"decrypt",
         {"decrypt", "--password-file", "pw.txt", "sealed.Key", "conf\\app.ini"},
         "conf/app.ini",
         "old",
         NewText,
         false},
        {"encrypt",
         {"encrypt", "--password-file", "pw.txt", "new.ini", "conf\\app.Key"},
         "conf/app.Key",
         test::Sealed("old", Password),
         NewText,
         true},
        {"set",
         {"set", "--password-file", "pw.txt", "--value-file", "value.txt", "conf\\app.Key", "main",
          "server"},
         "conf/app.Key",
         test::Sealed("[main]\r\nserver=10.0.0.1\r\n", Password),
         NewText,
         true},
        {"rekey",
         {"rekey", "--password-file", "new-pw.txt", "--old-password-file", "pw.txt",
          "conf\\app.Key"},
         "conf/app.Key",
         test::Sealed(NewText, Password),
         NewText,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene scene;
        scene.Readable("sealed.Key", test::Sealed(NewText, Password));
        scene.Readable("new.ini", NewText);
        scene.Readable("value.txt", "10.0.0.2\n");
        scene.Readable("new-pw.txt", "new-pw\n");
        scene.Readable(c.target, c.before, true);
        fs::create_directories(scene.Path() / "store");
        fs::permissions(scene.Path() / "store", fs::perms::all);

        const auto run =
            Wine().Run(scene.Program(), c.args, scene.Environment("store/store"), scene.Path());
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        const std::string expected =
            !c.sealed ? c.after
                      : test::Sealed(c.after, std::string(c.name) == "rekey" ? "new-pw" : Password);
        EXPECT_EQ(ReadBytes(scene.Path() / c.target), expected);
        EXPECT_EQ(test::FolderEntries(scene.Path() / "conf"),
                  std::vector<std::string>{fs::path(c.target).filename().string()});
    }
}

class OnAConsole : public test::WineSuite {
protected:
    static void SetUpTestSuite() { Make(); }
};

// A Russian terminal's console reads bytes in its own code page (866): the text of a file, in
// code page 1251 or in UTF-8, is handed to it as characters. Redirected, the bytes are the file's.
TEST_F(OnAConsole, TheTextOfAFileIsShownAsItsCharactersAndRedirectedAsItsBytes) {
    // "[main]" and "Имя=Значение" in code page 1251.
    const std::string ansi = "[main]\r\n\xC8\xEC\xFF=\xC7\xED\xE0\xF7\xE5\xED\xE8\xE5\r\n";
    const std::string shown = "[main]\nИмя=Значение\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        test::Streams streams;
        std::string out;
    };
    const Case cases[] = {
        {"view of a text in the code page",
         {"view", "--password-file", "pw.txt", "ansi.Key"},
         test::Streams::Terminal,
         shown},
        {"view of a text in UTF-8",
         {"view", "--password-file", "pw.txt", "utf8.Key"},
         test::Streams::Terminal,
         shown},
        {"get",
         {"get", "--password-file", "pw.txt", "ansi.Key", "main", "Имя"},
         test::Streams::Terminal,
         "Значение\n"},
        {"view redirected",
         {"view", "--password-file", "pw.txt", "ansi.Key"},
         test::Streams::Pipes,
         ansi},
    };
    const Scene scene;
    scene.Readable("ansi.Key", test::Sealed(ansi, Password));
    scene.Readable("utf8.Key", test::Sealed("\xEF\xBB\xBF[main]\r\nИмя=Значение\r\n", Password));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = Wine().Run(scene.Program(), c.args, scene.Environment("store"),
                                    scene.Path(), c.streams);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
    }
}

class InLinuxFolders : public test::WineSuite {
protected:
    static void SetUpTestSuite() { Make(); }
};

// A link back to a parent folder (Wine shows a Linux link as a reparse point, as Windows shows a
// junction) is not followed by a recursive run: one line, and the files below it are not sealed
// again and again.
TEST_F(InLinuxFolders, ARecursiveRunSkipsALinkToAFolderWithALine) {
    const Scene scene;
    scene.Readable("conf/a.ini", NewText, true);
    scene.Readable("conf/sub/b.ini", NewText, true);
    fs::create_directory_symlink("..", scene.Path() / "conf" / "sub" / "up");

    const auto run =
        Wine().Run(scene.Program(), {"encrypt", "-r", "--password-file", "pw.txt", "conf"},
                   scene.Environment("store"), scene.Path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("conf\\sub\\up: a link to a folder; not followed\r\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, "2 written, 1 skipped, 0 failed\r\n");
    EXPECT_EQ(test::FolderEntries(scene.Path() / "conf"),
              (std::vector<std::string>{"a.Key", "a.ini", "sub"}));
    EXPECT_EQ(test::FolderEntries(scene.Path() / "conf" / "sub"),
              (std::vector<std::string>{"b.Key", "b.ini", "up"}));
}

} // namespace
} // namespace cryptbf
