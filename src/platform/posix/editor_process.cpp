#include "platform/editor_process.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace cryptbf::platform {

namespace {

bool IsInterruption(int signal) {
    return signal == SIGINT || signal == SIGTERM || signal == SIGHUP;
}

// Signals that end a process by their default action and that come from outside (a person, a
// session manager, a timer, another process). The faults a thread causes itself (SIGSEGV and the
// like) are not among them: blocked, they would end the process without its fault record.
bool EndsFromOutside(int signal) {
    switch (signal) {
    case SIGHUP:
    case SIGINT:
    case SIGQUIT:
    case SIGUSR1:
    case SIGUSR2:
    case SIGPIPE:
    case SIGALRM:
    case SIGTERM:
    case SIGSTKFLT:
    case SIGXCPU:
    case SIGXFSZ:
    case SIGVTALRM:
    case SIGPROF:
    case SIGIO:
    case SIGPWR:
        return true;
    default:
        return signal >= SIGRTMIN && signal <= SIGRTMAX;
    }
}

sigset_t g_formerMask;
// The signals held by the current hold: those of EndsFromOutside whose action is the default one
// (a signal the process ignores or handles itself is left to that), and SIGCHLD, so that the wait
// below wakes when the editor ends.
sigset_t g_held;
// A held signal other than an interruption, taken while the editor ran: the hold ends the process
// with it once the plain text is gone.
volatile sig_atomic_t g_endingSignal = 0;

sigset_t SignalsToHold() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        struct sigaction current {};
        if (EndsFromOutside(signal) && ::sigaction(signal, nullptr, &current) == 0 &&
            (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL) {
            sigaddset(&set, signal);
        }
    }
    return set;
}

// Waits up to the given milliseconds for a held signal; the signal, or 0 on time-out.
int WaitForSignal(int milliseconds) {
    const timespec timeout{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    const int signal = sigtimedwait(&g_held, nullptr, &timeout);
    return signal < 0 ? 0 : signal;
}

enum class ChildState { Running, Stopped, Ended };

// Whether the child has ended (status then says how) or was stopped (asked for with WUNTRACED).
ChildState Look(pid_t child, int& status, int options = 0) {
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG | options);
        if (done == child) {
            return WIFSTOPPED(status) ? ChildState::Stopped : ChildState::Ended;
        }
        if (done < 0 && errno == EINTR) {
            continue;
        }
        return ChildState::Running;
    }
}

// True with the status when the child has ended.
bool Reap(pid_t child, int& status) {
    return Look(child, status) == ChildState::Ended;
}

// Ends the editor and everything it started: the shell that runs the editor's command forks
// the editor itself, and ending the shell alone would leave the editor running, orphaned, with
// the plain text on the screen. The editor's process group is theirs alone (see RunEditor).
void StopChild(pid_t child) {
    int status = 0;
    kill(-child, SIGTERM);
    // A moment to save their state and go; then they are ended.
    bool reaped = false;
    for (int waited = 0; waited < 3000 && !reaped; waited += 100) {
        reaped = Reap(child, status);
        if (!reaped) {
            WaitForSignal(100);
        }
    }
    // Whatever of the group is left (a process that ignores SIGTERM, one the shell left behind).
    kill(-child, SIGKILL);
    if (!reaped) {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// The terminal this process runs in the foreground of, if any: the editor's group takes it over
// while it runs (a terminal editor in a group of its own must be the terminal's foreground group
// to read from it), and gives it back afterwards.
class ForegroundTerminal final {
public:
    ForegroundTerminal() : m_tty(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (m_tty >= 0 && tcgetpgrp(m_tty) != getpgrp()) {
            close(std::exchange(m_tty, -1)); // in the background: the terminal is not ours
        }
    }
    ~ForegroundTerminal() {
        GiveTo(getpgrp());
        if (m_tty >= 0) {
            close(m_tty);
        }
    }
    ForegroundTerminal(const ForegroundTerminal&) = delete;
    ForegroundTerminal& operator=(const ForegroundTerminal&) = delete;

    int Descriptor() const { return m_tty; }

    // Makes group the terminal's foreground group; from the background, where this would stop
    // the process, SIGTTOU is held for the moment.
    void GiveTo(pid_t group) const {
        if (m_tty < 0) {
            return;
        }
        sigset_t ttou;
        sigset_t former;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_BLOCK, &ttou, &former);
        tcsetpgrp(m_tty, group);
        sigprocmask(SIG_SETMASK, &former, nullptr);
    }

private:
    int m_tty;
};

// The editor was stopped from the terminal (Ctrl-Z): this process stops along with it, as the
// shell's job it is, with the terminal given back to that job; continued (fg), it gives the
// terminal to the editor again and continues it.
void StopAlong(pid_t child, const ForegroundTerminal& terminal) {
    if (terminal.Descriptor() < 0) {
        return; // stopped by someone else, without a terminal: it is theirs to continue
    }
    terminal.GiveTo(getpgrp());
    kill(0, SIGTSTP);
    terminal.GiveTo(child);
    kill(-child, SIGCONT);
}

} // namespace

std::string_view DefaultEditor() {
    return "vi";
}

InterruptHold::InterruptHold() {
    g_held = SignalsToHold();
    g_endingSignal = 0;
    sigprocmask(SIG_BLOCK, &g_held, &g_formerMask);
}

InterruptHold::~InterruptHold() {
    // The signal that stopped the editor ends the process now, as it would have then: its default
    // action, taken as soon as it is unblocked.
    if (const int ending = g_endingSignal; ending != 0) {
        ::raise(ending);
    }
    // Any other held signal the holder did not take is delivered now and ends the process.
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

    // The editor runs in a process group of its own, so that stopping it stops all it started;
    // on a terminal that group is the foreground one while it runs (keys typed, Ctrl-C too, are
    // the editor's), and this process gets the terminal back when it ends.
    const ForegroundTerminal terminal;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults = g_held;
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &g_formerMask);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (terminal.Descriptor() >= 0) {
        posix_spawn_file_actions_addtcsetpgrp_np(&actions, terminal.Descriptor());
    }
    pid_t child = 0;
    const int spawned = posix_spawn(&child, shell.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        return {EditorEnd::NotStarted, -1};
    }

    for (;;) {
        int status = 0;
        const ChildState state = Look(child, status, WUNTRACED);
        if (state == ChildState::Stopped) {
            StopAlong(child, terminal);
            continue;
        }
        if (state == ChildState::Ended) {
            // An editor ended by an interruption (Ctrl-C at an editor that takes it so) ends the
            // edit as one.
            const bool interrupted = WIFSIGNALED(status) && IsInterruption(WTERMSIG(status));
            if (hold.Interrupted() || interrupted) {
                return {EditorEnd::Interrupted, -1};
            }
            return {EditorEnd::Exited, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
        }
        const int signal = WaitForSignal(200);
        if (signal == 0 || signal == SIGCHLD) {
            continue;
        }
        // Any other held signal would have ended the process with the plain text left on disk:
        // the editor is stopped as for an interruption, and the hold ends the process with the
        // signal once the text is gone.
        if (!IsInterruption(signal)) {
            g_endingSignal = signal;
        }
        StopChild(child);
        return {EditorEnd::Interrupted, -1};
    }
}

} // namespace cryptbf::platform
