/*
 * Returns the number Windows itself gives the calling thread.
 */
#include "platform/thread_id.h"

#include <windows.h>

namespace cryptbf::platform {

std::uint32_t CurrentThreadId() {
    return GetCurrentThreadId();
}

} // namespace cryptbf::platform
