// The process-wide diagnostic logger: lines built from a pattern, kept in memory and written to
// a log file when one is named; and the capture of every exception raised in the process into it.
#pragma once

#include "log/log_clock.h"
#include "platform/exception_tracking.h"
#include "platform/local_time.h"
#include "platform/log_file.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace cryptbf {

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
    // What a line's directives stand for, taken when it is recorded.
    struct LineFields final {
        platform::LocalDateTime time;
        std::string levelName;
        std::int32_t tickDelta = 0;
        std::uint32_t threadId = 0;
        std::string message;
    };
    // An exception's line with its frames named: built only when the line is written out or
    // shown, since naming reads the debug information (a process that throws and exits, as a
    // usage error does, then never pays for it).
    struct NamedLater final {
        std::string pattern;
        LineFields fields; // the message without the frames
        platform::ExceptionTrace trace;
    };
    // A recorded line; an exception's line holds its frames as module and offset until named.
    struct WaitingLine final {
        std::string text;
        std::shared_ptr<const NamedLater> namedLater;
    };

    static std::string LevelName(LogLevel level);
    LineFields NextFields(LogLevel level, std::string_view message);
    std::string ExpandPattern(std::string_view pattern, const LineFields& fields) const;
    std::string DirectiveValue(char letter, const LineFields& fields) const;
    std::string Named(const WaitingLine& line) const;
    void LogException(std::string_view message, const platform::ExceptionTrace& trace);
    void Keep(LogLevel level, WaitingLine line);
    void Append(WaitingLine line);
    void Flush();
    // A fatal fault's record: built, put in a line and written out with the lines waiting, all
    // with what was made ready at construction (the fault may lie inside the allocator, or in a
    // signal handler).
    void RecordFault(std::string_view message) noexcept;
    std::size_t ExpandFaultLine(std::string_view record, std::span<char> line) noexcept;
    void WriteOutFault(std::string_view line) noexcept;
    bool WriteChunk(std::string_view text);
    void OpenFile();
    void CloseFile();
    std::int32_t CreateLogFile(std::string_view path);

    std::deque<WaitingLine> m_buffer;
    std::string m_fileName;
    std::int32_t m_flushThreshold = 1;
    LevelSet m_levels = LevelSet::All();
    std::uint32_t m_lastTick = 0;
    mutable std::recursive_mutex m_lock;
    std::string m_header;
    std::string m_pattern;
    platform::LogFile m_handle;
    bool m_writeHeader = true;
    std::string m_curLevelName;
    std::string m_curMessage;
    platform::LocalDateTime m_curTime;
    std::int32_t m_curTickDelta = 0;
    WaitingLine m_lastLine;
    bool m_openFailureReported = false;
    std::int32_t m_openError = 0;
    std::string m_openedFallback;
    TextCallback m_onWrite;
    TextCallback m_onException;

    std::shared_ptr<const LogClock> m_clock;

    struct FaultRoom;
    std::unique_ptr<FaultRoom> m_faultRoom;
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
