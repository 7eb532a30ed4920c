// password set on a machine whose identifier cannot be read (an empty /etc/machine-id, as in many
// containers): the password is stored, sealed under the built-in key that every installation
// knows, and standard error says so and where the identifier was looked for.
#include "program_scene.h"
#include "run_program.h"
#include "temp_dir.h"

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

TEST(PasswordSet, WithoutAMachineIdentifierItWarns) {
    const test::TempDir folder;
    const std::filesystem::path root = folder.Path();
    auto env = test::SceneEnvironment(root);
    env["PW"] = "server";
    for (const bool readable : {true, false}) {
        SCOPED_TRACE(readable ? "an identifier" : "an empty identifier file");
        test::WriteBytes(root / "machine-id", readable ? test::SceneMachineId : "");
        const auto set = test::RunProgram(
            CRYPTBF_PROGRAM, {"password", "set", "--password-env", "PW"}, "", env, root);
        EXPECT_EQ(set.status, 0) << set.err;
        EXPECT_EQ(set.out, "");
        const std::string warning =
            "cryptbf: warning: the server password is stored, but this machine's identifier cannot "
            "be read (" +
            (root / "machine-id").string() +
            ": missing, empty or unreadable): it is sealed under the built-in key, which every "
            "installation knows, not under this machine's";
        if (readable) {
            EXPECT_EQ(set.err, "");
        } else {
            EXPECT_NE(set.err.find(warning), std::string::npos) << set.err;
        }
    }
}

} // namespace
} // namespace cryptbf
