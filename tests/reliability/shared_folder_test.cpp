// Files that several users share: a member of a file's group who may write it changes it, and
// the file stays its owner's, with its group and its permissions, as the README promises. Runs as
// two unprivileged users (setpriv), so only when the tests run as root.
#include "program_scene.h"
#include "run_program.h"
#include "sealed_file.h"
#include "temp_dir.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

namespace fs = std::filesystem;
using test::WriteBytes;

// Two users of one group: the owner of the file, and another member.
constexpr uid_t Owner = 64001;
constexpr uid_t Member = 64002;
constexpr gid_t Group = 64000;

const std::string Password = "shared-password";

class SharedFolder : public testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to act as two users";
        }
        // The folder is the group's (0775); the program and the scene's files are readable by all.
        ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0755), 0);
        fs::create_directories(Shared());
        ASSERT_EQ(::chown(Shared().c_str(), Owner, Group), 0);
        ASSERT_EQ(::chmod(Shared().c_str(), 0775), 0);
        m_program = m_dir.Path() / "cryptbf";
        fs::copy_file(CRYPTBF_PROGRAM, m_program);
        test::WriteSceneMachineId(m_dir.Path());
        WriteBytes(m_dir.Path() / "pw", Password + "\n");
        WriteBytes(m_dir.Path() / "value", "10.0.0.2\n");
        for (const char* name : {"pw", "value", "machine-id"}) {
            ASSERT_EQ(::chmod((m_dir.Path() / name).c_str(), 0644), 0);
        }
        WriteBytes(File(), test::Sealed("[main]\r\nserver=10.0.0.1\r\n", Password));
        ASSERT_EQ(::chown(File().c_str(), Owner, Group), 0);
        ASSERT_EQ(::chmod(File().c_str(), 0660), 0);
    }

    fs::path Shared() const { return m_dir.Path() / "shared"; }
    fs::path File() const { return Shared() / "a.Key"; }

    // The program as user, a member of the group, with a key store of the user's own.
    test::ProgramRun RunAs(uid_t user, const std::vector<std::string>& args) const {
        std::vector<std::string> words = {"--reuid=" + std::to_string(user),
                                          "--regid=" + std::to_string(user),
                                          "--groups=" + std::to_string(Group), m_program.string()};
        words.insert(words.end(), args.begin(), args.end());
        auto environment = test::SceneEnvironment(
            m_dir.Path(), fs::path("stores") / std::to_string(user) / "store.sqlite3");
        environment["HOME"] = "/nonexistent";
        return test::RunProgram("/usr/bin/setpriv", words, "", environment, Shared());
    }

private:
    test::TempDir m_dir;
    fs::path m_program;
};

TEST_F(SharedFolder, AGroupMembersSetKeepsTheFileItsOwners) {
    const auto set = RunAs(Member, {"set", "--password-file", "../pw", "--value-file", "../value",
                                    "a.Key", "main", "gateway"});
    ASSERT_EQ(set.status, 0) << set.err;

    struct stat info {};
    ASSERT_EQ(::stat(File().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, Owner);
    EXPECT_EQ(info.st_gid, Group);
    EXPECT_EQ(info.st_mode & 07777, 0660U);
    // Its owner still opens it, and finds the member's value there.
    const auto get = RunAs(Owner, {"get", "--password-file", "../pw", "a.Key", "main", "gateway"});
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(get.out, "10.0.0.2\n");
    // Nothing is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Shared())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"a.Key"});
}

} // namespace
} // namespace cryptbf
