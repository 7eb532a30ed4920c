/*
 * Starts the child with posix_spawn, its standard streams joined to three pipes, and returns its
 * output and exit status. After the spawn the parent closes its copies of the child's ends, writes
 * the whole input, then polls both output pipes until each has ended. Only then does it wait for
 * the child, so the status is collected after the output.
 */
#include "run_program.h"
#include "spawn_arguments.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace cryptbf::test {

namespace {

struct Pipe {
    Pipe() {
        if (pipe2(fds.data(), O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void CloseRead() { Close(fds[0]); }
    void CloseWrite() { Close(fds[1]); }
    static void Close(int& fd) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    // -1 marks an end as closed, so an explicit close followed by the destructor closes each
    // descriptor once.
    std::array<int, 2> fds{-1, -1};
};

// A write may take only part of the bytes, so the loop drops what was taken and offers the rest.
void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t done = write(fd, bytes.data(), bytes.size());
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return; // the program closed its input early: what it read is what it got
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
}

} // namespace

ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::string& standardInput,
                      const std::map<std::string, std::string>& environment,
                      const std::filesystem::path& workingFolder) {
    const SpawnArguments spawn(program, args, environment);
    Pipe in;
    Pipe out;
    Pipe err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves the copies on 0, 1 and 2 without close-on-exec, while the O_CLOEXEC originals
    // vanish at the exec.
    posix_spawn_file_actions_adddup2(&actions, in.fds[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fds[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, spawn.Program(), &actions, &attributes, spawn.Argv(), spawn.Envp());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        throw std::runtime_error(std::string("cannot start ") + spawn.Program());
    }
    // While the parent held a write end of out or err, reading that pipe would never reach its
    // end.
    in.CloseRead();
    out.CloseWrite();
    err.CloseWrite();
    WriteAll(in.fds[1], standardInput);
    // Closing the write end is what lets the program see the end of its input.
    in.CloseWrite();

    ProgramRun run;
    std::array<pollfd, 2> watched{{{out.fds[0], POLLIN, 0}, {err.fds[0], POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&run.out, &run.err};
    int open = 2;
    while (open > 0) {
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0) {
                continue;
            }
            std::array<char, 4096> buffer{};
            const ssize_t got = read(watched[i].fd, buffer.data(), buffer.size());
            if (got > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // poll skips negative descriptors and sets their revents to 0, so a finished pipe
                // stays in its slot and the indexes still match sinks.
                watched[i].fd = -1;
                --open;
            }
        }
    }
    int waitStatus = 0;
    while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    // An exit with 3 gives 3; death by a signal gives -1.
    run.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    return run;
}

} // namespace cryptbf::test
