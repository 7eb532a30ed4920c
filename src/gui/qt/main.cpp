// The window program: the logger spans the whole run, the window owns the user's key store.
#include "MainWindow.h"
#include "keys/uTermReg.h"
#include "log/uLogEx.h"

#include <QApplication>

namespace {

// First thing started, last thing stopped: the logger outlives the application and its window.
class LoggingSpan final {
public:
    LoggingSpan() { cryptbf::StartLogging(); }
    ~LoggingSpan() { cryptbf::StopLogging(); }
    LoggingSpan(const LoggingSpan&) = delete;
    LoggingSpan& operator=(const LoggingSpan&) = delete;
};

} // namespace

int main(int argc, char* argv[]) {
    const LoggingSpan logging;
    QApplication application(argc, argv);
    cryptbf::gui::MainWindow window(cryptbf::OpenTermReg());
    window.show();
    return QApplication::exec();
}
