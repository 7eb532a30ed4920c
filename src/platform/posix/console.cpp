#include "platform/console.h"

#include <unistd.h>

namespace cryptbf::platform {

bool StandardErrorIsTerminal() {
    // A closed descriptor yields 0, hence false.
    return isatty(STDERR_FILENO) == 1;
}

bool StandardOutputIsConsole() {
    return false;
}

} // namespace cryptbf::platform
