/*
 * Runs SQLite's check over a connection opened just for the call, gathering the result rows, or
 * the error text in their place, into one string for the caller to compare.
 */
#include "store_check.h"

#include <sqlite3.h>

namespace cryptbf::test {

std::string StoreIntegrity(const std::filesystem::path& database) {
    sqlite3* db = nullptr;
    // Read-write: a hot journal left by a killed writer is rolled back first, as any user would.
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // Copied before the close, since the message belongs to the handle, which exists even
        // after a failed open.
        std::string error = sqlite3_errmsg(db);
        sqlite3_close(db);
        return error;
    }
    sqlite3_busy_timeout(db, 10'000);
    std::string answer;
    char* error = nullptr;
    const int code = sqlite3_exec(
        db, "PRAGMA integrity_check",
        [](void* out, int columns, char** values, char**) {
            auto& text = *static_cast<std::string*>(out);
            for (int i = 0; i < columns; ++i) {
                // Rows are joined by line breaks, so a lone "ok" row stays exactly "ok".
                text += (text.empty() ? "" : "\n") + std::string(values[i] ? values[i] : "NULL");
            }
            return 0;
        },
        &answer, &error);
    if (code != SQLITE_OK) {
        answer = error ? error : "integrity_check failed";
        sqlite3_free(error);
    }
    sqlite3_close(db);
    return answer;
}

} // namespace cryptbf::test
