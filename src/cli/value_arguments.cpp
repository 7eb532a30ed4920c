#include "cli/value_arguments.h"

#include "cli/translation.h"

#include <CLI/CLI.hpp>
#include <memory>

namespace cryptbf::cli {

// get and set: the file, then the section ("" for the keys before the first one) and the key,
// as the terminals name them.
std::shared_ptr<std::string> AddValueArguments(CLI::App& command, Invocation& bound) {
    auto file = std::make_shared<std::string>();
    command.add_option("FILE", *file, Tr("The INI file, protected or plain"))
        ->type_name("PATH")
        ->required();
    command
        .add_option("SECTION", bound.section,
                    Tr("The section (\"\" for the keys before the first section)"))
        ->type_name("NAME")
        ->required();
    command.add_option("KEY", bound.key, Tr("The key"))->type_name("NAME")->required();
    return file;
}

std::string Place(const Invocation& invocation) {
    return "[" + invocation.section + "] " + invocation.key;
}

} // namespace cryptbf::cli
