/*
 * Merges the inherited environment with the overrides and lays out arguments and variables as the
 * null-terminated pointer arrays posix_spawn expects.
 */
#include "spawn_arguments.h"

extern char** environ;

namespace cryptbf::test {
namespace {

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

SpawnArguments::SpawnArguments(const std::filesystem::path& program,
                               const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& environment)
    : m_args{program.string()} {
    m_args.insert(m_args.end(), args.begin(), args.end());

    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c".
        merged[text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    for (const auto& [name, value] : environment) {
        merged[name] = value;
    }
    for (const auto& [name, value] : merged) {
        m_environment.push_back(name + "=" + value);
    }
    // Pointers are taken only once both string vectors are complete: a later push_back could move
    // the strings and leave the pointers dangling.
    m_argv = Pointers(m_args);
    m_envp = Pointers(m_environment);
}

} // namespace cryptbf::test
