// Exception tracking on Linux. Every C++ throw passes through the runtime's __cxa_throw, which this
// file replaces: the program's own definition takes precedence over the C++ runtime's for every
// module of the process, records the exception and hands it on to the runtime's. The fatal
// signals get handlers that record the fault before the process ends.
//
// The replacement sits in the same object file as StartExceptionTracking, so that every program
// that starts the tracking links it, whatever the order of its libraries.
#include "platform/exception_tracking.h"

#include "exception_trace.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <exception>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace cryptbf::platform {
namespace {

using CxaThrow = void (*)(void*, std::type_info*, void (*)(void*));

// Only announcements take this lock (the tracking's lock); control and the lists use their own,
// so that a notifier may well register another one.
std::mutex g_announceLock;
std::mutex g_listLock;
std::vector<ExceptionNotifier> g_firstChain; // guarded by g_listLock
std::vector<ExceptionNotifier> g_normal;     // guarded by g_listLock
// The runtime's silent abort: the unwinding that ends a cancelled thread.
std::vector<const std::type_info*> g_ignored{&typeid(abi::__forced_unwind)}; // by g_listLock

std::mutex g_controlLock;
int g_starts = 0; // guarded by g_controlLock
std::atomic<bool> g_active{false};

// Set while this thread announces: an exception raised meanwhile (in a notifier, or while the
// trace is formatted) is not announced again.
thread_local bool t_announcing = false;

constexpr std::array<int, 5> FatalSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
std::array<struct sigaction, FatalSignals.size()> g_previousActions{};

// The handlers run here, so that a stack overflow can still be recorded. Big enough for the
// symbolisation that formats the record.
alignas(16) std::array<unsigned char, 256 * 1024> g_signalStack{};

class AnnouncementScope final {
public:
    AnnouncementScope() { t_announcing = true; }
    ~AnnouncementScope() { t_announcing = false; }
    AnnouncementScope(const AnnouncementScope&) = delete;
    AnnouncementScope& operator=(const AnnouncementScope&) = delete;
};

bool IsDerivedFrom(const std::type_info& base, const std::type_info& type, void* object) {
    // The runtime's own catch test: does a handler for base take an object of type?
    void* adjusted = object;
    return base.__do_catch(&type, &adjusted, 1);
}

bool IsIgnoredLocked(const RaisedException& exception) {
    if (exception.type == nullptr) {
        return false;
    }
    return std::any_of(g_ignored.begin(), g_ignored.end(), [&](const std::type_info* listed) {
        return IsDerivedFrom(*listed, *exception.type, exception.object);
    });
}

void CallNotifiers(const RaisedException& exception) {
    std::vector<ExceptionNotifier> chain;
    {
        const std::lock_guard lists(g_listLock);
        chain = g_firstChain;
        chain.insert(chain.end(), g_normal.begin(), g_normal.end());
    }
    for (const ExceptionNotifier notifier : chain) {
        try {
            notifier(exception);
        } catch (...) {
            // A notifier's own failure must not replace the exception being thrown.
        }
    }
}

// Runs the tracking's own capture and the notifiers for exception. `skip` counts the frames
// between the caller of this function and the code that raised the exception.
[[gnu::noinline]] void Announce(const RaisedException& exception, std::size_t skip) {
    const AnnouncementScope scope;
    const std::lock_guard lock(g_announceLock);
    {
        const std::lock_guard lists(g_listLock);
        if (IsIgnoredLocked(exception)) {
            return;
        }
    }
    // Frames to drop: this function and the caller's own ones.
    detail::CaptureThreadTrace(1 + skip);
    CallNotifiers(exception);
}

bool ShouldAnnounce() {
    return g_active.load(std::memory_order_acquire) && !t_announcing;
}

[[gnu::noinline]] void AnnounceThrow(void* object, const std::type_info* type) {
    if (!ShouldAnnounce()) {
        return;
    }
    RaisedException exception;
    exception.type = type;
    exception.object = object;
    try {
        // This function and __cxa_throw lie between Announce and the throwing code.
        Announce(exception, 2);
    } catch (...) {
        // Locking or copying failed; the throw itself goes on regardless.
    }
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
    // Recording takes locks and memory: should the dying code hold one of them, the alarm still
    // ends the process instead of leaving it hanging.
    ::alarm(10);
    if (ShouldAnnounce()) {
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

CxaThrow RuntimeThrow() {
    static const CxaThrow runtime = [] {
        void* const found = ::dlsym(RTLD_NEXT, "__cxa_throw");
        if (found == nullptr) {
            // Without the runtime's throw nothing can be thrown at all.
            static constexpr char message[] = "cryptbf: the C++ runtime's __cxa_throw is missing\n";
            [[maybe_unused]] const auto written =
                ::write(STDERR_FILENO, message, sizeof message - 1);
            std::abort();
        }
        return reinterpret_cast<CxaThrow>(found);
    }();
    return runtime;
}

} // namespace

std::string ExceptionMessage(const RaisedException& exception) {
    if (exception.source == ExceptionSource::FatalFault || exception.type == nullptr) {
        return exception.faultName != nullptr ? exception.faultName : "Fatal fault";
    }
    void* adjusted = exception.object;
    if (typeid(std::exception).__do_catch(exception.type, &adjusted, 1)) {
        return static_cast<const std::exception*>(adjusted)->what();
    }
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(exception.type->name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? std::string(readable.get())
                                   : std::string(exception.type->name());
}

void IgnoreExceptionClass(const std::type_info& type) {
    const std::lock_guard lists(g_listLock);
    if (std::find(g_ignored.begin(), g_ignored.end(), &type) == g_ignored.end()) {
        g_ignored.push_back(&type);
    }
}

bool IsIgnoredException(const RaisedException& exception) {
    const std::lock_guard lists(g_listLock);
    return IsIgnoredLocked(exception);
}

const std::type_info& UnspecifiedSystemExceptionClass() {
    return typeid(abi::__foreign_exception);
}

std::vector<std::string> LastExceptionTraceLines() {
    return detail::FormatThreadTrace();
}

void RegisterExceptionNotifier(ExceptionNotifier notifier, NotifierPriority priority) {
    const std::lock_guard lists(g_listLock);
    (priority == NotifierPriority::FirstChain ? g_firstChain : g_normal).push_back(notifier);
}

void StartExceptionTracking() {
    const std::lock_guard control(g_controlLock);
    if (++g_starts != 1) {
        return;
    }
    RuntimeThrow(); // resolved now, not during the first throw
    InstallSignalHandlers();
    g_active.store(true, std::memory_order_release);
}

void StopExceptionTracking() {
    const std::lock_guard control(g_controlLock);
    if (g_starts == 0 || --g_starts != 0) {
        return;
    }
    g_active.store(false, std::memory_order_release);
    RestoreSignalHandlers();
    // Wait for announcements under way on other threads.
    const std::lock_guard lock(g_announceLock);
}

} // namespace cryptbf::platform

// The runtime's entry point for every throw expression. The exception object is complete here, so
// its type and message can be recorded before the unwinding (and any handler) begins.
// Defined in the runtime's own namespace, as <cxxabi.h> declares it, so that the compiler takes it
// for the same function its throw expressions call.
namespace __cxxabiv1 {
extern "C" __attribute__((noreturn)) void __cxa_throw(void* object, std::type_info* type,
                                                      void (*destroy)(void*)) {
    cryptbf::platform::AnnounceThrow(object, type);
    cryptbf::platform::RuntimeThrow()(object, type, destroy);
    std::abort(); // the runtime's throw does not return
}
} // namespace __cxxabiv1
