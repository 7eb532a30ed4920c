// Why the key store cannot be used, or why a stored password does not open on this machine, in
// the user's language: keys/ and platform/ give these reasons as data, and their words (English,
// which the catalog translates) once, for every front end.
#pragma once

#include "keys/key_store.h"
#include "platform/registry.h"

#include <string>
#include <string_view>

namespace cryptbf::cli {

// "the stored server password does not open on this machine: ...", "the key store F cannot be
// used: file is not a database".
std::string StoreReasonText(const StoreReason& reason);

// "the key store F <what>: <why>", as far as the platform tells where and why; what says what
// cannot be done with it ("cannot be used", "cannot be read").
std::string StoreFailureText(const platform::UserStoreFailure& failure, std::string_view what);

} // namespace cryptbf::cli
