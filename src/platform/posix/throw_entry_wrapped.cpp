// The throw entry of a program with the C++ runtime linked in statically (see throw_entry.h). The
// program is linked with --wrap=__cxa_throw.
#include "throw_entry.h"

#include <cstdlib>

// The runtime's __cxa_throw, under the name the linker gives it when it wraps the symbol (the
// reserved names are the linker's, hence NOLINT).
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" __attribute__((noreturn)) void __real___cxa_throw(void* object, std::type_info* type,
                                                             void (*destroy)(void*));

namespace cryptbf::platform::detail {

CxaThrow RuntimeThrow() {
    return __real___cxa_throw;
}

} // namespace cryptbf::platform::detail

// Every call of __cxa_throw in the program, the runtime's own calls included, comes here. The
// exception object is complete, so its type and message can be recorded before the unwinding
// (and any handler) begins.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" __attribute__((noreturn)) void __wrap___cxa_throw(void* object, std::type_info* type,
                                                             void (*destroy)(void*)) {
    cryptbf::platform::detail::AnnounceThrow(object, type);
    __real___cxa_throw(object, type, destroy);
}
