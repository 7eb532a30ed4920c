// The command line's words for what the window's lines leave unsaid: one line for standard error.
#pragma once

#include "app/main_form.h"

#include <string>

namespace cryptbf::cli {

// "cryptbf: error: cannot read PATH: REASON", "cryptbf: note: PATH was opened with ...", ...
std::string NoteText(const CommandNote& note);

// For a seal under the built-in fallback password (--fallback-password), which every installation
// knows; sealed: what was sealed (a path, or how many files).
std::string FallbackSealWarning(const std::string& sealed);

} // namespace cryptbf::cli
