// The main window on plain Win32 controls: a passive view over TfmMain. It builds the designed
// controls (panels are child windows that hold their own controls), hands button clicks to the
// logic, and shows any error that leaves a command in a message box.
#pragma once

#include "app/form_layout.h"
#include "app/main_form.h"
#include "win32_api.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace cryptbf {
class ITermReg;
}

namespace cryptbf::gui::win32 {

// The window's class name, for the tests that look for it among other windows.
inline constexpr wchar_t MainWindowClass[] = L"cryptbfMainWindow";

// A modal error message box over the window, titled with the window's caption.
void ShowErrorBox(HWND window, std::string_view message);

class MainWindow final : public IMainView {
public:
    // Builds the window (hidden) at its designed place (moved into the monitor's work area where
    // that place would leave part of it outside) and size for the monitor's resolution,
    // takes the key store for its whole life, then runs the logic's creation step (which fills
    // the password box from the store).
    MainWindow(HINSTANCE instance, std::shared_ptr<ITermReg> store);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    HWND Handle() const { return m_window; }
    void Show(int showCommand);
    // A file handed to the window: its path on the program's command line, or a file dropped on
    // the window.
    void TakeFile(std::wstring_view path);

    std::string ReadBox(Box box) const override;
    void SetBox(Box box, std::string_view text) override;
    void AppendOutputLine(std::string_view line) override;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void BuildControls(HINSTANCE instance);
    // Font and control sizes for a resolution; the panels and the pane then follow the window.
    void ApplyDpi(unsigned dpi);
    void LayOut();
    // Moves the window the least distance that brings all of it into the work area of the
    // monitor it was designed to open on; where it already is all inside, it stays.
    void KeepInsideWorkArea();
    void OnCommand(int controlId);
    // Runs one command of the logic; an exception must not unwind through the system's frames,
    // so whatever leaves the command is shown here.
    void RunCommand(const std::function<void()>& command);

    HWND Control(std::string_view name) const;
    HWND BoxControl(Box box) const;

    struct FontDeleter {
        void operator()(HFONT font) const { DeleteObject(font); }
    };
    using FontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

    HWND m_window = nullptr;
    // In the order of form::Controls.
    std::array<HWND, form::Controls.size()> m_controls{};
    FontHandle m_font;
    unsigned m_dpi = 0;
    // The control that had the focus when the window was last deactivated.
    HWND m_focus = nullptr;
    TfmMain m_logic;
};

} // namespace cryptbf::gui::win32
