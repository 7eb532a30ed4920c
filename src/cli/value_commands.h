// One value of a protected INI file in or out (get, set), the commit guard's question (is each
// file protected?) and the comparison of a password with the stored one.
#pragma once

#include "cli/commands.h"

#include <istream>
#include <optional>
#include <ostream>
#include <string>

namespace cryptbf::cli {

// The UTF-8 text of set's value option: one line, without its line end. Throws UsageError when
// the source cannot be read or holds more than one line.
std::string ReadValue(const ValueOption& option, std::istream& standardInput);

// password: the cipher bytes of the password option, nullopt without one.
CommandReport RunGet(const Invocation& invocation, const std::optional<std::string>& password,
                     std::ostream& out);
// value: UTF-8 text.
CommandReport RunSet(const Invocation& invocation, const std::optional<std::string>& password,
                     const std::string& value, std::ostream& out);
// One line on err for each file that is not protected (or cannot be read).
CommandReport RunRequireProtected(const Invocation& invocation, std::ostream& err);
// password: the cipher bytes of the given password.
CommandReport RunPasswordVerify(const std::string& password, std::ostream& out);

} // namespace cryptbf::cli
