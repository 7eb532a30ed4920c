// A file handed to the window from outside (a path on its command line, a file dropped on it):
// which box it belongs in, and what the other box is then named.
#pragma once

#include <string>
#include <string_view>

namespace cryptbf {

struct BoxPaths {
    std::string source;        // the "Файл" box: the text file
    std::string protectedFile; // the "Зашифрован" box
};

// A file that begins with the signature (in any letter case, as readers take it) is the
// protected one, any other the text file; the other box is named as the command line names an
// output left out (NAME.ini <-> NAME.Key in the same folder). Where that names the file itself
// (a text file NAME.Key, a protected NAME.ini) the other box is left empty: the window never
// offers to seal or open a file onto itself. Only a regular file is looked into: a FIFO would
// hang the window.
BoxPaths PathsForTakenFile(std::string_view path);

} // namespace cryptbf
