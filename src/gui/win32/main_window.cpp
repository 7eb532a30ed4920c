#include "main_window.h"

#include "app/window_errors.h"
#include "app/window_placement.h"
#include "control_ids.h"
#include "dpi.h"
#include "output_pane.h"
#include "platform/system_error.h"
#include "platform/wide_text.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <shellapi.h>
#include <stdexcept>
#include <utility>

namespace cryptbf::gui::win32 {
namespace {

// The first file of a drop (a drop of several fills the boxes from the first); empty when the
// drop names none.
std::wstring FirstDroppedFile(HDROP drop) {
    const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    if (length == 0) {
        return {};
    }
    std::wstring file(length + 1, L'\0');
    const UINT copied = DragQueryFileW(drop, 0, file.data(), length + 1);
    file.resize(copied);
    return file;
}

constexpr wchar_t PanelClass[] = L"cryptbfPanel";
constexpr DWORD MainStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

// The designed face is a bitmap face that cannot grow with the resolution and outside Russian
// systems holds no Cyrillic. "MS Shell Dlg" is the system's alias for its scalable successor
// (another dialog face where that one is missing) and carries Cyrillic everywhere.
constexpr wchar_t FontFace[] = L"MS Shell Dlg";

[[noreturn]] void ThrowLastError(std::string_view what) {
    const auto code = static_cast<std::int32_t>(GetLastError());
    throw std::runtime_error(std::string(what) + ": " + platform::SystemErrorText(code));
}

// A panel is a plain child window that holds controls: it hands their notifications and colour
// requests on to the window, and lets the dialog manager's Tab key into its children.
LRESULT CALLBACK PanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
        return SendMessageW(GetParent(panel), message, wParam, lParam);
    default:
        return DefWindowProcW(panel, message, wParam, lParam);
    }
}

void RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));     // IDI_APPLICATION
    // The colour of buttons' faces, as designed; the class brush takes the colour index + 1.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    windowClass.lpszClassName = name;
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        ThrowLastError("cannot register the window class");
    }
}

struct ControlClass {
    const wchar_t* className;
    DWORD style;
    DWORD extendedStyle;
};

ControlClass ClassOf(const form::Control& control) {
    constexpr DWORD child = WS_CHILD | WS_VISIBLE;
    const DWORD readOnly = control.access == form::Access::ReadOnly ? ES_READONLY : 0;
    switch (control.kind) {
    case form::Kind::Memo:
        // Wraps long lines (no horizontal scrolling) and scrolls down to the newest line.
        return {L"EDIT", child | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | readOnly,
                WS_EX_CLIENTEDGE};
    case form::Kind::Panel:
        return {PanelClass, child | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT};
    case form::Kind::Label:
        return {L"STATIC", child | SS_LEFT | SS_NOPREFIX, 0};
    case form::Kind::Edit: {
        const DWORD masked = control.echo == form::Echo::Masked ? ES_PASSWORD : 0;
        return {L"EDIT", child | WS_TABSTOP | ES_AUTOHSCROLL | masked | readOnly, WS_EX_CLIENTEDGE};
    }
    case form::Kind::Button:
        return {L"BUTTON", child | WS_TABSTOP | BS_PUSHBUTTON, 0};
    }
    throw std::logic_error("unknown control kind");
}

std::size_t IndexOf(const form::Control& control) {
    return static_cast<std::size_t>(&control - form::Controls.data());
}

int TextWidth(HWND window, HFONT font, std::string_view text) {
    const std::wstring wide = platform::Widen(text);
    const HDC dc = GetDC(window);
    const HGDIOBJ previous = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    return size.cx;
}

} // namespace

void ShowErrorBox(HWND window, std::string_view message) {
    MessageBoxW(window, platform::Widen(message).c_str(),
                platform::Widen(form::WindowDesign.caption).c_str(), MB_OK | MB_ICONERROR);
}

MainWindow::MainWindow(HINSTANCE instance, std::shared_ptr<ITermReg> store)
    : m_logic(*this, std::move(store)) {
    RegisterWindowClass(instance, MainWindowClass, WindowProc);
    RegisterWindowClass(instance, PanelClass, PanelProc);

    const auto& design = form::WindowDesign;
    // Created at the designed place; the size follows once the monitor's resolution is known.
    // WS_EX_ACCEPTFILES: a file dropped on the window or on any of its controls (which do not
    // take drops themselves) comes to the window.
    CreateWindowExW(WS_EX_ACCEPTFILES, MainWindowClass, platform::Widen(design.caption).c_str(),
                    MainStyle, design.position.x, design.position.y, design.outerSize.width,
                    design.outerSize.height, nullptr, nullptr, instance, this);
    if (m_window == nullptr) {
        ThrowLastError("cannot create the main window");
    }
    try {
        BuildControls(instance);
        const unsigned dpi = DpiOf(m_window);
        const RECT outer =
            OuterRectForClient(Scaled(design.clientSize.width, dpi),
                               Scaled(design.clientSize.height, dpi), MainStyle, 0, dpi);
        SetWindowPos(m_window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        ApplyDpi(dpi);
        KeepInsideWorkArea();
    } catch (...) {
        DestroyWindow(m_window);
        throw;
    }
    RunCommand([this] { m_logic.FormCreate(); });
}

MainWindow::~MainWindow() {
    if (m_window != nullptr) {
        DestroyWindow(m_window);
    }
}

void MainWindow::Show(int showCommand) {
    ShowWindow(m_window, showCommand);
    UpdateWindow(m_window);
}

void MainWindow::KeepInsideWorkArea() {
    RECT outer{};
    GetWindowRect(m_window, &outer);
    // The monitor that holds the designed place, else the nearest one.
    const POINT designed{form::WindowDesign.position.x, form::WindowDesign.position.y};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (GetMonitorInfoW(MonitorFromPoint(designed, MONITOR_DEFAULTTONEAREST), &monitor) == FALSE) {
        return;
    }
    const RECT& work = monitor.rcWork;
    const form::Point placed = form::PlaceInside(
        {outer.left, outer.top}, {outer.right - outer.left, outer.bottom - outer.top},
        {work.left, work.top, work.right - work.left, work.bottom - work.top});
    if (placed.x != outer.left || placed.y != outer.top) {
        SetWindowPos(m_window, nullptr, placed.x, placed.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void MainWindow::BuildControls(HINSTANCE instance) {
    // Children are created in their tab order: the dialog manager's Tab key follows the order of
    // creation, inside each panel too.
    const auto build = [&](const auto& self, std::string_view parentName, HWND parent) -> void {
        for (const form::Control* control : form::ChildrenByTabOrder(parentName)) {
            const auto [className, style, extendedStyle] = ClassOf(*control);
            const int id = ControlId(control->name);
            const HWND made = CreateWindowExW(
                extendedStyle, className, platform::Widen(control->text).c_str(), style, 0, 0, 0, 0,
                parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
            if (made == nullptr) {
                ThrowLastError("cannot create the control " + std::string(control->name));
            }
            m_controls[IndexOf(*control)] = made;
            if (control->echo == form::Echo::Masked) {
                SendMessageW(made, EM_SETPASSWORDCHAR,
                             static_cast<WPARAM>(form::WindowDesign.maskCharacter), 0);
            }
            if (control->kind == form::Kind::Memo) {
                LiftTextLimit(made);
            }
            if (control->kind == form::Kind::Panel) {
                self(self, control->name, made);
            }
        }
    };
    build(build, "", m_window);
}

void MainWindow::ApplyDpi(unsigned dpi) {
    m_dpi = dpi;
    FontHandle font(CreateFontW(-Scaled(form::WindowDesign.font.pixelHeight, dpi), 0, 0, 0,
                                FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                FontFace));
    for (const HWND control : m_controls) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
    }
    // The controls now use the new font; the old one may go.
    m_font = std::move(font);

    for (const auto& control : form::Controls) {
        if (control.parent.empty()) {
            continue; // the panels and the pane follow the window's size
        }
        auto [left, top, width, height] = control.bounds;
        if (control.kind == form::Kind::Label || control.kind == form::Kind::Button) {
            // The designed widths were measured with the designed face; a caption that needs more
            // widens its control to the right, never into a neighbour.
            const int padding = control.kind == form::Kind::Button ? 12 : 0;
            const int needed = MulDiv(TextWidth(m_window, m_font.get(), control.text),
                                      form::WindowDesign.pixelsPerInch, static_cast<int>(dpi)) +
                               padding;
            width = std::min(std::max(width, needed), form::RoomToTheRight(control));
        }
        MoveWindow(m_controls[IndexOf(control)], Scaled(left, dpi), Scaled(top, dpi),
                   Scaled(width, dpi), Scaled(height, dpi), FALSE);
    }
    LayOut();
    InvalidateRect(m_window, nullptr, TRUE);
}

void MainWindow::LayOut() {
    if (m_dpi == 0) {
        return; // still being created
    }
    RECT client{};
    GetClientRect(m_window, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;

    int top = 0;
    for (const form::Control* panel : form::TopAlignedStack()) {
        const int panelHeight = Scaled(panel->bounds.height, m_dpi);
        MoveWindow(m_controls[IndexOf(*panel)], 0, top, width, panelHeight, TRUE);
        top += panelHeight;
    }
    for (const auto& control : form::Controls) {
        if (control.parent.empty() && control.align == form::Align::Client) {
            MoveWindow(m_controls[IndexOf(control)], 0, top, width, std::max(0, height - top),
                       TRUE);
        }
    }
}

LRESULT CALLBACK MainWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* self = static_cast<MainWindow*>(creation->lpCreateParams);
        self->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->m_window = nullptr;
        self->m_controls.fill(nullptr);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->HandleMessage(message, wParam, lParam);
}

LRESULT MainWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) {
            OnCommand(LOWORD(wParam));
        }
        return 0;
    case WM_SIZE:
        LayOut();
        return 0;
    case WM_DPICHANGED: {
        ApplyDpi(HIWORD(wParam));
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(m_window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_CTLCOLORSTATIC:
        // A read-only edit control asks for the colours of a label; the pane keeps the colours
        // of a text box, like any memo.
        if (reinterpret_cast<HWND>(lParam) == Control("Memo1")) {
            const auto dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        break;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            if (const HWND focus = GetFocus(); focus != nullptr && IsChild(m_window, focus)) {
                m_focus = focus;
            }
        }
        break;
    case WM_SETFOCUS: {
        // The window itself takes no input: the focus goes back to the control that had it, or
        // to the first one in tab order.
        const HWND target = m_focus != nullptr && IsWindow(m_focus) != FALSE
                                ? m_focus
                                : GetNextDlgTabItem(m_window, nullptr, FALSE);
        if (target != nullptr) {
            SetFocus(target);
        }
        return 0;
    }
    case WM_DROPFILES: {
        const auto drop = reinterpret_cast<HDROP>(wParam);
        const std::wstring file = FirstDroppedFile(drop);
        DragFinish(drop);
        if (!file.empty()) {
            TakeFile(file);
        }
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

void MainWindow::TakeFile(std::wstring_view path) {
    RunCommand([this, file = platform::Narrow(path)] { m_logic.TakeFile(file); });
}

void MainWindow::OnCommand(int controlId) {
    const std::string_view name = ControlName(controlId);
    if (name == "btnEncode") {
        RunCommand([this] { m_logic.btnEncodeClick(); });
    } else if (name == "btnDecode") {
        RunCommand([this] { m_logic.btnDecodeClick(); });
    } else if (name == "btnSavePass") {
        RunCommand([this] { m_logic.btnSavePassClick(); });
    }
}

void MainWindow::RunCommand(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& error) {
        ShowErrorBox(m_window, WindowErrorText(error));
    } catch (...) {
        ShowErrorBox(m_window, "Unknown error");
    }
}

HWND MainWindow::Control(std::string_view name) const {
    return m_controls[static_cast<std::size_t>(ControlId(name) - FirstControlId)];
}

HWND MainWindow::BoxControl(Box box) const {
    switch (box) {
    case Box::edtServerPass:
        return Control("edtServerPass");
    case Box::edtSrcFile:
        return Control("edtSrcFile");
    case Box::edtTrgFile:
        return Control("edtTrgFile");
    }
    throw std::invalid_argument("unknown box");
}

std::string MainWindow::ReadBox(Box box) const {
    const HWND control = BoxControl(box);
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    const int copied = GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return platform::Narrow(text);
}

void MainWindow::SetBox(Box box, std::string_view text) {
    SetWindowTextW(BoxControl(box), platform::Widen(text).c_str());
}

void MainWindow::AppendOutputLine(std::string_view line) {
    AppendLine(Control("Memo1"), platform::Widen(line));
}

} // namespace cryptbf::gui::win32
