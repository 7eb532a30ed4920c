// --ask on a real terminal: the program runs with a pseudo-terminal as its controlling terminal
// and standard streams, and the test types at it as a person would.
#include "cipher/envelope.h"
#include "container/protected_file.h"
#include "run_program.h"
#include "temp_dir.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::WriteBytes;

// The program on a new pseudo-terminal, in a folder with its own store, with env added to the
// test's environment.
class TerminalSession final {
public:
    TerminalSession(const fs::path& folder, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& env = {}) {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        const std::string slaveName = ::ptsname(m_master);
        // Kept open here so that the terminal's settings can be read after the program ends.
        m_slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        std::vector<std::string> argv{CRYPTBF_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> pointers;
        for (auto& argument : argv) {
            pointers.push_back(argument.data());
        }
        pointers.push_back(nullptr);
        const std::string store = (folder / "store" / "store.sqlite3").string();
        const std::string machineId = (folder / "machine-id").string();
        m_child = ::fork();
        if (m_child == 0) {
            // A session of its own, whose controlling terminal the slave becomes.
            ::setsid();
            const int terminal = ::open(slaveName.c_str(), O_RDWR);
            ::dup2(terminal, 0);
            ::dup2(terminal, 1);
            ::dup2(terminal, 2);
            ::setenv("CRYPTBF_STORE", store.c_str(), 1);
            ::setenv("CRYPTBF_MACHINE_ID_FILE", machineId.c_str(), 1);
            for (const auto& [name, value] : env) {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
            if (::chdir(folder.c_str()) == 0) {
                ::execv(pointers[0], pointers.data());
            }
            ::_exit(127);
        }
    }
    ~TerminalSession() {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            Wait();
        }
        ::close(m_slave);
        ::close(m_master);
    }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Reads what the program writes until prompt has appeared and the echo is off, so that what
    // is typed next is read as the answer (false after 10 s without it). What was seen up to the
    // prompt is dropped.
    bool WaitForPrompt(const std::string& prompt) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_seen.find(prompt) == std::string::npos || Echoes()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            ReadSome(20);
        }
        m_seen.erase(0, m_seen.find(prompt) + prompt.size());
        return true;
    }

    void Type(const std::string& keys) const {
        EXPECT_EQ(::write(m_master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    void Signal(int signal) const { ::kill(m_child, signal); }

    // The wait status, and what the program wrote to its terminal meanwhile. A program still
    // waiting for input after 10 s (a prompt nobody expected) is killed.
    int Wait() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (::waitpid(m_child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(m_child, SIGKILL);
            }
            ReadSome(50);
        }
        ReadSome(0);
        m_child = -1;
        return status;
    }
    const std::string& Seen() const { return m_seen; }

    bool Echoes() const {
        termios settings{};
        return ::tcgetattr(m_slave, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }

private:
    bool ReadSome(int milliseconds) {
        pollfd ready{m_master, POLLIN, 0};
        if (::poll(&ready, 1, milliseconds) <= 0) {
            return false;
        }
        char bytes[256];
        const ssize_t got = ::read(m_master, bytes, sizeof bytes);
        if (got <= 0) {
            return false;
        }
        m_seen.append(bytes, static_cast<std::size_t>(got));
        return true;
    }

    int m_master = -1;
    int m_slave = -1;
    pid_t m_child = -1;
    std::string m_seen;
};

struct Folder {
    test::TempDir dir;
    Folder() {
        WriteBytes(dir.Path() / "machine-id", "0123456789abcdef0123456789abcdef\n");
        WriteBytes(dir.Path() / "a.ini", "[main]\nserver=10.0.0.1\n");
        // A file sealed under an old password, and that password in a file for rekey.
        std::string envelope;
        EncryptText("[main]\nserver=10.0.0.1\n", "old-password", envelope);
        WriteBytes(dir.Path() / "b.key", std::string(CipherSignature) + envelope);
        WriteBytes(dir.Path() / "old.txt", "old-password\n");
    }
};

// Ctrl-C, a request to terminate, or the terminal hanging up at the prompt: the terminal echoes
// again, and the signal ends the program as it would have.
TEST(Prompt, TheTerminalEchoesAgainAfterAnInterruptionAtThePrompt) {
    const std::vector<std::pair<std::string, int>> interruptions{
        {"Ctrl-C", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    for (const auto& [name, signal] : interruptions) {
        SCOPED_TRACE(name);
        const Folder folder;
        WriteBytes(folder.dir.Path() / "a.key", "<crypt:bf>");
        TerminalSession session(folder.dir.Path(), {"decrypt", "--ask", "a.key"});
        ASSERT_TRUE(session.WaitForPrompt("Password: ")) << session.Seen();
        ASSERT_FALSE(session.Echoes());
        if (signal == SIGINT) {
            session.Type("\x03");
        } else {
            session.Signal(signal);
        }
        const int status = session.Wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(session.Echoes());
    }
}

// The bytes of a file, or nullopt when there is none.
std::optional<std::string> Contents(const fs::path& file) {
    return fs::exists(file) ? std::optional(ReadBytes(file)) : std::nullopt;
}

bool OpensWith(const fs::path& file, const std::string& password) {
    const std::string sealed = ReadBytes(file);
    std::string text;
    return sealed.starts_with(CipherSignature) &&
           DecryptText(sealed.substr(CipherSignature.size()), password, text) &&
           text == "[main]\nserver=10.0.0.1\n";
}

// A password that seals files or becomes the one in use is typed twice: two that differ change
// nothing, two that agree are the password used. Without a password option and with nothing
// stored, encrypt and rekey ask the same way rather than seal under the built-in password.
TEST(Prompt, APasswordForSealingIsAskedTwice) {
    struct Case {
        std::vector<std::string> arguments;
        std::string first;
        std::string second;
        std::string written; // the file the command writes
    };
    const std::vector<Case> cases{
        {{"encrypt", "--ask", "a.ini", "a.key"}, "Password: ", "Repeat the password: ", "a.key"},
        {{"encrypt", "a.ini", "a.key"}, "Password: ", "Repeat the password: ", "a.key"},
        {{"rekey", "--old-password-file", "old.txt", "b.key"},
         "New password: ",
         "Repeat the new password: ",
         "b.key"},
        {{"rekey", "--old-password-file", "old.txt", "--ask", "b.key"},
         "New password: ",
         "Repeat the new password: ",
         "b.key"},
        {{"password", "set", "--ask"},
         "New password: ",
         "Repeat the new password: ",
         "store/store.sqlite3"},
    };
    for (const Case& command : cases) {
        for (const std::string second : {"another-password", "one-password"}) {
            const bool agree = second == "one-password";
            SCOPED_TRACE(command.arguments.front() + (agree ? ", agreeing" : ", differing"));
            const Folder folder;
            const fs::path written = folder.dir.Path() / command.written;
            const auto before = Contents(written);
            TerminalSession session(folder.dir.Path(), command.arguments);
            ASSERT_TRUE(session.WaitForPrompt(command.first)) << session.Seen();
            session.Type("one-password\n");
            ASSERT_TRUE(session.WaitForPrompt(command.second)) << session.Seen();
            session.Type(second + "\n");
            const int status = session.Wait();
            if (!agree) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
                EXPECT_NE(session.Seen().find("cryptbf: error: the two passwords typed differ; "
                                              "nothing was changed"),
                          std::string::npos)
                    << session.Seen();
                EXPECT_EQ(Contents(written), before);
                continue;
            }
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << session.Seen();
            EXPECT_NE(Contents(written), before);
            if (command.written.ends_with(".key")) {
                EXPECT_TRUE(OpensWith(written, "one-password"));
            }
        }
    }
}

// Opening a file needs no second prompt: a wrong password cannot lock anything away.
TEST(Prompt, APasswordThatOnlyOpensIsAskedOnce) {
    const Folder folder;
    TerminalSession session(folder.dir.Path(), {"decrypt", "--ask", "b.key", "b.ini"});
    ASSERT_TRUE(session.WaitForPrompt("Password: ")) << session.Seen();
    session.Type("old-password\n");
    EXPECT_EQ(session.Wait(), 0) << session.Seen();
    EXPECT_EQ(ReadBytes(folder.dir.Path() / "b.ini"), "[main]\nserver=10.0.0.1\n");
}

// In a locale of a single-byte codeset the prompt comes in that codeset, as the program's other
// lines do, and the password typed in it opens what it sealed.
TEST(Prompt, ThePromptIsInTheTerminalsCodeset) {
    const Folder folder;
    const fs::path root = folder.dir.Path();
    const fs::path locales = root / "locales";
    fs::create_directories(locales);
    test::RunProgram("/usr/bin/localedef",
                     {"-i", "ru_RU", "-f", "CP1251", (locales / "ru_RU.CP1251").string()}, "", {},
                     root);
    if (!fs::exists(locales / "ru_RU.CP1251" / "LC_CTYPE")) {
        GTEST_SKIP() << "localedef could not compile ru_RU.CP1251 (locale sources missing)";
    }
    const std::string passwordIn1251 = "\xEF\xE0\xF0\xEE\xEB\xFC"; // "пароль"
    std::string envelope;
    EncryptText("[main]\nserver=10.0.0.1\n", passwordIn1251, envelope);
    WriteBytes(root / "c.key", std::string(CipherSignature) + envelope);

    TerminalSession session(root, {"decrypt", "--ask", "c.key", "c.ini"},
                            {{"LOCPATH", locales.string()},
                             {"LC_ALL", "ru_RU.CP1251"},
                             {"LANGUAGE", ""},
                             {"CRYPTBF_LOCALE_DIR", ""}});
    // "Пароль: " in 1251.
    ASSERT_TRUE(session.WaitForPrompt("\xCF\xE0\xF0\xEE\xEB\xFC: ")) << session.Seen();
    session.Type(passwordIn1251 + "\n");
    EXPECT_EQ(session.Wait(), 0) << session.Seen();
    EXPECT_EQ(ReadBytes(root / "c.ini"), "[main]\nserver=10.0.0.1\n");
}

} // namespace
} // namespace cryptbf
