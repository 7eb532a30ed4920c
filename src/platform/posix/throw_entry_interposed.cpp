// The throw entry of a program that uses the shared C++ runtime (see throw_entry.h).
#include "throw_entry.h"

#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <unistd.h>

namespace cryptbf::platform::detail {

CxaThrow RuntimeThrow() {
    static const CxaThrow runtime = [] {
        void* const found = ::dlsym(RTLD_NEXT, "__cxa_throw");
        if (found == nullptr) {
            // Without the runtime's throw nothing can be thrown at all.
            static constexpr char message[] = "cryptbf: the C++ runtime's __cxa_throw is missing\n";
            [[maybe_unused]] const auto written =
                ::write(STDERR_FILENO, message, sizeof message - 1);
            std::abort();
        }
        return reinterpret_cast<CxaThrow>(found);
    }();
    return runtime;
}

} // namespace cryptbf::platform::detail

// The runtime's entry point for every throw expression. The exception object is complete here, so
// its type and message can be recorded before the unwinding (and any handler) begins.
// Defined in the runtime's own namespace, as <cxxabi.h> declares it, so that the compiler takes it
// for the same function its throw expressions call.
namespace __cxxabiv1 {
extern "C" __attribute__((noreturn)) void __cxa_throw(void* object, std::type_info* type,
                                                      void (*destroy)(void*)) {
    cryptbf::platform::detail::AnnounceThrow(object, type);
    cryptbf::platform::detail::RuntimeThrow()(object, type, destroy);
    std::abort(); // the runtime's throw does not return
}
} // namespace __cxxabiv1
