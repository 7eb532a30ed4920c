#include "platform/terminal.h"

#include "platform/secure_wipe.h"

#include <cerrno>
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

class EchoOff final {
public:
    EchoOff(int fd, const termios& saved) : m_fd(fd), m_saved(saved) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= static_cast<tcflag_t>(ECHONL);
        tcsetattr(m_fd, TCSAFLUSH, &quiet);
    }
    ~EchoOff() { tcsetattr(m_fd, TCSAFLUSH, &m_saved); }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int m_fd;
    termios m_saved;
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
    WriteAll(terminal.Fd(), prompt);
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
