// The languages the user asked for, and where the running program lies, so that the command
// line can find its texts in the user's language.
#pragma once

#include <string>
#include <vector>

namespace cryptbf::platform {

// Language names in the order of the user's preference, each as a catalog folder is named
// ("ru_RU", then "ru"); empty when the user asked for none, or for the program's own texts.
// POSIX: the rules of the system's message catalogs (LC_ALL, LC_MESSAGES, LANG; LANGUAGE's list
// unless the locale is C or POSIX). Windows: the user's display language.
std::vector<std::string> UserLanguages();

// The folder of the running program (UTF-8); empty where it cannot be told.
std::string ProgramFolder();

} // namespace cryptbf::platform
