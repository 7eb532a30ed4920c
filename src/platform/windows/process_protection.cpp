#include "platform/process_protection.h"

#include <windows.h>

// mingw-w64's werapi.h does not compile (it uses HREPORT without declaring it): the one function
// used here, as the Windows SDK declares it (wer.dll, Windows Vista and later).
extern "C" __declspec(dllimport) HRESULT WINAPI WerSetFlags(DWORD flags);

namespace cryptbf::platform {

namespace {

// WER_FAULT_REPORTING_FLAG_NOHEAP of the Windows SDK's werapi.h: "do not collect heap information
// in the event of an application crash".
constexpr DWORD WerNoHeap = 0x1;

// The last resort for an exception nothing handled: the process ends at once with the
// exception's code. The system's own last resort, which this replaces, is the one that starts
// Windows Error Reporting and its dump; the exception tracking has already recorded the fault.
LONG WINAPI EndWithoutReport(EXCEPTION_POINTERS* exception) {
    ::TerminateProcess(::GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

void KeepSecretsOutOfDumps() noexcept {
    // No crash dialog, which would hold the process (and its memory) until someone answers it.
    ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    ::SetUnhandledExceptionFilter(EndWithoutReport);
    // Faults that skip the filter (a fail-fast, a corrupted heap) still reach the error
    // reporting: their report then leaves out the heap, where the passwords and plain text live.
    ::WerSetFlags(WerNoHeap);
}

} // namespace cryptbf::platform
