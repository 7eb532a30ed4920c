#include "dpi.h"

#include "app/form_layout.h"

#include <cstdint>

namespace cryptbf::gui::win32 {
namespace {

// The shapes of the user32 functions that appeared with per-monitor resolution (Windows 10).
using SetProcessDpiAwarenessContextFn = BOOL(WINAPI*)(HANDLE context);
using GetDpiForWindowFn = UINT(WINAPI*)(HWND window);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT* rect, DWORD style, BOOL menu,
                                                 DWORD extendedStyle, UINT dpi);

// The awareness context "per monitor, version 2": the handle value -4 in the system's numbering.
HANDLE PerMonitorAwareV2() {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-4));
}

template <typename Function>
Function User32Function(const char* name) {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) {
        return nullptr;
    }
    const FARPROC found = GetProcAddress(user32, name);
    // Through the generic function type, which converts to any other without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

} // namespace

void BecomeDpiAware() {
    // The program's manifest declares the same, and the system then refuses a change at run time
    // (access denied). The call counts in a process without that manifest (the window tests').
    if (const auto setContext =
            User32Function<SetProcessDpiAwarenessContextFn>("SetProcessDpiAwarenessContext");
        setContext != nullptr &&
        (setContext(PerMonitorAwareV2()) != FALSE || GetLastError() == ERROR_ACCESS_DENIED)) {
        return;
    }
    SetProcessDPIAware();
}

unsigned DpiOf(HWND window) {
    if (const auto forWindow = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
        forWindow != nullptr) {
        if (const UINT dpi = forWindow(window); dpi != 0) {
            return dpi;
        }
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<unsigned>(dpi)
                   : static_cast<unsigned>(form::WindowDesign.pixelsPerInch);
}

int Scaled(int designPixels, unsigned dpi) {
    return MulDiv(designPixels, static_cast<int>(dpi), form::WindowDesign.pixelsPerInch);
}

RECT OuterRectForClient(int width, int height, DWORD style, DWORD extendedStyle, unsigned dpi) {
    RECT rect{0, 0, width, height};
    if (const auto adjustForDpi =
            User32Function<AdjustWindowRectExForDpiFn>("AdjustWindowRectExForDpi");
        adjustForDpi != nullptr && adjustForDpi(&rect, style, FALSE, extendedStyle, dpi) != FALSE) {
        return rect;
    }
    rect = RECT{0, 0, width, height};
    AdjustWindowRectEx(&rect, style, FALSE, extendedStyle);
    return rect;
}

} // namespace cryptbf::gui::win32
