// Exception tracking on Linux. Every C++ throw passes through the runtime's __cxa_throw; the
// program's throw entry (throw_entry.h) records the exception there and hands it on to the
// runtime's. The fatal signals get handlers that record the fault before the process ends.
#include "platform/exception_tracking.h"

#include "exception_trace.h"
#include "platform/common/exception_announcement.h"
#include "throw_entry.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cxxabi.h>
#include <unistd.h>

namespace cryptbf::platform {
namespace {

constexpr std::array<int, 5> FatalSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
std::array<struct sigaction, FatalSignals.size()> g_previousActions{};

// The handlers run here, so that a stack overflow can still be recorded.
alignas(16) std::array<unsigned char, std::size_t{256} * 1024> g_signalStack{};

// Runs the tracking's own capture and the notifiers for exception. `skip` counts the frames
// between the caller of this function and the code that raised the exception.
[[gnu::noinline]] void Announce(const RaisedException& exception, std::size_t skip) {
    const detail::Announcement announcement(exception);
    if (announcement.Ignored()) {
        return;
    }
    // Frames to drop: this function and the caller's own ones.
    detail::CaptureThreadTrace(1 + skip);
    announcement.Notify();
}

const char* FaultName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "Access violation (SIGSEGV)";
    case SIGBUS:
        return "Bus error (SIGBUS)";
    case SIGILL:
        return "Illegal instruction (SIGILL)";
    case SIGFPE:
        return "Arithmetic fault (SIGFPE)";
    case SIGABRT:
        return "Abnormal termination (SIGABRT)";
    default:
        return "Fatal signal";
    }
}

void OnFatalSignal(int signal, siginfo_t*, void*) {
    const int savedErrno = errno;
    // The record allocates nothing and waits for no lock for long; a notifier of someone else's
    // might: the alarm then still ends the process instead of leaving it hanging.
    ::alarm(10);
    if (detail::ShouldAnnounce()) {
        RaisedException exception;
        exception.source = ExceptionSource::FatalFault;
        exception.faultName = FaultName(signal);
        try {
            // This handler and the kernel's signal trampoline lie between Announce and the fault.
            Announce(exception, 2);
        } catch (...) {
        }
    }
    // SA_RESETHAND has put the default action back: the pending signal ends the process as soon
    // as the handler returns (a synchronous fault would also repeat itself).
    ::raise(signal);
    errno = savedErrno;
}

void InstallSignalHandlers() {
    stack_t alternate{};
    alternate.ss_sp = g_signalStack.data();
    alternate.ss_size = g_signalStack.size();
    ::sigaltstack(&alternate, nullptr);

    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = static_cast<int>(SA_SIGINFO | SA_ONSTACK | SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < FatalSignals.size(); ++i) {
        ::sigaction(FatalSignals[i], &action, &g_previousActions[i]);
    }
}

void RestoreSignalHandlers() {
    for (std::size_t i = 0; i < FatalSignals.size(); ++i) {
        ::sigaction(FatalSignals[i], &g_previousActions[i], nullptr);
    }
}

} // namespace

const std::type_info& UnspecifiedSystemExceptionClass() {
    return typeid(abi::__foreign_exception);
}

ExceptionTrace LastExceptionTrace() {
    return {detail::ThreadTraceFrames()};
}

std::vector<std::string> TraceLines(const ExceptionTrace& trace, FrameDetail detail) {
    std::vector<std::string> lines;
    lines.reserve(trace.frames.size());
    for (const std::uintptr_t frame : trace.frames) {
        lines.push_back(detail::FormatFrame(frame, detail == FrameDetail::Named));
    }
    return lines;
}

std::size_t WriteLastFaultTrace(std::span<char> text) noexcept {
    return detail::WriteFaultTrace(text);
}

namespace detail {

[[gnu::noinline]] void AnnounceThrow(void* object, const std::type_info* type) {
    if (!ShouldAnnounce()) {
        return;
    }
    RaisedException exception;
    exception.type = type;
    exception.object = object;
    try {
        // This function and the throw entry lie between Announce and the throwing code.
        Announce(exception, 2);
    } catch (...) {
        // Locking or copying failed; the throw itself goes on regardless.
    }
}

std::vector<const std::type_info*> RuntimeIgnoredClasses() {
    // The runtime's silent abort: the unwinding that ends a cancelled thread.
    return {&typeid(abi::__forced_unwind)};
}

void InstallExceptionHooks() {
    RuntimeThrow(); // resolved now, not during the first throw
    KeepModuleList();
    InstallSignalHandlers();
}

void RemoveExceptionHooks() {
    RestoreSignalHandlers();
}

} // namespace detail

} // namespace cryptbf::platform
