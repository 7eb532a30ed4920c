// The cryptbf command line: parses, wires the window's logic to the console, and decides the
// exit status (0 done, 1 the command failed, 2 wrong usage or bad input, 130 interrupted).
#include "app/PasswordText.h"
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/PasswordInput.h"
#include "cli/UsageError.h"
#include "log/uLogEx.h"

#include <exception>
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

int Fail(int status, std::string_view message, std::string_view hint = {}) {
    std::cerr << "cryptbf: error: " << message << '\n';
    if (!hint.empty()) {
        std::cerr << "cryptbf: hint: " << hint << '\n';
    }
    return status;
}

int Run(std::span<const char* const> arguments) {
    using namespace cryptbf::cli;
    try {
        const auto parsed = ParseCommandLine(arguments);
        if (const auto* information = std::get_if<Information>(&parsed)) {
            std::cout << information->text;
            return 0;
        }
        const auto& invocation = std::get<Invocation>(parsed);
        if (invocation.logFile) {
            // Each diagnostic line is written out as it is recorded (the flush threshold is 1).
            cryptbf::GlobalLog()->SetFileName(*invocation.logFile);
        }
        auto password = ReadPassword(invocation.password, std::cin,
                                     invocation.command == Command::Rekey ? Confirmation::Twice
                                                                          : Confirmation::Once);
        const WipePasswordOnExit wipePassword(password);
        const CommandReport report = RunCommand(invocation, password, std::cout, std::cerr);
        // 128 + SIGINT, as a shell reports a program that Ctrl-C stopped.
        constexpr int kInterrupted = 130;
        const int status = report.result == CommandResult::Done          ? 0
                           : report.result == CommandResult::Interrupted ? kInterrupted
                                                                         : 1;
        if (!report.error.empty()) {
            return Fail(status, report.error, report.hint);
        }
        if (!report.hint.empty()) {
            std::cerr << "cryptbf: hint: " << report.hint << '\n';
        }
        return status;
    } catch (const UsageError& error) {
        return Fail(2, error.what(), error.Hint());
    } catch (const cryptbf::PasswordCodePageError& error) {
        return Fail(2, error.what());
    } catch (const std::exception& error) {
        return Fail(1, error.what());
    }
}

} // namespace

int main(int argc, char** argv) {
    const LoggingSession logging;
    return Run(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
}
