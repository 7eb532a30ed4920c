// Runs a program to its end with given standard input, environment and working folder, and
// captures what it printed.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace cryptbf::test {

struct ProgramRun {
    std::string out;
    std::string err;
    int status = -1; // the exit status; -1 when the program did not exit normally
};

// environment: variables set on top of this process's own (on Windows names match without regard
// to case). The program runs without a terminal: in a new session on POSIX, without a console on
// Windows. status is the exit code on Windows.
ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::string& standardInput,
                      const std::map<std::string, std::string>& environment,
                      const std::filesystem::path& workingFolder);

} // namespace cryptbf::test
