// Process-wide exception tracking: every exception is announced on the raising thread at the
// moment it is raised, before any handler runs, together with a stack trace of where it came from.
// On Linux that covers every C++ throw (caught or not) and the fatal signals; on Windows the
// exceptions the system dispatches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

namespace cryptbf::platform {

enum class ExceptionSource : std::uint8_t {
    Thrown,     // a C++ object was thrown
    FatalFault, // the process took a fault it will not survive (access violation, abort, ...)
};

// One announced exception. Valid only during the announcement.
struct RaisedException final {
    ExceptionSource source = ExceptionSource::Thrown;
    const std::type_info* type = nullptr; // the thrown object's type; nullptr for a fault
    void* object = nullptr;               // the thrown object; nullptr for a fault
    const char* faultName = nullptr;      // for a fault: what happened, e.g. "Access violation"
};

// what() of a thrown std::exception (or anything derived from it); the readable type name of
// any other thrown object; the fault's name for a fault.
std::string ExceptionMessage(const RaisedException& exception);

// The ignore list: exceptions of a listed class, or of a class derived from one, are announced to
// no notifier. The tracking lists the runtime's silent abort itself (the forced unwinding that
// ends a cancelled thread without an error).
void IgnoreExceptionClass(const std::type_info& type);
bool IsIgnoredException(const RaisedException& exception);

// The class that stands for an operating-system exception of no more specific kind: on Linux a
// foreign exception, raised by another language's runtime, which C++ cannot name.
const std::type_info& UnspecifiedSystemExceptionClass();

// The stack the tracking captured for the calling thread's most recent announced exception, as
// the bare return addresses, innermost first: cheap to take, named only when a trace is shown.
// Empty when none was captured.
struct ExceptionTrace final {
    std::vector<std::uintptr_t> frames;
};
ExceptionTrace LastExceptionTrace();

// How much a trace line tells of its frame.
enum class FrameDetail : std::uint8_t {
    ModuleOffset, // "module+0xOFFSET": from the loader's tables only, no debug information read
    Named,        // that, then the function and offset in it, "(file:line)" where known
};

// One line per frame of trace, innermost first. Naming reads the debug information, which costs
// tenths of a second and tens of megabytes the first time in a process: done only for a trace
// that is written out.
std::vector<std::string> TraceLines(const ExceptionTrace& trace, FrameDetail detail);

// TraceLines(LastExceptionTrace(), FrameDetail::Named).
std::vector<std::string> LastExceptionTraceLines();

// The same trace for a fatal fault, which may be announced where nothing can be allocated or
// waited for (a signal handler; a fault inside the allocator): each frame as its module and the
// offset in it only ("module+0xOFFSET"), followed by CR LF, written into text and cut at its end.
// Returns the count of bytes written. Modules are those loaded when the tracking started; a frame
// in one loaded later is written as "??+0xADDRESS".
std::size_t WriteLastFaultTrace(std::span<char> text) noexcept;

// The tracking's own capture runs as the first chain; notifiers of normal priority run after it,
// in the order of registration. Notifiers run under no lock of the tracking; an exception raised
// on a thread while a notifier runs on it is not announced. A notifier stays registered for the
// life of the process; there is room for eight of each priority (std::length_error beyond).
enum class NotifierPriority : std::uint8_t { FirstChain, Normal };
using ExceptionNotifier = void (*)(const RaisedException& exception);
void RegisterExceptionNotifier(ExceptionNotifier notifier, NotifierPriority priority);

// Counted: the first start begins capturing and announcing, the stop that balances it ends it.
// A stop without a start changes nothing.
void StartExceptionTracking();
void StopExceptionTracking();

} // namespace cryptbf::platform
