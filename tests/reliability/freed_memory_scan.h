// Secrets left in freed memory: while a scan runs, every block the program gives back to the heap
// is searched for the needles. And copies of a large text: while a watch runs, the largest block
// asked for is kept. The program's operator new and delete are replaced for this
// (freed_memory_scan.cpp), so the tests that use it are a binary of their own.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace cryptbf::test {

struct Needle {
    const char* bytes = nullptr;
    std::size_t size = 0;
};
inline constexpr std::size_t MaxNeedles = 2;

// The scan's state: whether blocks are searched, for what, and how many held a needle.
extern std::atomic<bool> g_scanning;
extern Needle g_needles[MaxNeedles];
extern std::atomic<int> g_freedWithSecret;

// Searches every block freed while it lives for needles (at most MaxNeedles views, which must
// outlive it; empty ones are skipped).
class FreedBlockScan final {
public:
    explicit FreedBlockScan(std::initializer_list<std::string_view> needles);
    ~FreedBlockScan();
    FreedBlockScan(const FreedBlockScan&) = delete;
    FreedBlockScan& operator=(const FreedBlockScan&) = delete;

    // How many blocks freed so far held a needle.
    int Found() const { return g_freedWithSecret.load(); }

private:
    bool m_wasScanning;
};

// Keeps the size of the largest block asked for through operator new while it lives: a whole copy
// of a large text is one such block (a growing string's too, at its last size).
class LargestAllocation final {
public:
    LargestAllocation();
    ~LargestAllocation();
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;

    std::size_t Bytes() const;
};

} // namespace cryptbf::test
