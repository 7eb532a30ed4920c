/*
 * Redirects the key store and the machine identifier through environment variables, keeping each
 * earlier value at construction and putting it back at destruction.
 */
#include "IsolatedStore.h"

#include <cstdlib>

namespace cryptbf::test {

namespace {

void SetEnv(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // An empty value removes the variable here, so nullopt and an empty string have the same
    // effect.
    _putenv_s(name.c_str(), value ? value->c_str() : "");
#else
    if (value) {
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
#endif
}

} // namespace

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : m_name(std::move(name)) {
    // Copied before SetEnv runs, since changing the environment may invalidate the pointer from
    // getenv.
    if (const char* previous = std::getenv(m_name.c_str())) {
        m_previous = previous;
    }
    SetEnv(m_name, value);
}

ScopedEnv::~ScopedEnv() {
    SetEnv(m_name, m_previous);
}

IsolatedStore::IsolatedStore(const TempDir& folder)
    : m_store("CRYPTBF_STORE", folder.File("store.sqlite3")),
      m_machineId("CRYPTBF_MACHINE_ID_FILE", folder.File("machine-id")) {
    WriteBytes(folder.Path() / "machine-id", "0123456789abcdef0123456789abcdef\n");
}

} // namespace cryptbf::test
