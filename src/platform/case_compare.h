// Case-blind comparison of the signature and the envelope marker, and file names as the file
// system compares them.
#pragma once

#include <string>
#include <string_view>

namespace cryptbf::platform {

// True when a and b have the same length and agree with letter case ignored. On Windows this is
// the user's locale comparison; elsewhere ASCII letters only, which covers every marker and
// signature the system writes.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// A UTF-8 file name in the form the file system compares names in: two names with one key name
// one file. Windows: upper case, as NTFS folds names ("App.ini" is "app.ini"); POSIX: as it is.
std::string FileNameKey(std::string_view name);

} // namespace cryptbf::platform
