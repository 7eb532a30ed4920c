// The window program: the logger spans the whole run, the window owns the user's key store.
#include "Dpi.h"
#include "MainWindow.h"
#include "MessageLoop.h"
#include "Win32Api.h"
#include "keys/uTermReg.h"
#include "log/uLogEx.h"

namespace {

// First thing started, last thing stopped: the logger outlives the window.
class LoggingSpan final {
public:
    LoggingSpan() { cryptbf::StartLogging(); }
    ~LoggingSpan() { cryptbf::StopLogging(); }
    LoggingSpan(const LoggingSpan&) = delete;
    LoggingSpan& operator=(const LoggingSpan&) = delete;
};

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int showCommand) {
    const LoggingSpan logging;
    cryptbf::gui::win32::BecomeDpiAware();
    cryptbf::gui::win32::MainWindow window(instance, cryptbf::OpenTermReg());
    window.Show(showCommand);
    return cryptbf::gui::win32::RunMessageLoop(window.Handle());
}
