// A look inside the key store's database file from outside the code under test.
#pragma once

#include <filesystem>
#include <string>

namespace cryptbf::test {

// The answer of SQLite's own consistency check of the database ("ok" when it is sound), or the
// error that kept it from running.
std::string StoreIntegrity(const std::filesystem::path& database);

} // namespace cryptbf::test
