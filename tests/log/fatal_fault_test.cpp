// A fatal fault ends the process; its record must reach the named log file before it does.
#include "TempDir.h"
#include "log/uLogEx.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace cryptbf::test {
namespace {

// Not the null pointer itself, which the sanitizers would stop before the fault happens.
[[gnu::noinline]] void WriteToUnmappedMemory() {
    volatile std::uintptr_t nowhere = 64;
    *reinterpret_cast<volatile int*>(nowhere) = 1;
}

[[gnu::noinline]] void AbortHere() {
    std::abort();
}

TEST(FatalFaultTest, RecordReachesTheLogFileBeforeTheProcessEnds) {
    // Forked without a new start of the program, so the child writes where the parent looks.
    GTEST_FLAG_SET(death_test_style, "fast");
    const struct {
        void (*fault)();
        int signal;
        const char* message;
        const char* function;
    } cases[] = {
        {WriteToUnmappedMemory, SIGSEGV, "Access violation (SIGSEGV)", "WriteToUnmappedMemory"},
        {AbortHere, SIGABRT, "Abnormal termination (SIGABRT)", "AbortHere"},
    };
    for (const auto& c : cases) {
        const TempDir dir;
        const std::string path = dir.File("app.log");
        EXPECT_EXIT(
            {
                StartLogging();
                GlobalLog()->SetFileName(path);
                // Only the fault's own flush can write these lines.
                GlobalLog()->SetFlushThreshold(1000);
                GlobalLog()->Trace("before the fault");
                c.fault();
            },
            ::testing::KilledBySignal(c.signal), "");
        const std::string text = ReadBytes(path);
        EXPECT_NE(text.find("   Trace; before the fault\r\n"), std::string::npos) << text;
        const std::size_t record = text.find(std::string("   Trace; ") + c.message + "\r\n");
        ASSERT_NE(record, std::string::npos) << text;
        EXPECT_NE(text.find(c.function, record), std::string::npos) << text;
    }
}

} // namespace
} // namespace cryptbf::test
