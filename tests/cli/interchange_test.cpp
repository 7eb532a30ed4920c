// Files sealed by the Linux program open with the Windows program and the other way round, under
// a Cyrillic password (code page 1251 on both sides). Runs when the Windows program has been
// built (CRYPTBF_WINDOWS_PROGRAM, by default build/mingw's; the variable of that name in the
// environment, when set, names another, such as the one unpacked from the Windows package) and
// Wine is installed; the Windows program then runs in a Wine prefix of the test's own, removed at
// the end.
#include "run_program.h"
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

const std::string PlainIni = "[main]\r\nserver=10.0.0.1\r\nname=Терминал\r\n";

class Interchange : public test::WineSuite {
protected:
    static void SetUpTestSuite() { Make(); }

    // Runs the Linux or the Windows program in folder, with its key store there too.
    static test::ProgramRun Run(bool windows, const std::vector<std::string>& args,
                                const std::filesystem::path& folder) {
        const std::map<std::string, std::string> env{
            {"CRYPTBF_STORE", (folder / (windows ? "store-windows" : "store.sqlite3")).string()},
            {"CRYPTBF_MACHINE_ID_FILE", (folder / "machine-id").string()},
            {"HOME", folder.string()},
        };
        if (!windows) {
            return test::RunProgram(CRYPTBF_PROGRAM, args, "", env, folder);
        }
        return Wine().Run(test::WindowsProgram(), args, env, folder);
    }
};

TEST_F(Interchange, SealedOnOneSystemOpensOnTheOther) {
    struct Direction {
        const char* name;
        bool sealer; // true: Windows
    };
    for (const auto& direction : {Direction{"Linux seals, Windows opens", false},
                                  Direction{"Windows seals, Linux opens", true}}) {
        SCOPED_TRACE(direction.name);
        const test::TempDir dir;
        const auto& root = dir.Path();
        test::WriteBytes(root / "pw.txt", "Пароль-Ключ\n");
        test::WriteBytes(root / "a.ini", PlainIni);
        test::WriteBytes(root / "machine-id", "0123456789abcdef0123456789abcdef\n");

        const auto sealed =
            Run(direction.sealer, {"encrypt", "--password-file", "pw.txt", "a.ini", "a.key"}, root);
        ASSERT_EQ(sealed.status, 0) << sealed.out << sealed.err;
        const auto opened = Run(!direction.sealer,
                                {"decrypt", "--password-file", "pw.txt", "a.key", "b.ini"}, root);
        EXPECT_EQ(opened.status, 0) << opened.out << opened.err;
        EXPECT_EQ(test::ReadBytes(root / "b.ini"), PlainIni);

        // Sealing is deterministic: the other system seals the same bytes.
        const auto again = Run(!direction.sealer,
                               {"encrypt", "--password-file", "pw.txt", "a.ini", "c.key"}, root);
        ASSERT_EQ(again.status, 0) << again.out << again.err;
        EXPECT_EQ(test::ReadBytes(root / "c.key"), test::ReadBytes(root / "a.key"));
    }
}

} // namespace
} // namespace cryptbf
