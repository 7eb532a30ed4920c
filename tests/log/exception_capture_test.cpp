/*
 * Throws exceptions while logging is running and checks what the logger recorded about them: the
 * message or type name, followed by the stack frames of the throw. The tests work on the one
 * logger that GlobalLog returns, which exists from the first StartLogging to the matching last
 * StopLogging. The fixture makes that pair of calls around each of its tests, and the tests read
 * the records back from the logger's buffer or from a file in a temporary folder. The lifetime
 * test stands outside the fixture because it has to begin with no logger at all.
 */
#include "log/logger.h"
#include "temp_dir.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace cryptbf::test {

// Has no std::exception base and so no what(), which leaves the type's name as the only text for a
// record.
struct NotAnException {
    int code = 7;
};
// A class of its own, so that ignoring it cannot silence the std::runtime_error that the other
// tests throw and expect to find.
struct QuietBase : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct QuietDerived final : QuietBase {
    using QuietBase::QuietBase;
};

// Kept out of line so that it has a stack frame of its own; the tests look for its name in the
// innermost frame.
[[gnu::noinline]] void ThrowFromHere(const std::string& message) {
    throw std::runtime_error(message);
}

namespace {

// The frames of an exception's record: the lines after its message.
std::vector<std::string> RecordFrames(const std::string& line) {
    // Start stays on the line end before the next frame. For "m\r\nf1\r\nf2\r\n" it yields f1 and
    // f2, then stops because nothing follows the last line end. If the last frame has no line end,
    // end is npos, substr takes the rest and the loop finishes. Text without a line end yields
    // nothing.
    std::vector<std::string> frames;
    std::size_t start = line.find("\r\n");
    while (start != std::string::npos && start + 2 < line.size()) {
        const std::size_t end = line.find("\r\n", start + 2);
        frames.push_back(line.substr(start + 2, end - start - 2));
        start = end;
    }
    return frames;
}

class ExceptionCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartLogging();
        ASSERT_NE(GlobalLog(), nullptr);
        // The expected texts depend on this pattern: an exception's record begins with "Trace; "
        // and then its message.
        GlobalLog()->SetPattern("%m; %s");
    }
    // Balances the StartLogging in SetUp. Without it the count would stay above zero, and records
    // would carry over into the next test.
    void TearDown() override { StopLogging(); }

    // The recorded lines that hold text.
    static std::vector<std::string> LinesWith(const std::string& text) {
        // An exception's record is a single element here, message and frames together, so the size
        // of the result counts records and not lines of text.
        std::vector<std::string> found;
        for (const std::string& line : GlobalLog()->BufferedLines()) {
            if (line.find(text) != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }
};

TEST_F(ExceptionCaptureTest, CaughtExceptionIsRecordedWithWhereItWasThrown) {
    try {
        ThrowFromHere("boom 1");
    } catch (const std::runtime_error&) {
    }
    const auto lines = LinesWith("boom 1");
    ASSERT_EQ(lines.size(), 1U);
    // Searching backwards from position 0 can match only at the very start, so this checks a
    // prefix.
    EXPECT_EQ(lines[0].rfind("Trace; boom 1\r\n", 0), 0U) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 2), "\r\n");
    const auto frames = RecordFrames(lines[0]);
    ASSERT_FALSE(frames.empty());
    // The innermost frame is the throwing function itself, not the tracking's machinery.
    EXPECT_NE(frames.front().find("ThrowFromHere"), std::string::npos) << lines[0];
    EXPECT_NE(frames.front().find("exception_capture_test.cpp:"), std::string::npos) << lines[0];
}

TEST_F(ExceptionCaptureTest, ObjectsOfOtherTypesAreRecordedByTypeName) {
    const struct {
        void (*raise)();
        const char* message;
    } cases[] = {
        {[] { throw NotAnException{}; }, "Trace; cryptbf::test::NotAnException\r\n"},
        {[] { throw 42; }, "Trace; int\r\n"},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
        } catch (...) {
        }
        // The line end in the expected text shows that the type name is the whole first line, with
        // nothing added after it.
        EXPECT_EQ(LinesWith(c.message).size(), 1U) << c.message;
    }
}

TEST_F(ExceptionCaptureTest, ThrowsInsideTheStandardLibraryAreRecorded) {
    std::string caught;
    try {
        const std::vector<int> empty;
        static_cast<void>(empty.at(3));
    } catch (const std::out_of_range& error) {
        // The library's wording differs between implementations, so the expected record is built
        // from the message actually caught.
        caught = error.what();
    }
    ASSERT_FALSE(caught.empty());
    EXPECT_EQ(LinesWith("Trace; " + caught + "\r\n").size(), 1U);
}

TEST_F(ExceptionCaptureTest, ExceptionsOnOtherThreadsAreRecorded) {
    std::thread worker([] {
        // Caught inside the thread, because an exception that leaves a thread's function ends the
        // process.
        try {
            ThrowFromHere("from a worker");
        } catch (const std::exception&) {
        }
    });
    // Joined before the buffer is read, so the worker's throw has been recorded by then.
    worker.join();
    EXPECT_EQ(LinesWith("from a worker").size(), 1U);
}

TEST_F(ExceptionCaptureTest, IgnoredClassAndItsDescendantsAreNotRecorded) {
    // Must come before the throws, since a record is made at the throw and not at the catch.
    TLogEx::IgnoreExceptionClass(typeid(QuietBase));
    for (const char* message : {"quiet base", "quiet derived"}) {
        try {
            // Index 6 is the first letter after "quiet ", b for the base class and d for the
            // derived one.
            if (message[6] == 'b') {
                throw QuietBase(message);
            }
            throw QuietDerived(message);
        } catch (const QuietBase&) {
        }
        EXPECT_TRUE(LinesWith(message).empty()) << message;
    }
}

TEST_F(ExceptionCaptureTest, OnExceptionHearsTheRecordAndCannotDisturbTheThrow) {
    std::vector<std::string> heard;
    GlobalLog()->SetOnException([&](std::string_view record) {
        // Copied into a string, because the view need not outlive the call.
        heard.emplace_back(record);
        // Thrown out of the callback on purpose: the catch below must still receive "observed",
        // and this second exception must be neither announced nor recorded.
        throw std::logic_error("from the callback");
    });
    std::string caught;
    try {
        ThrowFromHere("observed");
    } catch (const std::runtime_error& error) {
        caught = error.what();
    }
    EXPECT_EQ(caught, "observed");
    ASSERT_EQ(heard.size(), 1U);
    // The callback hears the message with its frames but without what the pattern puts in front,
    // so the prefix is added before comparing.
    EXPECT_EQ("Trace; " + heard[0], LinesWith("observed").at(0));
    // Raised while the first was being announced: not announced itself.
    EXPECT_TRUE(LinesWith("from the callback").empty());
}

TEST_F(ExceptionCaptureTest, RecordInAFileEndsWithAnEmptyLine) {
    const TempDir dir;
    // Without a header the record starts at the first byte of the file, which the prefix check
    // below relies on.
    GlobalLog()->SetWriteHeader(false);
    GlobalLog()->SetFileName(dir.File("app.log"));
    try {
        ThrowFromHere("to the file");
    } catch (const std::exception&) {
    }
    const std::string text = ReadBytes(dir.Path() / "app.log");
    EXPECT_EQ(text.rfind("Trace; to the file\r\n", 0), 0U) << text;
    // One line end closes the last frame and the other forms the empty line.
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
}

// Frames are named only when their line is written out: a record kept while no file was named
// still reaches the file, once one is, with its frames named.
TEST_F(ExceptionCaptureTest, RecordKeptBeforeTheFileIsNamedIsWrittenWithNamedFrames) {
    try {
        ThrowFromHere("before the file");
    } catch (const std::exception&) {
    }
    const TempDir dir;
    GlobalLog()->SetWriteHeader(false);
    GlobalLog()->SetFileName(dir.File("app.log"));
    GlobalLog()->Trace("the file is named");
    const std::string text = ReadBytes(dir.Path() / "app.log");
    const std::size_t record = text.find("Trace; before the file\r\n");
    ASSERT_NE(record, std::string::npos) << text;
    // Cut at the empty line that ends the record, so that the line logged afterwards is not taken
    // for a frame. The last frame then has no line end, which RecordFrames allows for.
    const auto frames = RecordFrames(text.substr(record, text.find("\r\n\r\n", record) - record));
    ASSERT_FALSE(frames.empty()) << text;
    EXPECT_NE(frames.front().find("ThrowFromHere"), std::string::npos) << text;
    EXPECT_NE(frames.front().find("exception_capture_test.cpp:"), std::string::npos) << text;
    EXPECT_NE(text.find("Trace; the file is named\r\n"), std::string::npos) << text;
}

// One thread's write callback throws (and catches its own exception) while the logger writes;
// another thread throws meanwhile. Each records the other's exceptions through the same locks,
// which must be taken in one order for both to finish.
TEST_F(ExceptionCaptureTest, ThrowInsideTheLoggerWhileAnotherThreadThrowsFinishes) {
    const TempDir dir;
    GlobalLog()->SetFileName(dir.File("app.log"));
    // Atomic because the callback may run on whichever thread is writing.
    std::atomic<int> callbackThrows{0};
    GlobalLog()->SetOnWrite([&](std::string_view) {
        try {
            ThrowFromHere("inside the write callback");
        } catch (const std::runtime_error&) {
            ++callbackThrows;
        }
    });
    constexpr int Rounds = 500;
    // The joins run inside a task because std::thread::join has no time limit, whereas the task's
    // future can be waited on with one.
    auto done = std::async(std::launch::async, [] {
        std::thread logging([] {
            for (int i = 0; i < Rounds; ++i) {
                GlobalLog()->Trace("a line");
            }
        });
        std::thread throwing([] {
            for (int i = 0; i < Rounds; ++i) {
                try {
                    ThrowFromHere("on the other thread");
                } catch (const std::runtime_error&) {
                }
            }
        });
        logging.join();
        throwing.join();
    });
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // The two threads wait for each other: nothing can be joined, so the run ends here.
        std::fputs("the logger's locks deadlocked\n", stderr);
        // Leaves without running destructors: the destructor of a future from std::async waits for
        // its task, so returning from the test would hang as well.
        std::_Exit(1);
    }
    // Removed while callbackThrows still exists. The callback refers to that local, which is gone
    // by the time TearDown stops the logger.
    GlobalLog()->SetOnWrite(nullptr);
    EXPECT_GT(callbackThrows.load(), 0);
    const std::string text = ReadBytes(dir.Path() / "app.log");
    EXPECT_NE(text.find("on the other thread"), std::string::npos);
    EXPECT_NE(text.find("inside the write callback"), std::string::npos);
}

TEST(LoggingLifetimeTest, StartsAndStopsAreCounted) {
    EXPECT_EQ(GlobalLog(), nullptr);
    StopLogging(); // unbalanced: nothing happens
    EXPECT_EQ(GlobalLog(), nullptr);

    StartLogging();
    TLogEx* const first = GlobalLog();
    ASSERT_NE(first, nullptr);
    // A second start only raises the count and keeps the same logger, so it takes two stops to end
    // it.
    StartLogging();
    EXPECT_EQ(GlobalLog(), first);
    StopLogging();
    EXPECT_EQ(GlobalLog(), first);
    try {
        ThrowFromHere("still tracked");
    } catch (const std::exception&) {
    }
    // The pointer is still valid here because one start is outstanding; after the next stop it
    // must not be used.
    EXPECT_EQ(first->BufferedLines().size(), 1U);
    StopLogging();
    EXPECT_EQ(GlobalLog(), nullptr);

    // After the stop nothing is recorded, and a throw still works.
    EXPECT_THROW(ThrowFromHere("untracked"), std::runtime_error);

    // A new start gives a fresh logger that records again, once per exception.
    StartLogging();
    ASSERT_NE(GlobalLog(), nullptr);
    // Empty, so neither the earlier record nor the throw made while logging was stopped has
    // carried over.
    EXPECT_TRUE(GlobalLog()->BufferedLines().empty());
    EXPECT_THROW(ThrowFromHere("tracked again"), std::runtime_error);
    // Exactly one record shows that stopping and starting again does not make the tracking record
    // a throw twice.
    EXPECT_EQ(GlobalLog()->BufferedLines().size(), 1U);
    StopLogging();
}

} // namespace
} // namespace cryptbf::test
