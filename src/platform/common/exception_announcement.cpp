// The portable part of the exception tracking: the lists, the counted start and stop, and the
// message of an announced exception. Both platforms build with the Itanium C++ ABI (g++ and
// clang on Linux, g++ for Windows), whose catch test and demangler are used here.
#include "exception_announcement.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>

namespace cryptbf::platform {
namespace {

// Announcements under way on all threads. Counted rather than locked: an announcement holds no
// lock while its notifiers run, so a notifier that waits for a lock of its own (the logger's) never
// waits for a thread that holds that lock and is announcing an exception raised under it.
std::atomic<int> g_announcing{0};
// Held only to change the lists, or to read the ignore list; never while a notifier runs.
std::mutex g_listLock;

// The notifiers of one priority, in the order of registration. Fixed room, written under
// g_listLock and read without it: a fatal fault is announced from a signal handler, where no lock
// may be waited for and nothing allocated.
class NotifierList final {
public:
    void Add(ExceptionNotifier notifier) {
        const std::size_t count = m_count.load(std::memory_order_relaxed);
        if (count == m_entries.size()) {
            throw std::length_error("too many exception notifiers");
        }
        m_entries[count].store(notifier, std::memory_order_relaxed);
        m_count.store(count + 1, std::memory_order_release);
    }
    void CallEach(const RaisedException& exception) const {
        const std::size_t count = m_count.load(std::memory_order_acquire);
        for (std::size_t i = 0; i < count; ++i) {
            try {
                m_entries[i].load(std::memory_order_relaxed)(exception);
            } catch (...) {
                // A notifier's own failure must not replace the exception being raised.
            }
        }
    }

private:
    std::array<std::atomic<ExceptionNotifier>, 8> m_entries{};
    std::atomic<std::size_t> m_count{0};
};

NotifierList g_firstChain;
NotifierList g_normal;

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
    if (m_exception.type == nullptr) {
        return false; // a fault has no class to look up, and may be announced in a signal handler
    }
    const std::lock_guard lists(g_listLock);
    return IsIgnoredLocked(m_exception);
}

void Announcement::Notify() const {
    g_firstChain.CallEach(m_exception);
    g_normal.CallEach(m_exception);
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
    if (exception.type == nullptr) {
        return false;
    }
    const std::lock_guard lists(g_listLock);
    return IsIgnoredLocked(exception);
}

std::vector<std::string> LastExceptionTraceLines() {
    return TraceLines(LastExceptionTrace(), FrameDetail::Named);
}

void RegisterExceptionNotifier(ExceptionNotifier notifier, NotifierPriority priority) {
    const std::lock_guard lists(g_listLock);
    (priority == NotifierPriority::FirstChain ? g_firstChain : g_normal).Add(notifier);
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
