// A password given by --password-env is taken out of the environment once read, and its bytes
// where the environment kept them are overwritten: nothing started later inherits it, and the
// process's memory of its environment no longer holds it.
#include "cli/command_line_run.h"
#include "isolated_store.h"
#include "log/logger.h"
#include "sealed_file.h"
#include "temp_dir.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

// The environment's own entry: putenv keeps this buffer as it is, as the system keeps the
// environment a process starts with.
char g_entry[] = "CRYPTBF_ENV_WIPE_PW=env-password-0123456789";
constexpr std::string_view EnvPassword = "env-password-0123456789";

TEST(PasswordEnvWiping, TheVariableIsOverwrittenAndRemovedOnceRead) {
    const test::TempDir dir;
    const test::IsolatedStore isolation(dir);
    const LoggingSession logging;
    test::WriteBytes(dir.Path() / "a.Key", test::Sealed("[main]\r\nk=v\r\n", EnvPassword));
    const std::string protectedFile = dir.File("a.Key");
    const std::string plainFile = dir.File("a.ini");
    const std::vector<std::vector<const char*>> runs{
        {"cryptbf", "decrypt", "--password-env", "CRYPTBF_ENV_WIPE_PW", protectedFile.c_str(),
         plainFile.c_str()},
        {"cryptbf", "get", "--password-env", "CRYPTBF_ENV_WIPE_PW", protectedFile.c_str(), "main",
         "k"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run[1]);
        std::memcpy(std::strchr(g_entry, '=') + 1, EnvPassword.data(), EnvPassword.size());
        ASSERT_EQ(::putenv(g_entry), 0);
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(cli::RunCommandLine(run, in, out, err), 0) << err.str();
        EXPECT_EQ(std::getenv("CRYPTBF_ENV_WIPE_PW"), nullptr);
        EXPECT_EQ(std::string_view(g_entry).find(EnvPassword), std::string_view::npos)
            << "the environment's bytes still hold the password: " << g_entry;
    }
}

} // namespace
} // namespace cryptbf
