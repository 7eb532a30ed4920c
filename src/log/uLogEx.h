// The process-wide diagnostic logger. (Interface placeholder: the logger's own work fills it in.)
#pragma once

#include <cstdint>
#include <string_view>

namespace cryptbf {

enum class LogLevel : std::uint8_t { Trace, Debug, Info, Warning, Error, Fatal, Raw };

class TLogEx {
public:
    void Log(LogLevel level, std::string_view message);
    void Trace(std::string_view message) { Log(LogLevel::Trace, message); }
};

// The process-wide logger between the start and the stop of exception tracking; nullptr outside.
TLogEx* GlobalLog();

} // namespace cryptbf
