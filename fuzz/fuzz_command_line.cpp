// The command line's grammar with arbitrary arguments: either an invocation, help text, or a
// usage error; any other exception is a fault.
#include "cli/command_line.h"
#include "cli/usage_error.h"
#include "fuzz_input.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cryptbf;
    const std::string text = fuzz::FuzzInput(data, size).Rest();
    // Arguments are the NUL-separated pieces of the input, after the program's name.
    std::vector<std::string> pieces{"cryptbf"};
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at == text.size() || text[at] == '\0') {
            if (at > start || at < text.size()) {
                pieces.push_back(text.substr(start, at - start));
            }
            start = at + 1;
        }
    }
    std::vector<const char*> arguments;
    for (const auto& piece : pieces) {
        arguments.push_back(piece.c_str());
    }
    try {
        const auto parsed = cli::ParseCommandLine(arguments);
        if (const auto* invocation = std::get_if<cli::Invocation>(&parsed)) {
            fuzz::Require(invocation->password.source != cli::PasswordSource::None ||
                          invocation->password.argument.empty());
        }
    } catch (const cli::UsageError&) {
    }
    return 0;
}
