// What the exception tracking of each operating system shares (internal to the tracking): the
// ignore list, the notifiers and their order, the counted start and stop, and the announcement of
// one exception under the tracking's lock. The platform file finds the exceptions, captures their
// stack traces and provides the hooks declared at the end.
#pragma once

#include "platform/exception_tracking.h"

#include <mutex>
#include <typeinfo>
#include <vector>

namespace cryptbf::platform::detail {

// Whether an exception raised now on the calling thread is to be announced: the tracking is on
// and the thread is not announcing one already.
bool ShouldAnnounce();

// Held while one exception is announced on the calling thread. Marks the thread (an exception
// raised meanwhile is not announced again) and counts the announcement as under way, which a stop
// waits for. Takes no lock: announcements on different threads run side by side.
class Announcement final {
public:
    explicit Announcement(const RaisedException& exception);
    ~Announcement();
    Announcement(const Announcement&) = delete;
    Announcement& operator=(const Announcement&) = delete;

    // The exception's class is on the ignore list: nothing is captured, no one is told.
    [[nodiscard]] bool Ignored() const;
    // Calls the notifiers, first chain first; a notifier's own failure is swallowed.
    void Notify() const;

private:
    struct ThreadMark final {
        ThreadMark();
        ~ThreadMark();
        ThreadMark(const ThreadMark&) = delete;
        ThreadMark& operator=(const ThreadMark&) = delete;
    };

    const RaisedException& m_exception;
    const ThreadMark m_mark;
};

// Provided by the platform file.
// Classes the runtime raises silently, on the ignore list from the start.
std::vector<const std::type_info*> RuntimeIgnoredClasses();
// Hooks the platform in when the first start begins the tracking, and out when the balancing
// stop ends it. Called under the start and stop lock.
void InstallExceptionHooks();
void RemoveExceptionHooks();

} // namespace cryptbf::platform::detail
