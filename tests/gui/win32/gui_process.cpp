/*
 * Starts the window program in its own process, finds its windows by process id, class and title,
 * and works its controls with window messages. Waiting for a window goes through one polling loop,
 * and nearly all messages through one sender with a time limit, so a stuck program becomes an
 * exception instead of a hung test. The process handle is owned from the start until Close or the
 * destructor releases it. A command that opens a message box must be pressed without waiting, then
 * the box is awaited, read and acknowledged, before the window is closed.
 */
#include "gui_process.h"

#include "gui/win32/control_ids.h"
#include "platform/windows/wide_text.h"

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace cryptbf::gui::win32::test {
namespace {

constexpr auto Patience = std::chrono::seconds(20);
// The same 20 seconds as Patience, in the milliseconds that SendMessageTimeoutW takes.
constexpr UINT MessageTimeoutMs = 20000;

HWND WaitFor(const std::function<HWND()>& find, std::string_view what) {
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    for (;;) {
        // An exception thrown by find passes straight through, which lets a search give up before
        // the deadline.
        if (const HWND found = find(); found != nullptr) {
            return found;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("gave up waiting for " + std::string(what));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A message to another process's window; fails rather than hangs when it does not answer.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    // A return of 0 means failure or timeout; the window's own answer comes back through result,
    // where 0 is a valid value.
    if (SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, MessageTimeoutMs,
                            &result) == 0) {
        throw std::runtime_error("the window did not answer message " + std::to_string(message));
    }
    return static_cast<LRESULT>(result);
}

std::wstring ClassName(HWND window) {
    std::wstring name(256, L'\0');
    // GetClassNameW returns the length without the terminator, so trimming to it makes comparison
    // with DialogClass exact.
    name.resize(static_cast<std::size_t>(
        GetClassNameW(window, name.data(), static_cast<int>(name.size()))));
    return name;
}

DWORD ProcessOf(HWND window) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    return processId;
}

std::vector<HWND> Descendants(HWND window) {
    std::vector<HWND> found;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM list) -> BOOL {
            // The API takes a plain function pointer, so the lambda captures nothing and gets the
            // vector through the LPARAM.
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The dialog class, which message boxes belong to.
constexpr std::wstring_view DialogClass = L"#32770";

} // namespace

GuiProcess::GuiProcess(const std::filesystem::path& folder, const std::wstring& argument) {
    std::wstring program(MAX_PATH, L'\0');
    program.resize(GetModuleFileNameW(nullptr, program.data(), MAX_PATH));
    program = std::filesystem::path(program).replace_filename(L"cryptbf-gui.exe").wstring();
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!argument.empty()) {
        commandLine += L" \"" + argument + L"\"";
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    // The command line is passed as a writable buffer because CreateProcessW may change it in
    // place. The null environment makes the program inherit this process's variables, test store
    // included.
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       folder.wstring().c_str(), &startup, &started) == 0) {
        throw std::runtime_error("cannot start " + platform::windows::Narrow(program));
    }
    CloseHandle(started.hThread);
    m_process = started.hProcess;
    m_processId = started.dwProcessId;

    // By its title, among the top-level windows of every program; message boxes carry the same
    // title and are told apart by their class. The window is shown once all its controls exist.
    const std::wstring title = platform::windows::Widen(form::WindowDesign.caption);
    m_window = WaitFor(
        [&]() -> HWND {
            // Each call continues after the window found last, so windows of other programs with
            // the same title are stepped over.
            for (HWND window = FindWindowExW(nullptr, nullptr, nullptr, title.c_str());
                 window != nullptr;
                 window = FindWindowExW(nullptr, window, nullptr, title.c_str())) {
                if (ProcessOf(window) == m_processId && ClassName(window) != DialogClass &&
                    IsWindowVisible(window) != FALSE) {
                    return window;
                }
            }
            // A zero timeout only asks whether the process has ended. A program that fails at
            // startup is reported at once instead of after 20 seconds.
            if (WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0) {
                throw std::runtime_error("the window program ended before showing its window");
            }
            return nullptr;
        },
        "the main window");
}

GuiProcess::~GuiProcess() {
    if (m_process == nullptr) {
        return;
    }
    if (WaitForSingleObject(m_process, 0) != WAIT_OBJECT_0) {
        TerminateProcess(m_process, 99);
        // TerminateProcess returns before the process is gone; waiting makes sure its files are
        // closed before the test goes on to remove its folder.
        WaitForSingleObject(m_process, INFINITE);
    }
    CloseHandle(m_process);
}

HWND GuiProcess::Control(std::string_view name) const {
    const int id = ControlId(name);
    // All descendants are searched, because GetDlgItem on the main window would miss controls that
    // sit inside a panel.
    for (const HWND child : Descendants(m_window)) {
        if (GetDlgCtrlID(child) == id) {
            return child;
        }
    }
    throw std::runtime_error("no control " + std::string(name));
}

std::string GuiProcess::Text(HWND window) const {
    // Windows hands no other process the text of a masked box; unmasked for the moment of reading,
    // it does (Wine hands it either way).
    if ((GetWindowLongPtrW(window, GWL_STYLE) & ES_PASSWORD) != 0) {
        const LRESULT mask = Send(window, EM_GETPASSWORDCHAR, 0, 0);
        Send(window, EM_SETPASSWORDCHAR, 0, 0);
        // Setting the mask character to 0 also clears ES_PASSWORD, so this second call takes the
        // ordinary path below. The mask is put back afterwards.
        std::string text = Text(window);
        Send(window, EM_SETPASSWORDCHAR, static_cast<WPARAM>(mask), 0);
        return text;
    }
    const auto length = static_cast<std::size_t>(Send(window, WM_GETTEXTLENGTH, 0, 0));
    // WM_GETTEXT counts the terminator in the buffer size but not in its result: for "abc" the
    // length is 3, the buffer 4 and the copied count 3.
    std::wstring text(length + 1, L'\0');
    const auto copied = static_cast<std::size_t>(
        Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
    text.resize(copied);
    return platform::windows::Narrow(text);
}

void GuiProcess::SetText(std::string_view control, std::string_view text) const {
    const std::wstring wide = platform::windows::Widen(text);
    // The system carries the text of WM_SETTEXT across to the other process, so a pointer into
    // this one works.
    Send(Control(control), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

void GuiProcess::Click(std::string_view button) const {
    // Sent, not posted, so it returns after the button's handler. A handler that opens a modal box
    // would hold it until the time limit.
    Send(Control(button), BM_CLICK, 0, 0);
}

void GuiProcess::ClickWithoutWaiting(std::string_view button) const {
    if (PostMessageW(Control(button), BM_CLICK, 0, 0) == 0) {
        throw std::runtime_error("cannot press " + std::string(button));
    }
}

HWND GuiProcess::WaitForMessageBox() const {
    struct Search {
        DWORD processId;
        HWND found;
    };
    return WaitFor(
        [&]() -> HWND {
            Search search{m_processId, nullptr};
            EnumWindows(
                [](HWND window, LPARAM state) -> BOOL {
                    auto& wanted = *reinterpret_cast<Search*>(state);
                    if (ProcessOf(window) == wanted.processId && ClassName(window) == DialogClass &&
                        IsWindowVisible(window) != FALSE) {
                        wanted.found = window;
                        // FALSE ends the enumeration, so the first match is kept.
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&search));
            return search.found;
        },
        "a message box");
}

std::string GuiProcess::MessageText(HWND box) const {
    // The message is the box's one label with text (the icon is a label without).
    std::string message;
    for (const HWND child : Descendants(box)) {
        if (lstrcmpiW(ClassName(child).c_str(), L"Static") == 0) {
            if (std::string text = Text(child); !text.empty()) {
                message += text;
            }
        }
    }
    return message;
}

void GuiProcess::Acknowledge(HWND box) const {
    const HWND ok = GetDlgItem(box, IDOK);
    if (ok == nullptr) {
        throw std::runtime_error("the message box has no OK button");
    }
    // Sent with the time limit, so an unresponsive box raises an exception.
    Send(ok, BM_CLICK, 0, 0);
}

DWORD GuiProcess::Close() {
    PostMessageW(m_window, WM_CLOSE, 0, 0);
    // Patience counts seconds, so this waits 20 * 1000 = 20000 milliseconds.
    if (WaitForSingleObject(m_process, static_cast<DWORD>(Patience.count()) * 1000) !=
        WAIT_OBJECT_0) {
        throw std::runtime_error("the window program did not end after its window was closed");
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(m_process, &exitCode);
    CloseHandle(m_process);
    // The null handle tells the destructor that nothing is left to end or close.
    m_process = nullptr;
    return exitCode;
}

} // namespace cryptbf::gui::win32::test
