// The one- and two-path forms of encrypt and decrypt: the path left out is named after the one
// given, in the same folder, and a folder as the second path means "into this folder".
#pragma once

#include "app/batch_run.h"

#include <optional>
#include <span>
#include <string>

namespace cryptbf::cli {

struct PathPair {
    std::string input;  // read: the source (encrypt) or the protected file (decrypt)
    std::string output; // written
    // A second path that ends in a separator ("out/"): the folder to write into, made when it is
    // missing, as the README's "decrypt app.Key out/" expects.
    std::optional<std::string> folderToMake;
};

// paths: one or two, as given; "-" stays "-" (standard input or output). With one path the output
// is NAME.Key (encrypt) or NAME.ini (decrypt) beside it, and standard output for "-". Throws
// UsageError where no output can be named: after standard input into a folder, or when the name
// would be the input itself; and for two paths that name one file.
PathPair CompletePathPair(BatchDirection direction, std::span<const std::string> paths);

// Whether a path names a folder: an existing one, or any path that ends in a separator.
bool NamesFolder(const std::string& path);

} // namespace cryptbf::cli
