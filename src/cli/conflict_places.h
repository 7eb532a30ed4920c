// Where edit's and merge's changes conflict, named as a user finds the places in the file.
#pragma once

#include "ini/ini_merge.h"

#include <string>
#include <vector>

namespace cryptbf::cli {

// A name as the file holds it, as text: UTF-8 as it stands, else in the system's code page.
std::string NameText(const std::string& name);

// "[main] server, [main] port", as a user finds them in the file ("[main]" alone for a header).
std::string ConflictPlaces(const std::vector<ini::MergeConflict>& conflicts);

} // namespace cryptbf::cli
