// Points the key store and the machine identifier into a private temporary folder for one test,
// so that no test ever touches the real user's store.
#pragma once

#include "isolated_store.h"
#include "temp_dir.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace cryptbf::test {

inline constexpr std::string_view TestMachineId{"4c1e0d9a7b2f4e6c8a1d3b5f7e9c0a2b"};

// A store path two folders below the temporary folder (so that creating them is exercised) and a
// machine identifier file holding TestMachineId.
class StoreEnvironment final {
public:
    StoreEnvironment()
        : m_store("CRYPTBF_STORE", m_dir.File("config/cryptbf/store.sqlite3")),
          m_machineId("CRYPTBF_MACHINE_ID_FILE", m_dir.File("machine-id")) {
        SetMachineIdFile(std::string(TestMachineId) + "\n");
    }

    const TempDir& Dir() const { return m_dir; }
    std::string StorePath() const { return m_dir.File("config/cryptbf/store.sqlite3"); }
    std::string StoreFolder() const { return m_dir.File("config/cryptbf"); }

    void SetMachineIdFile(std::string_view content) const {
        WriteBytes(m_dir.Path() / "machine-id", content);
    }
    void RemoveMachineIdFile() const { std::filesystem::remove(m_dir.Path() / "machine-id"); }

private:
    TempDir m_dir;
    ScopedEnv m_store;
    ScopedEnv m_machineId;
};

} // namespace cryptbf::test
