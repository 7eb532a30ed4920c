// One value of a protected INI file, read or set for the C interface by the rules of the command
// line's get and set (ini/ini_text.h): names and values are UTF-8 here and in the file's code page
// inside it (UTF-8 after a byte-order mark, else the system's; UTF-16 files are not read). The
// file is opened as OpenProtected opens it and deciphered piece by piece: get stops once the value
// is settled; set seals the changed lines, as they come, straight into the file's replacement
// under the key that opened it (no plain copy), which takes the file's place only while the file
// is still the version read (another writer's change meanwhile: read again and set again).
#pragma once

#include "cryptbf.h"
#include "protected_access.h"

#include <string>
#include <string_view>

namespace cryptbf::capi {

// On CRYPTBF_OK value holds the value's UTF-8 text; otherwise it is empty.
OpenOutcome ReadIniValue(std::string_view path, const PasswordKey* password, cryptbf_keys keys,
                         std::string_view section, std::string_view key, std::string& value);

// Sets key in section to value (UTF-8): the entry's value changes in place, a missing entry or
// section is added, every other byte stays. When the entry has the value already the file is not
// written. openedBy: the key that opened the file and seals it again.
OpenOutcome WriteIniValue(std::string_view path, const PasswordKey* password, cryptbf_keys keys,
                          std::string_view section, std::string_view key, std::string_view value);

} // namespace cryptbf::capi
