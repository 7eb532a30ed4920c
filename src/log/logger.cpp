#include "log/logger.h"

#include "line_pattern.h"
#include "log/decimal_text.h"
#include "platform/exception_tracking.h"
#include "platform/log_file.h"
#include "platform/system_error.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <deque>
#include <limits>
#include <mutex>
#include <span>
#include <thread>
#include <utility>

namespace cryptbf {
namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view DefaultPattern = "%d %t [ %6l] %7m; %s";
constexpr std::string_view FallbackFileName = "Error2.log";

// The header stands over the default pattern's columns when the date takes 10 characters:
// "Time" over the date and time (10 + 1 + 12), "Tick" over the delta, "Mode" over the level.
std::string DefaultHeader() {
    const auto right = [](std::size_t width, std::string_view value) {
        return detail::FormatString({false, width, std::nullopt}, value);
    };
    return right(23, "Time") + " [ " + right(6, "Tick") + "] " + right(7, "Mode") + "; Message";
}

std::string TwoDigits(std::int32_t value) {
    std::array<char, 16> text{};
    const int length = std::snprintf(text.data(), text.size(), "%02d", value);
    return {text.data(), static_cast<std::size_t>(length)};
}

std::string ThreeDigits(std::int32_t value) {
    std::array<char, 16> text{};
    const int length = std::snprintf(text.data(), text.size(), "%03d", value);
    return {text.data(), static_cast<std::size_t>(length)};
}

// Milliseconds from last to now on a counter that wraps every 2^32 ms: the unsigned difference is
// right across one wrap; a gap too long for the signed column is shown as the longest it holds.
std::int32_t TickDelta(std::uint32_t now, std::uint32_t last) {
    const std::uint32_t elapsed = now - last;
    constexpr auto longest = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(std::min(elapsed, longest));
}

std::string ExceptionRecord(std::string_view message, const std::vector<std::string>& frames) {
    std::string record(message);
    record += LineEnd;
    for (const std::string& frame : frames) {
        record += frame;
        record += LineEnd;
    }
    return record;
}

// Appends part to text at used, cut at text's end; allocates nothing.
void Put(std::span<char> text, std::size_t& used, std::string_view part) {
    const std::size_t length = std::min(part.size(), text.size() - used);
    part.copy(text.data() + used, length);
    used += length;
}

// The decimal digits of value, with a leading zero up to minDigits, into text; allocates nothing.
std::string_view Decimal(std::int64_t value, std::span<char, 24> text, std::size_t minDigits = 1) {
    const bool negative = value < 0;
    auto magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::size_t first = text.size();
    do {
        text[--first] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 || text.size() - first < minDigits);
    if (negative) {
        text[--first] = '-';
    }
    return {text.data() + first, text.size() - first};
}

} // namespace

// Everything the logger holds, behind its public interface. Its members are open to TLogEx, the
// only code that sees this class; the settings and state are read and set under m_lock.
class TLogEx::State final {
public:
    explicit State(std::shared_ptr<const LogClock> clock);
    // Closes the file; lines not yet written are discarded.
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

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

    void Log(LogLevel level, std::string_view message);
    void ExceptionNotifier(const platform::RaisedException& exception);
    std::string Named(const WaitingLine& line) const;
    void OpenFile();
    void CloseFile();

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

private:
    static std::string LevelName(LogLevel level);
    LineFields NextFields(LogLevel level, std::string_view message);
    std::string ExpandPattern(std::string_view pattern, const LineFields& fields) const;
    std::string DirectiveValue(char letter, const LineFields& fields) const;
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
    std::int32_t CreateLogFile(std::string_view path);

    std::shared_ptr<const LogClock> m_clock;

    // Room for a fatal fault's record and line. Records longer than this are cut: a trace of 128
    // frames of module and offset takes a few kilobytes.
    struct FaultRoom final {
        std::array<char, std::size_t{32} * 1024> record{};
        std::array<char, std::size_t{48} * 1024> line{};
        std::string timeSeparator;
    };
    std::unique_ptr<FaultRoom> m_faultRoom;
};

TLogEx::State::State(std::shared_ptr<const LogClock> clock)
    : m_header(DefaultHeader()), m_pattern(DefaultPattern), m_clock(std::move(clock)),
      m_faultRoom(std::make_unique<FaultRoom>()) {
    m_lastTick = m_clock->TickCount();
    // What a fault's line needs and cannot make then: the separator, and the clock's first use,
    // which loads the time zone and the user's date format.
    m_faultRoom->timeSeparator = m_clock->TimeSeparator();
    static_cast<void>(m_clock->ShortDateText(m_clock->LocalNow()));
}

TLogEx::State::~State() {
    CloseFile();
}

void TLogEx::State::Log(LogLevel level, std::string_view message) {
    const std::lock_guard lock(m_lock);
    if (!m_levels.Contains(level)) {
        return;
    }
    const LineFields fields = NextFields(level, message);
    m_lastLine = WaitingLine{ExpandPattern(m_pattern, fields), nullptr};
    Keep(level, level == LogLevel::Raw ? WaitingLine{std::string(message), nullptr} : m_lastLine);
}

TLogEx::State::LineFields TLogEx::State::NextFields(LogLevel level, std::string_view message) {
    m_curTime = m_clock->LocalNow();
    m_curLevelName = LevelName(level);
    m_curTickDelta = TickDelta(m_clock->TickCount(), m_lastTick);
    m_lastTick = m_clock->TickCount();
    m_curMessage = message;
    return {m_curTime, m_curLevelName, m_curTickDelta, m_clock->CurrentThreadId(), m_curMessage};
}

void TLogEx::State::Keep(LogLevel level, WaitingLine line) {
    switch (level) {
    case LogLevel::Debug:
    case LogLevel::Error:
    case LogLevel::Fatal:
    case LogLevel::Raw:
        Append(std::move(line));
        Flush();
        break;
    case LogLevel::Trace:
    case LogLevel::Info:
    case LogLevel::Warning:
        Append(std::move(line));
        if (m_buffer.size() >= static_cast<std::size_t>(std::max(m_flushThreshold, 0))) {
            Flush();
        }
        break;
    }
}

void TLogEx::State::ExceptionNotifier(const platform::RaisedException& exception) {
    if (exception.source == platform::ExceptionSource::FatalFault) {
        RecordFault(exception.faultName != nullptr ? exception.faultName : "Fatal fault");
        return;
    }
    if (platform::IsIgnoredException(exception)) {
        return;
    }
    const platform::ExceptionTrace trace = platform::LastExceptionTrace();
    const std::string message = platform::ExceptionMessage(exception);
    LogException(message, trace);
    TextCallback onException;
    {
        const std::lock_guard lock(m_lock);
        onException = m_onException;
    }
    // Outside the lock, as the callback may well log itself.
    if (onException) {
        onException(
            ExceptionRecord(message, platform::TraceLines(trace, platform::FrameDetail::Named)));
    }
}

// As Log at the Trace level, the message followed by the frames: as module and offset for now,
// named when the line is written out or shown.
void TLogEx::State::LogException(std::string_view message, const platform::ExceptionTrace& trace) {
    const std::lock_guard lock(m_lock);
    if (!m_levels.Contains(LogLevel::Trace)) {
        return;
    }
    LineFields fields = NextFields(
        LogLevel::Trace,
        ExceptionRecord(message, platform::TraceLines(trace, platform::FrameDetail::ModuleOffset)));
    std::string text = ExpandPattern(m_pattern, fields);
    fields.message = message;
    m_lastLine = WaitingLine{
        std::move(text), std::make_shared<const NamedLater>(NamedLater{m_pattern, fields, trace})};
    Keep(LogLevel::Trace, m_lastLine);
}

std::string TLogEx::State::Named(const WaitingLine& line) const {
    if (!line.namedLater) {
        return line.text;
    }
    const NamedLater& later = *line.namedLater;
    LineFields fields = later.fields;
    fields.message = ExceptionRecord(
        fields.message, platform::TraceLines(later.trace, platform::FrameDetail::Named));
    return ExpandPattern(later.pattern, fields);
}

// The process ends when this returns: whatever the threshold, the record goes out now, with the
// lines waiting before it. Nothing here allocates, except the opening of a log file named but not
// yet opened (the command line opens its log at start). The record's frames are module and offset
// only, the part that can be had without the allocator or the loader's lock; the line is expanded
// in one pass from left to right, which for any pattern gives what ExpandPattern gives unless a
// value holds a directive of the pattern. The write callback is not told these writes.
void TLogEx::State::RecordFault(std::string_view message) noexcept {
    FaultRoom& room = *m_faultRoom;
    const std::span<char> record(room.record);
    std::size_t used = 0;
    Put(record, used, message);
    Put(record, used, LineEnd);
    used += platform::WriteLastFaultTrace(record.subspan(used));
    const std::string_view recordText(record.data(), used);

    // The lock is re-entrant for a fault raised inside Log. Another thread holding it gets half a
    // second: it may be the one that is stuck, and the process is ending either way.
    bool locked = m_lock.try_lock();
    for (int tries = 0; !locked && tries < 50; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        locked = m_lock.try_lock();
    }
    if (m_levels.Contains(LogLevel::Trace)) {
        const std::size_t length = ExpandFaultLine(recordText, room.line);
        WriteOutFault(std::string_view(room.line.data(), length));
    }
    if (locked) {
        m_lock.unlock();
    }
    if (m_onException) {
        m_onException(recordText);
    }
}

std::size_t TLogEx::State::ExpandFaultLine(std::string_view record, std::span<char> line) noexcept {
    const platform::LocalDateTime now = m_clock->LocalNow();
    const std::int32_t delta = TickDelta(m_clock->TickCount(), m_lastTick);
    m_lastTick = m_clock->TickCount();
    const std::string_view pattern = m_pattern;
    std::size_t used = 0;
    for (std::size_t i = 0; i < pattern.size();) {
        const std::size_t percent = pattern.find('%', i);
        const auto letter = percent == std::string_view::npos
                                ? std::nullopt
                                : detail::DirectiveLetter(pattern, percent);
        if (!letter) {
            Put(line, used, pattern.substr(i));
            break;
        }
        Put(line, used, pattern.substr(i, percent - i));
        const std::string_view directive = pattern.substr(percent, *letter - percent + 1);
        i = *letter + 1;
        const auto conversion = detail::ParseConversion(directive);
        if (!conversion) {
            Put(line, used, directive);
            continue;
        }
        std::array<char, 128> scratch{};
        std::array<char, 24> digits{};
        std::string_view value;
        switch (pattern[*letter]) {
        case 'd':
            value = {scratch.data(), m_clock->WriteShortDate(now, scratch)};
            break;
        case 't': {
            std::size_t length = 0;
            const std::string_view separator = m_faultRoom->timeSeparator;
            Put(scratch, length, Decimal(now.hour, digits, 2));
            Put(scratch, length, separator);
            Put(scratch, length, Decimal(now.minute, digits, 2));
            Put(scratch, length, separator);
            Put(scratch, length, Decimal(now.second, digits, 2));
            Put(scratch, length, ".");
            Put(scratch, length, Decimal(now.millisecond, digits, 3));
            value = {scratch.data(), length};
            break;
        }
        case 'l':
            value = Decimal(delta, digits);
            break;
        case 'm':
            value = "Trace";
            break;
        case 'p':
            value = Decimal(m_clock->CurrentThreadId(), digits);
            break;
        case 's':
            value = record;
            break;
        default:
            break;
        }
        if (conversion->maxLength && value.size() > *conversion->maxLength) {
            value = value.substr(0, *conversion->maxLength);
        }
        const std::size_t fill =
            conversion->width > value.size() ? conversion->width - value.size() : 0;
        if (conversion->alignLeft) {
            Put(line, used, value);
        }
        for (std::size_t blank = 0; blank < fill; ++blank) {
            Put(line, used, " ");
        }
        if (!conversion->alignLeft) {
            Put(line, used, value);
        }
    }
    return used;
}

void TLogEx::State::WriteOutFault(std::string_view line) noexcept {
    if (!m_handle.IsOpen()) {
        try {
            OpenFile();
        } catch (...) {
            return;
        }
    }
    if (!m_handle.IsOpen()) {
        return;
    }
    if (m_handle.SeekToEnd() == std::optional<std::uint64_t>(0) && m_writeHeader) {
        m_handle.Write(m_header);
        m_handle.Write(LineEnd);
    }
    // An exception's line waiting here keeps its frames as module and offset: naming them would
    // allocate.
    for (const WaitingLine& waiting : m_buffer) {
        m_handle.Write(waiting.text);
        m_handle.Write(LineEnd);
    }
    m_handle.Write(line);
    m_handle.Write(LineEnd);
}

std::string TLogEx::State::LevelName(LogLevel level) {
    switch (level) {
    case LogLevel::Trace:
        return "Trace";
    case LogLevel::Debug:
        return "Debug";
    case LogLevel::Info:
        return "Info";
    case LogLevel::Warning:
        return "Warning";
    case LogLevel::Error:
        return "Error";
    case LogLevel::Fatal:
        return "Fatal";
    case LogLevel::Raw:
        return {};
    }
    return {};
}

// Directives are looked for in the unchanged pattern and replaced in the working copy, every
// occurrence at once; text put in by an earlier directive is searched again by later ones, so with
// the default pattern, whose last directive is the message, the message goes in verbatim.
// That second search lets a message carry directives: a pattern that puts the message in several
// times under different directives would multiply it at each, without end. A replacement that
// would take the line past ExpansionRoom beyond the pattern and the message is therefore skipped
// (its directive stays as written).
std::string TLogEx::State::ExpandPattern(std::string_view pattern, const LineFields& fields) const {
    const std::size_t maxSize = pattern.size() + fields.message.size() + ExpansionRoom;
    std::string line(pattern);
    for (std::size_t percent = pattern.find('%'); percent != std::string_view::npos;
         percent = pattern.find('%', percent + 1)) {
        const auto letter = detail::DirectiveLetter(pattern, percent);
        if (!letter) {
            break; // no directive here, nor at any later "%"
        }
        const std::string_view directive = pattern.substr(percent, *letter - percent + 1);
        const auto conversion = detail::ParseConversion(directive);
        if (!conversion) {
            continue; // not a directive this logger understands: left as written
        }
        static_cast<void>(detail::ReplaceAll(
            line, directive,
            detail::FormatString(*conversion, DirectiveValue(pattern[*letter], fields)), maxSize));
    }
    return line;
}

std::string TLogEx::State::DirectiveValue(char letter, const LineFields& fields) const {
    switch (letter) {
    case 'd':
        return m_clock->ShortDateText(fields.time);
    case 't': {
        const std::string separator = m_clock->TimeSeparator();
        return TwoDigits(fields.time.hour) + separator + TwoDigits(fields.time.minute) + separator +
               TwoDigits(fields.time.second) + '.' + ThreeDigits(fields.time.millisecond);
    }
    case 'l':
        return Int64ToText(fields.tickDelta);
    case 'm':
        return fields.levelName;
    case 'p':
        return Int64ToText(fields.threadId);
    case 's':
        return fields.message;
    default:
        return {};
    }
}

void TLogEx::State::Append(WaitingLine line) {
    if (m_buffer.size() >= MaxUnwrittenLines) {
        m_buffer.pop_front();
    }
    m_buffer.push_back(std::move(line));
}

void TLogEx::State::Flush() {
    if (!m_handle.IsOpen()) {
        OpenFile();
    }
    if (!m_handle.IsOpen()) {
        return;
    }
    // By index: naming a line may raise (and record) an exception, which adds to the buffer.
    std::string text;
    for (std::size_t i = 0; i < m_buffer.size(); ++i) {
        text += Named(m_buffer[i]);
        text += LineEnd;
    }
    // Other writers may have added to the file since the last flush: always continue at its end.
    if (m_handle.SeekToEnd() == std::optional<std::uint64_t>(0) && m_writeHeader) {
        WriteChunk(m_header + std::string(LineEnd));
    }
    if (WriteChunk(text)) {
        m_buffer.clear();
    }
}

bool TLogEx::State::WriteChunk(std::string_view text) {
    const bool written = m_handle.Write(text);
    if (m_onWrite) {
        m_onWrite(text);
    }
    return written;
}

void TLogEx::State::OpenFile() {
    if (m_handle.IsOpen() || m_fileName.empty()) {
        return;
    }
    const std::int32_t error = CreateLogFile(m_fileName);
    m_openError = error;
    m_openedFallback.clear();
    if (error == 0) {
        m_openFailureReported = false;
        return;
    }
    if (!m_openFailureReported) {
        m_openFailureReported = true;
        m_buffer.push_front(WaitingLine{"Cannot open file \"" + platform::AbsolutePath(m_fileName) +
                                            "\". " + platform::SystemErrorText(error),
                                        nullptr});
        if (m_buffer.size() > MaxUnwrittenLines) {
            m_buffer.erase(m_buffer.begin() + 1); // the bound holds: drop the oldest waiting line
        }
    }
    const std::string fallback =
        std::string(platform::DirectoryPart(m_fileName)) + std::string(FallbackFileName);
    if (CreateLogFile(fallback) == 0) {
        m_openedFallback = platform::AbsolutePath(fallback);
    }
}

void TLogEx::State::CloseFile() {
    m_handle.Close();
}

std::int32_t TLogEx::State::CreateLogFile(std::string_view path) {
    return m_handle.Open(path);
}

// --- the interface

TLogEx::TLogEx() : TLogEx(SystemLogClock()) {}

TLogEx::TLogEx(std::shared_ptr<const LogClock> clock)
    : m_state(std::make_unique<State>(std::move(clock))) {}

TLogEx::~TLogEx() = default;

void TLogEx::Log(LogLevel level, std::string_view message) {
    m_state->Log(level, message);
}

void TLogEx::ExceptionNotifier(const platform::RaisedException& exception) {
    m_state->ExceptionNotifier(exception);
}

void TLogEx::IgnoreExceptionClass(const std::type_info& type) {
    platform::IgnoreExceptionClass(type);
}

// --- settings and state

std::string TLogEx::FileName() const {
    const std::lock_guard lock(m_state->m_lock);
    return m_state->m_fileName;
}

void TLogEx::SetFileName(std::string_view fileName) {
    const std::lock_guard lock(m_state->m_lock);
    m_state->m_fileName = fileName;
    m_state->CloseFile();
    m_state->m_openFailureReported = false;
}

std::int32_t TLogEx::FlushThreshold() const {
    const std::lock_guard lock(m_state->m_lock);
    return m_state->m_flushThreshold;
}

void TLogEx::SetFlushThreshold(std::int32_t threshold) {
    const std::lock_guard lock(m_state->m_lock);
    m_state->m_flushThreshold = threshold;
}

LevelSet TLogEx::Levels() const {
    const std::lock_guard lock(m_state->m_lock);
    return m_state->m_levels;
}

void TLogEx::SetLevels(LevelSet levels) {
    const std::lock_guard lock(m_state->m_lock);
    m_state->m_levels = levels;
}

std::string TLogEx::Pattern() const {
    const std::lock_guard lock(m_state->m_lock);
    return m_state->m_pattern;
}

void TLogEx::SetPattern(std::string_view pattern) {
    const std::lock_guard lock(m_state->m_lock);
    m_state->m_pattern = pattern;
}

std::string TLogEx::Header() const {
    const std::lock_guard lock(m_state->m_lock);
    return m_state->m_header;
}

void TLogEx::SetHeader(std::string_view header) {
    const std::lock_guard lock(m_state->m_lock);
    m_state->m_header = header;
}

bool TLogEx::WriteHeader() const {
    const std::lock_guard lock(m_state->m_lock);
    return m_state->m_writeHeader;
}

void TLogEx::SetWriteHeader(bool writeHeader) {
    const std::lock_guard lock(m_state->m_lock);
    m_state->m_writeHeader = writeHeader;
}

void TLogEx::SetOnWrite(TextCallback onWrite) {
    const std::lock_guard lock(m_state->m_lock);
    m_state->m_onWrite = std::move(onWrite);
}

void TLogEx::SetOnException(TextCallback onException) {
    const std::lock_guard lock(m_state->m_lock);
    m_state->m_onException = std::move(onException);
}

std::vector<std::string> TLogEx::BufferedLines() const {
    const std::lock_guard lock(m_state->m_lock);
    std::vector<std::string> lines;
    lines.reserve(m_state->m_buffer.size());
    for (const State::WaitingLine& line : m_state->m_buffer) {
        lines.push_back(m_state->Named(line));
    }
    return lines;
}

std::string TLogEx::LastLine() const {
    const std::lock_guard lock(m_state->m_lock);
    return m_state->Named(m_state->m_lastLine);
}

std::string TLogEx::CurLevelName() const {
    const std::lock_guard lock(m_state->m_lock);
    return m_state->m_curLevelName;
}

std::string TLogEx::CurMessage() const {
    const std::lock_guard lock(m_state->m_lock);
    return m_state->m_curMessage;
}

platform::LocalDateTime TLogEx::CurTime() const {
    const std::lock_guard lock(m_state->m_lock);
    return m_state->m_curTime;
}

std::int32_t TLogEx::CurTickDelta() const {
    const std::lock_guard lock(m_state->m_lock);
    return m_state->m_curTickDelta;
}

bool TLogEx::OpenFailureReported() const {
    const std::lock_guard lock(m_state->m_lock);
    return m_state->m_openFailureReported;
}

bool TLogEx::HasOpenFile() const {
    const std::lock_guard lock(m_state->m_lock);
    return m_state->m_handle.IsOpen();
}

std::int32_t TLogEx::OpenFileNow(std::string& linesGoTo) {
    const std::lock_guard lock(m_state->m_lock);
    m_state->OpenFile();
    linesGoTo = m_state->m_openedFallback;
    return m_state->m_openError;
}

} // namespace cryptbf
