// The cryptbf command line: starts the logger and runs the command line over the process's own
// streams; the exit status is the run's. The program's lines reach the user in the locale's
// encoding; view's plain text and check's JSON go out byte for byte.
#include "cli/command_line_run.h"
#include "cli/locale_text_buffer.h"
#include "cli/system_reason.h"
#include "cli/translation.h"
#include "log/logger.h"
#include "platform/file_io.h"
#include "platform/process_arguments.h"
#include "platform/process_protection.h"
#include "platform/standard_streams.h"

#include <cstdint>
#include <iostream>
#include <span>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using cryptbf::platform::StandardStream;
    cryptbf::platform::KeepSecretsOutOfDumps();
    cryptbf::platform::UseBinaryStandardStreams();
    cryptbf::platform::ReportFileSizeLimitAsWriteError();
    cryptbf::cli::LoadTranslation();
    const std::vector<std::string> arguments = cryptbf::platform::ProcessArguments(argc, argv);
    std::vector<const char*> pointers;
    pointers.reserve(arguments.size());
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    cryptbf::cli::LocaleTextBuffer outText(StandardStream::Output);
    cryptbf::cli::LocaleTextBuffer errText(StandardStream::Error);
    std::ostream out(&outText);
    std::ostream err(&errText);
    cryptbf::cli::OutputBytesBuffer outBytes;
    std::ostream bytes(&outBytes);
    const cryptbf::LoggingSession logging;
    int status = cryptbf::cli::RunCommandLine(pointers, std::cin, out, bytes, err);
    // Standard output is a result like a written file: a write that did not go out is a failure.
    out.flush();
    std::int32_t code = 0;
    switch (cryptbf::platform::FinishStandardOutput(code)) {
    case cryptbf::platform::OutputEnd::Complete:
        break;
    case cryptbf::platform::OutputEnd::ReaderGone:
        // The reader had enough (view | head): no noise, the status of a process that SIGPIPE
        // ended, as where the signal is not ignored.
        status = 128 + 13;
        break;
    case cryptbf::platform::OutputEnd::Failed:
        err << "cryptbf: error: "
            << cryptbf::cli::Format(cryptbf::cli::Tr("standard output: {0}"),
                                    {cryptbf::cli::SystemReason(code)})
            << std::endl;
        status = status == 0 ? 1 : status;
        break;
    }
    return status;
}
