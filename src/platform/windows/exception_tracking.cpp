// Exception tracking on Windows: a vectored exception handler, which the system calls for every
// exception it dispatches in the process before any frame-based handler runs. g++ on 64-bit
// Windows raises each C++ throw as such an exception (its own code, 0x20474343), so the handler
// sees the thrown object before the unwinding and any catch begin; it also sees the hardware
// faults (access violations and the like) at the moment they happen.
#include "platform/exception_tracking.h"

#include "platform/common/exception_announcement.h"
#include "platform/windows/stack_trace.h"

#include <cstdint>
#include <unwind.h>
#include <windows.h>

namespace cryptbf::platform {
namespace {

// The exception code with which libgcc's SEH unwinder raises a throw ("GCC" and a phase byte);
// ExceptionInformation[0] is the _Unwind_Exception.
constexpr DWORD GccThrowCode = 0x20474343;
// The exception class that the C++ runtime puts in _Unwind_Exception: "GNUCC++" and 0 for a
// thrown object, 1 for one rethrown with std::rethrow_exception.
constexpr std::uint64_t GnuCxxClass = 0x474e5543432b2b00ULL;

// The C++ runtime's header in front of every thrown object, as the Itanium C++ ABI lays it out
// (the unwinder's header is its last member and the object follows it).
struct ThrownHeader {
    std::type_info* type;
    void (*destructor)(void*);
    void (*unexpectedHandler)();
    void (*terminateHandler)();
    ThrownHeader* next;
    int handlerCount; // 0 when thrown; negative while rethrown by `throw;`
    int handlerSwitchValue;
    const unsigned char* actionRecord;
    const unsigned char* languageSpecificData;
    _Unwind_Ptr catchTemp;
    void* adjustedPtr;
    _Unwind_Exception unwindHeader;
};

// Stands for an exception that the system dispatched and C++ cannot name (another language's
// runtime raised it).
struct UnspecifiedSystemException final {};

void* g_handler = nullptr; // guarded by the start and stop lock

void Announce(const RaisedException& exception, const CONTEXT& raisedAt, std::size_t skip) {
    const detail::Announcement announcement(exception);
    if (announcement.Ignored()) {
        return;
    }
    windows::CaptureThreadTrace(raisedAt, skip);
    announcement.Notify();
}

const char* FaultName(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
        return "Access violation";
    case EXCEPTION_IN_PAGE_ERROR:
        return "In-page error";
    case EXCEPTION_STACK_OVERFLOW:
        return "Stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        return "Illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION:
        return "Privileged instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
        return "Integer division by zero";
    case EXCEPTION_INT_OVERFLOW:
        return "Integer overflow";
    case EXCEPTION_DATATYPE_MISALIGNMENT:
        return "Misaligned data";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        return "Array bounds exceeded";
    default:
        return nullptr;
    }
}

// The thrown object of a g++ throw, or nothing for a rethrow (announced when first thrown) or
// for anything that is not a C++ object of this runtime.
bool ReadThrow(const EXCEPTION_RECORD& record, RaisedException& exception) {
    if (record.NumberParameters < 1 || record.ExceptionInformation[0] == 0) {
        return false;
    }
    auto* const unwind = reinterpret_cast<_Unwind_Exception*>(record.ExceptionInformation[0]);
    if (unwind->exception_class != GnuCxxClass) {
        return false; // a dependent exception (std::rethrow_exception) or a foreign one
    }
    auto* const header = reinterpret_cast<ThrownHeader*>(unwind + 1) - 1;
    if (header->handlerCount != 0) {
        return false;
    }
    exception.type = header->type;
    exception.object = header + 1;
    return true;
}

LONG CALLBACK OnException(EXCEPTION_POINTERS* pointers) {
    if (!detail::ShouldAnnounce() || pointers == nullptr || pointers->ExceptionRecord == nullptr ||
        pointers->ContextRecord == nullptr) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    RaisedException exception;
    std::size_t skip = 0;
    if (record.ExceptionCode == GccThrowCode) {
        if (!ReadThrow(record, exception)) {
            return EXCEPTION_CONTINUE_SEARCH;
        }
        // RaiseException, the unwinder's _Unwind_RaiseException and __cxa_throw lie between the
        // raising point and the throwing code.
        skip = 3;
    } else if (const char* name = FaultName(record.ExceptionCode); name != nullptr) {
        exception.source = ExceptionSource::FatalFault;
        exception.faultName = name;
    } else {
        return EXCEPTION_CONTINUE_SEARCH; // debugger notices, thread names and the like
    }
    try {
        Announce(exception, *pointers->ContextRecord, skip);
    } catch (...) {
        // Locking or copying failed; the exception itself goes on regardless.
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

const std::type_info& UnspecifiedSystemExceptionClass() {
    return typeid(UnspecifiedSystemException);
}

ExceptionTrace LastExceptionTrace() {
    return {windows::ThreadTraceFrames()};
}

std::vector<std::string> TraceLines(const ExceptionTrace& trace, FrameDetail detail) {
    return windows::FormatFrames(trace.frames, detail == FrameDetail::Named);
}

std::size_t WriteLastFaultTrace(std::span<char> text) noexcept {
    return windows::WriteFaultTrace(text);
}

namespace detail {

std::vector<const std::type_info*> RuntimeIgnoredClasses() {
    return {};
}

void InstallExceptionHooks() {
    windows::PrepareSymbols();
    // First in the list: the record is taken before any other handler can act on the exception.
    g_handler = AddVectoredExceptionHandler(1, OnException);
}

void RemoveExceptionHooks() {
    if (g_handler != nullptr) {
        RemoveVectoredExceptionHandler(g_handler);
        g_handler = nullptr;
    }
}

} // namespace detail

} // namespace cryptbf::platform
