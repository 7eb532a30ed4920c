// A key store and a machine identifier of the fuzz run's own, in a temporary folder removed at
// exit: a fuzz target never touches the real user's store.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace cryptbf::fuzz {

inline const std::filesystem::path& IsolatedFolder() {
    static const std::filesystem::path folder = [] {
        std::random_device random;
        auto path = std::filesystem::temp_directory_path() /
                    ("cryptbf-fuzz-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path);
        setenv("CRYPTBF_STORE", (path / "store.sqlite3").c_str(), 1);
        setenv("CRYPTBF_MACHINE_ID_FILE", (path / "machine-id").c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(IsolatedFolder(), ignored);
        });
        return path;
    }();
    return folder;
}

} // namespace cryptbf::fuzz
