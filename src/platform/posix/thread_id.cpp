/*
 * Returns the calling thread's kernel id, taken from Linux's gettid.
 */
#include "platform/thread_id.h"

#include <unistd.h>

namespace cryptbf::platform {

std::uint32_t CurrentThreadId() {
    return static_cast<std::uint32_t>(::gettid());
}

} // namespace cryptbf::platform
