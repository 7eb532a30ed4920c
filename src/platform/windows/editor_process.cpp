#include "platform/editor_process.h"

#include "platform/windows/wide_text.h"

#include <string>
#include <windows.h>

namespace cryptbf::platform {

namespace {

// Set by the console's control handler (Ctrl-C, Ctrl-Break, closing the console), which runs
// on a thread of its own.
HANDLE g_interrupted = nullptr;

BOOL WINAPI OnControl(DWORD) {
    if (g_interrupted != nullptr) {
        SetEvent(g_interrupted);
    }
    return TRUE; // handled: the process is not ended under the holder's feet
}

// The file as one argument of a command line, quoted as the C run-time parses it.
std::wstring QuotedArgument(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

} // namespace

std::string_view DefaultEditor() {
    return "notepad";
}

InterruptHold::InterruptHold() {
    g_interrupted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnControl, TRUE);
}

InterruptHold::~InterruptHold() {
    SetConsoleCtrlHandler(OnControl, FALSE);
    CloseHandle(g_interrupted);
    g_interrupted = nullptr;
}

bool InterruptHold::Interrupted() {
    if (WaitForSingleObject(g_interrupted, 0) != WAIT_OBJECT_0) {
        return false;
    }
    ResetEvent(g_interrupted);
    return true;
}

EditorRun RunEditor(InterruptHold& hold, std::string_view editorCommand, std::string_view file) {
    if (hold.Interrupted()) {
        return {EditorEnd::Interrupted, -1};
    }
    // The editor setting is a command line of its own (program and arguments); the file is one
    // more argument, quoted so that no character of its path can split or end it.
    std::wstring commandLine =
        windows::Widen(editorCommand) + L" " + QuotedArgument(windows::Widen(file));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process) == 0) {
        return {EditorEnd::NotStarted, -1};
    }
    CloseHandle(process.hThread);
    const HANDLE waited[] = {process.hProcess, g_interrupted};
    const DWORD which = WaitForMultipleObjects(2, waited, FALSE, INFINITE);
    EditorRun run{EditorEnd::Exited, -1};
    if (which == WAIT_OBJECT_0 + 1) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        ResetEvent(g_interrupted);
        run.end = EditorEnd::Interrupted;
    } else {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        run.exitCode = static_cast<int>(code);
        if (hold.Interrupted()) {
            run.end = EditorEnd::Interrupted;
        }
    }
    CloseHandle(process.hProcess);
    return run;
}

} // namespace cryptbf::platform
