// The window program run as a user runs it, in a process of its own, and driven from the test
// through the messages its controls answer (both processes share one window server).
#pragma once

#include "gui/win32/win32_api.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace cryptbf::gui::win32::test {

class GuiProcess final {
public:
    // Starts cryptbf-gui.exe (beside the test program) with folder as its current directory,
    // inheriting this process's environment, and waits for its main window. A non-empty argument
    // is given to the program quoted, as Explorer gives it a file.
    explicit GuiProcess(const std::filesystem::path& folder, const std::wstring& argument = {});
    // Ends the program if the test did not close it.
    ~GuiProcess();
    GuiProcess(const GuiProcess&) = delete;
    GuiProcess& operator=(const GuiProcess&) = delete;

    HWND Window() const { return m_window; }
    // The control with the designed name.
    HWND Control(std::string_view name) const;

    std::string Text(HWND window) const;
    std::string Text(std::string_view control) const { return Text(Control(control)); }
    void SetText(std::string_view control, std::string_view text) const;
    // Presses a button and returns once its command has run.
    void Click(std::string_view button) const;
    // Presses a button and returns at once, for commands that open a modal box.
    void ClickWithoutWaiting(std::string_view button) const;

    // The program's message box, once it is open (throws when none opens).
    HWND WaitForMessageBox() const;
    // The message of a message box.
    std::string MessageText(HWND box) const;
    // Presses the box's OK button.
    void Acknowledge(HWND box) const;

    // Closes the window as its close box does and returns the program's exit code.
    DWORD Close();

private:
    HANDLE m_process = nullptr;
    DWORD m_processId = 0;
    HWND m_window = nullptr;
};

} // namespace cryptbf::gui::win32::test
