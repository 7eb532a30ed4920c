// The logger building lines from arbitrary patterns and messages, with and without a log file.
#include "fuzz_input.h"
#include "log/line_pattern.h"
#include "log/logger.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cryptbf;
    fuzz::FuzzInput input(data, size);
    // The remainder keeps the level between 0 and 6: a byte of 9 gives level 2.
    const auto level = static_cast<LogLevel>(input.Byte() % 7);
    const std::string message = input.Piece();
    const std::string pattern = input.Rest();

    TLogEx log;
    log.SetPattern(pattern);
    log.Log(level, message);
    fuzz::Require(log.BufferedLines().size() <= TLogEx::MaxUnwrittenLines);

    // The pieces on their own.
    for (std::size_t at = pattern.find('%'); at != std::string::npos;
         at = pattern.find('%', at + 1)) {
        // When a letter is found it must lie after the percent sign and inside the pattern, or the
        // substr below would take a wrong piece. For "%5s" at 0 the letter is at 2, giving 3
        // characters.
        if (const auto letter = detail::DirectiveLetter(pattern, at)) {
            fuzz::Require(*letter > at && *letter < pattern.size());
            if (const auto conversion = detail::ParseConversion(
                    std::string_view(pattern).substr(at, *letter - at + 1))) {
                const std::string formatted = detail::FormatString(*conversion, message);
                // Only a maximum length excuses a result shorter than both the width and the
                // message: width 5 and message "abc" without a maximum may not give 2 characters.
                fuzz::Require(formatted.size() >= conversion->width ||
                              formatted.size() >= message.size() ||
                              conversion->maxLength.has_value());
            }
        }
    }
    return 0;
}
