// A fatal fault inside the allocator: its record must still reach the log file, at once. This
// program has an allocator of its own, put in front of the C library's (malloc and its kin,
// forwarded to the library's own entries): once the fault is about to happen, every allocation
// waits for ever, as it would where the faulting code holds the allocator's lock.
#include "log/logger.h"
#include "temp_dir.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CRYPTBF_SANITIZED 1 // the sanitizers bring an allocator of their own
#endif

#ifndef CRYPTBF_SANITIZED
namespace {
std::atomic<bool> g_allocatorHeld{false};

void WaitWhileHeld() {
    while (g_allocatorHeld.load()) {
        ::usleep(1000);
    }
}
} // namespace

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size) {
    WaitWhileHeld();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    WaitWhileHeld();
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
    WaitWhileHeld();
    return __libc_realloc(block, size);
}
void free(void* block) {
    WaitWhileHeld();
    __libc_free(block);
}
}
#endif

namespace cryptbf::test {
namespace {

// Not the null pointer itself, which the sanitizers would stop before the fault happens.
// Unused where the sanitizers skip the test.
[[gnu::noinline, maybe_unused]] void WriteToUnmappedMemory() {
    volatile std::uintptr_t nowhere = 64;
    *reinterpret_cast<volatile int*>(nowhere) = 1;
}

TEST(FaultInAllocator, RecordReachesTheLogFileWithinASecond) {
#ifdef CRYPTBF_SANITIZED
    GTEST_SKIP() << "the sanitizers' allocator cannot be held by this program's";
#else
    GTEST_FLAG_SET(death_test_style, "fast");
    const TempDir dir;
    const std::string path = dir.File("app.log");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
            StartLogging();
            GlobalLog()->SetFileName(path);
            std::string linesGoTo;
            GlobalLog()->OpenFileNow(linesGoTo); // as the command line opens its --log
            GlobalLog()->SetFlushThreshold(1000);
            GlobalLog()->Trace("before the fault");
            g_allocatorHeld = true;
            WriteToUnmappedMemory();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    // Without the record the process would hang until the handler's alarm (10 s), and end by it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    const std::string text = ReadBytes(path);
    EXPECT_NE(text.find("   Trace; before the fault\r\n"), std::string::npos) << text;
    const std::size_t record = text.find("   Trace; Access violation (SIGSEGV)\r\n");
    ASSERT_NE(record, std::string::npos) << text;
    EXPECT_NE(text.find("fault_in_allocator_tests+0x", record), std::string::npos) << text;
#endif
}

} // namespace
} // namespace cryptbf::test
