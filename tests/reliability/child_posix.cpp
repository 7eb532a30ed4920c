/*
 * Runs a child process through posix_spawn, with the argument and environment arrays supplied by
 * SpawnArguments. A successful start stores the process id, which Kill signals and Wait reaps;
 * after that m_reaped turns Kill into a no-op and makes Wait return the stored status.
 */
#include "child.h"
#include "spawn_arguments.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace cryptbf::test {

Child::Child(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& environment,
             const std::filesystem::path& workingFolder) {
    // A named local, so that it still exists while posix_spawn reads the arrays.
    const SpawnArguments spawn(program, args, environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int fd : {0, 1, 2}) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    }
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, spawn.Program(), &actions, nullptr, spawn.Argv(), spawn.Envp());
    posix_spawn_file_actions_destroy(&actions);
    // A throwing constructor runs no destructor, so kill is not reached with m_pid still at -1,
    // which would address many processes.
    if (spawned != 0) {
        throw std::runtime_error(std::string("cannot start ") + spawn.Program());
    }
    m_pid = pid;
}

Child::~Child() {
    if (!m_reaped) {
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
