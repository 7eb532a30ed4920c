// A key store of the test's own: the per-user store and the machine identifier live in a
// temporary folder, so no test ever touches the real user's store.
#pragma once

#include "temp_dir.h"

#include <optional>
#include <string>

namespace cryptbf::test {

// Sets an environment variable (value in UTF-8) for its lifetime and puts back what was there.
class ScopedEnv final {
public:
    ScopedEnv(std::string name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

// Points CRYPTBF_STORE and CRYPTBF_MACHINE_ID_FILE into folder.
class IsolatedStore final {
public:
    explicit IsolatedStore(const TempDir& folder);

private:
    ScopedEnv m_store;
    ScopedEnv m_machineId;
};

} // namespace cryptbf::test
