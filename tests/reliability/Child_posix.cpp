/*
 * Starts a child process with posix_spawn and keeps its process id until it has been reaped. The
 * constructor builds the argument and environment arrays, spawns, and stores the id; Kill and Wait
 * then act on that id. The flag m_reaped, set once by Wait, guards them both and the destructor,
 * because a reaped id may be given to another process.
 */
#include "Child.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cryptbf::test {

Child::Child(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& environment,
             const std::filesystem::path& workingFolder) {
    std::vector<std::string> argStrings{program.string()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv only borrows these strings, so argStrings must not grow or be destroyed before
    // posix_spawn returns.
    for (auto& arg : argStrings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        // Splits at the first equals sign: "A=b=c" gives the name A and the value "b=c". An entry
        // with no equals sign becomes a name with an empty value.
        merged[text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    for (const auto& [name, value] : environment) {
        merged[name] = value;
    }
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : merged) {
        envStrings.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& entry : envStrings) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int fd : {0, 1, 2}) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    }
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, argStrings[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + argStrings[0]);
    }
    m_pid = pid;
}

Child::~Child() {
    if (!m_reaped) {
        // Without the kill, Wait would block until the child ended by itself.
        Kill();
        static_cast<void>(Wait());
    }
}

void Child::Kill() {
    if (!m_reaped) {
        ::kill(m_pid, SIGKILL);
    }
}

int Child::Wait() {
    if (m_reaped) {
        return m_status;
    }
    int waitStatus = 0;
    while (::waitpid(m_pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    m_reaped = true;
    m_status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    return m_status;
}

} // namespace cryptbf::test
