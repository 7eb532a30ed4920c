#include "platform/process_arguments.h"

#include "platform/windows/wide_text.h"

#include <span>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace cryptbf::platform {

std::vector<std::string> ProcessArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        // Out of memory: the C run-time's ANSI split is all there is.
        const std::span<char*> given(argv, static_cast<std::size_t>(argc));
        return {given.begin(), given.end()};
    }
    std::vector<std::string> arguments;
    for (wchar_t* argument : std::span(wide, static_cast<std::size_t>(count))) {
        arguments.push_back(windows::Narrow(argument));
    }
    LocalFree(wide);
    return arguments;
}

} // namespace cryptbf::platform
