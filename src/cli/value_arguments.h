// get's and set's arguments: the file, then the section and the key, as the terminals name them.
#pragma once

#include "cli/command_line.h"

#include <memory>
#include <string>

namespace CLI {
class App;
} // namespace CLI

namespace cryptbf::cli {

// get and set: the file, then the section ("" for the keys before the first one) and the key,
// as the terminals name them.
std::shared_ptr<std::string> AddValueArguments(CLI::App& command, Invocation& bound);

std::string Place(const Invocation& invocation);

} // namespace cryptbf::cli
