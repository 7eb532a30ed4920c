// The cryptbf command line: starts the logger and runs the command line over the process's own
// streams; the exit status is the run's. The program's lines reach the user in the locale's
// encoding; view's plain text and check's JSON go out byte for byte.
#include "cli/CommandLineRun.h"
#include "cli/LocaleTextBuffer.h"
#include "log/uLogEx.h"
#include "platform/process_arguments.h"
#include "platform/standard_streams.h"

#include <iostream>
#include <span>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using cryptbf::platform::StandardStream;
    cryptbf::platform::UseBinaryStandardStreams();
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
    const cryptbf::LoggingSession logging;
    return cryptbf::cli::RunCommandLine(pointers, std::cin, out, std::cout, err);
}
