// Internal to exception tracking on Linux: the program's entry for every C++ throw.
//
// Each program links exactly one of two entries, chosen by how it links the C++ runtime:
// - throw_entry_interposed.cpp, with the shared runtime: the program defines __cxa_throw itself,
//   which takes precedence over the runtime's for every module of the process, and reaches the
//   runtime's own through the dynamic linker;
// - throw_entry_wrapped.cpp, with the runtime linked in statically: the linker sends every call of
//   __cxa_throw to __wrap___cxa_throw (--wrap=__cxa_throw), and __real___cxa_throw is the
//   runtime's.
// A library loaded into another program links neither: its throws are the host's business.
#pragma once

#include <typeinfo>

namespace cryptbf::platform::detail {

using CxaThrow = void (*)(void*, std::type_info*, void (*)(void*));

// The C++ runtime's own throw. Defined by the entry; the start of tracking calls it once, so that
// the runtime is found then rather than during the first throw.
CxaThrow RuntimeThrow();

// Records a throw that is about to happen (when tracking is on). Called by the entry.
void AnnounceThrow(void* object, const std::type_info* type);

} // namespace cryptbf::platform::detail
