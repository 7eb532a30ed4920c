// The argument and environment vectors posix_spawn takes, built from C++ values: the program's
// path first among the arguments, and this process's environment with the given variables set
// on top. The vectors point into the object, which must outlive the spawn.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace cryptbf::test {

class SpawnArguments final {
public:
    SpawnArguments(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& environment);
    SpawnArguments(const SpawnArguments&) = delete;
    SpawnArguments& operator=(const SpawnArguments&) = delete;

    const char* Program() const { return m_args.front().c_str(); }
    char* const* Argv() const { return m_argv.data(); }
    char* const* Envp() const { return m_envp.data(); }

private:
    std::vector<std::string> m_args;
    std::vector<std::string> m_environment;
    std::vector<char*> m_argv;
    std::vector<char*> m_envp;
};

} // namespace cryptbf::test
