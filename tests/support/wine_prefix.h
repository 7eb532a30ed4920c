// The Windows program run from a Linux test under Wine, in a Wine prefix of the suite's own with
// the ANSI code page 1251 (a Russian locale compiled for it): for what a test inside Wine cannot
// set up (files of two systems, another user, a terminal). Linux only.
#pragma once

#include "run_program.h"
#include "temp_dir.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf::test {

// The Windows cryptbf.exe the suites run: $CRYPTBF_WINDOWS_PROGRAM when set (the one unpacked
// from the Windows package, say), else the build's (CRYPTBF_WINDOWS_PROGRAM).
std::filesystem::path WindowsProgram();

// How a run's standard streams are connected.
enum class Streams {
    Pipes,    // input, output and error are pipes
    Terminal, // a pseudo-terminal, as in a terminal window (output and error arrive together)
};

class WinePrefix final {
public:
    // Makes the prefix for this process's user, or for the user of that id (which needs root);
    // Unavailable() says why it could not be made.
    explicit WinePrefix(std::optional<unsigned> user = std::nullopt);
    // Stops the prefix's Wine server.
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    // Empty when the prefix is ready; else why not (no Windows program, no Wine, ...).
    const std::string& Unavailable() const { return m_unavailable; }

    // Runs program (a Windows program) with args in folder, as the prefix's user, with env on
    // top of the prefix's environment. On a terminal, its control sequences and carriage returns
    // are taken out of out, which then holds what the user reads.
    ProgramRun Run(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env,
                   const std::filesystem::path& folder, Streams streams = Streams::Pipes,
                   const std::string& standardInput = {}) const;

private:
    // The command as the prefix's user.
    std::vector<std::string> AsUser(std::vector<std::string> command) const;
    // The prefix's environment with env on top.
    std::map<std::string, std::string>
    Environment(const std::map<std::string, std::string>& env) const;
    ProgramRun Start(const std::vector<std::string>& command,
                     const std::map<std::string, std::string>& env,
                     const std::filesystem::path& folder, const std::string& standardInput) const;

    std::optional<unsigned> m_user;
    TempDir m_root;
    std::string m_unavailable;
};

// The fixture of a suite that runs the Windows program in a prefix of its own, made once for the
// suite (SetUpTestSuite calls Make); its tests are skipped where the prefix cannot be made.
class WineSuite : public ::testing::Test {
protected:
    static void Make(std::optional<unsigned> user = std::nullopt) {
        s_wine = std::make_unique<WinePrefix>(user);
    }
    static void TearDownTestSuite() { s_wine.reset(); }
    void SetUp() override {
        if (!s_wine->Unavailable().empty()) {
            GTEST_SKIP() << s_wine->Unavailable();
        }
    }
    static const WinePrefix& Wine() { return *s_wine; }

private:
    static inline std::unique_ptr<WinePrefix> s_wine;
};

} // namespace cryptbf::test
