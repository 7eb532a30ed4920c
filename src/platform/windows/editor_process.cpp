#include "platform/editor_process.h"

#include "platform/windows/wide_text.h"

#include <algorithm>
#include <string>
#include <utility>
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

// The first word of a command line (the program, quoted or not) and the rest after it.
std::pair<std::wstring, std::wstring> SplitProgram(const std::wstring& command) {
    const std::size_t start = command.find_first_not_of(L" \t");
    if (start == std::wstring::npos) {
        return {};
    }
    if (command[start] == L'"') {
        const std::size_t end = command.find(L'"', start + 1);
        if (end == std::wstring::npos) {
            return {command.substr(start + 1), {}};
        }
        return {command.substr(start + 1, end - start - 1), command.substr(end + 1)};
    }
    const std::size_t end = command.find_first_of(L" \t", start);
    return {command.substr(start, end == std::wstring::npos ? end : end - start),
            end == std::wstring::npos ? std::wstring() : command.substr(end)};
}

bool EndsWithNoCase(const std::wstring& text, std::wstring_view end) {
    return text.size() >= end.size() &&
           CompareStringOrdinal(text.c_str() + text.size() - end.size(),
                                static_cast<int>(end.size()), end.data(),
                                static_cast<int>(end.size()), TRUE) == CSTR_EQUAL;
}

// The program a name stands for, as cmd finds it: as named when it has an extension, else with
// each extension of PATHEXT (a batch file "code" is code.cmd); empty when there is none.
std::wstring FindProgram(const std::wstring& name) {
    const auto search = [](const std::wstring& file, const wchar_t* extension) {
        std::wstring found(MAX_PATH, L'\0');
        const DWORD length = SearchPathW(nullptr, file.c_str(), extension,
                                         static_cast<DWORD>(found.size()), found.data(), nullptr);
        found.resize(length > 0 && length < MAX_PATH ? length : 0);
        return found;
    };
    const auto lastPart = name.find_last_of(L"\\/");
    const bool hasExtension =
        name.find(L'.', lastPart == std::wstring::npos ? 0 : lastPart + 1) != std::wstring::npos;
    if (hasExtension) {
        if (std::wstring found = search(name, nullptr); !found.empty()) {
            return found;
        }
    }
    std::wstring extensions = L".COM;.EXE;.BAT;.CMD";
    if (const DWORD length = GetEnvironmentVariableW(L"PATHEXT", nullptr, 0); length > 1) {
        extensions.assign(length, L'\0');
        extensions.resize(GetEnvironmentVariableW(L"PATHEXT", extensions.data(), length));
    }
    for (std::size_t at = 0; at <= extensions.size();) {
        const std::size_t end = std::min(extensions.find(L';', at), extensions.size());
        const std::wstring extension = extensions.substr(at, end - at);
        if (!extension.empty()) {
            if (std::wstring found = search(name, extension.c_str()); !found.empty()) {
                return found;
            }
        }
        at = end + 1;
    }
    return {};
}

// A batch file gets the file's path through this variable of its environment: cmd expands
// %NAME% in its command line even between quotes, and what a variable holds it expands once,
// never again, so a path with '%' in it reaches the editor as it is.
constexpr wchar_t EditedFileVariable[] = L"CRYPTBF_EDITED_FILE";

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
    // more argument, quoted so that no character of its path can split or end it. A program is
    // started itself; a batch file (editors such as code are code.cmd) by cmd, which is given the
    // file's path so that it expands nothing in it.
    const std::wstring command = windows::Widen(editorCommand);
    const auto [name, arguments] = SplitProgram(command);
    const std::wstring program = FindProgram(name);
    if (program.empty()) {
        return {EditorEnd::NotStarted, -1};
    }
    const bool batch = EndsWithNoCase(program, L".bat") || EndsWithNoCase(program, L".cmd");
    std::wstring application = program;
    std::wstring commandLine = QuotedArgument(program) + arguments + L" ";
    if (batch) {
        SetEnvironmentVariableW(EditedFileVariable, windows::Widen(file).c_str());
        wchar_t system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        application = std::wstring(system) + L"\\cmd.exe";
        // /s: the quotes around the whole command are cmd's own; /d: no AutoRun commands.
        commandLine = L"cmd.exe /d /s /c \"" + commandLine + L"\"%" + EditedFileVariable + L"%\"\"";
    } else {
        commandLine += QuotedArgument(windows::Widen(file));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // Started held, and put in a job of its own before it runs: an interruption ends the editor
    // and every process it started (an editor that hands the file to a process of its own), so
    // that none goes on showing the plain text. An editor that ends by itself leaves what it
    // started running, as any program does.
    const BOOL started =
        CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                       CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(EditedFileVariable, nullptr); // the child has its copy
    if (started == 0) {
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
