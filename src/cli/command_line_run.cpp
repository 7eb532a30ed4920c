#include "cli/command_line_run.h"

#include "app/password_text.h"
#include "cli/command_line.h"
#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/exception_text.h"
#include "cli/password_input.h"
#include "cli/system_reason.h"
#include "cli/translation.h"
#include "cli/usage_error.h"
#include "log/logger.h"
#include "platform/secure_wipe.h"

#include <exception>
#include <string_view>

namespace cryptbf::cli {

namespace {

// Where --quiet sends the lines.
class SilentStream final : public std::ostream {
public:
    // A stream without a buffer is in a bad state from the start, so insertions write nothing;
    // they do not throw either, since a stream's exception mask is empty by default.
    SilentStream() : std::ostream(nullptr) {}
};

// Prints the error, then the hint if there is one, and returns the status unchanged, so that a
// caller can report and leave in one statement.
int Fail(std::ostream& err, int status, std::string_view message, std::string_view hint = {}) {
    err << "cryptbf: error: " << message << '\n';
    if (!hint.empty()) {
        err << "cryptbf: hint: " << hint << '\n';
    }
    return status;
}

} // namespace

int RunCommandLine(std::span<const char* const> arguments, std::istream& in, std::ostream& out,
                   std::ostream& err) {
    return RunCommandLine(arguments, in, out, out, err);
}

int RunCommandLine(std::span<const char* const> arguments, std::istream& in, std::ostream& out,
                   std::ostream& bytes, std::ostream& err) {
    try {
        const auto parsed = ParseCommandLine(arguments);
        if (const auto* information = std::get_if<Information>(&parsed)) {
            out << information->text;
            return 0;
        }
        auto invocation = std::get<Invocation>(parsed);
        if (invocation.options) {
            invocation.options->ReadInput(in);
        }
        if (invocation.logFile) {
            // Each diagnostic line is written out as it is recorded (the flush threshold is 1).
            GlobalLog()->SetFileName(*invocation.logFile);
            // Said once, here: a log that cannot be written would otherwise go unnoticed.
            std::string linesGoTo;
            if (const auto code = GlobalLog()->OpenFileNow(linesGoTo); code != 0) {
                err << "cryptbf: warning: "
                    << Format(linesGoTo.empty()
                                  ? Tr("the log {0} cannot be opened: {1}; its lines are not kept")
                                  : Tr("the log {0} cannot be opened: {1}; its lines go to {2}"),
                              {*invocation.logFile, SystemReason(code), linesGoTo})
                    << '\n';
            }
        }
        // Asked for first: the old password, then the new one (twice on the terminal).
        const PasswordOption* oldOption =
            invocation.options ? invocation.options->OldPassword() : nullptr;
        auto oldPassword =
            oldOption ? ReadOldPassword(*oldOption, in) : std::optional<std::string>();
        const platform::WipeOnExit wipeOldPassword(oldPassword);
        auto password = ReadPassword(invocation.password, in, invocation.command->purpose);
        const platform::WipeOnExit wipePassword(password);
        SilentStream silent;
        std::ostream& lines =
            invocation.quiet && !invocation.command->quietKeepsOutput ? silent : out;
        const CommandReport report =
            RunCommand(invocation, password, oldPassword, {lines, bytes, err});
        // 128 + SIGINT, as a shell reports a program that Ctrl-C stopped.
        constexpr int InterruptedExitCode = 130;
        const int status = report.result == CommandResult::Done          ? 0
                           : report.result == CommandResult::Interrupted ? InterruptedExitCode
                                                                         : 1;
        if (!report.error.empty()) {
            return Fail(err, status, report.error, report.hint);
        }
        if (!report.hint.empty()) {
            err << "cryptbf: hint: " << report.hint << '\n';
        }
        return status;
    } catch (const UsageError& error) {
        return Fail(err, 2, error.what(), error.Hint());
    } catch (const PasswordCodePageError& error) {
        return Fail(err, 2, ExceptionText(error));
    } catch (const std::exception& error) {
        return Fail(err, 1, ExceptionText(error));
    }
}

} // namespace cryptbf::cli
