// The program's command-line arguments as UTF-8 text.
#pragma once

#include <string>
#include <vector>

namespace cryptbf::platform {

// argv[0] first. Windows: the wide command line split as the C run-time splits it, so that
// Cyrillic (or any) file names arrive whole whatever the ANSI code page; argc and argv are not
// used. POSIX: argv as it stands (file names are bytes there).
std::vector<std::string> ProcessArguments(int argc, char** argv);

} // namespace cryptbf::platform
