/*
 * Checks the logger from number text and pattern expansion to the bytes that reach a file. The
 * tests with a fixture share a logger driven by a clock that moves only when the test moves it, so
 * whole lines can be compared as text. A message passes the level filter, is expanded into a line,
 * and waits in the buffer until the flush rule writes it. Without a file name the lines stay in
 * the buffer, where the first tests look at them. The derived fixture names a file in a temporary
 * folder, and its tests compare the header, the lines and the fallback file used when the named
 * one cannot be opened.
 */
#include "fixed_clock.h"
#include "log/decimal_text.h"
#include "log/logger.h"
#include "platform/system_error.h"
#include "temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf::test {
namespace {

using namespace std::string_literals;

// GoogleTest builds a new fixture for each test, so pattern, levels, buffer and the starting tick
// of 1000 carry nothing over. Cases looped inside one test do share the logger and its last tick.
class LoggerTest : public ::testing::Test {
protected:
    // Must stay declared before m_log: members are initialized in declaration order, and the
    // logger is constructed from this pointer. Sharing it lets a test move the time the logger
    // reads.
    std::shared_ptr<FixedClock> m_clock = std::make_shared<FixedClock>();
    TLogEx m_log{m_clock};
};

// The two limits matter most: the smallest value has no positive counterpart in 64 bits, so a
// conversion that simply negates its input would overflow on it.
TEST(Int64ToTextTest, WritesPlainDecimal) {
    const struct {
        std::int64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {-15, "-15"},
        {1234567, "1234567"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Int64ToText(c.value), c.text) << c.value;
    }
}

// Wall time and thread are fixed by the clock, so only pattern, level, delta and message vary
// between the cases. A directive has the form of an optional minus for left alignment, a width, a
// maximum after a dot, and a letter: %-9.2m cuts Error to Er and pads it to nine characters.
TEST_F(LoggerTest, ExpandsPatterns) {
    const struct {
        const char* pattern;
        LogLevel level;
        std::uint32_t delta;
        const char* message;
        const char* line;
    } cases[] = {
        {"%d %t [ %6l] %7m; %s", LogLevel::Trace, 15, "abc",
         "14.12.2025 09:05:03.123 [     15]   Trace; abc"},
        // A name as wide as its column gets no blank before it.
        {"%d %t [ %6l] %7m; %s", LogLevel::Warning, 0, "w",
         "14.12.2025 09:05:03.123 [      0] Warning; w"},
        // A delta wider than its column is not cut.
        {"%d %t [ %6l] %7m; %s", LogLevel::Trace, 1234567, "x",
         "14.12.2025 09:05:03.123 [ 1234567]   Trace; x"},
        // The message is put in last and not expanded again.
        {"%d %t [ %6l] %7m; %s", LogLevel::Info, 1, "100%d of %s and %5",
         "14.12.2025 09:05:03.123 [      1]    Info; 100%d of %s and %5"},
        {"%-6m|%.3m|%-9.2m|", LogLevel::Error, 0, "", "Error |Err|Er       |"},
        {"[%5q][%x]", LogLevel::Trace, 0, "", "[     ][]"},
        {"end %5", LogLevel::Trace, 0, "", "end %5"},
        {"100%", LogLevel::Trace, 0, "", "100%"},
        {"%m and %m", LogLevel::Fatal, 0, "", "Fatal and Fatal"},
        {"thread %p", LogLevel::Debug, 0, "", "thread 4242"},
        {"<%m>", LogLevel::Raw, 0, "bare", "<>"},
        // Not a width, alignment and maximum: left as written.
        {"50% done, %+3m", LogLevel::Trace, 0, "", "50% done, %+3m"},
        // Text put in by an earlier directive is searched by the later ones.
        {"%s|%d", LogLevel::Trace, 0, "%d", "14.12.2025|14.12.2025"},
    };
    for (const auto& c : cases) {
        m_log.SetPattern(c.pattern);
        // The delta runs from the previous line, which the preceding case logged, so moving the
        // clock by c.delta just before logging gives exactly that number: 1000 to 1015 shows 15 in
        // the first case.
        m_clock->Advance(c.delta);
        m_log.Log(c.level, c.message);
        EXPECT_EQ(m_log.LastLine(), c.line) << c.pattern;
    }
}

TEST_F(LoggerTest, HeaderStandsOverTheDefaultColumns) {
    const std::string header = m_log.Header();
    EXPECT_EQ(header, std::string(19, ' ') + "Time [   Tick]    Mode; Message");
    EXPECT_EQ(header.size(), 50U);
}

// The logger takes its first tick when it is constructed, at 1000, so a first line at 1040 has a
// delta of 40 rather than 0 or the whole count.
TEST_F(LoggerTest, FirstDeltaCountsFromConstruction) {
    m_clock->Advance(40);
    m_log.Trace("first");
    EXPECT_EQ(m_log.CurTickDelta(), 40);
}

// A filtered message must leave the last recorded tick alone. The second line therefore measures
// 10 + 5 = 15 from the first; a filter applied after the tick is updated would give 5.
TEST_F(LoggerTest, FilteredLevelRecordsNothingAndKeepsTheDeltaRunning) {
    m_log.SetLevels(LevelSet::All().Without(LogLevel::Debug));
    m_log.Trace("one");
    m_clock->Advance(10);
    m_log.Log(LogLevel::Debug, "filtered");
    m_clock->Advance(5);
    EXPECT_EQ(m_log.CurMessage(), "one");
    m_log.Trace("two");
    EXPECT_EQ(m_log.CurTickDelta(), 15);
    EXPECT_EQ(m_log.BufferedLines().size(), 2U);
}

// The difference is taken in unsigned 32-bit arithmetic, so a wrapped counter still gives the true
// gap: 0x10 - 0xFFFFFFF0 is 0x20. Gaps too large for the signed result are held at its maximum
// instead of turning negative.
TEST_F(LoggerTest, DeltaSurvivesTickWrapAndLongGaps) {
    const struct {
        std::uint32_t last;
        std::uint32_t now;
        std::int32_t delta;
    } cases[] = {
        {0xFFFFFFF0U, 0x10U, 0x20},
        {0U, 0x80000005U, std::numeric_limits<std::int32_t>::max()},
        {5U, 0U, std::numeric_limits<std::int32_t>::max()}, // almost a whole wrap
    };
    for (const auto& c : cases) {
        // Sets the counter outright, backwards too. The line logged here only fixes the starting
        // tick; its own delta depends on the previous case and is not checked.
        m_clock->tick = c.last;
        m_log.Trace("set");
        m_clock->tick = c.now;
        m_log.Trace("measure");
        EXPECT_EQ(m_log.CurTickDelta(), c.delta) << c.last << " -> " << c.now;
    }
}

// Raw bypasses the pattern altogether, so even the default date and tick columns are missing from
// the line.
TEST_F(LoggerTest, RawKeepsTheBareMessage) {
    m_log.Log(LogLevel::Raw, "just this");
    EXPECT_EQ(m_log.BufferedLines(), std::vector<std::string>{"just this"});
    EXPECT_EQ(m_log.CurLevelName(), "");
}

TEST_F(LoggerTest, WithoutAFileLinesStayInMemory) {
    const TempDir dir;
    const auto previous = std::filesystem::current_path();
    // A file created under a relative name would land in the current folder, so the test moves
    // into an empty one and can then see that nothing was made.
    std::filesystem::current_path(dir.Path());
    for (int i = 0; i < 1000; ++i) {
        m_log.Trace("line " + std::to_string(i));
    }
    // Restored before the assertions: a failing ASSERT leaves the test at once, and later tests
    // would run in the temporary folder.
    std::filesystem::current_path(previous);
    const auto lines = m_log.BufferedLines();
    ASSERT_EQ(lines.size(), 1000U);
    EXPECT_EQ(lines.back(), "14.12.2025 09:05:03.123 [      0]   Trace; line 999");
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// Each message directive puts the message in again, and the message names the next one eight
// times: unchecked, the line would multiply eightfold at each of the ten directives (over 100 GB).
TEST_F(LoggerTest, AMessageThatMultipliesItselfStopsAtTheExpansionRoom) {
    // The pattern becomes %s %1s %2s up to %10s, and the message holds eight copies of each
    // numbered directive. The differing widths make them separate directives, expanded one after
    // another, so each finds the copies the earlier ones put in.
    std::string pattern = "%s";
    std::string message;
    for (int width = 1; width <= 10; ++width) {
        const std::string next = "%" + std::to_string(width) + "s";
        pattern += " " + next;
        for (int copy = 0; copy < 8; ++copy) {
            message += next;
        }
    }
    m_log.SetPattern(pattern);
    m_log.Trace(message);
    const std::string& line = m_log.LastLine();
    // Pattern and message are 43 and 248 characters here, so the line may exceed the expansion
    // room by at most 291.
    EXPECT_LE(line.size(), pattern.size() + message.size() + TLogEx::ExpansionRoom);
    // Expansion went on while there was room: the first directives were put in.
    EXPECT_GT(line.size(), TLogEx::ExpansionRoom / 16);
}

TEST_F(LoggerTest, UnwrittenLinesAreBoundedKeepingTheNewest) {
    m_log.SetPattern("%s");
    // With 904 lines too many, those numbered 0 to 903 are dropped from the front and 904 becomes
    // the oldest kept.
    const std::size_t total = TLogEx::MaxUnwrittenLines + 904;
    for (std::size_t i = 0; i < total; ++i) {
        m_log.Trace(std::to_string(i));
    }
    const auto lines = m_log.BufferedLines();
    ASSERT_EQ(lines.size(), TLogEx::MaxUnwrittenLines);
    EXPECT_EQ(lines.front(), "904");
    EXPECT_EQ(lines.back(), std::to_string(total - 1));
}

// --- with a log file

class LogFileTest : public LoggerTest {
protected:
    void SetUp() override {
        // Leaves date and delta out of the lines. The header does not follow the pattern: it keeps
        // the default columns, as m_header expects.
        m_log.SetPattern("%7m; %s");
        m_log.SetFileName(m_path);
    }
    std::string FileText() const { return ReadBytes(m_path); }

    TempDir m_dir;
    // Built from m_dir, which therefore has to be declared above it.
    std::string m_path = m_dir.File("app.log");
    const std::string m_header = std::string(19, ' ') + "Time [   Tick]    Mode; Message\r\n";
};

// With the flush threshold untouched, each Trace line is written as it is logged, which is why the
// buffer ends up empty. The header is written once, not per flush.
TEST_F(LogFileTest, EmptyFileGetsTheHeaderThenLines) {
    m_log.Trace("one");
    m_log.Trace("two");
    EXPECT_EQ(FileText(), m_header + "  Trace; one\r\n  Trace; two\r\n");
    EXPECT_TRUE(m_log.BufferedLines().empty());
}

// A file that already has content gets no header, and each write goes to the file's current end,
// so text added by others in between is neither overwritten nor reordered.
TEST_F(LogFileTest, LinesFollowWhatTheFileHolds) {
    WriteBytes(m_path, "earlier\r\n");
    m_log.Trace("one");
    // Another writer adds to the file between two flushes.
    WriteBytes(m_path, FileText() + "other\r\n");
    m_log.Trace("two");
    EXPECT_EQ(FileText(), "earlier\r\n  Trace; one\r\nother\r\n  Trace; two\r\n");
}

TEST_F(LogFileTest, HeaderCanBeLeftOut) {
    m_log.SetWriteHeader(false);
    m_log.Trace("one");
    EXPECT_EQ(FileText(), "  Trace; one\r\n");
}

TEST_F(LogFileTest, LevelsDecideWhenToWrite) {
    const struct {
        LogLevel level;
        bool writesAtOnce;
        const char* line;
    } cases[] = {
        {LogLevel::Trace, false, "  Trace; m"},
        {LogLevel::Info, false, "   Info; m"},
        {LogLevel::Warning, false, "Warning; m"},
        {LogLevel::Debug, true, "  Debug; m"},
        {LogLevel::Error, true, "  Error; m"},
        {LogLevel::Fatal, true, "  Fatal; m"},
        {LogLevel::Raw, true, "m"},
    };
    // The lesser levels wait until three lines are buffered: one, then two remain, and the third
    // sends them all. Debug, Error, Fatal and Raw do not wait for the count.
    m_log.SetFlushThreshold(3);
    for (const auto& c : cases) {
        m_log.SetFileName(m_dir.File("levels.log"));
        // Each case starts without the file, so its text is a new header followed by this case's
        // lines alone.
        std::filesystem::remove(m_dir.Path() / "levels.log");
        m_log.Log(c.level, "m");
        EXPECT_EQ(m_log.BufferedLines().empty(), c.writesAtOnce) << c.line;
        if (!c.writesAtOnce) {
            m_log.Log(c.level, "m");
            EXPECT_EQ(m_log.BufferedLines().size(), 2U) << c.line;
            m_log.Log(c.level, "m");
            EXPECT_TRUE(m_log.BufferedLines().empty()) << c.line;
        }
        const std::string text = ReadBytes(m_dir.Path() / "levels.log");
        EXPECT_EQ(text.substr(m_header.size()),
                  std::string(c.line) + "\r\n" +
                      (c.writesAtOnce ? "" : std::string(c.line) + "\r\n" + c.line + "\r\n"));
    }
}

TEST_F(LogFileTest, OnWriteHearsEveryChunk) {
    std::vector<std::string> chunks;
    // The chunk arrives as a view, so it is copied into a string to outlast the call.
    m_log.SetOnWrite([&](std::string_view chunk) { chunks.emplace_back(chunk); });
    m_log.Trace("one");
    m_log.Trace("two");
    EXPECT_EQ(chunks, (std::vector<std::string>{m_header, "  Trace; one\r\n", "  Trace; two\r\n"}));
}

TEST_F(LogFileTest, LinesRecordedBeforeTheFileIsNamedGoToIt) {
    m_log.SetFileName("");
    // High enough that the Trace line waits. The Error line then forces a write, which must take
    // the earlier line along and ahead of it.
    m_log.SetFlushThreshold(100);
    m_log.Trace("early");
    m_log.SetFileName(m_path);
    m_log.Log(LogLevel::Error, "late");
    EXPECT_EQ(FileText(), m_header + "  Trace; early\r\n  Error; late\r\n");
}

// What the system says when a folder is opened as a file.
std::string FolderOpenFailure() {
#ifdef _WIN32
    return platform::SystemErrorText(5); // ERROR_ACCESS_DENIED
#else
    // The system's text for EISDIR, the error for opening a folder to write.
    return "Is a directory";
#endif
}

// A folder cannot be opened as a file: that makes the named file fail whoever runs the tests.
TEST_F(LogFileTest, UnopenableFileFallsBackToError2InItsFolder) {
    std::filesystem::create_directory(m_path);
    m_log.Trace("one");
    m_log.Trace("two");
    const std::string failure = "Cannot open file \"" + m_path + "\". " + FolderOpenFailure();
    // The failure line stands before the message that met the failure, and the second message adds
    // no other.
    EXPECT_EQ(ReadBytes(m_dir.Path() / "Error2.log"),
              m_header + failure + "\r\n  Trace; one\r\n  Trace; two\r\n");
    EXPECT_TRUE(m_log.OpenFailureReported());
}

TEST_F(LogFileTest, FailureLineIsBufferedOnceWhileNothingOpens) {
    std::filesystem::create_directory(m_path);
    // Blocks the fallback as well, so the failure line and both messages have to wait in memory.
    std::filesystem::create_directory(m_dir.Path() / "Error2.log");
    m_log.Trace("one");
    m_log.Trace("two");
    // A copy, so lines[0] can still be compared after the buffer has been written out.
    const auto lines = m_log.BufferedLines();
    ASSERT_EQ(lines.size(), 3U);
    EXPECT_EQ(lines[0], "Cannot open file \"" + m_path + "\". " + FolderOpenFailure());
    EXPECT_EQ(lines[2], "  Trace; two");
    // Once the fallback can be made, everything waiting goes to it in order.
    std::filesystem::remove(m_dir.Path() / "Error2.log");
    m_log.Trace("three");
    EXPECT_EQ(ReadBytes(m_dir.Path() / "Error2.log"),
              m_header + lines[0] + "\r\n  Trace; one\r\n  Trace; two\r\n  Trace; three\r\n");
}

TEST_F(LogFileTest, NameWithoutFolderFallsBackInTheCurrentFolder) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(m_dir.Path());
    std::filesystem::create_directory("named");
    // A bare name has no folder part, so the fallback goes to the current folder, while the
    // failure line gives the absolute path.
    m_log.SetFileName("named");
    m_log.Trace("one");
    std::filesystem::current_path(previous);
    const std::string absolute = (m_dir.Path() / "named").string();
    EXPECT_EQ(ReadBytes(m_dir.Path() / "Error2.log"), m_header + "Cannot open file \"" + absolute +
                                                          "\". " + FolderOpenFailure() + "\r\n" +
                                                          "  Trace; one\r\n");
}

} // namespace
} // namespace cryptbf::test
