/*
 * Copies the argc strings of argv into a vector as they stand, first one included.
 */
#include "platform/process_arguments.h"

#include <span>

namespace cryptbf::platform {

std::vector<std::string> ProcessArguments(int argc, char** argv) {
    const std::span<char*> given(argv, static_cast<std::size_t>(argc));
    return {given.begin(), given.end()};
}

} // namespace cryptbf::platform
