#include "run_program.h"

#include <array>
#include <cwctype>
#include <stdexcept>
#include <thread>
#include <windows.h>

namespace cryptbf::test {

namespace {

std::wstring Wide(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

class Handle final {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return m_handle; }
    HANDLE* Out() { return &m_handle; }
    void Close() {
        if (m_handle != nullptr) {
            CloseHandle(m_handle);
            m_handle = nullptr;
        }
    }

private:
    HANDLE m_handle = nullptr;
};

// A pipe whose child end is inherited and whose parent end is not.
struct Pipe {
    enum class ChildEnd { Read, Write };
    explicit Pipe(ChildEnd childEnd) {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        if (!CreatePipe(read.Out(), write.Out(), &inherit, 0)) {
            throw std::runtime_error("CreatePipe failed");
        }
        SetHandleInformation((childEnd == ChildEnd::Read ? write : read).Get(), HANDLE_FLAG_INHERIT,
                             0);
    }
    Handle read;
    Handle write;
};

// One argument as the C run-time's parser (CommandLineToArgvW's rules) gives it back: quoted when
// it is empty or holds blanks or quotes; backslashes doubled only before a quote.
void AppendQuoted(std::wstring& commandLine, const std::wstring& argument) {
    if (!commandLine.empty()) {
        commandLine.push_back(L' ');
    }
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        commandLine += argument;
        return;
    }
    commandLine.push_back(L'"');
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        commandLine.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        commandLine.push_back(c);
    }
    commandLine.append(2 * backslashes, L'\\');
    commandLine.push_back(L'"');
}

std::wstring Upper(std::wstring text) {
    for (auto& c : text) {
        c = static_cast<wchar_t>(std::towupper(c));
    }
    return text;
}

// This process's environment with the given variables set on top (names compare without regard
// to case, as Windows compares them), as the sorted block CreateProcessW takes.
std::wstring EnvironmentBlock(const std::map<std::string, std::string>& overrides) {
    std::map<std::wstring, std::wstring> merged; // upper-case name -> "Name=value"
    if (wchar_t* strings = GetEnvironmentStringsW(); strings != nullptr) {
        for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
            const std::wstring text(entry);
            // Entries such as "=C:=C:\folder" keep their leading '='.
            const auto equals = text.find(L'=', 1);
            merged[Upper(text.substr(0, equals))] = text;
        }
        FreeEnvironmentStringsW(strings);
    }
    for (const auto& [name, value] : overrides) {
        const std::wstring wideName = Wide(name);
        merged[Upper(wideName)] = wideName + L"=" + Wide(value);
    }
    std::wstring block;
    for (const auto& [name, entry] : merged) {
        block += entry;
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

void WriteAll(HANDLE pipe, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD done = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 20));
        if (!WriteFile(pipe, bytes.data(), chunk, &done, nullptr) || done == 0) {
            return; // the program closed its input early: what it read is what it got
        }
        bytes.remove_prefix(done);
    }
}

void ReadAll(HANDLE pipe, std::string& sink) {
    std::array<char, 4096> buffer{};
    DWORD got = 0;
    while (ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) &&
           got > 0) {
        sink.append(buffer.data(), got);
    }
}

} // namespace

ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::string& standardInput,
                      const std::map<std::string, std::string>& environment,
                      const std::filesystem::path& workingFolder) {
    const std::wstring application = program.wstring();
    std::wstring commandLine;
    AppendQuoted(commandLine, application);
    for (const auto& arg : args) {
        AppendQuoted(commandLine, Wide(arg));
    }
    std::wstring block = EnvironmentBlock(environment);

    Pipe in(Pipe::ChildEnd::Read);
    Pipe out(Pipe::ChildEnd::Write);
    Pipe err(Pipe::ChildEnd::Write);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.read.Get();
    startup.hStdOutput = out.write.Get();
    startup.hStdError = err.write.Get();
    PROCESS_INFORMATION started{};
    // No console of its own, as a program started by a service or a scheduled task: --ask finds
    // no terminal, as under POSIX without a controlling terminal.
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS, block.data(),
                        workingFolder.wstring().c_str(), &startup, &started)) {
        throw std::runtime_error("cannot start " + program.string() + ": error " +
                                 std::to_string(GetLastError()));
    }
    const Handle process(started.hProcess);
    CloseHandle(started.hThread);
    in.read.Close();
    out.write.Close();
    err.write.Close();

    ProgramRun run;
    std::thread errorReader([&] { ReadAll(err.read.Get(), run.err); });
    std::thread inputWriter([&] {
        WriteAll(in.write.Get(), standardInput);
        in.write.Close();
    });
    ReadAll(out.read.Get(), run.out);
    inputWriter.join();
    errorReader.join();

    WaitForSingleObject(process.Get(), INFINITE);
    DWORD code = 0;
    run.status = GetExitCodeProcess(process.Get(), &code) ? static_cast<int>(code) : -1;
    return run;
}

} // namespace cryptbf::test
