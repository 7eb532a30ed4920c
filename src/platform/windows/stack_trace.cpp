/*
 * Records the call stack of a CPU context as raw addresses and later turns them into text.
 * CaptureThreadTrace fills a per-thread buffer, which ThreadTraceFrames copies out and
 * WriteFaultTrace prints directly, so both must run on the thread that captured. FormatFrames
 * takes such a copy and can run on another thread. It adds function and line names only after
 * PrepareSymbols has succeeded; calls into the symbol handler share one lock.
 */
#include "platform/windows/stack_trace.h"

#include "platform/windows/wide_text.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <dbghelp.h>
#include <mutex>

namespace cryptbf::platform::windows {
namespace {

constexpr std::size_t MaxFrames = 128;

// Per thread, so that an exception never waits for another thread's trace.
thread_local std::array<DWORD64, MaxFrames> t_frames{};
// Entries of t_frames from this index on may be left over from a longer, earlier trace.
thread_local std::size_t t_frameCount = 0;

// The symbol handler is single-threaded.
std::mutex g_symbolLock;
bool g_symbolsReady = false; // guarded by g_symbolLock

// The buffer fits the longest result: "0x", 16 digits and the NUL.
std::string Hex(std::uint64_t value) {
    std::array<char, 2 + 16 + 1> text{};
    const int length = std::snprintf(text.data(), text.size(), "0x%" PRIx64, value);
    return {text.data(), static_cast<std::size_t>(length)};
}

std::string BaseName(const std::wstring& path) {
    const auto end = path.find_last_of(L"\\/");
    return Narrow(end == std::wstring::npos ? path : path.substr(end + 1));
}

// "module+0xOFFSET": the offset from the module's load address, which addr2line takes once the
// image base is added.
std::string ModulePart(DWORD64 address) {
    HMODULE module = nullptr;
    // FROM_ADDRESS makes the name argument an address inside the module. UNCHANGED_REFCOUNT takes
    // no reference, so there is nothing to free afterwards.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(address), &module)) {
        return "??+" + Hex(address);
    }
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    return (path.empty() ? std::string("??") : BaseName(path)) + "+" +
           Hex(address - reinterpret_cast<DWORD64>(module));
}

// " function+0xOFFSET (file:line)" where the symbol handler knows them; call under the lock.
std::string SymbolPart(DWORD64 address) {
    if (!g_symbolsReady) {
        return " ??";
    }
    constexpr std::size_t MaxName = 512;
    // SYMBOL_INFOW ends in a name of variable length, so the buffer holds the structure with room
    // for the name behind it. MaxNameLen counts characters, not bytes.
    alignas(SYMBOL_INFOW)
        std::array<unsigned char, sizeof(SYMBOL_INFOW) + MaxName * sizeof(wchar_t)>
            storage{};
    auto* const symbol = reinterpret_cast<SYMBOL_INFOW*>(storage.data());
    symbol->SizeOfStruct = sizeof(SYMBOL_INFOW);
    symbol->MaxNameLen = MaxName;
    DWORD64 displacement = 0;
    std::string part;
    if (SymFromAddrW(GetCurrentProcess(), address, &displacement, symbol)) {
        part = " " + Narrow(std::wstring_view(symbol->Name, symbol->NameLen)) + "+" +
               Hex(displacement);
    } else {
        part = " ??";
    }
    IMAGEHLP_LINEW64 line{};
    line.SizeOfStruct = sizeof(line);
    DWORD lineDisplacement = 0;
    // Looked up apart from the name: a function without line information still gets its name and
    // offset.
    if (SymGetLineFromAddrW64(GetCurrentProcess(), address, &lineDisplacement, &line) &&
        line.FileName != nullptr) {
        part += " (" + Narrow(line.FileName) + ":" + std::to_string(line.LineNumber) + ")";
    }
    return part;
}

} // namespace

void PrepareSymbols() {
    const std::lock_guard lock(g_symbolLock);
    if (g_symbolsReady) {
        return;
    }
    SymSetOptions(SYMOPT_UNDNAME | SYMOPT_LOAD_LINES | SYMOPT_DEFERRED_LOADS |
                  SYMOPT_FAIL_CRITICAL_ERRORS);
    // TRUE lists the modules already loaded in the process; deferred loading puts off reading
    // their symbols until an address needs them. After a failure the flag stays false, so the next
    // call tries again.
    g_symbolsReady = SymInitializeW(GetCurrentProcess(), nullptr, TRUE) != FALSE;
}

void CaptureThreadTrace(const CONTEXT& context, std::size_t skip) noexcept {
    // Walks outwards with the unwind tables that every 64-bit function has (leaf functions,
    // which have none, return straight to the address on top of the stack).
    CONTEXT frame = context;
    std::size_t count = 0;
    // Skipped frames are unwound but not stored, so the limit grows by skip: with skip 2, depths 0
    // and 1 are passed over and up to 128 frames are still kept. A zero Rip marks the end of the
    // stack.
    for (std::size_t depth = 0; depth < MaxFrames + skip && frame.Rip != 0; ++depth) {
        if (depth >= skip) {
            t_frames[count++] = frame.Rip;
            if (count == MaxFrames) {
                break;
            }
        }
        DWORD64 imageBase = 0;
        RUNTIME_FUNCTION* const function = RtlLookupFunctionEntry(frame.Rip, &imageBase, nullptr);
        if (function == nullptr) {
            frame.Rip = *reinterpret_cast<DWORD64*>(frame.Rsp);
            frame.Rsp += sizeof(DWORD64);
            continue;
        }
        void* handlerData = nullptr;
        DWORD64 establisher = 0;
        // Rewrites frame in place to the caller's registers, which the next round stores and
        // unwinds. UNW_FLAG_NHANDLER asks for no exception handler.
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, frame.Rip, function, &frame, &handlerData,
                         &establisher, nullptr);
    }
    t_frameCount = count;
}

std::vector<std::uintptr_t> ThreadTraceFrames() {
    return {t_frames.begin(), t_frames.begin() + static_cast<std::ptrdiff_t>(t_frameCount)};
}

std::vector<std::string> FormatFrames(const std::vector<std::uintptr_t>& frames, bool named) {
    std::vector<std::string> lines;
    lines.reserve(frames.size());
    // Module offsets alone need no symbol handler, so this path takes no lock.
    if (!named) {
        for (const std::uintptr_t frame : frames) {
            lines.push_back(ModulePart(frame));
        }
        return lines;
    }
    // Held for the whole list, as SymbolPart requires.
    const std::lock_guard lock(g_symbolLock);
    for (const std::uintptr_t frame : frames) {
        lines.push_back(ModulePart(frame) + SymbolPart(frame));
    }
    return lines;
}

// Works in fixed stack buffers and takes no lock, unlike FormatFrames. Returns the number of bytes
// used; no NUL is added.
std::size_t WriteFaultTrace(std::span<char> text) noexcept {
    std::size_t used = 0;
    const auto put = [&](std::string_view part) {
        // Cuts a part to the room left: with 7 of 10 bytes used, only 3 more are copied, and later
        // parts add nothing.
        const std::size_t length = std::min(part.size(), text.size() - used);
        part.copy(text.data() + used, length);
        used += length;
    };
    for (std::size_t i = 0; i < t_frameCount; ++i) {
        const DWORD64 address = t_frames[i];
        HMODULE module = nullptr;
        std::array<wchar_t, MAX_PATH> path{};
        DWORD length = 0;
        if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                   GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCWSTR>(address), &module)) {
            length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        }
        // The file name without its folder, in ASCII (module names of this program are).
        std::array<char, 64> name{};
        std::size_t nameLength = 0;
        std::size_t start = length;
        // Steps back to just after the last separator: for "C:\app\x.exe", start goes from 12 to
        // 7.
        while (start > 0 && path[start - 1] != L'\\' && path[start - 1] != L'/') {
            --start;
        }
        for (std::size_t c = start; c < length && nameLength < name.size(); ++c) {
            name[nameLength++] = path[c] < 0x80 ? static_cast<char>(path[c]) : '?';
        }
        put(nameLength != 0 ? std::string_view(name.data(), nameLength) : "??");
        std::array<char, 24> hex{};
        const int digits = std::snprintf(hex.data(), hex.size(), "+0x%" PRIx64,
                                         address - reinterpret_cast<DWORD64>(module));
        put(std::string_view(hex.data(), static_cast<std::size_t>(std::max(digits, 0))));
        put("\r\n");
    }
    return used;
}

} // namespace cryptbf::platform::windows
