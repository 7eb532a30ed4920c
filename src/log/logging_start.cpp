// Start and stop of logging: the process-wide logger and the exception tracking that feeds it.
#include "log/logger.h"
#include "platform/exception_tracking.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace cryptbf {
namespace {

// Serialises starts and stops; never taken by the notifier.
std::mutex g_control;
int g_starts = 0; // guarded by g_control
std::atomic<TLogEx*> g_log{nullptr};
// Notifications under way that may use the logger. The notifier counts itself in before it reads
// the reference; the stop clears the reference and then waits for the count to drop, so no
// announcement reaches a released logger. No lock is held while the notifier records: the logger's
// own lock is then the only one, and a thread that raises an exception while holding it (a write
// callback that throws) cannot wait for a thread that waits for it.
std::atomic<int> g_notifying{0};
thread_local bool t_notifying = false;

void NotifyLogger(const platform::RaisedException& exception) {
    struct Counted final {
        Counted() {
            g_notifying.fetch_add(1);
            t_notifying = true;
        }
        ~Counted() {
            t_notifying = false;
            g_notifying.fetch_sub(1);
        }
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;
    } const counted;
    if (TLogEx* const log = g_log.load()) {
        log->ExceptionNotifier(exception);
    }
}

} // namespace

TLogEx* GlobalLog() {
    return g_log.load(std::memory_order_acquire);
}

void StartLogging() {
    {
        const std::lock_guard control(g_control);
        if (++g_starts != 1) {
            return;
        }
        g_log.store(new TLogEx, std::memory_order_release);
    }
    // The tracking keeps its stack-trace options fixed (every exception, the whole stack).
    platform::StartExceptionTracking();
    // The notifier stays registered for the life of the process (the tracking keeps it); it finds
    // the logger of the current start through the reference.
    static std::once_flag registered;
    std::call_once(registered, [] {
        platform::RegisterExceptionNotifier(NotifyLogger, platform::NotifierPriority::Normal);
    });
    TLogEx::IgnoreExceptionClass(platform::UnspecifiedSystemExceptionClass());
}

void StopLogging() {
    {
        const std::lock_guard control(g_control);
        if (g_starts == 0 || --g_starts != 0) {
            return;
        }
        // Cleared first, so that GlobalLog yields none while the logger is released.
        TLogEx* const released = g_log.exchange(nullptr);
        const int own = t_notifying ? 1 : 0;
        while (g_notifying.load() > own) {
            std::this_thread::yield();
        }
        delete released;
    }
    platform::StopExceptionTracking();
}

} // namespace cryptbf
