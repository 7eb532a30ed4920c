// A fatal fault ends the process; its record must reach the named log file before it does.
#include "log/logger.h"
#include "temp_dir.h"

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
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

// The function at a module offset of this program, as addr2line names it offline.
std::string FunctionAt(const std::string& offset) {
    const std::string command = "addr2line -f -e " +
                                std::filesystem::read_symlink("/proc/self/exe").string() + " " +
                                offset;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> output(::popen(command.c_str(), "r"),
                                                                 ::pclose);
    std::array<char, 512> name{};
    if (!output || std::fgets(name.data(), name.size(), output.get()) == nullptr) {
        return {};
    }
    return name.data();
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
                // Opened now, as the command line opens its --log: the fault's record then takes
                // nothing the handler would have to allocate.
                std::string linesGoTo;
                GlobalLog()->OpenFileNow(linesGoTo);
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
        // Frames as module and offset, which name the faulting function once symbolised offline.
        const std::string module =
            std::filesystem::read_symlink("/proc/self/exe").filename().string() + "+";
        const std::size_t frame = text.find(module, record);
        ASSERT_NE(frame, std::string::npos) << text;
        const std::size_t offset = frame + module.size();
        EXPECT_NE(
            FunctionAt(text.substr(offset, text.find("\r\n", offset) - offset)).find(c.function),
            std::string::npos)
            << text;
    }
}

} // namespace
} // namespace cryptbf::test
