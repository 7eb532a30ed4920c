// What the suites that run the program in a folder of their own (a scene) set up alike: the
// machine identifier file there, and the environment that points the key store and the machine
// identifier into the folder.
#pragma once

#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace cryptbf::test {

inline constexpr std::string_view SceneMachineId{"0123456789abcdef0123456789abcdef\n"};

// Writes the scene's machine identifier file, folder/machine-id.
inline void WriteSceneMachineId(const std::filesystem::path& folder) {
    WriteBytes(folder / "machine-id", SceneMachineId);
}

// CRYPTBF_STORE (store, relative to folder), CRYPTBF_MACHINE_ID_FILE (folder/machine-id), HOME
// (folder), and the caller's ASAN_OPTIONS with the sanitizers' check of the runtime's link order
// turned off (it fails for a copy of the program and under LD_PRELOAD). The caller adds its own.
inline std::map<std::string, std::string> SceneEnvironment(
    const std::filesystem::path& folder,
    const std::filesystem::path& store = std::filesystem::path("store") / "store.sqlite3") {
    std::string sanitizerOptions = "verify_asan_link_order=0";
    if (const char* options = std::getenv("ASAN_OPTIONS")) {
        sanitizerOptions = std::string(options) + ":" + sanitizerOptions;
    }
    return {
        {"CRYPTBF_STORE", (folder / store).string()},
        {"CRYPTBF_MACHINE_ID_FILE", (folder / "machine-id").string()},
        {"HOME", folder.string()},
        {"ASAN_OPTIONS", sanitizerOptions},
    };
}

} // namespace cryptbf::test
