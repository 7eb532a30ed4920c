// The key store is opened as its owner's: a command whose given password does the work never
// touches it (nor makes anything under HOME), and root running with another user's HOME (sudo -E,
// su -m) neither follows that user's links nor takes over, changes or makes anything there.
#include "program_scene.h"
#include "run_program.h"
#include "sealed_file.h"
#include "temp_dir.h"

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::WriteBytes;

const std::string Password = "given-password";
const std::string Plain = "[main]\r\nserver=10.0.0.1\r\n";

// A folder with a password file, a.ini and a.Key, where the program runs with HOME at home and
// the store where HOME puts it (neither CRYPTBF_STORE nor XDG_CONFIG_HOME).
struct Scene {
    test::TempDir dir;
    fs::path home = dir.Path() / "home";

    Scene() {
        test::WriteSceneMachineId(dir.Path());
        WriteBytes(dir.Path() / "pw", Password + "\n");
        WriteBytes(dir.Path() / "wrong", "not-the-password\n");
        WriteBytes(dir.Path() / "a.ini", Plain);
        WriteBytes(dir.Path() / "a.Key", test::Sealed(Plain, Password));
        fs::create_directories(home);
    }

    test::ProgramRun Run(const std::vector<std::string>& args) const {
        auto environment = test::SceneEnvironment(dir.Path());
        environment["CRYPTBF_STORE"] = "";
        environment["XDG_CONFIG_HOME"] = "";
        environment["HOME"] = home.string();
        return test::RunProgram(CRYPTBF_PROGRAM, args, "", environment, dir.Path());
    }

    std::vector<std::string> InHome() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(home)) {
            found.push_back(entry.path().lexically_relative(home).string());
        }
        return found;
    }
};

TEST(StoreOwner, AGivenPasswordThatDoesTheWorkLeavesTheStoreAlone) {
    const Scene scene;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"encrypt", "--password-file", "pw", "a.ini", "b.Key"},
          std::vector<std::string>{"decrypt", "--password-file", "pw", "a.Key", "b.ini"},
          std::vector<std::string>{"view", "--password-file", "pw", "a.Key"}}) {
        const auto run = scene.Run(args);
        EXPECT_EQ(run.status, 0) << args[0] << ": " << run.err;
    }
    EXPECT_EQ(scene.InHome(), std::vector<std::string>{}) << "something was made under HOME";
}

// Root with the HOME of a user (uid 64001) who has prepared it.
class RootWithAnotherHome : public testing::Test {
protected:
    static constexpr uid_t User = 64001;

    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root";
        }
        fs::create_directories(Folder());
        for (const fs::path& path : {m_scene.home, m_scene.home / ".config", Folder()}) {
            ASSERT_EQ(::chown(path.c_str(), User, User), 0);
        }
        // A file of root's that the user may not change.
        WriteBytes(Victim(), "root's own\n");
        ASSERT_EQ(::chmod(Victim().c_str(), 0644), 0);
    }

    fs::path Folder() const { return m_scene.home / ".config" / "cryptbf"; }
    fs::path Store() const { return Folder() / "store.sqlite3"; }
    fs::path Victim() const { return m_scene.dir.Path() / "victim"; }

    // The user's link at the store's place, to target.
    void LinkStoreTo(const fs::path& target) const {
        fs::create_symlink(target, Store());
        ASSERT_EQ(::lchown(Store().c_str(), User, User), 0);
    }

    Scene m_scene;
};

TEST_F(RootWithAnotherHome, TheStoreIsNotFollowedThroughTheUsersLink) {
    LinkStoreTo(Victim());
    // The given password opens the file: the store is not even looked at.
    const auto given = m_scene.Run({"decrypt", "--password-file", "pw", "a.Key", "out.ini"});
    EXPECT_EQ(given.status, 0) << given.err;
    // The stored keys are wanted: the store (in the user's folder) is refused, and said why.
    const auto stored = m_scene.Run({"decrypt", "--password-file", "wrong", "a.Key", "out2.ini"});
    EXPECT_EQ(stored.status, 1);
    EXPECT_NE(stored.err.find("belongs to another user; it is left as it is"), std::string::npos)
        << stored.err;

    struct stat info {};
    ASSERT_EQ(::stat(Victim().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644U) << "root's file was made owner-only";
    EXPECT_EQ(info.st_uid, 0U);
    EXPECT_EQ(ReadBytes(Victim()), "root's own\n");
}

TEST_F(RootWithAnotherHome, ALinkToNothingMakesNoStoreWhereItLeads) {
    const fs::path chosen = m_scene.dir.Path() / "chosen.sqlite3";
    LinkStoreTo(chosen);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"decrypt", "--password-file", "wrong", "a.Key", "out.ini"},
          std::vector<std::string>{"password", "set", "--password-file", "pw"}}) {
        const auto run = m_scene.Run(args);
        EXPECT_EQ(run.status, 1) << args[0] << ": " << run.err;
    }
    EXPECT_FALSE(fs::exists(chosen)) << "a store was made where the user's link leads";
}

TEST_F(RootWithAnotherHome, NothingIsMadeOrTakenOverInTheUsersFolders) {
    // Without any link: the store's folder is the user's, so root does not use it.
    const auto run = m_scene.Run({"decrypt", "--password-file", "wrong", "a.Key", "out.ini"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("belongs to another user"), std::string::npos) << run.err;
    fs::remove(Folder());
    // Nor is a folder of root's made inside the user's.
    const auto set = m_scene.Run({"password", "set", "--password-file", "pw"});
    EXPECT_EQ(set.status, 1) << set.err;
    EXPECT_FALSE(fs::exists(Folder())) << "root made a folder in the user's home";
    struct stat info {};
    ASSERT_EQ(::stat((m_scene.home / ".config").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, User);
}

// A user's own store is not followed through a link either: whatever it leads to is not the
// store's to change.
TEST(StoreOwner, AStoreThatIsALinkIsRefused) {
    const Scene scene;
    const fs::path folder = scene.home / ".config" / "cryptbf";
    fs::create_directories(folder);
    WriteBytes(scene.dir.Path() / "elsewhere", "not a store\n");
    fs::create_symlink(scene.dir.Path() / "elsewhere", folder / "store.sqlite3");
    const auto run = scene.Run({"password", "set", "--password-file", "pw"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("is a symbolic link, which is not followed"), std::string::npos)
        << run.err;
    EXPECT_EQ(ReadBytes(scene.dir.Path() / "elsewhere"), "not a store\n");
}

} // namespace
} // namespace cryptbf
