#include "cli/value_arguments.h"

#include "cli/translation.h"

#include <CLI/CLI.hpp>

namespace cryptbf::cli {

void AddValueArguments(CLI::App& command, IniValueOptions& bound) {
    command.add_option("FILE", bound.file, Tr("The INI file, protected or plain"))
        ->type_name("PATH")
        ->required();
    command
        .add_option("SECTION", bound.section,
                    Tr("The section (\"\" for the keys before the first section)"))
        ->type_name("NAME")
        ->required();
    command.add_option("KEY", bound.key, Tr("The key"))->type_name("NAME")->required();
}

std::string Place(const IniValueOptions& entry) {
    return "[" + entry.section + "] " + entry.key;
}

} // namespace cryptbf::cli
