#include "platform/terminal.h"

#include "iconv_text.h"
#include "platform/secure_wipe.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace cryptbf::platform {

namespace {

class TerminalHandle final {
public:
    // /dev/tty rather than standard input: the prompt works while standard input is redirected.
    TerminalHandle() : m_fd(open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)) {}
    ~TerminalHandle() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    TerminalHandle(const TerminalHandle&) = delete;
    TerminalHandle& operator=(const TerminalHandle&) = delete;

    int Fd() const { return m_fd; }

private:
    int m_fd;
};

// The terminal as it was before the echo went off, for the signal handler below.
int g_terminal = -1;
termios g_echoing{};

// Ctrl-C, a request to terminate or the terminal hanging up, while the echo is off: the terminal
// gets its echo back, then the signal ends the process as it would have (SA_RESETHAND has put the
// default action back; the signal raised again is delivered when the handler returns).
void RestoreAndEnd(int signal) {
    const int savedErrno = errno;
    ::tcsetattr(g_terminal, TCSANOW, &g_echoing);
    // The line the user was typing on is ended, as a shell's next prompt expects.
    static_cast<void>(::write(g_terminal, "\n", 1));
    ::raise(signal);
    errno = savedErrno;
}

constexpr std::array<int, 4> EndingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

class EchoOff final {
public:
    EchoOff(int fd, const termios& saved) : m_fd(fd), m_saved(saved) {
        g_terminal = fd;
        g_echoing = saved;
        struct sigaction restore {};
        restore.sa_handler = RestoreAndEnd;
        restore.sa_flags = static_cast<int>(SA_RESETHAND);
        sigemptyset(&restore.sa_mask);
        for (std::size_t i = 0; i < EndingSignals.size(); ++i) {
            ::sigaction(EndingSignals[i], nullptr, &m_former[i]);
            // A signal the process ignores (nohup) or handles itself is left to that.
            if ((m_former[i].sa_flags & SA_SIGINFO) == 0 && m_former[i].sa_handler == SIG_DFL) {
                ::sigaction(EndingSignals[i], &restore, nullptr);
            }
        }
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= static_cast<tcflag_t>(ECHONL);
        tcsetattr(m_fd, TCSAFLUSH, &quiet);
    }
    ~EchoOff() {
        tcsetattr(m_fd, TCSAFLUSH, &m_saved);
        for (std::size_t i = 0; i < EndingSignals.size(); ++i) {
            ::sigaction(EndingSignals[i], &m_former[i], nullptr);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int m_fd;
    termios m_saved;
    std::array<struct sigaction, EndingSignals.size()> m_former{};
};

void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t done = write(fd, text.data(), text.size());
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(done));
    }
}

} // namespace

std::optional<std::string> ReadLineWithoutEcho(std::string_view prompt) {
    const TerminalHandle terminal;
    termios saved{};
    if (terminal.Fd() < 0 || tcgetattr(terminal.Fd(), &saved) != 0) {
        return std::nullopt;
    }
    // In the terminal's codeset, as the program's other lines are.
    WriteAll(terminal.Fd(), posix::Utf8ToLocaleText(prompt));
    const EchoOff echoOff(terminal.Fd(), saved);
    std::string line;
    // Room for any password typed by hand; beyond it, AppendWiping moves the bytes read so far.
    line.reserve(256);
    for (;;) {
        char byte = 0;
        const ssize_t done = read(terminal.Fd(), &byte, 1);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0 || byte == '\n') {
            break;
        }
        AppendWiping(line, byte);
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

} // namespace cryptbf::platform
