// The process-wide diagnostic logger: lines built from a pattern, kept in memory and written to
// a log file when one is named; and the capture of every exception raised in the process into it.
#pragma once

#include "log/log_clock.h"
#include "platform/local_time.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace cryptbf {

namespace platform {
struct RaisedException;
} // namespace platform

enum class LogLevel : std::uint8_t { Trace, Debug, Info, Warning, Error, Fatal, Raw };

// A set of levels, bit n standing for level n.
class LevelSet final {
public:
    constexpr LevelSet() = default;
    static constexpr LevelSet All() { return LevelSet(0x7F); }

    constexpr bool Contains(LogLevel level) const { return (m_bits & Bit(level)) != 0; }
    constexpr LevelSet With(LogLevel level) const {
        return LevelSet(static_cast<std::uint8_t>(m_bits | Bit(level)));
    }
    constexpr LevelSet Without(LogLevel level) const {
        return LevelSet(static_cast<std::uint8_t>(m_bits & ~Bit(level)));
    }
    constexpr std::uint8_t Bits() const { return m_bits; }
    friend constexpr bool operator==(LevelSet, LevelSet) = default;

private:
    constexpr explicit LevelSet(std::uint8_t bits) : m_bits(bits) {}
    static constexpr std::uint8_t Bit(LogLevel level) {
        return static_cast<std::uint8_t>(1U << static_cast<unsigned>(level));
    }
    std::uint8_t m_bits = 0;
};

class TLogEx final {
public:
    using TextCallback = std::function<void(std::string_view text)>;

    // Lines waiting to be written are capped at this many, the oldest dropped first, so that a
    // long run without a log file (or with one that cannot be written) keeps bounded memory.
    static constexpr std::size_t MaxUnwrittenLines = 4096;
    // How much longer than its pattern and message together a line may grow as its directives are
    // expanded (see ExpandPattern).
    static constexpr std::size_t ExpansionRoom = std::size_t{64} << 10;

    TLogEx();
    // A logger that takes its time from clock (tests).
    explicit TLogEx(std::shared_ptr<const LogClock> clock);
    // Closes the file; lines not yet written are discarded. No Log call may be under way.
    ~TLogEx();
    TLogEx(const TLogEx&) = delete;
    TLogEx& operator=(const TLogEx&) = delete;

    // Records one line: built from the pattern (for Raw, the bare message), kept in the buffer and
    // written out as the level decides. Safe to call from any thread, also re-entrantly.
    void Log(LogLevel level, std::string_view message);
    void Trace(std::string_view message) { Log(LogLevel::Trace, message); }

    // Called by the exception tracking for every exception: records its message and stack trace
    // as one Trace line, then tells OnException. A fatal fault is written out at once.
    void ExceptionNotifier(const platform::RaisedException& exception);
    // Exceptions of type, or of a class derived from it, are not recorded.
    static void IgnoreExceptionClass(const std::type_info& type);

    // Settings. Setting FileName closes the file open so far; the next flush opens the new one.
    std::string FileName() const;
    void SetFileName(std::string_view fileName);
    std::int32_t FlushThreshold() const;
    void SetFlushThreshold(std::int32_t threshold);
    LevelSet Levels() const;
    void SetLevels(LevelSet levels);
    std::string Pattern() const;
    void SetPattern(std::string_view pattern);
    std::string Header() const;
    void SetHeader(std::string_view header);
    bool WriteHeader() const;
    void SetWriteHeader(bool writeHeader);
    // Told every chunk of text written to the file (whether or not the write succeeded).
    void SetOnWrite(TextCallback onWrite);
    // Told the text of every exception recorded, after its line is recorded.
    void SetOnException(TextCallback onException);

    // State, for diagnostics and tests.
    // A copy of the lines recorded and not yet written, oldest first.
    std::vector<std::string> BufferedLines() const;
    std::string LastLine() const;
    std::string CurLevelName() const;
    std::string CurMessage() const;
    platform::LocalDateTime CurTime() const;
    std::int32_t CurTickDelta() const;
    bool OpenFailureReported() const;
    bool HasOpenFile() const;
    // Opens the log file now, as the next flush would: 0 when the file named is open; else the
    // system error code of its open, and linesGoTo names the file the lines go to instead (the
    // fallback beside it), empty when that cannot be opened either.
    std::int32_t OpenFileNow(std::string& linesGoTo);

private:
    // The settings, the lines waiting, the file and the room kept for a fatal fault.
    class State;
    std::unique_ptr<State> m_state;
};

// The process-wide logger between StartLogging and the StopLogging that balances it; nullptr
// outside that span.
TLogEx* GlobalLog();

// Counted start and stop: the first start creates the logger and starts exception tracking;
// the balancing stop releases the logger and then stops tracking. Program entries call them first
// and last; tests use them around a test.
void StartLogging();
void StopLogging();

// Logging for as long as it lives: started when made, stopped when dropped (a program's whole run,
// one test).
class LoggingSession final {
public:
    LoggingSession() { StartLogging(); }
    ~LoggingSession() { StopLogging(); }
    LoggingSession(const LoggingSession&) = delete;
    LoggingSession& operator=(const LoggingSession&) = delete;
};

} // namespace cryptbf
