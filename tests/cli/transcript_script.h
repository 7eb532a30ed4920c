// A transcript file of the command line read into its cases, for the system the tests run on.
// The format is described in transcripts/README.md.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace cryptbf::test {

enum class System { Posix, Windows };

// Lines: the program's own lines, written in UTF-8 with "\n" and arriving as the system gives
// text to a pipe. Bytes: content passed through as it is (view's plain text, check's JSON).
// Contains: each line given is a text the output must hold somewhere.
enum class Compare { Lines, Bytes, Contains };

struct ExpectedOutput {
    std::string text;                   // Lines and Bytes
    std::vector<std::string> fragments; // Contains
    Compare compare = Compare::Lines;
};

struct TranscriptStep {
    int line = 0;          // of its "$ cryptbf" line
    std::string command{}; // that line as written, for messages
    std::vector<std::string> args{};
    std::string in{};
    std::map<std::string, std::string> env{};
    ExpectedOutput out{};
    ExpectedOutput err{};
    int status = 0;
    std::vector<std::string> unchanged{}; // files whose bytes the step must leave as they were
    std::vector<std::string> absent{};    // paths that must not exist after the step
};

struct TranscriptCase {
    std::string name;
    int line = 0;
    std::map<std::string, std::string> files{}; // relative UTF-8 path -> bytes, before the steps
    std::vector<std::string> editors{};         // behaviours of the editors to put in the folder
    std::vector<TranscriptStep> steps{};
    std::map<std::string, std::string> filesAfter{}; // what those paths hold after the last step
};

// variables: the values of ${NAME} beyond the built-in ones (CR, NOEOL, the empty ${} and the
// bytes ${xHH...}). Cases and steps marked for the other system are left out. Throws
// std::runtime_error naming fileName and the line for text that is not in the format.
std::vector<TranscriptCase> ReadTranscript(const std::string& text, const std::string& fileName,
                                           System system,
                                           const std::map<std::string, std::string>& variables);

} // namespace cryptbf::test
