// Runs a check of a permission case as the unprivileged user "nobody" when the tests run as root
// (as they do in CI), where every permission check would pass and the case would prove nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <type_traits>

#ifndef _WIN32
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace cryptbf::test {

// When this process is root: gives the folder and everything in it to nobody, runs check in a
// child process that has become nobody, and returns what it returned. Otherwise (another user,
// or Windows) returns nothing, and the caller runs the check as it is.
template <class Check>
auto AsUnprivilegedUser(const std::filesystem::path& folder, const Check& check)
    -> std::optional<std::invoke_result_t<const Check&>> {
    using Result = std::invoke_result_t<const Check&>;
    static_assert(std::is_trivially_copyable_v<Result>, "the result crosses a pipe as bytes");
#ifdef _WIN32
    static_cast<void>(folder);
    static_cast<void>(check);
    return std::nullopt;
#else
    if (::geteuid() != 0) {
        return std::nullopt;
    }
    constexpr uid_t Nobody = 65534;
    if (::lchown(folder.c_str(), Nobody, Nobody) != 0) {
        return std::nullopt;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (::lchown(entry.path().c_str(), Nobody, Nobody) != 0) {
            return std::nullopt;
        }
    }
    int pipe[2];
    if (::pipe(pipe) != 0) {
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(Nobody, Nobody, Nobody) != 0 ||
            ::setresuid(Nobody, Nobody, Nobody) != 0) {
            ::_exit(2);
        }
        const Result result = check();
        const bool sent = ::write(pipe[1], &result, sizeof result) == sizeof result;
        ::_exit(sent ? 0 : 3);
    }
    ::close(pipe[1]);
    Result result{};
    const bool received = child > 0 && ::read(pipe[0], &result, sizeof result) == sizeof result;
    ::close(pipe[0]);
    int status = 0;
    if (child > 0) {
        ::waitpid(child, &status, 0);
    }
    if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the check as nobody did not run to its end");
    }
    return result;
#endif
}

} // namespace cryptbf::test
