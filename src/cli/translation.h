// The command line's own texts (help, errors, hints, summaries) in the user's language. They are
// written in English in the source, each literal marked with Tr so that xgettext finds it; the
// catalog of the user's language, where one is installed, gives them translated. The window's
// lines are never translated: scripts read them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace cryptbf::cli {

// Loads the catalog of the first of the user's languages that has one, from the folder the
// program's catalogs are installed in (CRYPTBF_LOCALE_DIR names another). Called once at start.
void LoadTranslation();

// The text in the user's language; english itself where no catalog or translation is there.
std::string Tr(std::string_view english);

// pattern with {0}, {1}, ... replaced by the values, so that a translation may put them in the
// order its language needs.
std::string Format(std::string_view pattern, std::initializer_list<std::string_view> values);

} // namespace cryptbf::cli
