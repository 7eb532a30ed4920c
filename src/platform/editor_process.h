// Running the user's editor on a file while the program keeps control of interruptions.
#pragma once

#include <string_view>

namespace cryptbf::platform {

// While one exists, an interruption (Ctrl-C, a request to terminate, the terminal hanging up) no
// longer ends the process at once: it is held until the holder asks, so that secrets on disk can
// be removed first. POSIX: so is every other signal that would end the process from outside
// (SIGQUIT, SIGUSR1, SIGPIPE, SIGALRM, the real-time ones, ... where their action is the
// default); one that arrives while the editor runs stops the editor like an interruption, and the
// hold's end then ends the process with that signal. Only one at a time.
class InterruptHold final {
public:
    InterruptHold();
    ~InterruptHold();
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;

    // True when an interruption arrived since the hold began (consumed by this call).
    bool Interrupted();
};

// The editor when the user has named none: vi on POSIX systems, Notepad on Windows.
std::string_view DefaultEditor();

enum class EditorEnd { Exited, Interrupted, NotStarted };

struct EditorRun {
    EditorEnd end = EditorEnd::NotStarted;
    int exitCode = -1; // when Exited; -1 when the editor died by a signal
};

// Runs editorCommand (a command line that may carry arguments, as in $EDITOR) with file as its
// last argument and waits for it. On POSIX the command goes through /bin/sh with the file passed
// as a positional parameter, never pasted into the shell text. An interruption while it runs
// ends the editor and returns Interrupted.
EditorRun RunEditor(InterruptHold& hold, std::string_view editorCommand, std::string_view file);

} // namespace cryptbf::platform
