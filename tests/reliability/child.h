// Child processes for the fault tests: started without waiting, so that a test can kill them at
// a moment of its choosing, and reaped with their fate.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace cryptbf::test {

class Child final {
public:
    // Starts program with args in workingFolder, with environment on top of this process's own;
    // standard input, output and error are /dev/null. Throws when it cannot be started.
    Child(const std::filesystem::path& program, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& environment,
          const std::filesystem::path& workingFolder);
    // Kills a child that is still running, and reaps it.
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Sends SIGKILL (nothing happens when it has already ended).
    void Kill();
    // Waits for the end; the exit status, or -1 when a signal ended it.
    int Wait();

private:
    int m_pid = -1;
    bool m_reaped = false;
    int m_status = -1;
};

} // namespace cryptbf::test
