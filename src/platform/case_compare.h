// Case-blind comparison of the signature and the envelope marker.
#pragma once

#include <string_view>

namespace cryptbf::platform {

// True when a and b have the same length and agree with letter case ignored. On Windows this is
// the user's locale comparison; elsewhere ASCII letters only, which covers every marker and
// signature the system writes.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

} // namespace cryptbf::platform
