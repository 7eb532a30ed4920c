// The cryptbf command line: starts the logger and runs the command line over the process's own
// streams; the exit status is the run's.
#include "cli/CommandLineRun.h"
#include "log/uLogEx.h"

#include <iostream>
#include <span>

namespace {

class LoggingSession final {
public:
    LoggingSession() { cryptbf::StartLogging(); }
    ~LoggingSession() { cryptbf::StopLogging(); }
    LoggingSession(const LoggingSession&) = delete;
    LoggingSession& operator=(const LoggingSession&) = delete;
};

} // namespace

int main(int argc, char** argv) {
    const LoggingSession logging;
    return cryptbf::cli::RunCommandLine(
        std::span<const char* const>(argv, static_cast<std::size_t>(argc)), std::cin, std::cout,
        std::cerr);
}
