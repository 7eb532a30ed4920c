// Many writers of one file at once, through the program as users run it: runs of set side by
// side, and (in the edit scenes) a rekey, a set or a second edit while an editor is open. No run
// reports a change that is not in the file, and no change is undone by another.
#include "cipher/envelope.h"
#include "container/protected_file.h"
#include "program_scene.h"
#include "run_program.h"
#include "sealed_file.h"
#include "temp_dir.h"

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::WriteBytes;

const std::string Password = "fleet-password";

// A folder with a password file and a protected a.Key, where the program runs with a key store
// of its own.
class Scene {
public:
    explicit Scene(const std::string& text) {
        test::WriteSceneMachineId(m_dir.Path());
        WriteBytes(m_dir.Path() / "pw", Password + "\n");
        WriteBytes(m_dir.Path() / "a.Key", test::Sealed(text, Password));
    }

    test::ProgramRun Run(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& more = {}) const {
        auto environment = test::SceneEnvironment(m_dir.Path());
        for (const auto& [name, value] : more) {
            environment[name] = value;
        }
        return test::RunProgram(CRYPTBF_PROGRAM, args, "", environment, m_dir.Path());
    }

    // The text of a.Key opened with key; fails the test when key does not open it.
    std::string Text(const std::string& key = Password) const {
        const std::string file = ReadBytes(m_dir.Path() / "a.Key");
        std::string body;
        EXPECT_TRUE(StripSignature(file, body));
        std::string text;
        EXPECT_TRUE(DecryptText(body, key, text)) << "the key does not open a.Key";
        return text;
    }

    const fs::path& Path() const { return m_dir.Path(); }

private:
    test::TempDir m_dir;
};

// Each run of set adds a key of its own to one file, all at once: each says it did, and each key
// is there.
TEST(ManyWriters, SetsSideBySideKeepEveryValue) {
    for (const int runs : {20, 50}) {
        SCOPED_TRACE(std::to_string(runs) + " runs");
        const Scene scene("[main]\r\nserver=10.0.0.1\r\n");
        std::vector<test::ProgramRun> results(static_cast<std::size_t>(runs));
        std::vector<std::thread> threads;
        for (int run = 0; run < runs; ++run) {
            threads.emplace_back([&, run] {
                results[static_cast<std::size_t>(run)] =
                    scene.Run({"set", "--password-file", "pw", "--value-env", "VALUE", "a.Key",
                               "main", "k" + std::to_string(run)},
                              {{"VALUE", "v" + std::to_string(run)}});
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        const std::string text = scene.Text();
        EXPECT_NE(text.find("server=10.0.0.1\r\n"), std::string::npos);
        for (int run = 0; run < runs; ++run) {
            const auto& result = results[static_cast<std::size_t>(run)];
            const std::string key = "k" + std::to_string(run);
            EXPECT_EQ(result.status, 0) << key << ": " << result.err;
            EXPECT_NE(text.find("\r\n" + key + "=v" + std::to_string(run) + "\r\n"),
                      std::string::npos)
                << key << " is missing";
        }
    }
}

} // namespace
} // namespace cryptbf
