#include "platform/editor_process.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cryptbf::platform {

namespace {

// The signals that end a process by default and that a person or a session manager sends to stop
// one; SIGCHLD is held too so that the wait below wakes when the editor ends.
sigset_t HeldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) {
        sigaddset(&set, signal);
    }
    return set;
}

bool IsInterruption(int signal) {
    return signal == SIGINT || signal == SIGTERM || signal == SIGHUP;
}

sigset_t g_formerMask;

// Waits up to the given milliseconds for a held signal; the signal, or 0 on time-out.
int WaitForSignal(int milliseconds) {
    const sigset_t held = HeldSignals();
    const timespec timeout{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    const int signal = sigtimedwait(&held, nullptr, &timeout);
    return signal < 0 ? 0 : signal;
}

// True with the status when the child has ended.
bool Reap(pid_t child, int& status) {
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            return true;
        }
        if (done < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
}

void StopChild(pid_t child) {
    int status = 0;
    kill(child, SIGTERM);
    // A moment to save its state and go; then it is ended.
    for (int waited = 0; waited < 3000; waited += 100) {
        if (Reap(child, status)) {
            return;
        }
        WaitForSignal(100);
    }
    kill(child, SIGKILL);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

std::string_view DefaultEditor() {
    return "vi";
}

InterruptHold::InterruptHold() {
    const sigset_t held = HeldSignals();
    sigprocmask(SIG_BLOCK, &held, &g_formerMask);
}

InterruptHold::~InterruptHold() {
    // A held interruption the holder did not take is delivered now and ends the process.
    sigprocmask(SIG_SETMASK, &g_formerMask, nullptr);
}

bool InterruptHold::Interrupted() {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    bool interrupted = false;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (sigismember(&pending, signal) == 1) {
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, signal);
            const timespec now{0, 0};
            sigtimedwait(&one, nullptr, &now);
            interrupted = true;
        }
    }
    return interrupted;
}

EditorRun RunEditor(InterruptHold& hold, std::string_view editorCommand, std::string_view file) {
    if (hold.Interrupted()) {
        return {EditorEnd::Interrupted, -1};
    }
    // The command is the user's own shell text (it may carry arguments and quotes); the file is
    // handed over as "$1" and never becomes part of that text.
    std::string script = std::string(editorCommand) + " \"$1\"";
    std::string shell = "/bin/sh";
    std::string dashC = "-c";
    std::string name = "sh";
    std::string path(file);
    char* argv[] = {shell.data(), dashC.data(), script.data(), name.data(), path.data(), nullptr};

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults = HeldSignals();
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &g_formerMask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, shell.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        return {EditorEnd::NotStarted, -1};
    }

    for (;;) {
        int status = 0;
        if (Reap(child, status)) {
            if (hold.Interrupted()) {
                return {EditorEnd::Interrupted, -1};
            }
            return {EditorEnd::Exited, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
        }
        if (IsInterruption(WaitForSignal(200))) {
            StopChild(child);
            return {EditorEnd::Interrupted, -1};
        }
    }
}

} // namespace cryptbf::platform
