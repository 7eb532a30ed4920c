// The process-wide diagnostic logger. (Interface placeholder: the logger's own work fills it in,
// keeping the declarations below.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cryptbf {

enum class LogLevel : std::uint8_t { Trace, Debug, Info, Warning, Error, Fatal, Raw };

class TLogEx {
public:
    void Log(LogLevel level, std::string_view message);
    void Trace(std::string_view message) { Log(LogLevel::Trace, message); }

    // A copy of the lines recorded and not yet written, oldest first.
    std::vector<std::string> BufferedLines() const;
};

// The process-wide logger between StartLogging and the StopLogging that balances it; nullptr
// outside that span.
TLogEx* GlobalLog();

// Counted start and stop: the first start creates the logger and starts exception tracking;
// the balancing stop releases the logger and then stops tracking. Program entries call them first
// and last; tests use them around a test.
void StartLogging();
void StopLogging();

} // namespace cryptbf
