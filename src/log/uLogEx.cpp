// Start and stop of logging: the process-wide logger and the exception tracking that feeds it.
#include "log/uLogEx.h"

#include "platform/exception_tracking.h"

#include <atomic>
#include <mutex>

namespace cryptbf {
namespace {

// Guards the logger's life: the notifier records only while holding it, and the stop clears the
// reference and releases the logger while holding it, so no announcement reaches a released
// logger. Re-entrant, so an exception raised on the stopping thread cannot deadlock.
std::recursive_mutex g_lifetime;
std::atomic<TLogEx*> g_log{nullptr};
int g_starts = 0; // guarded by g_lifetime

void NotifyLogger(const platform::RaisedException& exception) {
    const std::lock_guard lifetime(g_lifetime);
    if (TLogEx* const log = g_log.load(std::memory_order_acquire)) {
        log->ExceptionNotifier(exception);
    }
}

} // namespace

TLogEx* GlobalLog() {
    return g_log.load(std::memory_order_acquire);
}

void StartLogging() {
    {
        const std::lock_guard lifetime(g_lifetime);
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
        const std::lock_guard lifetime(g_lifetime);
        if (g_starts == 0 || --g_starts != 0) {
            return;
        }
        // Cleared first, so that GlobalLog yields none while the logger is released.
        TLogEx* const released = g_log.exchange(nullptr, std::memory_order_acq_rel);
        delete released;
    }
    platform::StopExceptionTracking();
}

} // namespace cryptbf
