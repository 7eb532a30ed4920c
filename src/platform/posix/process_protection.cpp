#include "platform/process_protection.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace cryptbf::platform {

void KeepSecretsOutOfDumps() noexcept {
    // Non-dumpable: no core file whatever the limit and core_pattern say, and ptrace and the
    // private /proc files (mem, environ) of the process are refused to other processes of the
    // same user.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // The core limit too, hard as well as soft. The dumpable state goes back to normal at an exec;
    // the limit is inherited, so the editor, which holds the plain text as well, dumps none of it.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

} // namespace cryptbf::platform
