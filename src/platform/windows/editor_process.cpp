#include "platform/editor_process.h"

#include "platform/windows/wide_text.h"

#include <string>
#include <windows.h>

namespace cryptbf::platform {

namespace {

// Set by the console's control handler (Ctrl-C, Ctrl-Break, closing the console, logoff and
// shutdown), which runs on a thread of its own.
HANDLE g_interrupted = nullptr;
// Set when the hold ends, that is once the holder has removed its secrets from the disk.
HANDLE g_released = nullptr;

BOOL WINAPI OnControl(DWORD event) {
    if (g_interrupted != nullptr) {
        SetEvent(g_interrupted);
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // Windows ends the process as soon as this returns, whatever it returns: it returns only
        // once the holder has wiped what it must (or Windows' own time limit ends it first).
        if (g_released != nullptr) {
            WaitForSingleObject(g_released, INFINITE);
        }
    }
    return TRUE; // handled: Ctrl-C and Ctrl-Break do not end the process under the holder's feet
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
    // Made once and kept for the life of the process: a handler thread may look at them late.
    if (g_interrupted == nullptr) {
        g_interrupted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        g_released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ResetEvent(g_interrupted);
    ResetEvent(g_released);
    SetConsoleCtrlHandler(OnControl, TRUE);
}

InterruptHold::~InterruptHold() {
    // A handler waiting for the close of the console may let the process end now.
    SetEvent(g_released);
    SetConsoleCtrlHandler(OnControl, FALSE);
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
    // Started held, and put in a job of its own before it runs: an interruption ends the editor
    // and every process it started (an editor that hands the file to a process of its own), so
    // that none goes on showing the plain text. An editor that ends by itself leaves what it
    // started running, as any program does.
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                       nullptr, nullptr, &startup, &process) == 0) {
        return {EditorEnd::NotStarted, -1};
    }
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    const bool inJob = job != nullptr && AssignProcessToJobObject(job, process.hProcess) != 0;
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    const HANDLE waited[] = {process.hProcess, g_interrupted};
    const DWORD which = WaitForMultipleObjects(2, waited, FALSE, INFINITE);
    EditorRun run{EditorEnd::Exited, -1};
    if (which == WAIT_OBJECT_0 + 1) {
        if (!inJob || TerminateJobObject(job, 1) == 0) {
            TerminateProcess(process.hProcess, 1);
        }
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
    if (job != nullptr) {
        CloseHandle(job);
    }
    return run;
}

} // namespace cryptbf::platform
