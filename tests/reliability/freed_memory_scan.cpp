/*
 * Replaces the global operator new and delete so that tests can search heap blocks for secrets as
 * they are freed and learn the largest single request. Scan and Allocate consult process-wide
 * atomic flags, which FreedBlockScan and LargestAllocation objects switch on and off.
 */
#include "freed_memory_scan.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>

namespace cryptbf::test {

std::atomic<bool> g_scanning{false};
Needle g_needles[MaxNeedles];
std::atomic<int> g_freedWithSecret{0};

// Scanning is switched off before the needles change and on again only after the count is reset.
FreedBlockScan::FreedBlockScan(std::initializer_list<std::string_view> needles)
    : m_wasScanning(g_scanning.exchange(false)) {
    std::size_t i = 0;
    for (const std::string_view needle : needles) {
        if (i < MaxNeedles) {
            g_needles[i++] = {needle.data(), needle.size()};
        }
    }
    // Slots left from an earlier scan get size 0, which Scan skips; memmem would find an empty
    // needle in every block.
    for (; i < MaxNeedles; ++i) {
        g_needles[i] = {};
    }
    g_freedWithSecret = 0;
    g_scanning = true;
}

FreedBlockScan::~FreedBlockScan() {
    g_scanning = m_wasScanning;
}

std::atomic<bool> g_watchingAllocations{false};
std::atomic<std::size_t> g_largestAllocation{0};

LargestAllocation::LargestAllocation() {
    g_largestAllocation = 0;
    g_watchingAllocations = true;
}

LargestAllocation::~LargestAllocation() {
    g_watchingAllocations = false;
}

std::size_t LargestAllocation::Bytes() const {
    return g_largestAllocation.load();
}

} // namespace cryptbf::test

namespace {

using cryptbf::test::g_freedWithSecret;
using cryptbf::test::g_largestAllocation;
using cryptbf::test::g_needles;
using cryptbf::test::g_scanning;
using cryptbf::test::g_watchingAllocations;

void Scan(void* block) noexcept {
    if (block == nullptr || !g_scanning.load()) {
        return;
    }
    // The usable size can exceed the requested one, so the slack is searched too.
    const std::size_t size = malloc_usable_size(block);
    for (const auto& needle : g_needles) {
        if (needle.size != 0 && memmem(block, size, needle.bytes, needle.size) != nullptr) {
            // Counts matches, not blocks: a block holding two needles adds 2.
            ++g_freedWithSecret;
        }
    }
}

void* Allocate(std::size_t size) {
    if (g_watchingAllocations.load()) {
        std::size_t largest = g_largestAllocation.load();
        // A failed exchange reloads largest, so a bigger value from another thread ends the loop.
        while (size > largest && !g_largestAllocation.compare_exchange_weak(largest, size)) {
        }
    }
    // malloc(0) may return null, which would look like exhaustion here.
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void operator delete(void* block) noexcept {
    Scan(block);
    std::free(block);
}
void operator delete[](void* block) noexcept {
    Scan(block);
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    Scan(block);
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    Scan(block);
    std::free(block);
}
