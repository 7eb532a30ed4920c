// Stack traces come from Boost.Stacktrace (frames by the unwinder, names and source lines from the
// debug information through libbacktrace); modules and module offsets from the dynamic loader.
#include "exception_trace.h"

#include <algorithm>
#include <array>
#include <boost/stacktrace.hpp>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <string_view>
#include <unistd.h>

// libbacktrace's own symbol lookup, exported by Boost's backtrace backend library; it knows where
// every function starts, also those the dynamic symbol table does not list.
extern "C" {
struct backtrace_state;
using backtrace_error_callback = void (*)(void* data, const char* message, int error);
using backtrace_syminfo_callback = void (*)(void* data, std::uintptr_t pc, const char* name,
                                            std::uintptr_t value, std::uintptr_t size);
backtrace_state* backtrace_create_state(const char* file, int threaded,
                                        backtrace_error_callback onError, void* data);
int backtrace_syminfo(backtrace_state* state, std::uintptr_t address,
                      backtrace_syminfo_callback onSymbol, backtrace_error_callback onError,
                      void* data);
}

namespace cryptbf::platform::detail {
namespace {

constexpr std::size_t MaxFrames = 128;

// Per thread, so that a throw never waits for another thread's trace. Static storage: capturing
// allocates nothing.
thread_local std::array<boost::stacktrace::frame::native_frame_ptr_t, MaxFrames> t_frames{};
thread_local std::size_t t_frameCount = 0;

// The modules loaded when the tracking started, for the fault trace: judged without the dynamic
// loader, whose lock a fault may hold.
struct KeptModule final {
    std::uintptr_t base = 0;  // what module offsets count from
    std::uintptr_t start = 0; // the lowest and highest addresses of its loaded segments
    std::uintptr_t end = 0;
    std::array<char, 64> name{}; // the file name, without its folder, cut to fit
};
std::array<KeptModule, 256> g_modules;
std::size_t g_moduleCount = 0;

void CopyName(std::string_view path, std::array<char, 64>& name) {
    const std::size_t slash = path.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t length = std::min(base.size(), name.size() - 1);
    base.copy(name.data(), length);
    name[length] = '\0';
}

int KeepModule(dl_phdr_info* info, std::size_t, void*) {
    if (g_moduleCount == g_modules.size()) {
        return 1;
    }
    KeptModule& module = g_modules[g_moduleCount];
    module = KeptModule{};
    module.base = info->dlpi_addr;
    module.start = UINTPTR_MAX;
    for (std::size_t i = 0; i < info->dlpi_phnum; ++i) {
        const auto& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD) {
            module.start =
                std::min<std::uintptr_t>(module.start, info->dlpi_addr + segment.p_vaddr);
            module.end = std::max<std::uintptr_t>(module.end, info->dlpi_addr + segment.p_vaddr +
                                                                  segment.p_memsz);
        }
    }
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
        CopyName(info->dlpi_name, module.name);
    } else if (g_moduleCount == 0) {
        // The program itself comes first, without a name.
        std::array<char, 4096> path{};
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
        CopyName(std::string_view(path.data(), length > 0 ? static_cast<std::size_t>(length) : 0),
                 module.name);
    }
    if (module.name[0] != '\0' && module.start < module.end) {
        ++g_moduleCount;
    }
    return 0;
}

// Appends to text at used, cutting at its end.
void Put(std::span<char> text, std::size_t& used, std::string_view part) {
    const std::size_t length = std::min(part.size(), text.size() - used);
    part.copy(text.data() + used, length);
    used += length;
}

void PutHex(std::span<char> text, std::size_t& used, std::uintptr_t value) {
    std::array<char, 2 + 16> digits{};
    std::size_t first = digits.size();
    do {
        digits[--first] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    digits[--first] = 'x';
    digits[--first] = '0';
    Put(text, used, std::string_view(digits.data() + first, digits.size() - first));
}

void IgnoreError(void*, const char*, int) {}

// Where the function holding address starts, or 0 when no symbol table tells.
std::uintptr_t FunctionStart(std::uintptr_t address) {
    static backtrace_state* const state = backtrace_create_state(nullptr, 1, IgnoreError, nullptr);
    if (state == nullptr) {
        return 0;
    }
    std::uintptr_t start = 0;
    backtrace_syminfo(
        state, address,
        [](void* data, std::uintptr_t, const char*, std::uintptr_t value, std::uintptr_t) {
            *static_cast<std::uintptr_t*>(data) = value;
        },
        IgnoreError, &start);
    return start;
}

std::string_view BaseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string Hex(std::uintptr_t value) {
    std::array<char, 2 + 16 + 1> text{};
    const int length = std::snprintf(text.data(), text.size(), "0x%" PRIxPTR, value);
    return {text.data(), static_cast<std::size_t>(length)};
}

} // namespace

// "module+0xOFFSET function+0xOFFSET (file:line)": the module offset is what addr2line takes.
// A stored frame is a return address, which for a call that never returns (a throw, abort) already
// lies in the next function: the frame is described one byte earlier, inside the call itself.
std::string FormatFrame(std::uintptr_t returnAddress, bool named) {
    const std::uintptr_t address = returnAddress - 1;
    std::string line;
    Dl_info module{};
    if (::dladdr(reinterpret_cast<const void*>(address), &module) != 0 &&
        module.dli_fname != nullptr) {
        line += BaseName(module.dli_fname);
        line += '+';
        line += Hex(address - reinterpret_cast<std::uintptr_t>(module.dli_fbase));
    } else {
        line += "??+" + Hex(address);
    }
    if (!named) {
        return line;
    }
    const boost::stacktrace::frame frame(reinterpret_cast<const void*>(address));
    const std::string name = frame.name();
    line += ' ';
    line += name.empty() ? std::string("??") : name;
    if (const std::uintptr_t start = FunctionStart(address); start != 0 && start <= address) {
        line += '+';
        line += Hex(address - start);
    }
    if (const std::size_t sourceLine = frame.source_line(); sourceLine != 0) {
        line += " (" + frame.source_file() + ':' + std::to_string(sourceLine) + ')';
    }
    return line;
}

void KeepModuleList() noexcept {
    g_moduleCount = 0;
    ::dl_iterate_phdr(KeepModule, nullptr);
}

std::size_t WriteFaultTrace(std::span<char> text) noexcept {
    std::size_t used = 0;
    for (std::size_t i = 0; i < t_frameCount && t_frames[i] != nullptr; ++i) {
        // Described one byte earlier, inside the call itself (see FormatFrame).
        const auto address = reinterpret_cast<std::uintptr_t>(t_frames[i]) - 1;
        const KeptModule* found = nullptr;
        for (std::size_t m = 0; m < g_moduleCount && found == nullptr; ++m) {
            if (address >= g_modules[m].start && address < g_modules[m].end) {
                found = &g_modules[m];
            }
        }
        Put(text, used, found != nullptr ? std::string_view(found->name.data()) : "??");
        Put(text, used, "+");
        PutHex(text, used, address - (found != nullptr ? found->base : 0));
        Put(text, used, "\r\n");
    }
    return used;
}

void CaptureThreadTrace(std::size_t skip) noexcept {
    // One more for this function itself.
    const std::size_t stored =
        boost::stacktrace::safe_dump_to(skip + 1, t_frames.data(), sizeof(t_frames));
    t_frameCount = stored;
}

void ClearThreadTrace() noexcept {
    t_frameCount = 0;
}

std::vector<std::uintptr_t> ThreadTraceFrames() {
    std::vector<std::uintptr_t> frames;
    frames.reserve(t_frameCount);
    for (std::size_t i = 0; i < t_frameCount && t_frames[i] != nullptr; ++i) {
        frames.push_back(reinterpret_cast<std::uintptr_t>(t_frames[i]));
    }
    return frames;
}

} // namespace cryptbf::platform::detail
