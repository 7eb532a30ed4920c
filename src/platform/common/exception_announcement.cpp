// The portable part of the exception tracking: the lists, the counted start and stop, and the
// message of an announced exception. Both platforms build with the Itanium C++ ABI (g++ and
// clang on Linux, g++ for Windows), whose catch test and demangler are used here.
#include "exception_announcement.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <thread>

namespace cryptbf::platform {
namespace {

// Announcements under way on all threads. Counted rather than locked: an announcement holds no
// lock while its notifiers run, so a notifier that waits for a lock of its own (the logger's) never
// waits for a thread that holds that lock and is announcing an exception raised under it.
std::atomic<int> g_announcing{0};
// The lists; held only to read or change them, never while a notifier runs.
std::mutex g_listLock;
std::vector<ExceptionNotifier> g_firstChain; // guarded by g_listLock
std::vector<ExceptionNotifier> g_normal;     // guarded by g_listLock

std::mutex g_controlLock;
int g_starts = 0; // guarded by g_controlLock
std::atomic<bool> g_active{false};

// Set while this thread announces: an exception raised meanwhile (in a notifier, or while the
// trace is formatted) is not announced again.
thread_local bool t_announcing = false;

// Guarded by g_listLock. Made on first use, so that a class listed during another file's static
// initialisation is kept.
std::vector<const std::type_info*>& IgnoredClasses() {
    static std::vector<const std::type_info*> ignored = detail::RuntimeIgnoredClasses();
    return ignored;
}

bool IsDerivedFrom(const std::type_info& base, const std::type_info& type, void* object) {
    // The runtime's own catch test: does a handler for base take an object of type?
    void* adjusted = object;
    return base.__do_catch(&type, &adjusted, 1);
}

bool IsIgnoredLocked(const RaisedException& exception) {
    if (exception.type == nullptr) {
        return false;
    }
    const auto& ignored = IgnoredClasses();
    return std::any_of(ignored.begin(), ignored.end(), [&](const std::type_info* listed) {
        return IsDerivedFrom(*listed, *exception.type, exception.object);
    });
}

} // namespace

namespace detail {

bool ShouldAnnounce() {
    return g_active.load(std::memory_order_acquire) && !t_announcing;
}

Announcement::ThreadMark::ThreadMark() {
    t_announcing = true;
    g_announcing.fetch_add(1);
}

Announcement::ThreadMark::~ThreadMark() {
    g_announcing.fetch_sub(1);
    t_announcing = false;
}

Announcement::Announcement(const RaisedException& exception) : m_exception(exception), m_mark() {}

Announcement::~Announcement() = default;

bool Announcement::Ignored() const {
    const std::lock_guard lists(g_listLock);
    return IsIgnoredLocked(m_exception);
}

void Announcement::Notify() const {
    std::vector<ExceptionNotifier> chain;
    {
        const std::lock_guard lists(g_listLock);
        chain = g_firstChain;
        chain.insert(chain.end(), g_normal.begin(), g_normal.end());
    }
    for (const ExceptionNotifier notifier : chain) {
        try {
            notifier(m_exception);
        } catch (...) {
            // A notifier's own failure must not replace the exception being raised.
        }
    }
}

} // namespace detail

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
    auto& ignored = IgnoredClasses();
    if (std::find(ignored.begin(), ignored.end(), &type) == ignored.end()) {
        ignored.push_back(&type);
    }
}

bool IsIgnoredException(const RaisedException& exception) {
    const std::lock_guard lists(g_listLock);
    return IsIgnoredLocked(exception);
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
    detail::InstallExceptionHooks();
    g_active.store(true, std::memory_order_release);
}

void StopExceptionTracking() {
    const std::lock_guard control(g_controlLock);
    if (g_starts == 0 || --g_starts != 0) {
        return;
    }
    g_active.store(false, std::memory_order_release);
    detail::RemoveExceptionHooks();
    // Wait for announcements under way on other threads (one on this thread, should a notifier
    // stop the tracking, is not waited for).
    const int own = t_announcing ? 1 : 0;
    while (g_announcing.load() > own) {
        std::this_thread::yield();
    }
}

} // namespace cryptbf::platform
